#pragma once
// A file copy that never replaces an existing file and never leaves a partial one behind. Qt Core only.
#include "fileStamp.h"
#include "sbText.h"

#include <QString>
#include <functional>
#include <stop_token>

enum class TCopyResult {
    Copied,       // the target now holds a complete copy of the source
    TargetExists, // a file or folder of that name was already there; nothing was changed
    Cancelled     // a stop was asked for before the copy was named; nothing was left behind
};

// How a caller on another thread follows and stops a copy. Both are used on the copying thread.
struct TCopyControl {
    std::stop_token stop; // checked between chunks of at most a few MB, and once more before naming
    // Called after each chunk with the bytes copied so far and the source's size at open.
    std::function<void(qint64 done, qint64 total)> progress;
    // Called once the copy is complete and can no longer be stopped, just before it takes its name, with
    // the stamp of the unnamed file (its inode, size and modification time stay through the naming).
    std::function<void(const TFileStamp& unnamed)> beforeName;
};

// Copies the regular file `source` to the full path `target`, whose folder must exist.
// The data go first into a hidden temporary file in the target's folder (locked while it is written), their
// write-back to the disk is started, and only then is that file given its final name, in one step that
// fails rather than replace anything. On any failure the temporary file is removed, the source is left
// untouched, and SbError is thrown with a readable text (source missing or not a file, permission denied,
// disk full, the source cut short, changed, removed or replaced while it was read, ...). The copy keeps the
// source's permission bits (less the umask) and modification time. Waiting for the data to reach the disk is
// left to a background worker (see below), so a copy is complete and named when this returns but may not be
// durable yet. With `written`, a copy that was made fills it with the stamp of the file written (the file the
// name refers to when this returns), so that the copy can later be told from anything else under its name. An
// empty file under the target's name that a killed copy left as its placeholder (see below) counts as absent
// and is replaced. Blocking; safe to call from any thread.
TCopyResult copyFileNoReplace(const QString& source, const QString& target, TFileStamp* written = nullptr,
                              const TCopyControl& control = {});

// Blocks until every copy made so far is on the disk (or was found bad and dealt with) and the background
// worker has ended. Called on the program's normal way out, so that nothing is left unsynced when it ends.
void waitForCopiesOnDisk();

// Called on the background worker's thread when a committed copy turned out not to be on the disk (a late
// write error): the copy has been removed by then if its name still referred to it. `message` is the
// text for the user, to be put into the chosen language where it is shown. Pass {} to detach; detaching
// waits for a call in progress.
void setCopyDiskErrorHandler(std::function<void(const SbText& message)> handler);

// Removes the hidden temporary files that a copy interrupted by a crash left in `folder`: regular files
// named ".sonabin-*.part" that no running copy holds locked, and the reservations ".sonabin-*.reserve" of
// file systems without a no-replace rename, with the empty placeholder a reservation names when its data
// never arrived. Touches nothing else. Returns how many parts and placeholders went.
int removeStaleCopyParts(const QString& folder);
// Writes all of `size` bytes at `data` to `fd`, going on after EINTR and short writes. False with errno
// set on failure (EIO for a write that wrote nothing).
bool writeAll(int fd, const char* data, size_t size);

// The same in every collection: each folder directly inside `baseFolder` (links to folders included).
// The base folder itself holds no copies and is left alone. Returns how many went in all.
int removeStaleCopyPartsInCollections(const QString& baseFolder);

// Test seam: 0 uses every facility the system offers; 1 skips the kernel's in-place copy (read/write
// loop); 2 also skips the no-replace rename (hard link + unlink); 3 also skips hard links (exclusive
// placeholder + rename over it). Each level is what some file system forces on us.
void setCopyFallbackLevelForTests(int level);
// Test seam: called after the data are written and before the final name is taken, so that a test can
// put a file there first. Pass {} to detach.
void setCopyBeforeCommitHookForTests(std::function<void()> hook);
// Test seam: at fallback level 3, called once the empty placeholder holds the final name and before the
// data are renamed over it (a kill there is what the reservation is for). Pass {} to detach.
void setCopyAfterPlaceholderHookForTests(std::function<void()> hook);
// Test seam: the copy moves at most this many bytes per second (0: no limit), as a slow disk would.
void setCopyThrottleForTests(qint64 bytesPerSecond);
// Test seam: the background sync reports this errno value (0: its real result), as a failing disk would.
void setCopySyncFailureForTests(int err);
// Test seam: called on the background worker before it syncs a copy. Pass {} to detach.
void setCopyBeforeSyncHookForTests(std::function<void()> hook);
