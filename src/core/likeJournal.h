#pragma once
// The Likes on disk, so that take-back goes on after a restart or a crash. Qt Core only.
//
// One record a line, appended: "like" when a copy is about to take its name (with the stamp of the
// unnamed file), "named" once it has (with the full stamp), "gone" when the Like is done with (taken
// back, or its copy never took its name). Paths are kept as their bytes, percent-encoded, and each line
// ends in a checksum, so a cut or garbled line is told and skipped while the good ones are kept.
//
// Threads: load() on the owner's thread before anything is written; the record functions from any
// thread (a Like's copy records from the copy worker, a take-back from the user-interface thread).
#include "likeHistory.h"

#include <QString>
#include <functional>
#include <mutex>
#include <vector>

class TLikeJournal {
public:
    explicit TLikeJournal(QString path);
    const QString& path() const { return FPath; }

    // The Likes standing in the journal, oldest first, the newest likeJournalLimit of them. A missing
    // file is an empty journal; bad records are skipped and logged (once a load).
    std::vector<TLikeRecord> load();

    // Before the copy of `like` takes its name (like.stamp: the unnamed file's). The record is on the disk
    // when this returns (the file synced, and its folder when the file is new). Returns the record's
    // number, 0 with errno set when it could not be written.
    quint64 recordCopying(const TLikeRecord& like);
    // The copy `id` took its name and is now exactly `stamp`. Not synced (the next Like's record takes it
    // along): a record lost to a crash leaves the one before, which still tells the copy (see
    // TLikeRecord::named). False with errno set on failure.
    bool recordNamed(quint64 id, const TFileStamp& stamp);
    // The Like `id` is done with. Not synced: a record lost to a crash only leaves a Like whose take-back
    // finds nothing of its own to remove. False with errno set on failure.
    bool recordGone(quint64 id);

private:
    bool append(const QByteArray& record, bool sync);
    void trimIfLong();

    std::mutex FMutex;
    QString FPath;
    quint64 FLastId = 0;
    int FLines = 0; // records in the file, good or bad
};

// Test seam: called with the record about to be appended; a non-zero return fails the append with that
// errno value, as a full disk would. Pass {} to detach.
void setLikeJournalFaultForTests(std::function<int(const QByteArray& record)> fault);
