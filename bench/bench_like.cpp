// The Like action: a 10 MB track copied into a collection on the background worker (temporary file,
// no-replace rename, the outcome back on the window's thread, notice, and the recount of both buttons'
// collections of 1,000 files each), against a plain copy of the same file into the same folder. Aim:
// within 1.5 times. The copy that syncs its data shows what durability costs. Then how long the window
// takes to answer while a 300 MB Like copies from a slow source: aim 50 ms at most.
#include "benchReporter.h"
#include "benchSupport.h"
#include "main.h"
#include "safeCopy.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace sbbench;

namespace {

constexpr qint64 trackBytes = 10 * 1024 * 1024;
constexpr int collectionFiles = 1000;

TFormMain* form = nullptr;
QString source;
QString target;

// `settle`: the copy is written back before it is removed (untimed), as the Like's own copy is between two
// Likes; a file system then has real blocks to free and allocate, not only page cache to drop.
void copyBench(benchmark::State& state, bool sync, bool settle = false) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    for (auto _ : state) {
        if (!plainCopy(from, to, sync))
            state.SkipWithError("plain copy failed");
        state.PauseTiming();
        if (settle) {
            const int fd = ::open(to.constData(), O_RDONLY);
            if (fd >= 0) {
                ::fdatasync(fd);
                ::close(fd);
            }
        }
        ::unlink(to.constData());
        state.ResumeTiming();
    }
}

void BM_PlainCopy(benchmark::State& state) {
    copyBench(state, false);
}

void BM_PlainCopySynced(benchmark::State& state) {
    copyBench(state, true);
}

void BM_PlainCopySettled(benchmark::State& state) {
    copyBench(state, false, true);
}

// Lets the window run for `seconds`, as between two presses (the notice, the collections' watcher).
void idle(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_Like(benchmark::State& state) {
    for (auto _ : state) {
        // Until the outcome has been shown: the notice and the recount run before likeFinished.
        QEventLoop loop;
        QObject::connect(&form->session(), &TSortingSession::likeFinished, &loop, &QEventLoop::quit);
        try {
            form->runLike(source, form->collections().name(1));
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        loop.exec();
        state.PauseTiming();
        waitForCopiesOnDisk(); // this copy's background sync must not slow the next one down
        if (!QFile::remove(target))
            state.SkipWithError("the Like made no copy");
        idle(0.2);
        state.ResumeTiming();
    }
}

// The window's answer time while a Like of `bytes` copies at `rate` bytes a second: the delay of a posted
// call, sampled every 10 ms over the copy. Returns the largest and the median delay, in seconds.
std::pair<double, double> answerDuringCopy(const QString& track, qint64 rate) {
    setCopyThrottleForTests(rate);
    std::vector<double> delays;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&form->session(), &TSortingSession::likeFinished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer sampler;
    sampler.setInterval(10);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double posted = now();
        QMetaObject::invokeMethod(
            form, [&delays, posted] { delays.push_back(now() - posted); }, Qt::QueuedConnection);
    });
    sampler.start();
    form->runLike(track, form->collections().name(2));
    loop.exec();
    sampler.stop();
    setCopyThrottleForTests(0);
    if (!done || delays.empty())
        return {0, 0};
    return {*std::max_element(delays.begin(), delays.end()), median(delays)};
}

// The Like's copy alone, without the notice and the recount: what the window adds is the difference.
void BM_CopyNoReplace(benchmark::State& state) {
    for (auto _ : state) {
        try {
            if (copyFileNoReplace(source, target) != TCopyResult::Copied)
                state.SkipWithError("the copy found its target taken");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        state.PauseTiming();
        waitForCopiesOnDisk();
        QFile::remove(target);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PlainCopySynced)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_PlainCopySettled)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_CopyNoReplace)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
// A fixed count: every run also lets the window idle (untimed), which the automatic count would multiply.
BENCHMARK(BM_Like)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly();

bool makeCollection(const QString& folder) {
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < collectionFiles; ++i) {
        QFile f(folder + QStringLiteral("/Liked %1.mp3").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    isolateHome(home.path());

    QApplication app(argc, argv);
    const QString base = home.path() + "/Collections/";
    source = home.path() + "/Source/track.mp3";
    target = base + "One/track.mp3";
    if (!makeCollection(base + "One") || !makeCollection(base + "Two") ||
        !QDir().mkpath(home.path() + "/Source")) {
        std::fprintf(stderr, "cannot build the collections in %s\n", qPrintable(home.path()));
        return 1;
    }
    if (!writePatternFile(source, trackBytes))
        return 1;

    auto window = std::make_unique<TFormMain>();
    window->show();
    window->collections().setBase(base);
    window->collections().bind(1, "One");
    window->collections().bind(2, "Two");
    window->session().options().playNextAfterCopy = false; // the next track is the track change's own figure
    window->updateButtons();
    form = window.get();

    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double like = reporter.seconds("BM_Like");
    const double plain = reporter.seconds("BM_PlainCopy");
    const double synced = reporter.seconds("BM_PlainCopySynced");
    if (like <= 0 || plain <= 0)
        return 1;
    ratioRow("Like: 10 MB into a collection, recount 2 x 1,000 (median of 5)", like, plain, 1.5);
    if (synced > 0)
        ratioRow("Like, against a plain copy that also syncs (median of 5)", like, synced, 1.5);
    const double settled = reporter.seconds("BM_PlainCopySettled");
    if (settled > 0)
        ratioRow("Like, against a plain copy written back between runs (median of 5)", like, settled, 1.5);
    const double copyOnly = reporter.seconds("BM_CopyNoReplace");
    if (copyOnly > 0)
        ratioRow("Like's copy alone (no notice, no recount), against the plain copy", copyOnly, plain, 1.5);

    // A 300 MB live set from a source at USB speed (30 MB/s: about ten seconds of copying).
    const QString live = home.path() + "/Source/live set.flac";
    if (!writePatternFile(live, 300LL * 1024 * 1024))
        return 1;
    const auto [worst, typical] = answerDuringCopy(live, 30LL * 1024 * 1024);
    QFile::remove(live);
    tableRow("Window answer during a 300 MB Like from a 30 MB/s source: worst (median)",
             ms(worst) + " (" + ms(typical) + ")", "-", "-", "<= 50 ms", worst > 0 && worst <= 0.050);
    form = nullptr;
    return 0;
}
