#include "sbWidgets.h"

#include "dorLanguage.h"
#include "formGeometry.h"

#include <QAction>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHelpEvent>
#include <QIdentityProxyModel>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdlib>

void setStyleLookup(QWidget* w, const QString& name) {
    if (styleLookup(w) == name)
        return;
    w->setProperty("styleLookup", name);
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

QString styleLookup(const QWidget* w) {
    return w->property("styleLookup").toString();
}

QString plainToolTip(const QString& text, Qt::WhiteSpaceMode mode) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, mode) : text;
}

QString keyText(const QKeySequence& key) {
    // Qt names the main Enter key "Return", which is not what the key cap says.
    if (key == QKeySequence(Qt::Key_Return))
        return QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
    return key.toString(QKeySequence::NativeText);
}

void setActionHint(QAction* action, const QString& hint) {
    action->setProperty("hint", hint);
    // The tip names the key, so that the keys can be found by pointing at what they do.
    const QString key = keyText(action->shortcut());
    const QString tip = hint.isEmpty() || key.isEmpty() ? hint : hint + QStringLiteral(" (") + key + ')';
    action->setToolTip(plainToolTip(tip));
}

QString actionHint(const QAction* action) {
    return action->property("hint").toString();
}

namespace {
// The file model's Size (1) and Date Modified (3) columns, written in the chosen language's locale.
class TLocaleFileColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || (index.column() != 1 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info(
            QIdentityProxyModel::data(index.siblingAtColumn(0), QFileSystemModel::FilePathRole).toString());
        if (index.column() == 1)
            return info.isFile() ? languageLocale().formattedDataSize(info.size()) : QString();
        return languageLocale().toString(info.lastModified(), QLocale::ShortFormat);
    }
};
} // namespace

void prepareFileDialog(QFileDialog* dialog) {
    dialog->setProxyModel(new TLocaleFileColumns(dialog));
    fitWindowToScreen(dialog);
}

QString sonabinStyleSheet() {
    initSonabinResources();
    QFile f(QStringLiteral(":/style.qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

static void initResourcesOnce() {
    Q_INIT_RESOURCE(sonabin);
}

void initSonabinResources() {
    static bool done = false;
    if (!done) {
        done = true;
        initResourcesOnce();
    }
}

namespace {

// A click on the bar jumps there, as on any player's position bar, instead of paging by a few hundred
// milliseconds towards the pointer.
class TJumpClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_Slider_AbsoluteSetButtons)
            return Qt::LeftButton;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Rows left free above and below the waveform, where the audition bands show their edges.
constexpr int kWaveMargin = 4;
// The edges of an audition band, drawn solid so that the band reads even where the waveform covers it.
constexpr int kBandEdge = 2;
// A track is drawn to its own peak, so that its shape fills the bar; but nothing quieter than this is
// blown up, or a near-silent track would show its noise as music.
constexpr int kQuietestPeak = 2048;

QColor fallbackColor(const QPalette& palette, int which) {
    switch (which) {
    case 0:
        return palette.color(QPalette::Mid);
    case 1:
        return palette.color(QPalette::Highlight);
    case 2: {
        QColor band = palette.color(QPalette::Link);
        band.setAlpha(48);
        return band;
    }
    default:
        return palette.color(QPalette::WindowText);
    }
}

} // namespace

std::vector<std::pair<qint16, qint16>> waveformColumns(const std::vector<std::pair<qint16, qint16>>& pairs,
                                                       int columns) {
    std::vector<std::pair<qint16, qint16>> out;
    if (pairs.empty() || columns <= 0)
        return out;
    out.reserve(static_cast<size_t>(columns));
    const qint64 n = static_cast<qint64>(pairs.size());
    for (qint64 c = 0; c < columns; ++c) {
        const qint64 from = c * n / columns;
        const qint64 to = std::max((c + 1) * n / columns, from + 1);
        qint16 low = pairs[static_cast<size_t>(from)].first;
        qint16 high = pairs[static_cast<size_t>(from)].second;
        for (qint64 i = from + 1; i < to; ++i) {
            low = std::min(low, pairs[static_cast<size_t>(i)].first);
            high = std::max(high, pairs[static_cast<size_t>(i)].second);
        }
        out.emplace_back(low, high);
    }
    return out;
}

TPositionBar::TPositionBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {
    auto* jumpStyle = new TJumpClickStyle();
    jumpStyle->setParent(this);
    setStyle(jumpStyle);
}

void TPositionBar::setWaveform(TrackAnalysisPtr analysis) {
    if (analysis == waveform)
        return;
    waveform = std::move(analysis);
    dropPixmaps();
    update();
}

void TPositionBar::setTrackSeconds(double seconds) {
    seconds = std::max(seconds, 0.0);
    if (seconds == trackSeconds)
        return;
    trackSeconds = seconds;
    if (!parts.empty())
        update();
}

void TPositionBar::setAuditionParts(std::vector<AuditionPart> newParts) {
    parts = std::move(newParts);
    update();
}

void TPositionBar::setColor(int which, const QColor& color) {
    if (colors[which] == color)
        return;
    colors[which] = color;
    dropPixmaps();
    update();
}

QColor TPositionBar::shownColor(int which) const {
    return colors[which].isValid() ? colors[which] : fallbackColor(palette(), which);
}

void TPositionBar::dropPixmaps() {
    wavePixmap = QPixmap();
    playedPixmap = QPixmap();
}

void TPositionBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        dropPixmaps();
    QSlider::changeEvent(event);
}

void TPositionBar::sliderChange(SliderChange change) {
    // A new value that leaves the handle on the pixel where it was painted changes nothing the user can
    // see. Asking the style sheet where the handle goes costs as much as painting it, so the offset comes
    // from the span of pixels measured at the last paint: styles place the handle linearly along it.
    if (change == SliderValueChange && painted && minimum() == paintedMinimum &&
        maximum() == paintedMaximum) {
        const int offset =
            QStyle::sliderPositionFromValue(paintedMinimum, paintedMaximum, sliderPosition(), paintedSpan);
        if (offset == paintedOffset)
            return;
        // Only the stretch between the old and the new handle changes (the filled part, or the played
        // part of the waveform, ends under the handle's centre); a margin covers the antialiased edges.
        constexpr int margin = 2;
        const bool horizontal = orientation() == Qt::Horizontal;
        const int start = horizontal ? paintedHandle.x() : paintedHandle.y();
        const int size = horizontal ? paintedHandle.width() : paintedHandle.height();
        const int was = start + paintedDirection * paintedOffset;
        const int now = start + paintedDirection * offset;
        const int from = std::min(was, now) - margin;
        const int to = std::max(was, now) + size + margin;
        if (horizontal)
            update(QRect(from, 0, to - from, height()));
        else
            update(QRect(0, from, width(), to - from));
        paintedOffset = offset;
        return;
    }
    QSlider::sliderChange(change);
}

void TPositionBar::measureHandle() {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const auto handleAt = [&](int position) {
        opt.sliderPosition = position;
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    };
    paintedMinimum = minimum();
    paintedMaximum = maximum();
    paintedHandle = handleAt(paintedMinimum);
    const QRect atMaximum = handleAt(paintedMaximum);
    const int along = orientation() == Qt::Horizontal ? atMaximum.x() - paintedHandle.x()
                                                      : atMaximum.y() - paintedHandle.y();
    paintedSpan = std::abs(along);
    paintedDirection = along < 0 ? -1 : 1;
    paintedOffset =
        QStyle::sliderPositionFromValue(paintedMinimum, paintedMaximum, sliderPosition(), paintedSpan);
    painted = true;
}

std::pair<int, int> TPositionBar::waveSpan() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    opt.sliderPosition = minimum();
    const QRect atMinimum = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    opt.sliderPosition = maximum();
    const QRect atMaximum = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const int first = atMinimum.x() + atMinimum.width() / 2;
    const int last = atMaximum.x() + atMaximum.width() / 2;
    return {std::min(first, last), std::max(first, last)};
}

void TPositionBar::paintEvent(QPaintEvent* event) {
    measureHandle();
    // A vertical bar, or a track without a measured waveform, is the plain slider.
    if (!hasWaveform() || orientation() != Qt::Horizontal) {
        QSlider::paintEvent(event);
        if (!parts.empty()) {
            QPainter painter(this);
            paintBands(painter, false);
        }
        return;
    }
    QPainter painter(this);
    paintWaveform(painter);
}

std::pair<int, int> TPositionBar::bandAt(const AuditionPart& part, double seconds) const {
    const int start = paintedHandle.x() + paintedHandle.width() / 2;
    const auto at = [&](double t) {
        const double fraction = std::clamp(t / seconds, 0.0, 1.0);
        return start + paintedDirection * static_cast<int>(std::lround(fraction * paintedSpan));
    };
    const int a = at(part.start);
    const int b = at(part.start + part.length);
    return {std::min(a, b), std::max(a, b)};
}

void TPositionBar::paintBands(QPainter& painter, bool filled) {
    double seconds = trackSeconds;
    if (seconds <= 0 && waveform && waveform->rate > 0)
        seconds = static_cast<double>(waveform->frames) / static_cast<double>(waveform->rate);
    if (seconds <= 0)
        return;
    const QColor band = shownColor(2);
    QColor edge = band;
    edge.setAlpha(255);
    for (const AuditionPart& part : parts) {
        const auto [from, to] = bandAt(part, seconds);
        const int width = std::max(to - from, 1);
        if (filled)
            painter.fillRect(QRect(from, 0, width, height()), band);
        painter.fillRect(QRect(from, 0, width, kBandEdge), edge);
        painter.fillRect(QRect(from, height() - kBandEdge, width, kBandEdge), edge);
    }
}

void TPositionBar::paintWaveform(QPainter& painter) {
    // The widget is opaque: its background is painted here, as the style sheet gives it.
    if (testAttribute(Qt::WA_OpaquePaintEvent))
        painter.fillRect(rect(), palette().window());
    QStyleOption background;
    background.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &background, &painter, this);
    paintBands(painter, true);

    const int start = paintedHandle.x() + paintedHandle.width() / 2;
    const int left = paintedDirection > 0 ? start : start - paintedSpan;
    const int span = paintedSpan + 1;
    const qreal ratio = devicePixelRatioF();
    const QSize pixels(std::max(1, static_cast<int>(std::lround(span * ratio))),
                       std::max(1, static_cast<int>(std::lround(height() * ratio))));
    if (wavePixmap.isNull() || wavePixmap.size() != pixels || wavePixmap.devicePixelRatio() != ratio ||
        pixmapDirection != paintedDirection) {
        // Drawn per device pixel column, so that the picture stays crisp at any scale.
        const auto columns = waveformColumns(waveform->waveform, pixels.width());
        int peak = kQuietestPeak;
        for (const auto& [low, high] : waveform->waveform)
            peak = std::max({peak, std::abs(static_cast<int>(low)), std::abs(static_cast<int>(high))});
        const int top = static_cast<int>(std::lround(kWaveMargin * ratio));
        const int bottom = pixels.height() - top; // one past the last row
        const double middle = (top + bottom) / 2.0;
        const double half = (bottom - top) / 2.0;
        QImage wave(pixels, QImage::Format_ARGB32_Premultiplied);
        QImage played(pixels, QImage::Format_ARGB32_Premultiplied);
        wave.fill(Qt::transparent);
        played.fill(Qt::transparent);
        const QRgb waveRgb = qPremultiply(shownColor(0).rgba());
        const QRgb playedRgb = qPremultiply(shownColor(1).rgba());
        for (int x = 0; x < pixels.width(); ++x) {
            const auto [low, high] = columns[static_cast<size_t>(x)];
            // At least one row, so that silence still reads as the line of the track.
            int from = static_cast<int>(std::floor(middle - high * half / peak));
            int to = static_cast<int>(std::ceil(middle - low * half / peak));
            from = std::clamp(from, top, bottom - 1);
            to = std::clamp(std::max(to, from + 1), from + 1, bottom);
            const int column = paintedDirection > 0 ? x : pixels.width() - 1 - x;
            for (int y = from; y < to; ++y) {
                reinterpret_cast<QRgb*>(wave.scanLine(y))[column] = waveRgb;
                reinterpret_cast<QRgb*>(played.scanLine(y))[column] = playedRgb;
            }
        }
        wavePixmap = QPixmap::fromImage(wave);
        playedPixmap = QPixmap::fromImage(played);
        wavePixmap.setDevicePixelRatio(ratio);
        playedPixmap.setDevicePixelRatio(ratio);
        pixmapDirection = paintedDirection;
    }

    // The played part lies between the start of the track and the cursor.
    const int cursor = start + paintedDirection * paintedOffset;
    const QRect playedArea = paintedDirection > 0 ? QRect(left, 0, cursor - left, height())
                                                  : QRect(cursor, 0, left + span - cursor, height());
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(playedArea));
    painter.drawPixmap(left, 0, wavePixmap);
    painter.setClipRect(playedArea);
    painter.drawPixmap(left, 0, playedPixmap);
    painter.restore();
    painter.fillRect(QRect(cursor - 1, 0, 2, height()), shownColor(3));

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

TSteadyLabel::TSteadyLabel(const QString& text, QStringList shapes, QWidget* parent)
    : QLabel(text, parent), patterns(std::move(shapes)) {}

bool TSteadyLabel::event(QEvent* event) {
    const bool handled = QLabel::event(event);
    // The size follows the font, which the style sheet sets at polish time.
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        fitPatterns();
        break;
    default:
        break;
    }
    return handled;
}

void TSteadyLabel::fitPatterns() {
    const QFontMetrics metrics = fontMetrics();
    QChar widestDigit = QLatin1Char('0');
    for (char d = '1'; d <= '9'; ++d)
        if (metrics.horizontalAdvance(QLatin1Char(d)) > metrics.horizontalAdvance(widestDigit))
            widestDigit = QLatin1Char(d);
    // QLabel's own size hint for each pattern counts the margins, indent and style sheet box as well.
    const QString shown = text();
    QSize size;
    for (QString pattern : patterns + QStringList{shown}) {
        for (QChar& c : pattern)
            if (c.isDigit())
                c = widestDigit;
        QLabel::setText(pattern);
        size = size.expandedTo(sizeHint());
    }
    QLabel::setText(shown);
    setFixedSize(size);
}

TElidedLabel::TElidedLabel(const QString& text, int lines, QWidget* parent)
    : QLabel(text, parent), maxLines(std::max(lines, 1)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QStringList TElidedLabel::linesFor(int width, bool* elided) const {
    *elided = false;
    const QString whole = text();
    QStringList lines;
    if (whole.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics = fontMetrics();
    QTextLayout layout(whole, font());
    QTextOption option;
    // A file name often has no blanks: it breaks between letters rather than running out of sight.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        const int start = line.textStart();
        if (lines.size() == maxLines - 1) {
            const QString rest = whole.mid(start);
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *elided = shown != rest;
            lines << shown;
            break;
        }
        lines << whole.mid(start, line.textLength());
    }
    layout.endLayout();
    // Blanks where a line was broken belong to no line.
    for (QString& l : lines)
        l = l.trimmed();
    return lines;
}

QStringList TElidedLabel::shownLines() const {
    bool elided = false;
    return linesFor(contentsRect().width(), &elided);
}

bool TElidedLabel::isElided() const {
    bool elided = false;
    linesFor(contentsRect().width(), &elided);
    return elided;
}

QSize TElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    return {std::min(metrics.horizontalAdvance(text()), 400) + m.left() + m.right(),
            maxLines * metrics.lineSpacing() + m.top() + m.bottom()};
}

QSize TElidedLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {0, fontMetrics().height() + m.top() + m.bottom()};
}

bool TElidedLabel::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The whole text, only while part of it is hidden.
        auto* help = static_cast<QHelpEvent*>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), plainToolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = contentsRect();
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QStringList lines = shownLines();
    const int lineHeight = fontMetrics().lineSpacing();
    const int height = static_cast<int>(lines.size()) * lineHeight;
    int y = area.top();
    if (alignment() & Qt::AlignVCenter)
        y += (area.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        y += area.height() - height;
    const Qt::Alignment horizontal = alignment() & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        p.drawText(QRect(area.left(), y, area.width(), lineHeight), horizontal | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}
