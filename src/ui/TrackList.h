#pragma once
// The track list's widgets: the delegate that draws the play list's entries, and the adapter that gives a
// QListView the change and double-click events of a classic list box. User-interface thread only.
#include "playList.h"

#include <QColor>
#include <QHash>
#include <QListView>
#include <QObject>
#include <QPixmap>
#include <QStyledItemDelegate>

// The window's older name of the play list, still used where the list is reached through the window.
using TTrackListModel = TPlayList;

// Draws an entry as one line of a track list: the small picture of its kind (a play mark on the playing
// track), the file name, or the folder's title, as the main text; the type and, once known, the length
// small at the right; the sorted marks at the right end. The folder every track shares is in the header
// above the list, so it is not repeated on each row.
class TTrackListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;
    static constexpr int iconSize = 22;
    // The sorted marks: a dot per collection, in the colour of its Like button (see the style sheet).
    static constexpr int markSize = 14;
    static inline const QColor mark1Color = QColor(0x3f, 0xb0, 0xa6);
    static inline const QColor mark2Color = QColor(0xe6, 0xa9, 0x4b);
    // The play mark, and the small texts on rows that are not selected.
    static inline const QColor playColor = QColor(0x5c, 0xc4, 0xba);
    static inline const QColor smallTextColor = QColor(0xa8, 0xb3, 0xb9);

    using QStyledItemDelegate::QStyledItemDelegate;
    // The two pictures every entry shows, by kind (TPlayList::KindRole); shared by all entries.
    void setIcons(const QPixmap& track, const QPixmap& folder);
    QPixmap icon(int kind) const { return kind == TPlayList::kindTrack ? trackIcon : folderIcon; }

    // The track that plays (its file name; empty for none): its row carries the play mark.
    void setPlaying(const QString& fileName) { playing = fileName; }
    QString playingName() const { return playing; }
    // Lengths shown beside the type, by file name, as the player learns them; forgotten with the folder.
    void setLength(const QString& fileName, const QString& length) { lengths.insert(fileName, length); }
    void clearLengths() { lengths.clear(); }
    // The small text at the right of a track's row: its type, and its length once known.
    QString detailText(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The tool tip shows the entry's path as plain text: a file name may look like markup.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    QPixmap trackIcon;
    QPixmap folderIcon;
    QString playing;
    QHash<QString, QString> lengths;
};

// The track list's view. While the list holds no track, the room below its entries says what to do
// (open a folder), so that a first start without music shows more than an empty pane.
class TTrackListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    void setNoTracksHint(const QString& text);
    QString noTracksHint() const { return hint; }
    // True while the hint is painted: the list shows no track.
    bool showsHint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint;
};

// List-box events for a QListView whose model is already set. `changed` fires exactly when the selected
// row changes, whoever changes it (mouse, keys, code); a model reset drops the selection without firing.
// `doubleClicked` fires for every left double click inside the list, on an entry or on empty space.
class TTrackListEvents : public QObject {
    Q_OBJECT
public:
    explicit TTrackListEvents(QListView* view);
    int selectedRow() const { return lastRow; }

signals:
    void changed();
    void doubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkSelection();
    QListView* view;
    // Compared, never dereferenced: events still arrive while the view is being destroyed.
    const QObject* viewport = nullptr;
    int lastRow = -1;
};

// The view's track-list delegate, or null.
TTrackListDelegate* trackListDelegate(const QListView* view);
// The selected row of a single-selection list, or -1.
int trackListSelectedRow(const QListView* view);
// Selects `row` (making it current and visible); -1 or a row out of range clears the selection.
void trackListSelectRow(QListView* view, int row);
