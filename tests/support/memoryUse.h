#pragma once
// The process's resident memory, for tests that show memory staying flat over a long run.
#include <QtGlobal>

namespace sbtest {

// Resident set size of this process in bytes (/proc/self/statm); -1 when it cannot be read.
qint64 residentBytes();
// False in a sanitizer build, whose allocator keeps freed memory in quarantine: resident memory then
// grows by design, and only the other checks of a test hold.
bool residentMemoryIsMeaningful();
// Returns freed heap to the system, so that a later reading counts what is still held.
void trimHeap();

} // namespace sbtest
