// The playing panel's live widgets stay cheap at the player's ticks without ever showing a stale picture:
// the position bar repaints exactly when its handle moves on the screen, and then only around the handle;
// the time label never lays its panel out again. Once the track is measured the bar draws its waveform,
// with the played part and the audition parts marked, and seeks as before.
#include "contrast.h"
#include "sbWidgets.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }
};

// What the window shows now (its backing store), against what a full repaint draws.
QImage shown(QWidget& window) {
    return window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}
QImage drawnAfresh(QWidget& window) {
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Where the style draws the handle of `bar` at `value`.
QRect handleAt(const QSlider& bar, int value) {
    QStyleOptionSlider opt;
    opt.initFrom(&bar);
    opt.subControls = QStyle::SC_None;
    if (bar.orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal; // the style sheet's rules are for ":horizontal"
    opt.orientation = bar.orientation();
    opt.maximum = bar.maximum();
    opt.minimum = bar.minimum();
    opt.tickPosition = bar.tickPosition();
    opt.tickInterval = bar.tickInterval();
    opt.upsideDown = bar.orientation() == Qt::Horizontal
                         ? bar.invertedAppearance() != (opt.direction == Qt::RightToLeft)
                         : !bar.invertedAppearance();
    opt.direction = Qt::LeftToRight;
    opt.sliderPosition = value;
    opt.sliderValue = value;
    opt.singleStep = bar.singleStep();
    opt.pageStep = bar.pageStep();
    return bar.style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, &bar);
}

// A window holding one position bar set up as the main window's.
struct BarWindow {
    QWidget window;
    TPositionBar* bar = nullptr;

    BarWindow(bool styled, bool inverted, int range, int value, int width, TrackAnalysisPtr wave = nullptr) {
        if (styled)
            window.setStyleSheet(sonabinStyleSheet());
        auto* layout = new QVBoxLayout(&window);
        bar = new TPositionBar(Qt::Horizontal, &window);
        bar->setObjectName(QStringLiteral("TrackBar1"));
        bar->setFixedHeight(36);
        bar->setInvertedAppearance(inverted);
        bar->setWaveform(std::move(wave));
        if (styled)
            bar->setAttribute(Qt::WA_OpaquePaintEvent); // the style sheet gives it the panel's background
        layout->addWidget(bar);
        window.resize(width, 40);
        bar->setRange(0, range);
        bar->setValue(value);
        window.show();
    }
};

// A measured track in three equal stretches: quiet (a tenth of the loud one), loud, then silent.
TrackAnalysisPtr quietLoudSilent(int pairs) {
    auto analysis = std::make_shared<TrackAnalysis>();
    analysis->rate = 44100;
    analysis->frames = 90LL * 44100;
    for (int i = 0; i < pairs; ++i) {
        const int third = i * 3 / pairs;
        const qint16 level = third == 0 ? 3000 : third == 1 ? 30000 : 0;
        analysis->waveform.emplace_back(static_cast<qint16>(-level), level);
    }
    return analysis;
}

QImage grabbed(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The pixel at (x, y) in the widget's own coordinates: the image may hold two device pixels to each.
QRgb at(const QImage& image, int x, int y) {
    const qreal ratio = image.devicePixelRatio();
    return image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
}

// How many rows of a column of the image are `color`, in the widget's own units.
double columnCount(const QImage& image, int x, QColor color) {
    const qreal ratio = image.devicePixelRatio();
    const int column = static_cast<int>(x * ratio);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixel(column, y) == color.rgb();
    return n / ratio;
}

// What the screen shows of `widget` now.
QImage shownPart(QWidget& window, QWidget& widget) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect r = widget.geometry();
    QImage image = shown(window).copy(QRect((r.topLeft() * ratio), r.size() * ratio));
    image.setDevicePixelRatio(ratio);
    return image;
}

// The x coordinate of a moment of the track (0..1) on a waveform bar.
int xAt(const TPositionBar& bar, double fraction) {
    const auto [first, last] = bar.waveSpan();
    return first + static_cast<int>(std::lround((last - first) * fraction));
}

void setColors(TPositionBar& bar) {
    bar.setWaveColor(QColor(0x84, 0x8e, 0x96));
    bar.setPlayedColor(QColor(0x6f, 0xe0, 0xd4));
    bar.setAuditionColor(QColor(232, 176, 78, 41));
    bar.setCursorColor(QColor(0xf4, 0xf2, 0xee));
}

} // namespace

class TestPositionBar : public QObject {
    Q_OBJECT
private slots:
    void repaintsExactlyWhenTheHandleMoves_data() {
        QTest::addColumn<bool>("styled");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("range"); // the player's units: 10,000 bytes, 17.6 a second
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("waveform");
        QTest::newRow("plain") << false << false << 30000 << 320 << false;
        QTest::newRow("program's style sheet") << true << false << 30000 << 320 << false;
        QTest::newRow("inverted") << true << true << 30000 << 320 << false;
        QTest::newRow("10-minute track, narrow") << true << false << 105840 << 200 << false;
        QTest::newRow("40-second track, wide") << true << false << 705 << 600 << false;
        QTest::newRow("waveform") << true << false << 30000 << 320 << true;
        QTest::newRow("waveform, inverted") << true << true << 30000 << 320 << true;
    }
    void repaintsExactlyWhenTheHandleMoves() {
        QFETCH(bool, styled);
        QFETCH(bool, inverted);
        QFETCH(int, range);
        QFETCH(int, width);
        QFETCH(bool, waveform);
        BarWindow w(styled, inverted, range, 0, width, waveform ? quietLoudSilent(1000) : nullptr);
        TPositionBar* bar = w.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QApplication::processEvents();

        PaintCounter counter;
        bar->installEventFilter(&counter);
        int moves = 0;
        int repaints = 0;
        // Ticks of a few units each, over a quarter of the bar.
        const int step = qMax(1, range / 1600);
        for (int value = step; value <= range / 4; value += step) {
            const bool moved = handleAt(*bar, value) != handleAt(*bar, bar->value());
            const int before = counter.paints;
            bar->setValue(value);
            QApplication::processEvents();
            const bool painted = counter.paints > before;
            QVERIFY2(moved == painted, qPrintable(QStringLiteral("value %1: handle %2, painted %3")
                                                      .arg(value)
                                                      .arg(moved ? "moved" : "stayed")
                                                      .arg(painted ? "yes" : "no")));
            moves += moved;
            repaints += painted;
        }
        QVERIFY(moves > 10);
        QCOMPARE(repaints, moves);

        // A new range redraws at once, even where the value keeps its pixel.
        const int before = counter.paints;
        bar->setRange(0, 2 * range);
        QApplication::processEvents();
        QVERIFY(counter.paints > before);
    }

    // Repainting only around the handle leaves no trace of where it was, whichever way it goes.
    void partialRepaintsLeaveNoTrace_data() {
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("step"); // units per tick; the range is 1,000 over about 300 pixels
        QTest::addColumn<bool>("waveform");
        QTest::newRow("playing") << false << 1 << false;
        QTest::newRow("playing, inverted") << true << 1 << false;
        QTest::newRow("seeking ahead") << false << 97 << false;
        QTest::newRow("seeking back") << false << -61 << false;
        QTest::newRow("waveform, playing") << false << 1 << true;
        QTest::newRow("waveform, inverted") << true << 1 << true;
        QTest::newRow("waveform, seeking back") << false << -61 << true;
    }
    void partialRepaintsLeaveNoTrace() {
        QFETCH(bool, inverted);
        QFETCH(int, step);
        QFETCH(bool, waveform);
        BarWindow w(true, inverted, 1000, step > 0 ? 0 : 1000, 320,
                    waveform ? quietLoudSilent(1000) : nullptr);
        TPositionBar* bar = w.bar;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QApplication::processEvents();

        PaintCounter counter;
        bar->installEventFilter(&counter);
        for (int tick = 0; tick < 40; ++tick) {
            bar->setValue(bar->value() + step);
            QApplication::processEvents();
            QCOMPARE(shown(w.window), drawnAfresh(w.window));
        }
        QVERIFY(counter.paints > 5);
    }

    // The envelope fills the bar's height by loudness, with no gap between columns, whether the track has
    // fewer pairs than the bar has pixels or many more, and again after a resize.
    void waveformDrawn_data() {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("width");
        QTest::newRow("1,000 pairs") << 1000 << 320;
        QTest::newRow("short track, stretched") << 90 << 700;
        QTest::newRow("long track, squeezed") << 5000 << 180;
    }
    void waveformDrawn() {
        QFETCH(int, pairs);
        QFETCH(int, width);
        BarWindow w(false, false, 1000, 0, width, quietLoudSilent(pairs));
        setColors(*w.bar);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(w.bar->hasWaveform());

        for (const int newWidth : {width, width * 2 / 3}) {
            w.window.resize(newWidth, 60);
            QApplication::processEvents();
            const QImage image = grabbed(*w.bar);
            const QColor wave = w.bar->waveColor();
            const auto [first, last] = w.bar->waveSpan();
            QVERIFY(last - first > newWidth / 2);
            // Every device pixel column past the cursor at the start.
            const qreal ratio = image.devicePixelRatio();
            for (int column = int((first + 3) * ratio); column < int((last + 1) * ratio); ++column) {
                bool drawn = false;
                for (int y = 0; y < image.height() && !drawn; ++y)
                    drawn = image.pixel(column, y) == wave.rgb();
                QVERIFY2(drawn, qPrintable(QStringLiteral("gap at column %1").arg(column)));
            }
            const double quiet = columnCount(image, xAt(*w.bar, 1.0 / 6), wave);
            const double loud = columnCount(image, xAt(*w.bar, 0.5), wave);
            const double silent = columnCount(image, xAt(*w.bar, 5.0 / 6), wave);
            QVERIFY2(loud > 4 * quiet && quiet > silent && silent > 0,
                     qPrintable(QStringLiteral("%1 %2 %3").arg(quiet).arg(loud).arg(silent)));
            QVERIFY(loud >= w.bar->height() / 2); // drawn to the track's own peak
            QVERIFY(loud < w.bar->height());      // with room above and below for the bands' edges
        }
    }

    // The played part is drawn in its own colour, up to the position, wherever the position goes.
    void playedPartFollowsThePosition_data() {
        QTest::addColumn<bool>("inverted");
        QTest::newRow("left to right") << false;
        QTest::newRow("inverted") << true;
    }
    void playedPartFollowsThePosition() {
        QFETCH(bool, inverted);
        BarWindow w(false, inverted, 1000, 0, 320, quietLoudSilent(1000));
        setColors(*w.bar);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const auto [first, last] = w.bar->waveSpan();
        for (const int value : {250, 600, 100, 0, 1000}) {
            w.bar->setValue(value);
            QApplication::processEvents();
            // What the partial repaints left on the screen.
            const QImage image = shownPart(w.window, *w.bar);
            const int cursor = xAt(*w.bar, inverted ? 1.0 - value / 1000.0 : value / 1000.0);
            for (int x = first; x <= last; ++x) {
                if (std::abs(x - cursor) <= 2)
                    continue;
                const bool played = inverted ? x > cursor : x < cursor;
                const double inPlayed = columnCount(image, x, w.bar->playedColor());
                const double inWave = columnCount(image, x, w.bar->waveColor());
                QVERIFY2(played ? inPlayed > 0 && inWave == 0 : inWave > 0 && inPlayed == 0,
                         qPrintable(QStringLiteral("value %1, x %2").arg(value).arg(x)));
            }
        }
    }

    // Each audition part shows as a band over its stretch of the track, on the waveform or the plain bar,
    // and goes when the parts are cleared.
    void auditionBandsWhereThePartsAre_data() {
        QTest::addColumn<bool>("waveform");
        QTest::newRow("waveform") << true;
        QTest::newRow("plain bar") << false;
    }
    void auditionBandsWhereThePartsAre() {
        QFETCH(bool, waveform);
        BarWindow w(true, false, 1588, 400, 400, waveform ? quietLoudSilent(1000) : nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        TPositionBar& bar = *w.bar;
        bar.setTrackSeconds(90);
        bar.setAuditionParts({{22.5, 8}, {45, 8}, {67.5, 8}});
        QApplication::processEvents();
        const QImage background = [&] {
            BarWindow plain(true, false, 1588, 400, 400);
            return grabbed(*plain.bar);
        }();
        const QColor edge = [&] {
            QColor c = bar.auditionColor();
            c.setAlpha(255);
            return c;
        }();
        const QImage image = grabbed(bar);
        const int bottom = bar.height() - 1;
        const auto x = [&](double seconds) { return xAt(bar, seconds / 90); };
        for (const double inside : {24.0, 26.5, 30.0, 47.0, 52.5, 68.0, 75.0})
            QVERIFY2(at(image, x(inside), 0) == edge.rgb() && at(image, x(inside), bottom) == edge.rgb(),
                     qPrintable(QString::number(inside)));
        for (const double outside : {5.0, 21.0, 32.0, 40.0, 55.0, 65.0, 77.0, 88.0})
            QVERIFY2(at(image, x(outside), 0) == at(background, x(outside), 0),
                     qPrintable(QString::number(outside)));
        if (waveform) // the band shades the bar between its edges too
            QVERIFY(at(image, x(26.5), 5) != at(image, x(35), 5));

        bar.setAuditionParts({});
        QApplication::processEvents();
        const QImage cleared = grabbed(bar);
        for (const double inside : {26.5, 47.0, 75.0})
            QCOMPARE(at(cleared, x(inside), 0), at(background, x(inside), 0));
    }

    // A track that was not measured, or could not be, shows the plain bar exactly as before.
    void withoutAnalysisThePlainBar() {
        BarWindow plain(true, false, 1000, 300, 320);
        BarWindow w(true, false, 1000, 300, 320, quietLoudSilent(1000));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QApplication::processEvents();
        const QImage expected = grabbed(*plain.bar);
        QVERIFY(grabbed(*w.bar) != expected);

        w.bar->setWaveform(nullptr);
        QCOMPARE(grabbed(*w.bar), expected);
        // Measured but without a waveform: a file that held no audio.
        w.bar->setWaveform(std::make_shared<TrackAnalysis>());
        QVERIFY(!w.bar->hasWaveform());
        QCOMPARE(grabbed(*w.bar), expected);
    }

    // A click lands on the moment drawn under the pointer, and a drag carries the played part along.
    void clickAndDragSeekOnTheWaveform() {
        BarWindow w(true, false, 1588, 0, 420, quietLoudSilent(1000));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        TPositionBar& bar = *w.bar;
        QList<int> values;
        connect(&bar, &QSlider::valueChanged, this, [&](int v) { values << v; });
        const int y = bar.height() / 2;

        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(xAt(bar, 0.75), y));
        QVERIFY2(std::abs(bar.value() - 1191) <= 1588 / 200, qPrintable(QString::number(bar.value())));
        QCOMPARE(values.size(), 1);

        QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(xAt(bar, 0.6), y));
        QTest::mouseMove(&bar, QPoint(xAt(bar, 0.4), y));
        QTest::mouseMove(&bar, QPoint(xAt(bar, 0.25), y));
        QApplication::processEvents();
        QVERIFY(bar.isSliderDown());
        QVERIFY2(std::abs(bar.value() - 397) <= 1588 / 200, qPrintable(QString::number(bar.value())));
        const QImage image = grabbed(bar);
        QVERIFY(columnCount(image, xAt(bar, 0.2), bar.playedColor()) > 0);
        QCOMPARE(columnCount(image, xAt(bar, 0.3), bar.playedColor()), 0);
        QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(xAt(bar, 0.25), y));
        QVERIFY(!bar.isSliderDown());
        QVERIFY(std::abs(bar.value() - 397) <= 1588 / 200);
    }

    // In the program's dark style the waveform, played or not, inside an audition band or not, and the
    // band's edges stand out from what they are drawn on (3:1, as for any graphic that carries meaning).
    void readableInTheDarkStyle() {
        BarWindow w(true, false, 1000, 500, 400, quietLoudSilent(1000));
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        TPositionBar& bar = *w.bar;
        bar.setTrackSeconds(90);
        bar.setAuditionParts({{20, 10}, {60, 10}}); // one in the played part, one after it
        QApplication::processEvents();
        QCOMPARE(bar.waveColor().isValid(), true); // set by the style sheet
        const QImage image = grabbed(bar);
        const auto x = [&](double seconds) { return xAt(bar, seconds / 90); };
        const int middle = bar.height() / 2;
        // Rows just inside the waveform's area are empty over the quiet first third and the silent last.
        const QColor panel(at(image, x(10), 6));
        const QColor playedBand(at(image, x(25), 6));
        const QColor laterBand(at(image, x(65), 6));
        const QColor played(at(image, x(10), middle));
        const QColor playedInBand(at(image, x(25), middle));
        const QColor wave(at(image, x(52), middle));
        const QColor waveInBand(at(image, x(65), middle));
        const QColor edge(at(image, x(25), 0));
        QCOMPARE(played, bar.playedColor());
        QCOMPARE(wave, bar.waveColor());
        QVERIFY(panel != playedBand);
        QCOMPARE(playedBand, laterBand);
        const struct {
            const char* what;
            QColor a, b;
            double least;
        } pairs[] = {{"played", played, panel, 3.0},
                     {"to be played", wave, panel, 3.0},
                     {"played in a band", playedInBand, playedBand, 3.0},
                     {"to be played in a band", waveInBand, laterBand, 3.0},
                     {"band edge", edge, panel, 3.0},
                     {"played from the rest", played, wave, 1.8}};
        for (const auto& p : pairs)
            QVERIFY2(sbtest::contrast(p.a, p.b) >= p.least,
                     qPrintable(QStringLiteral("%1: %2").arg(p.what).arg(sbtest::contrast(p.a, p.b))));
    }

    // A new time repaints the label and lays nothing out; it always fits, whatever the digits.
    void timeLabelKeepsItsShape() {
        QWidget window;
        window.setStyleSheet(sonabinStyleSheet());
        auto* layout = new QVBoxLayout(&window);
        auto* label =
            new TSteadyLabel(QStringLiteral("00:00:00"), {QStringLiteral("00:00 / 00:00")}, &window);
        label->setObjectName(QStringLiteral("lblTime"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        window.resize(330, 60);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        const QSize size = label->size();

        PaintCounter counter;
        window.installEventFilter(&counter);
        label->installEventFilter(&counter);
        for (const char* time : {"00:01 / 04:00", "11:11 / 59:59", "48:08 / 88:88", "00:00:00"}) {
            label->setText(QString::fromLatin1(time));
            QApplication::processEvents();
            QLabel probe(QString::fromLatin1(time));
            probe.setObjectName(QStringLiteral("lblTime"));
            probe.setStyleSheet(sonabinStyleSheet());
            probe.ensurePolished();
            QVERIFY2(probe.sizeHint().width() <= label->width(), time);
            QCOMPARE(label->size(), size);
        }
        QCOMPARE(counter.layoutRequests, 0);
        QVERIFY(counter.paints >= 4);

        // A larger font makes it grow to fit again.
        window.setStyleSheet(sonabinStyleSheet() + QStringLiteral("QLabel#lblTime { font-size: 40px; }"));
        QApplication::processEvents();
        QVERIFY(label->width() > size.width() * 3 / 2);
        QVERIFY(label->height() > size.height());
    }
};

QTEST_MAIN(TestPositionBar)
#include "tst_positionbar.moc"
