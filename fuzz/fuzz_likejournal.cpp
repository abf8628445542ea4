// The Like journal's reader: any bytes as the journal. Loading never fails, keeps at most the newest
// thousand Likes, each with a number of its own and a copy to check; a record appended after whatever the
// file held reads back as the newest Like without spoiling the ones before, and its take-back restores them.
#include "fuzz_common.h"
#include "likeJournal.h"

#include <QSet>

namespace {

bool sameLikes(const std::vector<TLikeRecord>& a, const std::vector<TLikeRecord>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].journalId != b[i].journalId || a[i].source != b[i].source || a[i].target != b[i].target ||
            a[i].collection != b[i].collection || !(a[i].stamp == b[i].stamp) || a[i].named != b[i].named)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput("likes", data, size);
    TLikeJournal journal(path);
    const std::vector<TLikeRecord> likes = journal.load();
    fuzz::check(likes.size() <= size_t(likeJournalLimit), "at most the newest thousand Likes");
    QSet<quint64> ids;
    for (const TLikeRecord& like : likes) {
        fuzz::check(like.journalId != 0 && !ids.contains(like.journalId),
                    "each Like has a number of its own");
        fuzz::check(!like.target.isEmpty() && like.stamp.size >= 0, "each Like has a copy to check");
        ids.insert(like.journalId);
    }

    TLikeRecord added;
    added.source = QStringLiteral("/music/a \xe4.mp3");
    added.target = QStringLiteral("/collections/Favorites/a \xe4.mp3");
    added.collection = QStringLiteral("Favorites");
    added.stamp.size = 1234;
    const quint64 id = journal.recordCopying(added);
    fuzz::check(id != 0 && !ids.contains(id), "a new record is written under a new number");
    fuzz::check(journal.recordNamed(id, added.stamp), "its stamp is written");

    std::vector<TLikeRecord> expected = likes;
    added.journalId = id;
    expected.push_back(added);
    if (expected.size() > size_t(likeJournalLimit))
        expected.erase(expected.begin());
    fuzz::check(sameLikes(TLikeJournal(path).load(), expected), "the new Like reads back after the others");

    fuzz::check(journal.recordGone(id), "its take-back is written");
    expected.pop_back();
    const std::vector<TLikeRecord> after = TLikeJournal(path).load();
    // The Like the new one pushed out of the thousand is not brought back.
    fuzz::check(sameLikes(after, likes.size() < size_t(likeJournalLimit) ? likes : expected),
                "its take-back leaves the others as they were");
    return 0;
}
