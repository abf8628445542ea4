// The position bar repaints at every player tick: with the track's waveform it must cost no more than the
// plain styled slider it replaces. The floor is a bare QSlider under the same style sheet; both are
// repainted whole, at a new value each time, so that neither can skip the paint. The bar also measures
// where its handle lies at each paint (two style look-ups), hence half again as its aim.
#include "benchReporter.h"
#include "benchSupport.h"
#include "sbWidgets.h"

#include <QApplication>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>

namespace {

constexpr int kWidth = 360;
constexpr int kRange = 1588; // a 90-second track in the bar's units

QWidget* window = nullptr;
QSlider* floorSlider = nullptr;
TPositionBar* plainBar = nullptr;
TPositionBar* waveBar = nullptr;

// A 4-minute track's analysis: music-like swells and a loud middle.
TrackAnalysisPtr musicLikeAnalysis() {
    auto analysis = std::make_shared<TrackAnalysis>();
    analysis->rate = 44100;
    analysis->frames = 240LL * 44100;
    for (int i = 0; i < TrackAnalysis::kWaveformPairs; ++i) {
        const double swell = 0.3 + 0.3 * std::sin(i * 0.05) + (i > 400 && i < 700 ? 0.35 : 0.0);
        const auto level =
            static_cast<qint16>(32000 * std::min(swell * (0.8 + 0.2 * std::sin(i * 1.7)), 1.0));
        analysis->waveform.emplace_back(static_cast<qint16>(-level), level);
    }
    return analysis;
}

void repaintTicks(benchmark::State& state, QSlider* slider) {
    int value = 0;
    for (auto _ : state) {
        value = (value + 7) % kRange;
        slider->setValue(value);
        slider->repaint();
    }
}

void BM_FloorSliderRepaint(benchmark::State& state) {
    repaintTicks(state, floorSlider);
}
void BM_PlainBarRepaint(benchmark::State& state) {
    repaintTicks(state, plainBar);
}
void BM_WaveformBarRepaint(benchmark::State& state) {
    repaintTicks(state, waveBar);
}
// A new track's first paint: the waveform drawn into its pixmaps.
void BM_WaveformFirstPaint(benchmark::State& state) {
    const TrackAnalysisPtr tracks[2] = {musicLikeAnalysis(), musicLikeAnalysis()};
    int i = 0;
    for (auto _ : state) {
        waveBar->setWaveform(tracks[++i % 2]);
        waveBar->repaint();
    }
}

BENCHMARK(BM_FloorSliderRepaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PlainBarRepaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_WaveformBarRepaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_WaveformFirstPaint)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    sbbench::isolateHome(home.path());

    QApplication app(argc, argv);
    auto holder = std::make_unique<QWidget>();
    window = holder.get();
    window->setStyleSheet(sonabinStyleSheet());
    auto* layout = new QVBoxLayout(window);
    const auto add = [&](QSlider* slider) {
        slider->setObjectName(QStringLiteral("TrackBar1"));
        slider->setFixedSize(kWidth, 36);
        slider->setRange(0, kRange);
        slider->setAttribute(Qt::WA_OpaquePaintEvent);
        layout->addWidget(slider);
        return slider;
    };
    floorSlider = add(new QSlider(Qt::Horizontal, window));
    plainBar = static_cast<TPositionBar*>(add(new TPositionBar(Qt::Horizontal, window)));
    waveBar = static_cast<TPositionBar*>(add(new TPositionBar(Qt::Horizontal, window)));
    waveBar->setWaveform(musicLikeAnalysis());
    waveBar->setTrackSeconds(240);
    waveBar->setAuditionParts({{60, 8}, {120, 8}, {180, 8}});
    window->show();
    QApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    sbbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double floor = reporter.seconds("BM_FloorSliderRepaint");
    if (floor <= 0)
        return 1;
    sbbench::ratioRow("Position bar repaint at a tick, plain, vs a bare styled QSlider (median of 5)",
                      reporter.seconds("BM_PlainBarRepaint"), floor, 1.5);
    sbbench::ratioRow("Position bar repaint at a tick, with the waveform and 3 audition bands, vs a bare "
                      "styled QSlider (median of 5)",
                      reporter.seconds("BM_WaveformBarRepaint"), floor, 1.5);
    sbbench::ratioRow("Position bar first paint of a new track's waveform, vs a bare styled QSlider repaint "
                      "(median of 5)",
                      reporter.seconds("BM_WaveformFirstPaint"), floor, 10);
    return 0;
}
