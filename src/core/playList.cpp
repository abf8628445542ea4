#include "playList.h"

#include "const_sb.h"
#include "dorTools.h"
#include "folderListing.h"
#include "folderTree.h"
#include "playOrder.h"
#include "sortedIndex.h"

#include <QDateTime>
#include <utility>

TPlayList::TPlayList(QObject* parent)
    : QAbstractListModel(parent), draws(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch())) {}

int TPlayList::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

namespace {

QString trackTitle(const QString& name) {
    const int dot = name.lastIndexOf('.');
    return (dot >= 0 ? displayName(name.mid(dot + 1)).toUpper() : QString()) + TPlayList::titleBlanks;
}

QString parentTitle() {
    return addBrackets(TPlayList::parentFolderName, '[', ']', "...") + TPlayList::titleBlanks;
}

} // namespace

QVariant TPlayList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.model() != this || !isValidRow(index.row()))
        return {};
    const TTrackEntry& e = entry(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.title;
    case Qt::ToolTipRole:
        if (e.kind != kindTrack && !folderHint.isEmpty())
            return displayName(e.subtitle) + QLatin1Char('\n') + folderHint;
        return displayName(e.kind == kindTrack ? e.subtitle + e.description : e.subtitle);
    case SubtitleRole:
        return e.subtitle;
    case DescriptionRole:
        return e.description;
    case KindRole:
        return int(e.kind);
    case FolderNameRole:
        return e.folderName;
    case SortedRole:
        return sortedMarks(index.row());
    default:
        return {};
    }
}

bool TPlayList::load(const QString& folderArg) {
    const QString dir = withDelim(folderArg);
    if (!isFolder(dir))
        return false;
    const TFolderListing listing = listFolder(dir, sb::appFormats);

    std::vector<TTrackEntry> fresh;
    const QString parent = getParentFolder(dir);
    // Only the file-system root has no parent.
    if (!parent.isEmpty())
        appendTo(fresh, {parentTitle(), parent, QString(), parentFolderName, kindFolder});
    for (const QString& name : listing.folders)
        appendTo(fresh, {addBrackets(displayName(name), '[', ']', "...") + titleBlanks, dir, QString(), name,
                         kindFolder});
    for (const QString& name : listing.files)
        appendTo(fresh, {trackTitle(name), dir, name, QString(), kindTrack});

    beginUpdate();
    entries.swap(fresh);
    shownFolder = dir;
    tree = false;
    endUpdate();
    return true;
}

std::vector<TTrackEntry> TPlayList::treeEntries(const QString& root, const TTreeListing& listing) {
    std::vector<TTrackEntry> fresh;
    fresh.reserve(static_cast<size_t>(listing.trackCount) + 1);
    // The way up stays; the sub-folders need no entries, their tracks are all in the list.
    const QString parent = getParentFolder(withDelim(root));
    if (!parent.isEmpty())
        appendTo(fresh, {parentTitle(), parent, QString(), parentFolderName, kindFolder});
    for (const TTreeFolder& folder : listing.folders)
        for (const QString& name : folder.files)
            appendTo(fresh, {trackTitle(name), folder.path, folder.relative + name, QString(), kindTrack});
    return fresh;
}

void TPlayList::setEntries(const QString& folder, std::vector<TTrackEntry>&& fresh) {
    beginUpdate();
    entries.swap(fresh);
    shownFolder = withDelim(folder);
    tree = true;
    endUpdate();
    std::vector<TTrackEntry>().swap(fresh); // the old entries go now, not with the caller's vector
}

std::vector<TTrackEntry> TPlayList::takeEntries() {
    std::vector<TTrackEntry> taken;
    beginUpdate();
    entries.swap(taken);
    endUpdate();
    return taken;
}

int TPlayList::trackCount() const {
    int tracks = 0;
    for (const TTrackEntry& e : entries)
        tracks += e.kind == kindTrack;
    return tracks;
}

int TPlayList::rowOf(const QString& file) const {
    const QString name = file.mid(file.lastIndexOf(pathDelim) + 1);
    // Folder entries have no file name, so an empty name must not match them.
    if (name.isEmpty())
        return -1;
    // A path inside the list's folder is the entry's own description in a tree ("Album/01.mp3").
    QString below;
    if (!shownFolder.isEmpty() && file.startsWith(shownFolder))
        below = file.mid(shownFolder.size());
    else if (!file.startsWith(pathDelim))
        below = file;
    for (const QString& wanted : {below, name}) {
        if (wanted.isEmpty())
            continue;
        for (int row = 0; row < count(); ++row)
            if (entry(row).kind == kindTrack && entry(row).description == wanted)
                return row;
        if (wanted == name)
            break;
    }
    return -1;
}

void TPlayList::beginUpdate() {
    if (updateDepth++ == 0) {
        beginResetModel();
        current = -1;  // a reset drops the view's selection too
        forgetHeard(); // rows of other entries
    }
}

void TPlayList::endUpdate() {
    if (updateDepth == 0)
        return;
    if (--updateDepth == 0)
        endResetModel();
}

void TPlayList::clear() {
    beginUpdate();
    entries.clear();
    endUpdate();
}

void TPlayList::appendTo(std::vector<TTrackEntry>& list, TTrackEntry e) {
    // Reuse the previous entry's buffers for equal texts: a folder of tracks repeats title and folder.
    if (!list.empty()) {
        const TTrackEntry& last = list.back();
        if (last.title == e.title)
            e.title = last.title;
        if (last.subtitle == e.subtitle)
            e.subtitle = last.subtitle;
    }
    list.push_back(std::move(e));
}

void TPlayList::append(const QString& title, const QString& subtitle, const QString& description, Kind kind,
                       const QString& folderName) {
    TTrackEntry e{title, subtitle, description, folderName, kind};
    if (updateDepth > 0) {
        appendTo(entries, std::move(e));
        return;
    }
    beginInsertRows(QModelIndex(), count(), count());
    appendTo(entries, std::move(e));
    endInsertRows();
}

void TPlayList::setCurrentRow(int row) {
    current = isValidRow(row) ? row : -1;
}

int TPlayList::startRow(const QString& preferred, const QString& resume) const {
    for (const QString& name : {preferred, resume}) {
        const int row = name.isEmpty() ? -1 : rowOf(name);
        if (isTrack(row))
            return row;
    }
    // The resumed track was removed: the next one in name order within its own folder, else the first
    // track after that folder's tracks. A full path is not the list's own and says nothing of its order.
    QString below = resume;
    if (!shownFolder.isEmpty() && below.startsWith(shownFolder))
        below = below.mid(shownFolder.size());
    if (!below.isEmpty() && !below.startsWith(pathDelim)) {
        const qsizetype cut = below.lastIndexOf(pathDelim) + 1;
        const QStringView folderOf = QStringView(below).left(cut);
        const QString name = below.mid(cut);
        const TNameOrder order;
        int lastOfFolder = -1;
        for (int row = 0; row < count(); ++row) {
            const TTrackEntry& e = entry(row);
            if (e.kind != kindTrack || e.description.size() <= cut || !e.description.startsWith(folderOf) ||
                e.description.indexOf(pathDelim, cut) >= 0)
                continue;
            if (order.lessThan(name, e.description.mid(cut)))
                return row;
            lastOfFolder = row;
        }
        if (lastOfFolder >= 0 && isTrack(nextRow(count(), lastOfFolder)))
            return nextRow(count(), lastOfFolder);
    }
    return firstTrackRow(count(), [this](int row) { return entry(row).kind == kindTrack; });
}

int TPlayList::nextAfter(int from, bool skipSorted) const {
    int row = nextRow(count(), from);
    while (row >= 0 && skipSorted && sortedMarks(row) != 0)
        row = nextRow(count(), row);
    return row;
}

int TPlayList::previous() const {
    return previousRow(count(), current);
}

int TPlayList::randomTrack(int playing, bool skipSorted) {
    heardInRound.resize(entries.size(), false);
    const auto drawable = [this, skipSorted](int row) {
        return entry(row).kind == kindTrack && !(skipSorted && sortedMarks(row) != 0);
    };
    const int row = randomTrackRow(
        count(), [&](int r) { return drawable(r) && !heardInRound[static_cast<size_t>(r)]; }, playing, draws);
    // Only the track playing is left unheard, or none: the next round begins, and not with that track.
    if (row >= 0 && row != playing)
        return row;
    heardInRound.assign(entries.size(), false);
    return randomTrackRow(count(), drawable, playing, draws);
}

void TPlayList::noteStarted(int row) {
    if (!isValidRow(row))
        return;
    heardInRound.resize(entries.size(), false);
    heardInRound[static_cast<size_t>(row)] = true;
    if (std::exchange(steppedTo, -1) == row)
        return;
    // A new track after stepping back: what came after is no longer ahead, as in a browser's history.
    heard.resize(static_cast<size_t>(heardAt + 1));
    // Bounded: a long sitting must not grow without end; the oldest steps back are the least wanted.
    constexpr size_t maxHeard = 10000;
    if (heard.size() >= maxHeard)
        heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(heard.size() - maxHeard + 1));
    heard.push_back(row);
    heardAt = static_cast<int>(heard.size()) - 1;
}

int TPlayList::heardBack() {
    if (heardAt <= 0)
        return -1;
    steppedTo = heard[static_cast<size_t>(--heardAt)];
    return steppedTo;
}

int TPlayList::heardForward() {
    if (heardAt < 0 || heardAt + 1 >= static_cast<int>(heard.size()))
        return -1;
    steppedTo = heard[static_cast<size_t>(++heardAt)];
    return steppedTo;
}

void TPlayList::forgetHeard() {
    heardInRound.clear();
    heard.clear();
    heardAt = -1;
    steppedTo = -1;
}

void TPlayList::setSortedIndex(const TSortedIndex* index) {
    sorted = index;
    sortedChanged();
}

void TPlayList::sortedChanged() {
    if (count() > 0)
        emit dataChanged(index(0), index(count() - 1), {SortedRole});
}

int TPlayList::sortedMarks(int row) const {
    if (!sorted || !isValidRow(row) || entry(row).kind != kindTrack)
        return 0;
    // Collections hold file names; in a tree the entry's path below the folder ends in one.
    const QString& path = entry(row).description;
    const qsizetype cut = path.lastIndexOf(pathDelim);
    return sorted->marks(cut < 0 ? path : path.mid(cut + 1));
}
