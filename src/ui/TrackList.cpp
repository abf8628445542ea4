/*
 * Paints the play list's rows and an empty-list hint, and turns a QListView's selection and mouse
 * events into list-box signals. TTrackListDelegate draws each row from the model's roles (kind,
 * description, sorted marks, subtitle) plus state set from outside: the playing file name, known
 * lengths and two icons. TTrackListView paints a word-wrapped hint below the last row while its
 * TPlayList model holds no track. TTrackListEvents needs the view's model and selection model in
 * place before it is built; it keeps the last selected row and emits changed only when that row
 * differs. The free functions at the end read and set that single selected row.
 */
#include "TrackList.h"

#include "folderListing.h"
#include "sbWidgets.h"
#include "sortedIndex.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QStyle>
#include <QToolTip>
#include <utility>

// --- delegate ---

void TTrackListDelegate::setIcons(const QPixmap& track, const QPixmap& folder) {
    trackIcon = track;
    folderIcon = folder;
}

// Only tracks get a detail. The type comes from DisplayRole, and the length is looked up by
// DescriptionRole, the file-name key that setLength stores under. Example: type "MP3" with length
// "3:45" gives "3:45  MP3"; with no length known it gives "MP3".
QString TTrackListDelegate::detailText(const QModelIndex& index) const {
    if (index.data(TPlayList::KindRole).toInt() != TPlayList::kindTrack)
        return QString();
    const QString type = index.data(Qt::DisplayRole).toString().trimmed();
    const QString length = lengths.value(index.data(TPlayList::DescriptionRole).toString());
    return length.isEmpty() ? type : length + QStringLiteral("  ") + type;
}

void TTrackListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();

    // The style's own background, so hover and selection look as in every other list of the desktop.
    opt.text.clear();
    opt.icon = QIcon();
    opt.features &= ~QStyleOptionViewItem::HasDecoration;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    painter->save();
    painter->setClipRect(opt.rect);
    painter->setRenderHint(QPainter::Antialiasing);
    const int kind = index.data(TPlayList::KindRole).toInt();
    const bool isTrack = kind == TPlayList::kindTrack;
    const QString description = index.data(TPlayList::DescriptionRole).toString();
    // The non-empty check keeps a track with an empty description from being marked when nothing
    // plays.
    const bool isPlaying = isTrack && !playing.isEmpty() && description == playing;

    const bool selected = opt.state & QStyle::State_Selected;
    // The colour group follows the row's state, so text colours match the palette for disabled,
    // focused and unfocused windows.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Active
                                                                            : QPalette::Inactive;
    const QColor strong = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor soft = selected ? strong : smallTextColor;
    const QColor accent = selected ? strong : playColor;

    const int margin = 8;
    // The icon box is centred vertically: with rowHeight 40 and iconSize 22 its top is 9 px below
    // the row's top.
    const QRect iconRect(opt.rect.left() + margin, opt.rect.top() + (opt.rect.height() - iconSize) / 2,
                         iconSize, iconSize);
    if (isPlaying) {
        // A bar along the left edge and a play triangle in place of the picture: seen at a glance, and
        // unlike the selection, which fills the whole row.
        painter->fillRect(QRect(opt.rect.left(), opt.rect.top() + 4, 3, opt.rect.height() - 8), accent);
        // On a 22 px box this insets to a 16 by 16 area, 4 px in from the icon's left edge.
        const QRectF t = QRectF(iconRect).adjusted(4, 3, -2, -3);
        const QPolygonF triangle({t.topLeft(), QPointF(t.right(), t.center().y()), t.bottomLeft()});
        painter->setPen(Qt::NoPen);
        painter->setBrush(accent);
        painter->drawPolygon(triangle);
    } else if (const QPixmap pix = icon(kind); !pix.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // The pixmap's logical size is fitted into the icon box, keeping its aspect ratio.
        // Example: a 64x32 pixmap at ratio 2 is 32x16 logical, scaled to 22x11 and centred.
        QSize drawn = pix.size() / pix.devicePixelRatio();
        drawn.scale(iconRect.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), drawn);
        target.moveCenter(iconRect.center());
        painter->drawPixmap(target, pix);
    }

    // The text starts 10 px after the icon, that is 8 + 22 + 10 = 40 px from the row's left edge.
    const int left = iconRect.right() + 1 + 10;
    int right = opt.rect.right() - margin;

    // Sorted marks at the right end, drawn from the right: collection 2's dot outermost, as its button.
    const int marks = index.data(TPlayList::SortedRole).toInt();
    if (marks != 0) {
        // A Base-coloured pen outlines each dot so it stands apart from the row behind it.
        painter->setPen(QPen(opt.palette.color(group, QPalette::Base), 1.5));
        const int y0 = opt.rect.top() + (opt.rect.height() - markSize) / 2;
        // Each set bit draws one dot and moves the right edge left by markSize + 4 = 18 px; a
        // further 6 px follows the last dot. With both marks set, the text loses 18 + 18 + 6 = 42
        // px.
        for (const auto& [bit, color] : {std::pair{int(TSortedIndex::inCollection2), mark2Color},
                                         std::pair{int(TSortedIndex::inCollection1), mark1Color}}) {
            if (!(marks & bit))
                continue;
            painter->setBrush(color);
            painter->drawEllipse(QRectF(right - markSize + 0.5, y0 + 0.5, markSize - 1, markSize - 1));
            right -= markSize + 4;
        }
        right -= 6;
    }

    QFont mainFont(opt.font);
    // A font carries either a pixel size or a point size, and the other reports -1, so only the
    // one that is set is scaled. Example: 12 px becomes qRound(13.8) = 14 px.
    if (mainFont.pixelSize() > 0)
        mainFont.setPixelSize(qRound(mainFont.pixelSize() * 1.15));
    else if (mainFont.pointSizeF() > 0)
        mainFont.setPointSizeF(mainFont.pointSizeF() * 1.15);
    // The playing track and every non-track entry (folders) are drawn demi-bold.
    mainFont.setWeight(isPlaying || !isTrack ? QFont::DemiBold : QFont::Normal);
    QFont smallFont(opt.font);
    const QFontMetrics mainMetrics(mainFont);
    const QFontMetrics smallMetrics(smallFont);

    // One line each: a name may hold bytes that are not UTF-8, line breaks or other control characters.
    const QString mainText =
        displayName(isTrack ? description : index.data(Qt::DisplayRole).toString().trimmed());
    // The small text: a track's type and length; the parent entry's folder, which says where ".." leads.
    QString small = detailText(index);
    Qt::TextElideMode smallElide = Qt::ElideRight;
    // The parent entry shows the folder it leads to. The name is elided in the middle so that both
    // ends of the path stay visible.
    if (!isTrack && index.data(TPlayList::FolderNameRole).toString() == TPlayList::parentFolderName) {
        small = displayName(index.data(TPlayList::SubtitleRole).toString());
        smallElide = Qt::ElideMiddle;
    }
    // The small text takes at most half the room and is elided beyond that. Example: with 300 px
    // of room, a 200 px detail is cut to 150 px, and the 12 px gap leaves 138 px for the name.
    const int room = qMax(0, right - left);
    int smallWidth = 0;
    if (!small.isEmpty()) {
        const int full = smallMetrics.horizontalAdvance(small) + 1; // +1: advances are rounded
        smallWidth = qMin(full, room / 2);
        painter->setFont(smallFont);
        painter->setPen(soft);
        painter->drawText(QRect(right - smallWidth, opt.rect.top(), smallWidth, opt.rect.height()),
                          Qt::AlignRight | Qt::AlignVCenter,
                          full <= smallWidth ? small
                                             : smallMetrics.elidedText(small, smallElide, smallWidth));
        smallWidth += 12;
    }
    const int mainWidth = qMax(0, room - smallWidth);
    painter->setFont(mainFont);
    painter->setPen(strong);
    painter->drawText(QRect(left, opt.rect.top(), mainWidth, opt.rect.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      mainMetrics.elidedText(mainText, Qt::ElideRight, mainWidth));
    painter->restore();
}

QSize TTrackListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    Q_UNUSED(option);
    Q_UNUSED(index);
    // The least width: the list gives every row its full width anyway, and a width taken from the view
    // outlives a change of the view's width (a vertical scroll bar coming) as a needless horizontal one.
    return QSize(iconSize + 32, rowHeight);
}

bool TTrackListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    // Events other than tool tips go to the base class unchanged.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    QRect rect;
    if (index.isValid()) {
        const QRect r = view->visualRect(index);
        // The row's rect in global coordinates lets QToolTip hide the tip once the pointer leaves
        // the row.
        rect = QRect(view->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QToolTip::showText(event->globalPos(), plainToolTip(tip, Qt::WhiteSpacePre), view, rect);
    // An empty tip hides any tip already shown. The event is still handled (returning true), so
    // the base class never shows its own tip.
    event->setAccepted(!tip.isEmpty());
    return true;
}

// --- the view ---

void TTrackListView::setNoTracksHint(const QString& text) {
    hint = text;
    viewport()->update();
}

// The hint shows when no row is a track, which includes an empty list and a list holding only
// folders. It never shows when the model is not a TPlayList or the hint text is empty.
bool TTrackListView::showsHint() const {
    const auto* list = qobject_cast<const TPlayList*>(model());
    if (hint.isEmpty() || !list)
        return false;
    for (int row = 0; row < list->count(); ++row)
        if (list->isTrack(row))
            return false;
    return true;
}

void TTrackListView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (!showsHint())
        return;
    const int rows = model()->rowCount();
    // The hint starts 24 px below the last row; with no rows, it starts 24 px from the top.
    const int below = rows > 0 ? visualRect(model()->index(rows - 1, 0)).bottom() + 1 : 0;
    const QRect area = viewport()->rect().adjusted(24, below + 24, -24, -24);
    // Nothing is painted when less than one line of text fits.
    if (area.height() < fontMetrics().height())
        return;
    QPainter painter(viewport());
    painter.setPen(TTrackListDelegate::smallTextColor);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, hint);
}

// --- list-box events ---

TTrackListEvents::TTrackListEvents(QListView* listView) : QObject(listView), view(listView) {
    // lastRow is seeded from the current selection, so the first real change is compared against
    // it.
    QAbstractItemModel* model = view->model();
    Q_ASSERT(model && view->selectionModel());
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TTrackListEvents::checkSelection);
    // The selection model clears itself on a reset with its signals blocked; follow it silently.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { lastRow = trackListSelectedRow(view); });
    viewport = view->viewport();
    // Mouse events reach the viewport, not the view itself, so the filter is installed there.
    view->viewport()->installEventFilter(this);
    lastRow = trackListSelectedRow(view);
}

// A selection change that leaves the same first row selected emits nothing.
void TTrackListEvents::checkSelection() {
    const int row = trackListSelectedRow(view);
    if (row == lastRow)
        return;
    lastRow = row;
    emit changed();
}

bool TTrackListEvents::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Taken here rather than from QListView's signal: that one misses empty space, and a handler that
        // refills the list would otherwise see the view treat the event as a fresh press on a new entry.
        emit doubleClicked();
        // Returning true consumes the double click, so QListView never acts on it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TTrackListDelegate* trackListDelegate(const QListView* view) {
    return view ? qobject_cast<TTrackListDelegate*>(view->itemDelegate()) : nullptr;
}

// Returns the top row of the first valid range, which in a single-selection list is the selected
// row.
int trackListSelectedRow(const QListView* view) {
    const QItemSelectionModel* sel = view ? view->selectionModel() : nullptr;
    if (!sel)
        return -1;
    const QItemSelection selection = sel->selection();
    for (const QItemSelectionRange& range : selection)
        if (range.isValid())
            return range.top();
    return -1;
}

void trackListSelectRow(QListView* view, int row) {
    QItemSelectionModel* sel = view ? view->selectionModel() : nullptr;
    if (!sel)
        return;
    // A negative or out-of-range row yields an invalid index and clears the selection.
    const QModelIndex idx = row >= 0 ? view->model()->index(row, 0) : QModelIndex();
    if (!idx.isValid()) {
        sel->clear();
        return;
    }
    // ClearAndSelect makes the row the current and only selected one. The resulting
    // selectionChanged reaches TTrackListEvents, which emits changed if the row differs.
    sel->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    view->scrollTo(idx);
}
