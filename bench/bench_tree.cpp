// Listing a whole collection as one list ("play sub-folders"): 100,000 tracks in 5,000 album folders under
// 100 artist folders, built once per run on a tmpfs when there is one.
// - The listing (every folder read, each level sorted in name order, the list's entries made) is held to a
//   bare recursive readdir plus a sort-key sort of each folder's names.
// - The memory each entry of the list holds.
// - The longest time the window leaves its events waiting while it lists the tree: a 5 ms timer on the
//   window's thread records the largest gap between its ticks, from the folder's choice until the first
//   track plays.
#include "benchReporter.h"
#include "benchSupport.h"
#include "const_sb.h"
#include "folderTree.h"
#include "formMainAccess.h"
#include "main.h"
#include "playList.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr int artists = 100;
constexpr int albumsPerArtist = 50;
constexpr int tracksPerAlbum = 20;
constexpr int trackTotal = artists * albumsPerArtist * tracksPerAlbum;

QString root;

bool makeTree() {
    for (int a = 0; a < artists; ++a) {
        for (int b = 0; b < albumsPerArtist; ++b) {
            const QString album = root + QStringLiteral("Artist %1/Album %2/").arg(a).arg(b);
            if (!QDir().mkpath(album))
                return false;
            const QByteArray bytes = QFile::encodeName(album);
            for (int t = 1; t <= tracksPerAlbum; ++t) {
                const QByteArray file = bytes + QStringLiteral("%1 - Song title number %2.mp3")
                                                    .arg(t, 2, 10, QLatin1Char('0'))
                                                    .arg(a * 1000 + t)
                                                    .toUtf8();
                const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd < 0)
                    return false;
                ::close(fd);
            }
        }
    }
    return true;
}

QCollator nameCollator() {
    const QLocale system;
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                       : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// The floor: a recursive readdir, each folder's names sorted by precomputed collation keys, the tracks'
// paths below the root collected; nothing else.
void floorWalk(const QCollator& collator, const QByteArray& dir, const QString& relative, QStringList& out) {
    DIR* d = ::opendir(dir.constData());
    if (!d)
        return;
    std::vector<std::pair<QCollatorSortKey, QString>> folders;
    std::vector<std::pair<QCollatorSortKey, QString>> files;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        QString name = QString::fromUtf8(e->d_name);
        (e->d_type == DT_DIR ? folders : files).emplace_back(collator.sortKey(name), std::move(name));
    }
    ::closedir(d);
    const auto byKey = [](const auto& x, const auto& y) { return x.first.compare(y.first) < 0; };
    std::sort(folders.begin(), folders.end(), byKey);
    std::sort(files.begin(), files.end(), byKey);
    for (const auto& f : folders)
        floorWalk(collator, dir + '/' + f.second.toUtf8(), relative + f.second + '/', out);
    for (const auto& f : files)
        out << relative + f.second;
}

void BM_FloorTreeReaddirSort(benchmark::State& state) {
    const QCollator collator = nameCollator();
    for (auto _ : state) {
        QStringList paths;
        floorWalk(collator, QFile::encodeName(root).chopped(1), QString(), paths);
        if (paths.size() != trackTotal)
            state.SkipWithError("the floor missed tracks");
        benchmark::DoNotOptimize(paths.data());
    }
}

// The program's listing: the tree read and sorted, and the list's entries made from it.
void BM_TreeListing(benchmark::State& state) {
    for (auto _ : state) {
        const std::vector<TTrackEntry> entries = TPlayList::treeEntries(root, listTree(root, sb::appFormats));
        if (entries.size() != size_t(trackTotal) + 1)
            state.SkipWithError("the listing missed tracks");
        benchmark::DoNotOptimize(entries.data());
    }
}

BENCHMARK(BM_FloorTreeReaddirSort)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_TreeListing)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();

// Heap held per entry of a play list that holds the tree, the listing itself freed.
double bytesPerEntry() {
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    TPlayList list;
    list.setEntries(root, TPlayList::treeEntries(root, listTree(root, sb::appFormats)));
    malloc_trim(0);
    const size_t after = mallinfo2().uordblks;
    return double(after - before) / list.count();
}

struct WindowRun {
    double longestGap = 0;  // seconds
    double longestBusy = 0; // the window's own thread time within one gap
    double total = 0;       // from the choice to the first track playing
    double hasNextCall = 0;
};

// The window lists the tree while a 5 ms timer on its thread notes the longest wait between ticks.
WindowRun listInTheWindow(TFormMain& form) {
    WindowRun run;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    double cpuLast = sbbench::threadCpu();
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        longest = std::max(longest, at - last);
        const double cpu = sbbench::threadCpu();
        run.longestBusy = std::max(run.longestBusy, cpu - cpuLast);
        cpuLast = cpu;
        last = at;
    });
    form.ScanFolder(QDir::tempPath()); // away, so that the tree is chosen anew
    QApplication::processEvents();
    clock.start();
    tick.start();
    QApplication::processEvents();
    last = clock.nsecsElapsed();
    cpuLast = sbbench::threadCpu();
    form.ScanFolder(root);
    TPlayList& list = *sbt::parts(form).trackModel;
    while (form.session().isListing() || list.trackCount() != trackTotal ||
           sbt::parts(form).currentFile.isEmpty())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    run.total = clock.nsecsElapsed() / 1e9;
    // The events of the first moments after (the view's layout, the first track's labels) count too.
    const qint64 settle = clock.nsecsElapsed() + 200'000'000;
    while (clock.nsecsElapsed() < settle)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    tick.stop();
    run.longestGap = longest / 1e9;

    constexpr int polls = 10000;
    const double start = sbbench::now();
    int yes = 0;
    for (int i = 0; i < polls; ++i)
        yes += form.session().hasNext();
    run.hasNextCall = (sbbench::now() - start) / polls;
    benchmark::DoNotOptimize(yes);
    return run;
}

// The same timer in the same window for `seconds` while nothing is listed: the waits the machine's other
// load alone causes.
double idleLongestGap(double seconds) {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 at = clock.nsecsElapsed();
        longest = std::max(longest, at - last);
        last = at;
    });
    clock.start();
    tick.start();
    while (clock.nsecsElapsed() < qint64(seconds * 1e9))
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return longest / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    sbbench::isolateHome(home.path());
    // The tree on a tmpfs when there is one, so that the disk's cache does not decide the figures.
    QTemporaryDir treeDir(QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm/sonabin-tree-XXXXXX")
                                                    : QDir::tempPath() + "/sonabin-tree-XXXXXX");
    if (!treeDir.isValid())
        return 1;
    root = treeDir.path() + '/';

    QApplication app(argc, argv);
    if (!makeTree()) {
        std::fprintf(stderr, "cannot build the tree in %s\n", qPrintable(root));
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    sbbench::TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double perEntry = bytesPerEntry();

    auto window = std::make_unique<TFormMain>();
    window->show();
    window->session().options().playSubfolders = true;
    std::vector<WindowRun> runs;
    std::vector<double> idleGaps;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(listInTheWindow(*window));
        idleGaps.push_back(idleLongestGap(runs.back().total));
    }
    window.reset();

    const double listing = reporter.seconds("BM_TreeListing");
    const double floor = reporter.seconds("BM_FloorTreeReaddirSort");
    if (listing <= 0 || floor <= 0)
        return 1;
    sbbench::ratioRow("Tree listing in name order, 100,000 tracks in 5,000 folders, vs recursive readdir + "
                      "sort-key sort (median of 5)",
                      listing, floor, 2);
    sbbench::tableRow("Tree listing: memory per list entry", QString::number(perEntry, 'f', 0) + " B", "-",
                      "-", "<= 300 B", perEntry > 0 && perEntry <= 300);
    std::vector<double> gaps;
    std::vector<double> totals;
    std::vector<double> polls;
    std::vector<double> busy;
    for (const WindowRun& r : runs) {
        busy.push_back(r.longestBusy);
        gaps.push_back(r.longestGap);
        totals.push_back(r.total);
        polls.push_back(r.hasNextCall);
    }
    const double gap = sbbench::median(gaps);
    const double idleGap = sbbench::median(idleGaps);
    sbbench::tableRow("Tree listing in the window: longest wait of its events (median of 3 runs, worst " +
                          sbbench::ms(*std::max_element(gaps.begin(), gaps.end())) +
                          "; floor: the same window idle for as long)",
                      sbbench::ms(gap), sbbench::ms(idleGap), sbbench::times(idleGap > 0 ? gap / idleGap : 0),
                      "<= 50 ms", gap <= 0.050);
    // What of that wait is the window's own work, and what is the machine's other load.
    sbbench::tableRow(
        "Tree listing in the window: longest work of its thread between two ticks (median of 3, "
        "worst " +
            sbbench::ms(*std::max_element(busy.begin(), busy.end())) + ")",
        sbbench::ms(sbbench::median(busy)), "-", "-", "-", true);
    sbbench::tableRow("Tree listing in the window: choice to first track playing (median of 3)",
                      sbbench::ms(sbbench::median(totals)), "-", "-", "-", true);
    sbbench::tableRow("hasNext over the 100,000-track list, per call (the desktop's 250 ms poll)",
                      sbbench::ms(sbbench::median(polls)), "-", "-", "-", true);
    return 0;
}
