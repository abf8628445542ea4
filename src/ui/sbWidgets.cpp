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
#include <QLocale>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>
#include <QVariant>
#include <QWidget>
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

TPositionBar::TPositionBar(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent) {}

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
        // Only the stretch between the old and the new handle changes (the filled part ends under the
        // handle); a margin covers the antialiased edges.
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

void TPositionBar::paintEvent(QPaintEvent* event) {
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
    QSlider::paintEvent(event);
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
