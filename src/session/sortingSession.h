#pragma once
// A sorting session without a window: the player, the play list, the collections, this run's Likes that
// can be taken back, the sorted marks and the session's options, with the operations a user (or a remote
// control, or a test) asks for and signals for what a client shows. The main window is one client; nothing
// here knows of widgets, dialogs or the chosen language (texts go out as SbText).
//
// Errors: an operation the client calls throws SbError with the reason; a failure inside the player's own
// ticks, where no caller waits, is emitted as error(). A track that does not open is no error: it ends at
// its first tick and the session moves on, as a player does.
// Threads: user-interface thread only. A Like's copy runs on a background worker (TLikeCopies); its
// outcome arrives here as a queued signal.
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
    bool skipSorted = false;   // Next and random play pass over tracks already in a bound collection
    int secondsOffset = 10;    // the step of forward, rewind and the auto offset
    bool loudnessMatch = true; // each measured track plays at the same loudness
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
    // A Like can be taken back: one whose copy was made this run, or one still queued or copying.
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
    // Takes back the newest Like: one still queued or copying is stopped (Cancelled), else this run's
    // newest copy is removed while unchanged (see TLikeHistory); emits notice and takenBack.
    TTakeBack takeBack();
    // Stops the copies, on the way out: the running one is removed, and each Like that did not complete
    // is logged and kept in a file for the next start's notice (reportUnfinishedLikes). Idempotent.
    void stopCopies();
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
    void notice(const SbText& title, const SbText& message, TSortingSession::NoticeKind kind);
    void error(const SbError& error);

private:
    void onLikeDone(const TLikeDone& done);
    // Watches the base folder and the bound collections, so that counts and marks follow other programs.
    void watchCollections();
    void onTick();
    void onComplete();
    // The row of the track playing (or about to) in the list shown; -1 when it is not there.
    int playingRow() const;

    void askForNextAnalysis();

    std::unique_ptr<TBassPlayer> FPlayer;
    std::unique_ptr<TAnalysisWorker> FAnalysisWorker;
    TAnalysisCache FAnalysisCache{TAnalysisCache::defaultFolder()};
    QHash<QString, TrackAnalysisPtr> FAnalyses; // the last few tracks' results
    TPlayList FPlayList;
    TCollections FCollections;
    TLikeHistory FHistory;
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
};
