#pragma once
// A folder and every folder under it, listed as one: the tracks of the whole tree for "play sub-folders".
// Qt Core only; runs on a background thread (it blocks on the file system for as long as the tree takes),
// owning all it returns.
#include "folderListing.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <stop_token>
#include <vector>

struct TTreeFolder {
    QString path;     // full path, ending in the delimiter
    QString relative; // the path below the root, ending in the delimiter; empty for the root itself
    QStringList files;
};

struct TTreeListing {
    // Depth first, each level in name order, a folder's sub-folders before its own tracks (the order the
    // flat list shows them in); folders without tracks are left out.
    std::vector<TTreeFolder> folders;
    // One line for each folder passed over: "<path>: <reason>" (unreadable, or a link back to a folder
    // listed already).
    QStringList skipped;
    int folderCount = 0; // folders read, the root included
    int trackCount = 0;
    bool stopped = false; // the stop was asked for: the listing is incomplete
};

// Called after each folder is read with the folders read and the tracks found so far.
using TTreeProgress = std::function<void(int folders, int tracks)>;

// Lists `root` and its sub-folders, links followed, each folder once (by device and inode, so a link to an
// ancestor or to a folder listed already is passed over). Entries are never opened, so pipes, sockets and
// dangling links cannot hang it. A sub-folder that cannot be read is passed over and named in `skipped`;
// SbError when the root itself cannot be read. `stop` is checked between folders.
TTreeListing listTree(const QString& root, const QString& extensions, std::stop_token stop = {},
                      const TTreeProgress& progress = {}, const TNameOrder& order = TNameOrder());
