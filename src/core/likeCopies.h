#pragma once
// The Likes' copies, made one after another on a background worker so that the window, the sound and the
// desktop never wait for a disk. Qt Core only.
//
// Threads: every member is called on the thread that owns the object (the user-interface thread); the
// copies run on the worker's thread; progress and finished arrive as queued signals on the owner's thread.
#include "backgroundWorker.h"
#include "fileStamp.h"
#include "sbText.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class TLikeJournal;

// A Like waiting for its copy, or copying.
struct TLikeJob {
    quint64 id = 0;
    QString source;     // the liked track, full path
    QString collection; // the collection's name when the Like was made
    QString target;     // the copy's full path in the collection
};

// How a Like's copy ended.
struct TLikeDone {
    enum Result {
        Copied,       // the collection holds a complete copy now
        AlreadyThere, // a file or folder of that name was there; nothing was changed
        Failed,       // nothing was copied and no part is left; `reason` says why
        Cancelled     // stopped (take-back, quitting) before the copy was named; nothing is left
    };
    TLikeJob like;
    Result result = Failed;
    TFileStamp written;    // Copied: the copy as written, with its change time after naming
    quint64 journalId = 0; // Copied: the Like's records in the journal; 0 when it has none
    int journalError = 0;  // Copied: the errno value with which the journal refused the Like's record
    bool sorted = false;   // a regular file of that name is in the collection now
    SbText reason;         // Failed: for the user
};
Q_DECLARE_METATYPE(TLikeDone)

class TLikeCopies : public QObject {
    Q_OBJECT
public:
    explicit TLikeCopies(QObject* parent = nullptr);
    // Stops the copies (see stopAll).
    ~TLikeCopies() override;

    // Queues the copy of `source` into `folder` (the collection `collection`'s folder, with a trailing
    // delimiter; made there when missing) behind the copies queued before, and returns its Like's number.
    // The same track queued or copying into the same collection is one copy: its number is returned.
    quint64 enqueue(const QString& source, const QString& collection, const QString& folder);
    // Stops the Like `id` if it is queued or copying: it ends as Cancelled (or as it had ended, when it
    // was a moment too late). False when it is no longer pending.
    bool cancel(quint64 id);
    // Stops every copy and waits for the worker, within a fraction of a second: the copy running is
    // removed. Returns the Likes that did not complete. Later Likes end as Cancelled at once.
    QList<TLikeJob> stopAll();
    // Where the copies queued from now on record themselves before they take their name; none by default.
    void setJournal(std::shared_ptr<TLikeJournal> journal) { FJournal = std::move(journal); }
    // The Likes queued or copying, oldest first.
    const QList<TLikeJob>& pending() const { return FPending; }

signals:
    // A copy that has moved `done` of `total` bytes; a few times a second at most.
    void progress(const TLikeJob& like, qint64 done, qint64 total);
    void finished(const TLikeDone& done);

private:
    void deliver(const TLikeDone& done);

    QList<TLikeJob> FPending;
    QHash<quint64, quint64> FWorkerIds; // Like number -> worker job number, while pending
    QSet<quint64> FCancelled;           // asked to stop, not yet ended
    QList<TLikeJob> FUnfinished;        // cancelled by stopAll
    std::shared_ptr<TLikeJournal> FJournal;
    quint64 FLastId = 0;
    bool FStopping = false;
    TBackgroundWorker FWorker; // last: stopped and joined first, while the rest is still there
};
