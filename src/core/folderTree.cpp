/*
 * Walks a folder tree depth first with one recursive visitor that appends into a single listing.
 * Each folder is stat-ed (following links) and its device and inode are remembered, so a folder
 * reached again is passed over. A failure at the root is thrown; below the root it becomes a line
 * in `skipped`. A requested stop sets `stopped` and unwinds every level.
 */
#include "folderTree.h"

#include "dorTools.h"
#include "fsPath.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

// Holds the caller's arguments by reference, so it must not outlive the listTree call.
struct TreeWalk {
    const QString& extensions;
    const std::stop_token& stop;
    const TTreeProgress& progress;
    const TNameOrder& order;
    TTreeListing& out;
    // A folder is added once stat succeeds, before its listing is tried, so a folder that failed
    // to list and is reached again through a link is reported as listed already.
    std::set<std::pair<dev_t, ino_t>> seen;

    // A folder that cannot be read is passed over and named in `skipped`; the root's failure is thrown.
    void visit(const QString& path, const QString& relative, bool isRoot) {
        // Checked on entering each folder, so a stop takes effect before the next folder's
        // listing.
        if (stop.stop_requested()) {
            out.stopped = true;
            return;
        }
        struct stat st {};
        if (::stat(pathBytes(path).constData(), &st) != 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            if (isRoot)
                throw SbError(QStringLiteral("Cannot read folder \"%1\": %2").arg(displayPath(path), reason));
            out.skipped << path + QStringLiteral(": ") + reason;
            return;
        }
        if (!seen.insert({st.st_dev, st.st_ino}).second) {
            out.skipped << path + QStringLiteral(": listed already (a link back into the tree)");
            return;
        }
        TFolderListing listing;
        try {
            listing = listFolder(path, extensions, true, order);
        } catch (const SbError& e) {
            if (isRoot)
                throw;
            out.skipped << e.text();
            return;
        }
        // Only listed folders are counted; skipped ones are not.
        ++out.folderCount;
        out.trackCount += static_cast<int>(listing.files.size());
        if (progress)
            progress(out.folderCount, out.trackCount);
        // The slot is taken before the sub-folders so that the order stays depth first; its tracks follow
        // them, as in the flat list.
        for (const QString& name : std::as_const(listing.folders)) {
            visit(path + name + pathDelim, relative + name + pathDelim, false);
            // Returning here drops the tracks of this folder and of every ancestor still open, so
            // a stopped listing lacks them.
            if (out.stopped)
                return;
        }
        // A folder without tracks is left out, but its sub-folders were still visited above.
        if (!listing.files.isEmpty())
            out.folders.push_back({path, relative, std::move(listing.files)});
    }
};

} // namespace

TTreeListing listTree(const QString& root, const QString& extensions, std::stop_token stop,
                      const TTreeProgress& progress, const TNameOrder& order) {
    TTreeListing out;
    TreeWalk walk{extensions, stop, progress, order, out, {}};
    walk.visit(withDelim(root), QString(), true);
    return out;
}
