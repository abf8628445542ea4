/*
 * Reads resident memory from /proc and returns freed heap, both skipped or disregarded in
 * address-sanitizer builds.
 */
#include "memoryUse.h"

#include <QFile>
#include <QList>
#include <malloc.h>
#include <unistd.h>

namespace sbtest {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    bool ok = false;
    // The second field of statm is resident pages, so pages times page size gives bytes; a missing
    // or unparsable field gives -1.
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    return ok ? pages * ::sysconf(_SC_PAGESIZE) : -1;
}

bool residentMemoryIsMeaningful() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

void trimHeap() {
#if !defined(__SANITIZE_ADDRESS__)
    ::malloc_trim(0);
#endif
}

} // namespace sbtest
