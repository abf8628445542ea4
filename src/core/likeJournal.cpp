#include "likeJournal.h"

#include "diagnosticLog.h"
#include "fsPath.h"
#include "safeCopy.h"
#include "textFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A journal larger than this was not written by us; only its newest part is read.
constexpr qint64 maxReadBytes = 16 << 20;
constexpr quint64 maxId = quint64(1) << 53;

std::mutex faultMutex;
std::function<int(const QByteArray&)> fault;

QByteArray checksum(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex().left(8);
}

QByteArray encoded(const QString& path) {
    // The name's own bytes, so that a name that is not UTF-8 comes back exactly; never empty, never a blank.
    return path.isEmpty() ? QByteArrayLiteral("-") : pathBytes(path).toPercentEncoding();
}

QString decoded(const QByteArray& field) {
    return field == "-" ? QString() : pathFromBytes(QByteArray::fromPercentEncoding(field));
}

QByteArray stampFields(const TFileStamp& s) {
    QByteArray out;
    for (const qint64 v : {qint64(s.device), qint64(s.inode), s.size, s.mtimeSeconds, s.mtimeNanoseconds,
                           s.ctimeSeconds, s.ctimeNanoseconds})
        out += ' ' + QByteArray::number(v);
    return out;
}

bool readStamp(const QList<QByteArray>& fields, qsizetype at, TFileStamp* s) {
    if (fields.size() < at + 7)
        return false;
    bool ok[7];
    s->device = fields[at].toULongLong(&ok[0]);
    s->inode = fields[at + 1].toULongLong(&ok[1]);
    s->size = fields[at + 2].toLongLong(&ok[2]);
    s->mtimeSeconds = fields[at + 3].toLongLong(&ok[3]);
    s->mtimeNanoseconds = fields[at + 4].toLongLong(&ok[4]);
    s->ctimeSeconds = fields[at + 5].toLongLong(&ok[5]);
    s->ctimeNanoseconds = fields[at + 6].toLongLong(&ok[6]);
    return std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) && s->size >= 0;
}

QByteArray sealed(const QByteArray& body) {
    return body + ' ' + checksum(body) + '\n';
}

QByteArray likeLine(quint64 id, const TLikeRecord& like) {
    return sealed("like " + QByteArray::number(id) + ' ' + encoded(like.source) + ' ' + encoded(like.target) +
                  ' ' + encoded(like.collection) + stampFields(like.stamp));
}

QByteArray namedLine(quint64 id, const TFileStamp& stamp) {
    return sealed("named " + QByteArray::number(id) + stampFields(stamp));
}

struct Parsed {
    std::vector<TLikeRecord> likes; // standing, oldest first
    quint64 lastId = 0;
    int lines = 0;
    int bad = 0;
};

Parsed parse(const QByteArray& bytes) {
    Parsed out;
    std::vector<TLikeRecord> all;
    std::vector<bool> standing;
    QHash<quint64, size_t> index;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        ++out.lines;
        const qsizetype sumAt = line.lastIndexOf(' ');
        const QList<QByteArray> fields = line.left(sumAt).split(' ');
        bool idOk = false;
        const quint64 id = fields.size() > 1 ? fields[1].toULongLong(&idOk) : 0;
        // Numbers count up from 1 by one a Like: one near the top of the range is damage, and would wrap.
        if (sumAt < 0 || line.mid(sumAt + 1) != checksum(line.left(sumAt)) || !idOk || id == 0 ||
            id > maxId) {
            ++out.bad;
            continue;
        }
        out.lastId = std::max(out.lastId, id);
        const QByteArray& kind = fields[0];
        const auto known = index.constFind(id);
        if (kind == "like" && fields.size() == 12 && known == index.constEnd()) {
            TLikeRecord like;
            like.source = decoded(fields[2]);
            like.target = decoded(fields[3]);
            like.collection = decoded(fields[4]);
            like.journalId = id;
            like.named = false;
            if (!readStamp(fields, 5, &like.stamp) || like.target.isEmpty()) {
                ++out.bad;
                continue;
            }
            index.insert(id, all.size());
            all.push_back(std::move(like));
            standing.push_back(true);
        } else if (kind == "named" && fields.size() == 9 && known != index.constEnd()) {
            TLikeRecord& like = all[known.value()];
            if (!readStamp(fields, 2, &like.stamp))
                ++out.bad;
            else
                like.named = true;
        } else if (kind == "gone" && fields.size() == 2 && known != index.constEnd()) {
            standing[known.value()] = false;
        } else {
            ++out.bad;
        }
    }
    for (size_t i = 0; i < all.size(); ++i) {
        if (standing[i])
            out.likes.push_back(std::move(all[i]));
    }
    if (out.likes.size() > size_t(likeJournalLimit))
        out.likes.erase(out.likes.begin(), out.likes.end() - likeJournalLimit);
    return out;
}

QByteArray readJournal(const QString& path) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
        const qint64 from = std::max<qint64>(0, st.st_size - maxReadBytes);
        bytes.resize(st.st_size - from);
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), from + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
    }
    ::close(fd);
    return bytes;
}

bool syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

} // namespace

void setLikeJournalFaultForTests(std::function<int(const QByteArray&)> hook) {
    std::lock_guard lock(faultMutex);
    fault = std::move(hook);
}

TLikeJournal::TLikeJournal(QString path) : FPath(std::move(path)) {}

std::vector<TLikeRecord> TLikeJournal::load() {
    std::lock_guard lock(FMutex);
    Parsed parsed = parse(readJournal(FPath));
    FLastId = parsed.lastId;
    FLines = parsed.lines;
    if (parsed.bad > 0)
        addLogValue(QStringLiteral("Like journal: records skipped as damaged"),
                    QString::number(parsed.bad) + QStringLiteral(" in ") + FPath);
    return std::move(parsed.likes);
}

quint64 TLikeJournal::recordCopying(const TLikeRecord& like) {
    std::lock_guard lock(FMutex);
    // A number is never used twice, even when its record may have reached the file unsynced.
    const quint64 id = ++FLastId;
    if (!append(likeLine(id, like), true))
        return 0;
    trimIfLong();
    return id;
}

bool TLikeJournal::recordNamed(quint64 id, const TFileStamp& stamp) {
    std::lock_guard lock(FMutex);
    if (!append(namedLine(id, stamp), false))
        return false;
    trimIfLong();
    return true;
}

bool TLikeJournal::recordGone(quint64 id) {
    std::lock_guard lock(FMutex);
    return append(sealed("gone " + QByteArray::number(id)), false);
}

bool TLikeJournal::append(const QByteArray& record, bool sync) {
    {
        std::lock_guard lock(faultMutex);
        if (fault) {
            if (const int err = fault(record)) {
                errno = err;
                return false;
            }
        }
    }
    const QByteArray path = pathBytes(FPath);
    const QByteArray folder = path.left(path.lastIndexOf('/') + 1);
    bool created = false;
    bool folderCreated = false;
    int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        folderCreated = !QDir(pathFromBytes(folder)).exists();
        errno = 0;
        if (folderCreated && !QDir().mkpath(pathFromBytes(folder))) {
            errno = errno != 0 ? errno : EACCES; // the failed mkdir's reason, when Qt kept it
            return false;
        }
        fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
    }
    if (fd < 0)
        return false;
    // Each step keeps the reason of the first failure.
    int err = 0;
    const auto step = [&err](bool done) {
        if (!done && err == 0)
            err = errno != 0 ? errno : EIO;
        return err == 0;
    };
    struct stat st {};
    if (step(::fstat(fd, &st) == 0) && !S_ISREG(st.st_mode))
        err = EINVAL; // a pipe or device under the journal's name is nothing to write into
    // A record cut by a crash is ended first, so that it spoils no more than itself.
    char last = '\n';
    if (err == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) != 1)
        last = '\n';
    if (err == 0) {
        const QByteArray line = last == '\n' ? record : '\n' + record;
        step(writeAll(fd, line.constData(), size_t(line.size())));
    }
    if (err == 0 && sync)
        step(::fdatasync(fd) == 0 || errno == EINVAL);
    ::close(fd);
    // A new file is found after a crash only once its folder's entry is on the disk too.
    if (err == 0 && sync && created)
        step(syncFolder(folder));
    if (err == 0 && sync && folderCreated) {
        const QByteArray parent = folder.chopped(1);
        step(syncFolder(parent.left(parent.lastIndexOf('/') + 1)));
    }
    if (err != 0) {
        errno = err;
        return false;
    }
    ++FLines;
    return true;
}

void TLikeJournal::trimIfLong() {
    // Rewritten only now and then: the Likes taken back and the records of each Like's naming go, and
    // what is left is at most the newest likeJournalLimit Likes.
    if (FLines <= 2 * likeJournalLimit)
        return;
    const Parsed parsed = parse(readJournal(FPath));
    QByteArray bytes;
    for (const TLikeRecord& like : parsed.likes) {
        bytes += likeLine(like.journalId, like);
        if (like.named)
            bytes += namedLine(like.journalId, like.stamp);
    }
    // Atomic: a crash while trimming leaves the old journal or the new one, never a part.
    if (replaceFile(FPath, bytes))
        FLines = int(bytes.count('\n'));
}
