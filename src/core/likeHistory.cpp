#include "likeHistory.h"

#include "diagnosticLog.h"
#include "fsPath.h"
#include "likeJournal.h"
#include "sbText.h"

#include <cerrno>
#include <unistd.h>

namespace {

// How long after the last known change time a copy whose naming was never recorded may have taken its
// name: the journal's sync and the rename lie in between.
constexpr qint64 namingWindowSeconds = 60;

bool isTheCopy(const TFileStamp& now, const TLikeRecord& like) {
    if (like.named)
        return now == like.stamp;
    // The same file with the size and time it was given, and no change after the moments of its naming.
    const TFileStamp& was = like.stamp;
    const auto ctime = [](const TFileStamp& s) { return std::pair(s.ctimeSeconds, s.ctimeNanoseconds); };
    return now.device == was.device && now.inode == was.inode && now.size == was.size &&
           now.mtimeSeconds == was.mtimeSeconds && now.mtimeNanoseconds == was.mtimeNanoseconds &&
           ctime(now) >= ctime(was) && now.ctimeSeconds <= was.ctimeSeconds + namingWindowSeconds;
}

} // namespace

void TLikeHistory::add(TLikeRecord like) {
    likes.push_back(std::move(like));
    if (likes.size() > size_t(likeJournalLimit))
        likes.erase(likes.begin());
}

TTakeBack TLikeHistory::takeBackLast() {
    TTakeBack done;
    if (likes.empty())
        return done;
    done.like = likes.back();
    const QByteArray target = pathBytes(done.like.target);
    TFileStamp now;
    bool regular = false;
    int err = 0;
    if (!readFileStamp(done.like.target, &now, &regular)) {
        err = errno;
        done.result = err == ENOENT || err == ENOTDIR ? TTakeBack::Missing : TTakeBack::Failed;
    } else if (!regular || !isTheCopy(now, done.like)) {
        done.result = TTakeBack::Changed;
    } else if (::unlink(target.constData()) != 0) {
        // Only a file put there within the instant between the look and the removal could be hit; the
        // system offers no removal on condition of an inode.
        err = errno;
        done.result = err == ENOENT ? TTakeBack::Missing : TTakeBack::Failed;
    } else {
        done.result = TTakeBack::Removed;
    }
    if (done.result == TTakeBack::Failed) {
        done.error = err;
        return done;
    }
    likes.pop_back();
    if (FJournal && done.like.journalId != 0 && !FJournal->recordGone(done.like.journalId))
        addLogValue(QStringLiteral("Like journal: not written"),
                    FJournal->path() + QStringLiteral(" (") + osReason(errno).english() + QLatin1Char(')'));
    return done;
}
