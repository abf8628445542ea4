#pragma once
// A sorting session without a window: the player, the play list, the collections, the Likes that can be
// taken back (this run's, and with the journal those of earlier runs), the sorted marks and the session's
// options, with the operations a user (or a remote control, or a test) asks for and signals for what a client
// shows. The main window is one client; nothing here knows of widgets, dialogs or the chosen language (texts
// go out as SbText).
//
// Errors: an operation the client calls throws SbError with the reason; a failure inside the player's own
// ticks, where no caller waits, is emitted as error(). A track that does not open is no error: it ends at
// its first tick and the session moves on, as a player does.
// Threads: user-interface thread only. A Like's copy runs on a background worker (TLikeCopies); its
// outcome arrives here as a queued signal.
#include "backgroundWorker.h"
#include "collections.h"
#include "likeCopies.h"
#include "likeHistory.h"
#include "playList.h"
#include "sbText.h"
#include "sortedIndex.h"
#include "trackAnalysis.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <memory>

class IAudioEngine;
class TBassPlayer;

struct TSessionOptions {
    bool playNextAfterCopy = true; // a Like moves on to the next track
    bool autoOffset = false;       // Play jumps ahead by secondsOffset
    bool randomPlay = false;
    bool skipSorted = false;     // Next and random play pass over tracks already in a bound collection
    int secondsOffset = 10;      // the step of forward, rewind and the auto offset
    bool loudnessMatch = true;   // each measured track plays at the same loudness
    bool playSubfolders = false; // a folder is listed with every folder under it, as one list
    bool audition = false;       // each track is heard as a few parts of itself
    int auditionParts = 3;       // that many parts (1..9)
    int auditionSeconds = 8;     // of that many seconds each (2..60)

    // The audition settings brought within bounds, as a settings file may hold anything.
    static int boundedAuditionParts(int parts);
    static int boundedAuditionSeconds(int seconds);
};

class TSortingSession : public QObject {
    Q_OBJECT
public:
    enum class NoticeKind { Info, Warning, Error };

    explicit TSortingSession(QObject* parent = nullptr);
    ~TSortingSession() override;

    // Makes the player on `engine`, which must outlive it until stopPlayer. `windowHandle`: the native
    // handle of the window the sound belongs to, or 0 (kept for the record). Until then, and after
    // stopPlayer, the player operations do nothing.
    void startPlayer(IAudioEngine& engine, quintptr windowHandle = 0);
    // Stops playing and releases the engine.
    void stopPlayer();
    TBassPlayer* player() const { return FPlayer.get(); }

    // Asks the analysis worker (started with the player) to measure `path`; trackAnalysed follows, also
    // for a result found in the cache. The session asks by itself for the track it starts and the next.
    void analyse(const QString& path);
    // What is known of `path` so far: the worker's result, or null.
    TrackAnalysisPtr analysis(const QString& path) const;
    // The gain a track is started with: its loudness brought to -18 LUFS (clip-guarded) when loudness
    // matching is on and it was measured before it started; none when it is on and the track was not
    // measured yet (the engine then goes by its tags or its first seconds until the measurement comes);
    // 1.0 when it is off.
    std::optional<double> startGain(const QString& path);
    TPlayList& playList() { return FPlayList; }
    const TPlayList& playList() const { return FPlayList; }
    TCollections& collections() { return FCollections; }
    const TCollections& collections() const { return FCollections; }
    TLikeHistory& likeHistory() { return FHistory; }
    TLikeCopies& likeCopies() { return FCopies; }
    // A Like can be taken back: one whose copy was made (this run, or an earlier one with the journal),
    // or one still queued or copying.
    bool canTakeBack() const {
        return !FHistory.isEmpty() || FCopies.pending().size() > FTakenBackWhilePending.size();
    }
    const TSortedIndex& sortedIndex() const { return FSorted; }
    TSessionOptions& options() { return FOptions; }
    const TSessionOptions& options() const { return FOptions; }

    // The track playing (or last started), full path; empty when none was started.
    QString currentTrack() const { return FCurrentTrack; }
    // The playing track was reached by Previous: one that does not open is passed over backwards.
    bool lastMoveBackward() const { return FLastMoveBackward; }
    void setLastMoveBackward(bool backward) { FLastMoveBackward = backward; }

    // --- the player
    // Starts `path` from its beginning (a full path); emits trackStarted. A file that does not open is
    // passed over at the first tick (trackEnded).
    void playTrack(const QString& path);
    // Goes on playing; with the auto offset on, jumps ahead of the track's quiet start.
    void play();
    void pause();
    void stop();
    bool isPlaying() const;
    void forward();
    void rewind();
    // Moves to `tenth` tenths of the track (0..9: its start to 90 %), in every state, as a seek does.
    void jumpToTenth(int tenth);
    // Moves to `position` bytes of the current stream.
    void seek(qint64 position);
    // Each seek and jump above ends the playing track's audition: it plays on from there.

    // --- audition: each track heard as options().auditionParts parts of auditionSeconds, faded in and out
    // Turns it on or off for the tracks to come and the one playing, which then plays its parts from where
    // it is (on), or plays on (off). Emits auditionChanged when it changes.
    void setAudition(bool on);
    // The playing track plays on normally from where it is (Play asked for while it auditions).
    void endAudition();
    // The parts of the playing track being auditioned (seconds); empty when it plays normally.
    const std::vector<AuditionPart>& auditionParts() const { return FAuditionParts; }
    // What is known of `path`: this run's result, else an earlier run's from the cache; null when neither.
    TrackAnalysisPtr knownAnalysis(const QString& path);
    // The output volume, 0..1 (clamped; NaN is 0), kept here across players; emits volumeChanged when it
    // changes.
    void setVolume(double volume);
    double volume() const { return FVolume; }
    // Turns loudness matching on or off (options().loudnessMatch); the playing track glides to its new
    // gain: 1.0, or its measured gain once the measurement is known.
    void setLoudnessMatch(bool on);

    // --- the play order
    // Where Next or Previous goes: the row, or -1 and whether the player stops there; `end`: the stop is
    // the end of the list (a notice says so, see listDone).
    struct Step {
        int row = -1;
        bool stop = false;
        bool end = false;
    };
    // Whether Next or Previous would change the track: false at the ends of the list (and for Next under
    // random play, without a track to draw).
    bool hasNext() const;
    bool hasPrevious() const;
    // Next: from the playing track when the list shows it (else from the current row), the entry after it,
    // or at random the next track of the shuffle (never the one playing while there is another; after
    // Previous, the tracks heard again first); sorted tracks are passed over with skipSorted. After the last
    // entry, or when no track is left to draw, the player stops (no wrap-around). The step is taken: the
    // row returned is expected to start.
    Step nextStep();
    // Previous: in order, the entry before the current one; at random, the track heard before. Before the
    // first the player stops.
    Step previousStep();
    // Stops after the end of the list and says so: "Folder done" with the list's tracks and how many of
    // them are in a collection, or, with skipSorted, that every track is sorted.
    void listDone();
    // Moves the list to `row` (currentRowChanged) and starts it from its beginning when it is a track; a
    // folder entry is only moved to.
    void playRow(int row);
    // Goes to nextStep() or previousStep().
    void next();
    void previous();
    // For a client without actions of its own (a test, a remote-only session): the end of a track and a
    // Like go on with next() (previous() for a track reached backwards that did not open) by themselves. A
    // window instead runs its own Next and Previous actions on trackEnded and nextWanted.
    void followOwnOrder();

    // --- the whole tree
    // Lists `folder` and every folder under it on the listing worker; a listing still running is stopped
    // first, and its result never arrives. The play list is emptied at once (its entries are freed on the
    // worker). listingProgress follows a few times a second, then treeListed:
    // with `ok` the play list holds the tree (the sub-folders that could not be read are logged); without,
    // the folder could not be read (`reason`) and the play list stays empty.
    void listTree(const QString& folder);
    // Stops the listing running, if any; no treeListed follows for it.
    void cancelListing();
    bool isListing() const { return FListingId != 0; }

    // --- the collections
    // Binds the buttons to the first two usable names of a language's list `listText` (the base folder as
    // set, or the default with `reset`) and makes the folders. Throws SbError for a folder that cannot be
    // made; the binding holds and countsChanged is emitted all the same.
    void initFolders(const QString& listText, bool reset);
    // Queues the copy of the track `trackPath` into `collection` and returns at once with the Like's
    // number; then goes on with the next track when the option says so (nextWanted). The copy's outcome
    // arrives as likeFinished, with a notice, countsChanged and the marks; a copy made can be taken back.
    // Throws SbError, and nothing else happens, when the path names no track or `collection` no collection.
    quint64 like(const QString& trackPath, const QString& collection);
    // Takes back the newest Like: one still queued or copying is stopped (Cancelled), else the newest
    // copy is removed while unchanged (see TLikeHistory); emits notice and takenBack.
    TTakeBack takeBack();
    // Stops the copies, on the way out: the running one is removed, and each Like that did not complete
    // is logged and kept in a file for the next start's notice (reportUnfinishedLikes). Idempotent.
    void stopCopies();
    // Where the Likes are kept for take-back across runs: likes in the user's state folder.
    static QString likeJournalFile();
    // Keeps the Likes in the journal at `file` from now on, and takes up those an earlier run left
    // there (before the Likes of this run: call it at the start). Emits takeBackChanged.
    void openLikeJournal(const QString& file);
    // The notice about the Likes the previous run did not complete, once.
    void reportUnfinishedLikes();
    // A new folder in the base folder; see TCollections::create.
    TCreateRefusal createCollection(const QString& name);
    // Deletes the file `fileName` from the button's collection; emits countsChanged and sortedChanged.
    void removeFromCollection(int slot, const QString& fileName);
    // Binds button `slot` to `name`; the marks follow.
    void bindCollection(int slot, const QString& name);
    // Binds the sorted marks to the buttons' collections, listing a collection only when its binding
    // changed; with `relist`, lists both again (once per folder scan).
    void updateSortedIndex(bool relist);
    // A file `name` went into, or left, the collection folder `folder`: the marks follow without a listing.
    void noteSorted(const QString& folder, const QString& name, bool present);
    // A copy that did not reach the disk was removed in the background: counts and marks are read again.
    void copyWasRemoved();

signals:
    void trackStarted(const QString& path);
    // The play list moved to `row` (-1: none); a client showing the list selects it.
    void currentRowChanged(int row);
    // Each tick of a playing track: the position moved.
    void positionChanged();
    // The track played to its end or did not open; the next track is wanted (the previous one, `backward`:
    // it was reached by Previous and did not open).
    void trackEnded(bool backward);
    void playStateChanged(bool playing);
    void volumeChanged(double volume);
    void stopped();
    void countsChanged();
    void sortedChanged();
    // A Like that can be taken back was added or taken back.
    void takeBackChanged(bool available);
    void takenBack(const TTakeBack& done);
    // A Like's copy has ended (see TLikeDone); the notice, counts and marks have been emitted.
    void likeFinished(const TLikeDone& done);
    // A copy running for more than a second: `percent` of it is done (0..100).
    void likeProgress(const QString& collection, int percent);
    // A Like wants the next track (the option "play next after copy").
    void nextWanted();
    // The analysis of `path` is ready (analysis() has it).
    void trackAnalysed(const QString& path);
    // Audition was turned on or off.
    void auditionChanged(bool on);
    // The playing track's audition parts (seconds), after trackStarted and whenever they change; empty when
    // it plays normally.
    void auditionPartsChanged(const std::vector<AuditionPart>& parts);
    void notice(const SbText& title, const SbText& message, TSortingSession::NoticeKind kind);
    // A tree listing has read `folders` folders and found `tracks` tracks so far.
    void listingProgress(int folders, int tracks);
    void treeListed(const QString& folder, bool ok, const QString& reason);
    void error(const SbError& error);

private:
    void onLikeDone(const TLikeDone& done);
    // Watches the base folder and the bound collections, so that counts and marks follow other programs.
    void watchCollections();
    void onTick();
    void onComplete();
    // The row of the track playing (or about to) in the list shown; -1 when it is not there. Looked up
    // once per track and list: the desktop asks hasNext several times a second, over lists of 100,000.
    int playingRow() const;
    struct Listed;
    void takeListing(quint64 id, const QString& folder, const std::shared_ptr<Listed>& listed);

    void askForNextAnalysis();
    // The opened track's parts, set on the player before it plays.
    void startAudition();
    std::vector<AuditionPart> partsOf(const QString& path);
    // The parts are over for the playing track (a seek ends them in the engine too).
    void dropAuditionParts();

    std::unique_ptr<TBassPlayer> FPlayer;
    std::unique_ptr<TAnalysisWorker> FAnalysisWorker;
    TAnalysisCache FAnalysisCache{TAnalysisCache::defaultFolder()};
    QHash<QString, TrackAnalysisPtr> FAnalyses; // the last few tracks' results
    TPlayList FPlayList;
    TCollections FCollections;
    TLikeHistory FHistory;
    std::shared_ptr<TLikeJournal> FJournal;
    bool FJournalWarned = false; // the user was told the journal cannot be written
    TLikeCopies FCopies;
    QSet<quint64> FTakenBackWhilePending; // Likes stopped by a take-back, whose outcome is still to come
    QFileSystemWatcher FWatcher;
    QTimer FWatchSettle; // one recount for a burst of changes
    bool FCopiesStopped = false;
    QElapsedTimer FLikeStarted; // since the copy running began
    TSortedIndex FSorted;
    TSessionOptions FOptions;
    QString FCurrentTrack;
    bool FLastMoveBackward = false;
    double FVolume = 1.0;
    // What playingRow and hasNext found, until the list, its marks, the track or the options change.
    mutable int FPlayingRow = -2; // -2: not looked up yet
    struct HasNextCache {
        quint64 listVersion = 0;
        int from = -2;
        bool random = false;
        bool skipSorted = false;
        bool result = false;
    };
    mutable HasNextCache FHasNext;
    quint64 FListVersion = 1;
    quint64 FListingId = 0; // the listing whose result is wanted; 0: none
    quint64 FListingJob = 0;
    quint64 FListingsStarted = 0;
    std::vector<AuditionPart> FAuditionParts;
    // Last: it is stopped before anything its jobs report to goes.
    TBackgroundWorker FListingWorker;
};
