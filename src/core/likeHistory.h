#pragma once
// The Likes that made a copy, newest last, and taking the newest one back. A copy is removed only while it
// is still the very file its Like wrote; anything else under its name is left alone. With a journal, the
// history is the one on disk (see likeJournal.h), so it goes on across runs.
// Qt Core only; user-interface thread.
#include "fileStamp.h"

#include <QString>
#include <memory>
#include <vector>

class TLikeJournal;

inline constexpr int likeJournalLimit = 1000; // the newest Likes kept for take-back

struct TLikeRecord {
    QString source;        // the liked track, full path
    QString target;        // its copy, full path
    QString collection;    // the collection's name when the Like was made
    TFileStamp stamp;      // the copy as its Like wrote it
    quint64 journalId = 0; // its records in the journal; 0 for none
    // False when the run ended between the copy's naming and the record of it: `stamp` is then the
    // unnamed file's, whose change time the naming moved on.
    bool named = true;
};

struct TTakeBack {
    enum Result {
        Removed,  // the copy was still the file its Like wrote; it is gone now
        Nothing,  // no Like is left to take back
        Missing,  // the copy is no longer there (deleted or moved meanwhile): nothing was removed
        Changed,  // the name now holds another file, or the copy was changed since: nothing was removed
        Failed,   // the copy could not be removed (`error` holds the errno value); the Like stays
        Cancelled // the Like's copy was still queued or running: it was stopped, and nothing stays of it
    };
    Result result = Nothing;
    TLikeRecord like; // the Like concerned; empty for Nothing
    int error = 0;
};

class TLikeHistory {
public:
    // Keeps the newest likeJournalLimit Likes.
    void add(TLikeRecord like);
    bool isEmpty() const { return likes.empty(); }
    int size() const { return static_cast<int>(likes.size()); }
    // The newest Like; the history must not be empty.
    const TLikeRecord& last() const { return likes.back(); }
    // Oldest first.
    const std::vector<TLikeRecord>& records() const { return likes; }
    void clear() { likes.clear(); }
    // Where a Like that leaves the history is recorded as gone; none by default.
    void setJournal(std::shared_ptr<TLikeJournal> journal) { FJournal = std::move(journal); }

    // Takes back the newest Like: its copy is removed only when the name still holds the file its Like
    // wrote, unchanged. The Like then leaves the history, also when it found nothing to remove, so that
    // the next call goes on to the one before; only a removal that failed keeps it, to be tried again.
    TTakeBack takeBackLast();

private:
    std::vector<TLikeRecord> likes;
    std::shared_ptr<TLikeJournal> FJournal;
};
