#include "sortingSession.h"

#include "const_sb.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "dorTools.h"
#include "folderListing.h"
#include "folderTree.h"
#include "fsPath.h"
#include "likeJournal.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// The Like button's notices and the take-back's; the keys are the language files' own.
constexpr SbTextKey fileExists{"txt_file_exists", "File exists!"};
constexpr SbTextKey fileExistsHint{"txt_file_exists_hint", "File already exists"};
constexpr SbTextKey takeBackTitle{"actUndoLike", "Take back last Like"};
constexpr SbTextKey likeTakenBack{"txt_like_taken_back", "Like taken back: %1"};
constexpr SbTextKey takeBackMissing{
    "txt_take_back_missing", "\"%1\" is no longer in the collection \"%2\", so there was nothing to remove."};
constexpr SbTextKey takeBackNotTheCopy{
    "txt_take_back_changed", "\"%1\" in the collection \"%2\" is not the copy this Like made (it was "
                             "replaced or changed since), so it was left in place."};
constexpr SbTextKey takeBackFailed{"txt_take_back_failed",
                                   "\"%1\" could not be removed from the collection \"%2\": %3"};
// The end of the list.
constexpr SbTextKey folderDone{"txt_folder_done", "Folder done"};
constexpr SbTextKey folderDoneCounts{"txt_folder_done_counts", "%1 tracks, %2 of them liked"};
constexpr SbTextKey allSorted{"txt_all_sorted", "All sorted"};
constexpr SbTextKey allSortedCounts{"txt_all_sorted_counts", "All %1 tracks here are in a collection."};
constexpr SbTextKey likeFailed{"txt_like_failed", "Not copied"};
constexpr SbTextKey likesUnfinishedTitle{"txt_likes_unfinished_title", "Likes not completed"};
constexpr SbTextKey likesUnfinished{
    "txt_likes_unfinished", "The program ended before these copies were complete, so they were not kept: %1"};
constexpr SbTextKey likeJournalFailed{
    "txt_like_journal_failed", "\"%1\" is copied, but the list of Likes could not be saved (%2): until that "
                               "is mended, Likes can be taken back only while the program runs."};

// Where the Likes a run could not complete wait for the next start's notice.
QString unfinishedLikesFile() {
    return getUserStateFolder(QStringLiteral("sonabin")) + QStringLiteral("unfinished-likes");
}

// Each audition part comes in and goes out over this long: no click, and little of each one lost.
constexpr double kAuditionFade = 0.3;

QString fileNamePart(const QString& path) {
    return path.mid(path.lastIndexOf(pathDelim) + 1);
}

QString folderPart(const QString& path) {
    return path.left(path.lastIndexOf(pathDelim) + 1);
}

} // namespace

int TSessionOptions::boundedAuditionParts(int parts) {
    return std::clamp(parts, 1, 9);
}

int TSessionOptions::boundedAuditionSeconds(int seconds) {
    return std::clamp(seconds, 2, 60);
}

TSortingSession::TSortingSession(QObject* parent) : QObject(parent) {
    FPlayList.setSortedIndex(&FSorted);
    // Any change of the entries or their marks makes the cached playing row and hasNext stale.
    const auto listChanged = [this] {
        ++FListVersion;
        FPlayingRow = -2;
    };
    connect(&FPlayList, &QAbstractItemModel::modelReset, this, listChanged);
    connect(&FPlayList, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(&FPlayList, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(&FPlayList, &QAbstractItemModel::dataChanged, this, [this] { ++FListVersion; });
    connect(&FCopies, &TLikeCopies::finished, this, &TSortingSession::onLikeDone);
    connect(&FCopies, &TLikeCopies::progress, this, [this](const TLikeJob& like, qint64 done, qint64 total) {
        // The worker reports a few times a second; the first second stays quiet, as most Likes end in it.
        if (total > 0 && FLikeStarted.isValid() && FLikeStarted.elapsed() >= 1000)
            emit likeProgress(like.collection, static_cast<int>(std::min<qint64>(100, done * 100 / total)));
    });
    // Other programs add, remove and rename files in the collections; a burst of changes is one recount.
    FWatchSettle.setSingleShot(true);
    FWatchSettle.setInterval(150);
    connect(&FWatcher, &QFileSystemWatcher::directoryChanged, &FWatchSettle, qOverload<>(&QTimer::start));
    connect(&FWatchSettle, &QTimer::timeout, this, [this] {
        watchCollections(); // a collection made or removed meanwhile
        emit countsChanged();
        updateSortedIndex(true);
    });
}

TSortingSession::~TSortingSession() {
    FListingWorker.stopAll();
    stopCopies();
    stopPlayer();
}

void TSortingSession::startPlayer(IAudioEngine& engine, quintptr windowHandle) {
    stopPlayer();
    FPlayer = std::make_unique<TBassPlayer>(engine, windowHandle);
    FPlayer->setOnTimer([this](TBassPlayer*) { onTick(); });
    FPlayer->setOnComplete([this](TBassPlayer*) { onComplete(); });
    FPlayer->setOnOpened([this](TBassPlayer*) { startAudition(); });
    FPlayer->setVolume(FVolume);
    FAnalysisWorker = std::make_unique<TAnalysisWorker>(TAnalysisCache(TAnalysisCache::defaultFolder()));
    connect(FAnalysisWorker.get(), &TAnalysisWorker::analysed, this,
            [this](const QString& path, TrackAnalysisPtr result) {
                // Enough for the playing track, the next and a few jumped over; the rest is on disk.
                if (FAnalyses.size() > 32)
                    FAnalyses.clear();
                // The playing track started on its tags or its first seconds: it glides to the measured gain.
                if (path == FCurrentTrack && FOptions.loudnessMatch && FPlayer)
                    FPlayer->SetTrackGain(loudnessGain(result.get()));
                FAnalyses.insert(path, std::move(result));
                emit trackAnalysed(path);
            });
    connect(FAnalysisWorker.get(), &TAnalysisWorker::failed, this,
            [this](const QString& path, const QString& why) {
                addLogValue(QStringLiteral("> Not analysed"),
                            path + QStringLiteral(" (") + why + QLatin1Char(')'));
                // What cannot be measured plays as it is.
                if (path == FCurrentTrack && FOptions.loudnessMatch && FPlayer)
                    FPlayer->SetTrackGain(1.0);
            });
}

void TSortingSession::stopPlayer() {
    FAnalysisWorker.reset(); // stops a measurement between two chunks
    FPlayer.reset();
}

void TSortingSession::analyse(const QString& path) {
    if (FAnalysisWorker && !path.isEmpty() && !FAnalyses.contains(path))
        FAnalysisWorker->request(path);
}

TrackAnalysisPtr TSortingSession::analysis(const QString& path) const {
    return FAnalyses.value(path);
}

TrackAnalysisPtr TSortingSession::knownAnalysis(const QString& path) {
    TrackAnalysisPtr known = FAnalyses.value(path);
    if (!known) {
        // Measured in an earlier run: one small file read, so that a jump plays matched from its start.
        TFileStamp stamp;
        if (readFileStamp(path, &stamp)) {
            if (auto hit = FAnalysisCache.find(path, stamp))
                known =
                    FAnalyses.insert(path, std::make_shared<const TrackAnalysis>(std::move(*hit))).value();
        }
    }
    return known;
}

std::optional<double> TSortingSession::startGain(const QString& path) {
    if (!FOptions.loudnessMatch)
        return 1.0;
    const TrackAnalysisPtr known = knownAnalysis(path);
    if (!known)
        return std::nullopt; // the engine goes by the track's tags or its first seconds
    return loudnessGain(known.get());
}

void TSortingSession::setLoudnessMatch(bool on) {
    if (on == FOptions.loudnessMatch)
        return;
    FOptions.loudnessMatch = on;
    if (!FPlayer || FCurrentTrack.isEmpty())
        return;
    if (!on)
        FPlayer->SetTrackGain(1.0);
    else if (TrackAnalysisPtr known = FAnalyses.value(FCurrentTrack))
        FPlayer->SetTrackGain(loudnessGain(known.get()));
    // Otherwise the measurement asked for at the track's start sets it when it comes.
}

void TSortingSession::askForNextAnalysis() {
    if (FOptions.randomPlay)
        return; // the next track is drawn only when it is wanted
    const int row = FPlayList.next(FOptions.skipSorted);
    if (FPlayList.isTrack(row))
        analyse(withDelim(FPlayList.folder()) + FPlayList.entry(row).description);
}

void TSortingSession::playTrack(const QString& path) {
    addLogValue(QStringLiteral("playTrack (start)"), path);
    if (!FPlayer)
        return;
    addLog(QStringLiteral("> Play track"));
    FPlayer->PlayTrack(path, startGain(path));
    FCurrentTrack = path;
    FPlayingRow = -2;
    FPlayList.noteStarted(playingRow());
    if (FAnalysisWorker)
        FAnalysisWorker->dropQueued();
    analyse(path);
    askForNextAnalysis();
    emit trackStarted(path);
    emit auditionPartsChanged(FAuditionParts);
}

std::vector<AuditionPart> TSortingSession::partsOf(const QString& path) {
    if (!FPlayer || FPlayer->PositionMax() <= 0)
        return {};
    // A track not yet measured is auditioned over its whole length; its parts stay where they are when the
    // measurement arrives, since moving them would jump within a part being heard.
    const TrackAnalysisPtr known = knownAnalysis(path);
    const auto [from, to] = soundingSpan(known.get(), FPlayer->Seconds(FPlayer->PositionMax()));
    return ::auditionParts(from, to, TSessionOptions::boundedAuditionParts(FOptions.auditionParts),
                           TSessionOptions::boundedAuditionSeconds(FOptions.auditionSeconds));
}

void TSortingSession::startAudition() {
    FAuditionParts.clear();
    if (!FOptions.audition)
        return;
    std::vector<AuditionPart> parts = partsOf(FPlayer->TrackFilename());
    if (!parts.empty() && FPlayer->PlayParts(parts, kAuditionFade))
        FAuditionParts = std::move(parts);
}

void TSortingSession::setAudition(bool on) {
    if (on == FOptions.audition)
        return;
    FOptions.audition = on;
    addLogValue(QStringLiteral("Audition"), on ? QStringLiteral("on") : QStringLiteral("off"));
    emit auditionChanged(on);
    if (!on) {
        endAudition();
        return;
    }
    // The track playing goes on with its parts from where it is: the next one ahead, or the rest of the one
    // it is in; past the last it is done.
    std::vector<AuditionPart> parts = partsOf(FCurrentTrack);
    if (!parts.empty() && FPlayer->TrackFilename() == FCurrentTrack &&
        FPlayer->PlayParts(parts, kAuditionFade)) {
        FAuditionParts = std::move(parts);
        emit auditionPartsChanged(FAuditionParts);
    }
}

void TSortingSession::endAudition() {
    if (FAuditionParts.empty())
        return;
    if (FPlayer)
        FPlayer->PlayParts({}, kAuditionFade);
    dropAuditionParts();
}

void TSortingSession::dropAuditionParts() {
    if (FAuditionParts.empty())
        return;
    FAuditionParts.clear();
    addLog(QStringLiteral("> Audition ended for this track"));
    emit auditionPartsChanged(FAuditionParts);
}

void TSortingSession::play() {
    if (!FPlayer)
        return;
    FPlayer->Play();
    emit playStateChanged(true);
    // An auditioned track starts at its first part, not at the offset.
    if (FOptions.autoOffset && FPlayer->PositionMax() > 0 && FAuditionParts.empty())
        forward();
}

void TSortingSession::pause() {
    if (!FPlayer)
        return;
    FPlayer->Pause();
    emit playStateChanged(false);
}

void TSortingSession::stop() {
    if (!FPlayer)
        return;
    FPlayer->Stop();
    emit stopped();
}

bool TSortingSession::isPlaying() const {
    return FPlayer && FPlayer->isPlaying();
}

void TSortingSession::forward() {
    if (!FPlayer)
        return;
    dropAuditionParts();
    FPlayer->Forward(FOptions.secondsOffset);
}

void TSortingSession::jumpToTenth(int tenth) {
    if (FPlayer && FPlayer->PositionMax() > 0 && tenth >= 0 && tenth <= 9) {
        dropAuditionParts();
        FPlayer->setPosition(FPlayer->PositionMax() * tenth / 10);
    }
}

void TSortingSession::rewind() {
    if (!FPlayer)
        return;
    dropAuditionParts();
    FPlayer->Backward(FOptions.secondsOffset);
}

void TSortingSession::seek(qint64 position) {
    if (!FPlayer)
        return;
    dropAuditionParts();
    FPlayer->setPosition(position);
}

void TSortingSession::setVolume(double volume) {
    volume = volume >= 1.0 ? 1.0 : volume > 0.0 ? volume : 0.0;
    if (FPlayer)
        FPlayer->setVolume(volume);
    if (volume == FVolume)
        return;
    FVolume = volume;
    emit volumeChanged(volume);
}

void TSortingSession::onTick() {
    emit positionChanged();
}

void TSortingSession::onComplete() {
    // Runs inside the player's tick, so the next track starts before the tick returns. A track that did not
    // open ends at its first tick; reached by Previous, it is passed over towards the start.
    emit trackEnded(FLastMoveBackward && FPlayer && FPlayer->PositionMax() <= 0);
}

void TSortingSession::followOwnOrder() {
    // Inside the player's tick no caller waits: a failure goes out as error().
    const auto guarded = [this](void (TSortingSession::*step)()) {
        try {
            (this->*step)();
        } catch (const SbError& e) {
            emit error(e);
        } catch (const std::exception& e) {
            emit error(SbError(QString::fromUtf8(e.what())));
        }
    };
    connect(this, &TSortingSession::trackEnded, this, [guarded](bool backward) {
        guarded(backward ? &TSortingSession::previous : &TSortingSession::next);
    });
    connect(this, &TSortingSession::nextWanted, this, [guarded] { guarded(&TSortingSession::next); });
}

int TSortingSession::playingRow() const {
    if (FPlayingRow != -2)
        return FPlayingRow;
    const QString folder = withDelim(FPlayList.folder());
    // In a tree the track may lie in any folder below the list's; in one folder only in that folder.
    const bool inList =
        FPlayList.isTree() ? FCurrentTrack.startsWith(folder) : folderPart(FCurrentTrack) == folder;
    FPlayingRow = FCurrentTrack.isEmpty() || !inList ? -1 : FPlayList.rowOf(FCurrentTrack);
    return FPlayingRow;
}

void TSortingSession::playRow(int row) {
    FPlayList.setCurrentRow(row);
    emit currentRowChanged(FPlayList.currentRow());
    if (!FPlayList.isTrack(row))
        return; // a folder entry opens only when asked to
    stop();
    FLastMoveBackward = false;
    playTrack(withDelim(FPlayList.folder()) + FPlayList.entry(row).description);
}

TSortingSession::Step TSortingSession::nextStep() {
    if (FOptions.randomPlay) {
        // After Previous, Next goes forward through what was heard before drawing anew (passing over what
        // was sorted since, when asked to).
        for (int again = FPlayList.heardForward(); again >= 0; again = FPlayList.heardForward())
            if (!FOptions.skipSorted || FPlayList.sortedMarks(again) == 0)
                return {again, false, false};
        // The draw passes over the track playing; the only track left plays again.
        const int row = FPlayList.randomTrack(playingRow(), FOptions.skipSorted);
        // Nothing to draw: without any track nothing happens; with every track sorted the list is done.
        const bool done = row < 0 && FPlayList.trackCount() > 0;
        return {row, done, done};
    }
    // From the track playing: a click on another entry while it plays must not change what comes next.
    const int playing = playingRow();
    const int row = FPlayList.nextAfter(playing >= 0 ? playing : FPlayList.currentRow(), FOptions.skipSorted);
    // no wrap-around after the last entry; the end is said only where there were tracks to hear
    return {row, row < 0, row < 0 && FPlayList.trackCount() > 0};
}

bool TSortingSession::hasNext() const {
    const int playing = playingRow();
    const int from = playing >= 0 ? playing : FPlayList.currentRow();
    HasNextCache& c = FHasNext;
    if (c.listVersion == FListVersion && c.from == from && c.random == FOptions.randomPlay &&
        c.skipSorted == FOptions.skipSorted)
        return c.result;
    bool result = false;
    if (FOptions.randomPlay) {
        for (int row = 0; row < FPlayList.count() && !result; ++row)
            result = FPlayList.isTrack(row) && !(FOptions.skipSorted && FPlayList.sortedMarks(row) != 0);
    } else {
        result = FPlayList.isTrack(FPlayList.nextAfter(from, FOptions.skipSorted));
    }
    c = {FListVersion, from, FOptions.randomPlay, FOptions.skipSorted, result};
    return result;
}

struct TSortingSession::Listed {
    std::vector<TTrackEntry> entries;
    QStringList skipped;
    int folders = 0;
    int tracks = 0;
    bool failed = false;
    QString reason;
};

void TSortingSession::listTree(const QString& folder) {
    cancelListing();
    const QString root = withDelim(folder);
    addLogValue(QStringLiteral("listTree"), root);
    // The job owns what it makes until it hands it over, queued, to this thread.
    const quint64 id = ++FListingsStarted;
    FListingId = id;
    auto old = std::make_shared<std::vector<TTrackEntry>>(FPlayList.takeEntries());
    FListingJob = FListingWorker.post([this, id, root, old](std::stop_token stop) {
        std::vector<TTrackEntry>().swap(*old);
        // Below the window's thread: on a busy machine the listing waits, not the window.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 5);
        auto listed = std::make_shared<Listed>();
        QElapsedTimer shown;
        shown.start();
        const auto progress = [&](int folders, int tracks) {
            if (shown.elapsed() < 100)
                return;
            shown.restart();
            QMetaObject::invokeMethod(
                this,
                [this, id, folders, tracks] {
                    if (id == FListingId)
                        emit listingProgress(folders, tracks);
                },
                Qt::QueuedConnection);
        };
        try {
            const TTreeListing tree = ::listTree(root, sb::appFormats, stop, progress);
            if (tree.stopped)
                return; // a new choice took its place; nobody waits for this one
            listed->skipped = tree.skipped;
            listed->folders = tree.folderCount;
            listed->tracks = tree.trackCount;
            listed->entries = TPlayList::treeEntries(root, tree);
        } catch (const SbError& e) {
            listed->failed = true;
            listed->reason = e.text();
        } catch (const std::exception& e) {
            listed->failed = true;
            listed->reason = QString::fromLocal8Bit(e.what());
        }
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this, [this, id, root, listed] { takeListing(id, root, listed); }, Qt::QueuedConnection);
    });
}

void TSortingSession::cancelListing() {
    if (std::exchange(FListingId, 0) != 0)
        FListingWorker.cancel(FListingJob);
}

void TSortingSession::takeListing(quint64 id, const QString& folder, const std::shared_ptr<Listed>& listed) {
    if (id != FListingId)
        return; // cancelled after it was done
    FListingId = 0;
    for (const QString& line : std::as_const(listed->skipped))
        addLogValue(QStringLiteral("> Folder skipped"), line);
    if (listed->failed) {
        addLogValue(QStringLiteral("> Can not read"), listed->reason);
        emit treeListed(folder, false, listed->reason);
        return;
    }
    addLogValue(QStringLiteral("> Listed"),
                QStringLiteral("%1 folder(s), %2 files(s)").arg(listed->folders).arg(listed->tracks));
    FPlayList.setEntries(folder, std::move(listed->entries));
    emit treeListed(folder, true, QString());
}

bool TSortingSession::hasPrevious() const {
    if (FOptions.randomPlay)
        return FPlayList.canGoBackHeard();
    // A folder entry before the first track is only selected: the track does not change.
    return FPlayList.isTrack(FPlayList.previous());
}

TSortingSession::Step TSortingSession::previousStep() {
    const int row = FOptions.randomPlay ? FPlayList.heardBack() : FPlayList.previous();
    return {row, row < 0, false};
}

void TSortingSession::listDone() {
    stop();
    int tracks = 0;
    int sorted = 0;
    for (int row = 0; row < FPlayList.count(); ++row) {
        if (!FPlayList.isTrack(row))
            continue;
        ++tracks;
        sorted += FPlayList.sortedMarks(row) != 0;
    }
    const SbText count(QString::number(tracks));
    if (FOptions.skipSorted && sorted == tracks)
        emit notice(SbText(allSorted), SbText(allSortedCounts, {count}), NoticeKind::Info);
    else
        emit notice(SbText(folderDone), SbText(folderDoneCounts, {count, QString::number(sorted)}),
                    NoticeKind::Info);
}

void TSortingSession::next() {
    FLastMoveBackward = false;
    const Step step = nextStep();
    if (step.row >= 0)
        playRow(step.row);
    else if (step.end)
        listDone();
    else if (step.stop)
        stop();
}

void TSortingSession::previous() {
    const Step step = previousStep();
    if (step.row < 0) {
        stop();
        return;
    }
    playRow(step.row);
    // After the start: a track reached backwards that does not open is passed over backwards.
    FLastMoveBackward = true;
}

void TSortingSession::initFolders(const QString& listText, bool reset) {
    QStringList skipped;
    const QStringList names = TCollections::namesFromList(listText, &skipped);
    for (const QString& name : std::as_const(skipped))
        addLogValue(QStringLiteral("> skipped collection name"), name);
    FCollections.bindDefaults(names, reset);
    addLog(QStringLiteral("initFolders"));
    addLogValue(QStringLiteral("> folderLibraryBase"), FCollections.base());
    addLogValue(QStringLiteral("> folderLibrary1"), FCollections.name(1));
    addLogValue(QStringLiteral("> folderLibrary2"), FCollections.name(2));
    // The buttons show their collections even when a folder cannot be made; the error is reported after.
    const auto show = qScopeGuard([this] {
        watchCollections();
        emit countsChanged();
        updateSortedIndex(false);
    });
    FCollections.makeFolders(names);
}

quint64 TSortingSession::like(const QString& trackPath, const QString& collection) {
    const QString fileName = fileNamePart(trackPath);
    if (fileName.isEmpty())
        throw SbError(SbText(sbmsg::noTrack, {trackPath}));
    if (!TCollections::isUsableName(collection))
        throw SbError(SbText(sbmsg::noCollection));
    // A track that is gone, or is no file, fails at once, while the user or the desktop's caller is there
    // to be told and before play moves on; the worker checks the source again as it copies.
    struct stat st {};
    if (::stat(pathBytes(trackPath).constData(), &st) != 0 && errno == ENOENT)
        throw SbError(SbText(sbmsg::copyNoSource, {trackPath}));
    if (st.st_mode != 0 && !S_ISREG(st.st_mode))
        throw SbError(SbText(sbmsg::copyNotFile, {trackPath}));
    const bool wasIdle = FCopies.pending().isEmpty();
    const quint64 id = FCopies.enqueue(trackPath, collection, FCollections.folderOf(collection));
    if (wasIdle)
        FLikeStarted.start();
    addLogValue(QStringLiteral("Like queued"), trackPath + QStringLiteral(" -> ") + collection);
    emit takeBackChanged(true);
    if (FOptions.playNextAfterCopy)
        emit nextWanted();
    return id;
}

void TSortingSession::onLikeDone(const TLikeDone& done) {
    FLikeStarted.start(); // the next queued copy starts now
    const QString name = fileNamePart(done.like.target);
    const bool takenBack = FTakenBackWhilePending.remove(done.like.id);
    static const char* const outcome[] = {"copied", "already there", "failed", "cancelled"};
    addLogValue(QStringLiteral("Like done"), done.like.target + QStringLiteral(" (") +
                                                 QLatin1String(outcome[done.result]) + QLatin1Char(')'));
    switch (done.result) {
    case TLikeDone::Copied:
        FHistory.add(
            {done.like.source, done.like.target, done.like.collection, done.written, done.journalId});
        if (done.journalError != 0)
            addLogValue(QStringLiteral("> Like journal not written"), osReason(done.journalError).english());
        if (takenBack) {
            // The take-back came a moment too late to stop the copy: it is removed now, unchanged as it is.
            const TTakeBack late = FHistory.takeBackLast();
            if (late.result == TTakeBack::Removed)
                break;
        }
        noteSorted(FCollections.folderOf(done.like.collection), name, true);
        emit notice(SbText(sb::copyToCollection), SbText(displayName(done.like.target)), NoticeKind::Info);
        if (done.journalId != 0) {
            FJournalWarned = false; // written again: a later failure is news
        } else if (done.journalError != 0 && !std::exchange(FJournalWarned, true)) {
            // The copy is what the user asked for and stays; that it will not outlive this run is said
            // once, after the copy's own notice, so that it is the one left showing.
            emit notice(SbText(takeBackTitle),
                        SbText(likeJournalFailed, {SbText(displayName(name)), osReason(done.journalError)}),
                        NoticeKind::Warning);
        }
        break;
    case TLikeDone::AlreadyThere:
        if (done.sorted)
            noteSorted(FCollections.folderOf(done.like.collection), name, true);
        if (!takenBack)
            emit notice(
                SbText(fileExists),
                SbText::joined({SbText(fileExistsHint), SbText(QStringLiteral(": ")), displayName(name)}),
                NoticeKind::Warning);
        break;
    case TLikeDone::Failed:
        addLogValue(QStringLiteral("> reason"), done.reason.english());
        if (!takenBack)
            emit notice(SbText(likeFailed), done.reason, NoticeKind::Error);
        break;
    case TLikeDone::Cancelled:
        if (!takenBack && !FCopiesStopped)
            addLogValue(QStringLiteral("> Like not completed"), done.like.source);
        break;
    }
    emit countsChanged();
    emit takeBackChanged(canTakeBack());
    emit likeFinished(done);
}

void TSortingSession::stopCopies() {
    if (FCopiesStopped)
        return;
    FCopiesStopped = true; // set first: the outcomes delivered while stopping are not logged twice
    const QList<TLikeJob> left = FCopies.stopAll();
    if (left.isEmpty())
        return;
    QStringList names;
    for (const TLikeJob& like : left) {
        addLogValue(QStringLiteral("Like not completed (program ended)"),
                    like.source + QStringLiteral(" -> ") + like.collection);
        names << displayName(fileNamePart(like.source)) + QStringLiteral(" \u2192 ") +
                     displayName(like.collection);
    }
    const QString path = unfinishedLikesFile();
    QDir().mkpath(folderPart(path));
    // Appended to what an earlier run left unreported; the next start says all of it once.
    QFile old(path);
    QByteArray text;
    if (old.open(QIODevice::ReadOnly))
        text = old.readAll().left(64 * 1024);
    text += names.join(QLatin1Char('\n')).toUtf8() + '\n';
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size())
        file.commit();
}

QString TSortingSession::likeJournalFile() {
    return getUserStateFolder(QStringLiteral("sonabin")) + QStringLiteral("likes");
}

void TSortingSession::openLikeJournal(const QString& file) {
    FJournal = std::make_shared<TLikeJournal>(file);
    // This run's Likes so far (none when opened at the start) stay the newest.
    std::vector<TLikeRecord> likes = FJournal->load();
    likes.insert(likes.end(), FHistory.records().begin(), FHistory.records().end());
    FHistory.clear();
    for (TLikeRecord& like : likes)
        FHistory.add(std::move(like));
    FHistory.setJournal(FJournal);
    FCopies.setJournal(FJournal);
    emit takeBackChanged(canTakeBack());
}

void TSortingSession::reportUnfinishedLikes() {
    QFile file(unfinishedLikesFile());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString text = QString::fromUtf8(file.readAll().left(64 * 1024)).trimmed();
    file.close();
    file.remove();
    if (text.isEmpty())
        return;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > 20)
        lines = lines.mid(lines.size() - 20);
    emit notice(SbText(likesUnfinishedTitle), SbText(likesUnfinished, {lines.join(QStringLiteral(", "))}),
                NoticeKind::Warning);
}

TTakeBack TSortingSession::takeBack() {
    // The newest Like is one still queued or copying, if any: it is stopped, and nothing of it stays.
    for (qsizetype i = FCopies.pending().size() - 1; i >= 0; --i) {
        const TLikeJob like = FCopies.pending().at(i);
        if (FTakenBackWhilePending.contains(like.id))
            continue;
        FTakenBackWhilePending.insert(like.id);
        FCopies.cancel(like.id);
        TTakeBack done;
        done.result = TTakeBack::Cancelled;
        done.like = {like.source, like.target, like.collection, {}};
        addLogValue(QStringLiteral("actUndoLike"), like.target + QStringLiteral(" (cancelled)"));
        emit takeBackChanged(canTakeBack());
        emit notice(SbText(takeBackTitle),
                    SbText(likeTakenBack, {SbText(displayName(fileNamePart(like.target)))}),
                    NoticeKind::Info);
        emit takenBack(done);
        return done;
    }
    const TTakeBack done = FHistory.takeBackLast();
    emit takeBackChanged(canTakeBack());
    if (done.result == TTakeBack::Nothing)
        return done;
    const QString name = fileNamePart(done.like.target);
    const SbText shownName(displayName(name));
    const SbText shownCollection(displayName(done.like.collection));
    static const char* const outcome[] = {"removed", "nothing", "missing", "changed", "failed", "cancelled"};
    addLogValue(QStringLiteral("actUndoLike"), done.like.target + QStringLiteral(" (") +
                                                   QLatin1String(outcome[done.result]) + QLatin1Char(')'));
    // Whatever was found, the counters may be stale now.
    emit countsChanged();
    if (done.result == TTakeBack::Removed || done.result == TTakeBack::Missing)
        noteSorted(folderPart(done.like.target), name, false);

    const SbText title(takeBackTitle);
    switch (done.result) {
    case TTakeBack::Removed:
        emit notice(title, SbText(likeTakenBack, {shownName}), NoticeKind::Info);
        break;
    case TTakeBack::Missing:
        emit notice(title, SbText(takeBackMissing, {shownName, shownCollection}), NoticeKind::Warning);
        break;
    case TTakeBack::Changed:
        emit notice(title, SbText(takeBackNotTheCopy, {shownName, shownCollection}), NoticeKind::Warning);
        break;
    case TTakeBack::Failed:
        emit notice(title, SbText(takeBackFailed, {shownName, shownCollection, osReason(done.error)}),
                    NoticeKind::Error);
        break;
    case TTakeBack::Nothing:
    case TTakeBack::Cancelled:
        break;
    }
    emit takenBack(done);
    return done;
}

TCreateRefusal TSortingSession::createCollection(const QString& name) {
    return FCollections.create(name);
}

void TSortingSession::removeFromCollection(int slot, const QString& fileName) {
    FCollections.remove(slot, fileName);
    noteSorted(FCollections.folder(slot), fileName, false);
    emit countsChanged();
}

void TSortingSession::bindCollection(int slot, const QString& name) {
    FCollections.bind(slot, name);
    watchCollections();
    emit countsChanged();
    updateSortedIndex(false);
}

void TSortingSession::updateSortedIndex(bool relist) {
    FSorted.bind(FCollections.folder(1), FCollections.folder(2), relist);
    FPlayList.sortedChanged();
    emit sortedChanged();
}

void TSortingSession::noteSorted(const QString& folder, const QString& name, bool present) {
    if (present)
        FSorted.added(folder, name);
    else
        FSorted.removed(folder, name);
    FPlayList.sortedChanged();
    emit sortedChanged();
}

void TSortingSession::copyWasRemoved() {
    emit countsChanged();
    updateSortedIndex(true);
}

void TSortingSession::watchCollections() {
    QStringList wanted;
    for (const QString& folder : {FCollections.base(), FCollections.folder(1), FCollections.folder(2)}) {
        QString path = folder;
        while (path.size() > 1 && path.endsWith(pathDelim))
            path.chop(1);
        if (!path.isEmpty() && !wanted.contains(path) && isFolder(path))
            wanted << path;
    }
    const QStringList watched = FWatcher.directories();
    QStringList gone;
    QStringList added;
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            gone << path;
    }
    for (const QString& path : std::as_const(wanted)) {
        if (!watched.contains(path))
            added << path;
    }
    if (!gone.isEmpty())
        FWatcher.removePaths(gone);
    if (!added.isEmpty())
        FWatcher.addPaths(added);
}
