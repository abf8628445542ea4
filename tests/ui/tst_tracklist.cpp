// Folder scanning and the track list of the main window.
#include "TrackList.h"
#include "diagnosticLog.h"
#include "dorBass.h"
#include "folderListing.h"
#include "formMainAccess.h"
#include "fsPath.h"
#include "main.h"
#include "sbWidgets.h"
#include "sbtest.h"
#include "shownText.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdio>
#include <memory>

namespace {

// Five spaces that the scan puts after every title, for the parent, folder and track rows alike.
// The comparisons below add it to each expected title.
const QString blanks = QStringLiteral("     ");

// A double click as the window system delivers it: a click, then a press that is also a double click.
void doubleClick(QWidget* widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton) {
    // The leading click is what selects an entry before the double click arrives. The tests count
    // that selection as one change.
    QTest::mouseClick(widget, button, {}, pos);
    QTest::mousePress(widget, button, {}, pos);
    QTest::mouseDClick(widget, button, {}, pos);
    QTest::mouseRelease(widget, button, {}, pos);
}

// Log lines written since `from`.
QStringList logSince(qsizetype from) {
    // Callers save logLines().size() before an action, so this returns only the lines the action
    // wrote. A start at or past the end gives an empty list.
    return logLines().mid(from);
}

} // namespace

// Each test gets a freshly shown main window from init and loses it in cleanup. The tone built
// once in initTestCase is the content of every real track file the tests write.
class TestTrackList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // The list-box events of the view, on a bare view and model.
    void changeFiresOnlyWhenTheSelectedRowChanges();
    void doubleClickIsReportedOnEntriesAndEmptySpace();
    void rowsAreFortyPixelsHigh();
    void rowsPaintTrackNotFolder();
    void longNamesEndInEllipsis();
    void emptyListSaysWhatToDo();

    // Each _data slot feeds rows to the test slot of the same name, which reads them back with
    // QFETCH.
    void scanListsParentFoldersAndTracksInNameOrder_data();
    void scanListsParentFoldersAndTracksInNameOrder();
    void scanLogsTheFolderAsPassed();
    void namesShowOnOneLine();
    void toolTipShowsNamesAsText();
    void missingFolderKeepsTheListAndDisablesThePlayerActions();
    void rootHasNoParentEntry();
    void folderWithoutTracksSelectsNothing();
    void doubleClickOpensSubFolderAndParent_data();
    void doubleClickOpensSubFolderAndParent();
    void doubleClickOnTrackPlaysItFromItsStart();
    void selectionChangeStartsTracksOnly();
    void progressCounter_data();
    void progressCounter();
    void trackIndexByName_data();
    void trackIndexByName();
    void openFolderDialogTakesFolderOrTrack_data();
    void openFolderDialogTakesFolderOrTrack();
    void openFolderDialogCancelledChangesNothing();
    void scanListsEverySupportedFormatByItsExtension();
    void largeFolderHasNoWidgetPerEntry();

private:
    // Writes the shared tone bytes to path, so the file is a real, playable track.
    void writeTrack(const QString& path);
    void scan(const QString& folder);
    QPoint rowCentre(int row) const;
    int stopCount() const { return stops; }

    // Encoded once per run; each fixture track is a copy of these bytes.
    QByteArray toneBytes;
    std::unique_ptr<TFormMain> form;
    // Counts triggers of actStop. init connects the counter and zeroes it, and a test zeroes it
    // again before any step whose stops it counts.
    int stops = 0;
};

void TestTrackList::initTestCase() {
    // Long enough that no track ends while a test runs; small, so fixtures are cheap.
    sbtest::ToneSpec spec;
    spec.seconds = 30;
    spec.sampleRate = 8000;
    spec.channels = 1;
    spec.bitrate = 32;
    // Thirty seconds is long enough that no track ends during a test, and 8 kHz mono at 32 kbit/s
    // keeps each copy small.
    toneBytes = sbtest::toneMp3(spec);
    // An empty result would leave every track fixture without audio, so the run stops here.
    QVERIFY(!toneBytes.isEmpty());
}

void TestTrackList::init() {
    form = std::make_unique<TFormMain>();
    // Waiting for exposure means that visual rectangles, grabs and mouse events act on a laid-out
    // window.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    stops = 0;
    // The form is the connection's context object, so the counter goes away with the window in
    // cleanup. Any trigger of actStop, by the program or by a test, adds one.
    connect(sbt::parts(form).actStop, &QAction::triggered, form.get(), [this] { ++stops; });
}

void TestTrackList::cleanup() {
    // Destroying the window here means no list, selection or player state carries into the next
    // test.
    form.reset();
}

void TestTrackList::writeTrack(const QString& path) {
    // A failure returns from this helper only. The calling test goes on, but it is already
    // recorded as failed, with the path as the message.
    QVERIFY2(sbtest::writeFile(path, toneBytes), qPrintable(path));
}

void TestTrackList::scan(const QString& folder) {
    // Goes straight to the window's scan, with no dialog involved.
    form->ScanFolder(folder);
}

QPoint TestTrackList::rowCentre(int row) const {
    // visualRect is in viewport coordinates, which is why the clicks below are sent to
    // lbTracklist->viewport() and not to the view itself.
    return sbt::parts(form).lbTracklist->visualRect(sbt::parts(form).trackModel->index(row)).center();
}

// --- the view's events ---

void TestTrackList::changeFiresOnlyWhenTheSelectedRowChanges() {
    QListView view;
    TPlayList model;
    for (int i = 0; i < 5; ++i)
        model.append(QString("MP3"), "/m/", QString("%1.mp3").arg(i), TPlayList::kindTrack);
    view.setModel(&model);
    view.setSelectionMode(QAbstractItemView::SingleSelection);
    // Parented to the view, so the view deletes it. Its changed and doubleClicked signals are what
    // this test and the next one count.
    auto* events = new TTrackListEvents(&view);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The spy starts after the window is shown, so the counts below cover only the steps that
    // follow.
    QSignalSpy changed(events, &TTrackListEvents::changed);

    trackListSelectRow(&view, 2); // by the program
    QCOMPARE(changed.count(), 1);
    QCOMPARE(trackListSelectedRow(&view), 2);
    trackListSelectRow(&view, 2); // the same row again
    QCOMPARE(changed.count(), 1);

    // From row 2, Down moves the selection to row 3, which is one more change.
    QTest::keyClick(view.viewport(), Qt::Key_Down); // the arrow keys
    QCOMPARE(changed.count(), 2);
    QCOMPARE(events->selectedRow(), 3);

    const QPoint first = view.visualRect(model.index(0)).center();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first); // a click
    QCOMPARE(changed.count(), 3);
    QCOMPARE(events->selectedRow(), 0);
    // Clicking the row that is already selected is not a change, so the count stays at 3.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first); // the selected entry again
    QCOMPARE(changed.count(), 3);

    // Refilling the list drops the selection without an event, and the next selection of the same row
    // number is a change again.
    model.beginUpdate();
    model.clear();
    model.append(QString("MP3"), "/n/", "x.mp3", TPlayList::kindTrack);
    model.endUpdate();
    QCOMPARE(changed.count(), 3);
    QCOMPARE(trackListSelectedRow(&view), -1);
    trackListSelectRow(&view, 0);
    QCOMPARE(changed.count(), 4);

    // Clearing without the bracket drops the selection silently as well, and selectedRow falls
    // back to -1.
    model.clear(); // outside a bracket too
    QCOMPARE(changed.count(), 4);
    QCOMPARE(events->selectedRow(), -1);

    model.append(QString("MP3"), "/n/", "y.mp3", TPlayList::kindTrack);
    trackListSelectRow(&view, 0);
    QCOMPARE(changed.count(), 5);
    // -1 means no row. The program clearing the selection counts as a change, unlike the silent
    // drop when the list is refilled.
    trackListSelectRow(&view, -1); // the program clearing the selection is a change
    QCOMPARE(changed.count(), 6);
    QCOMPARE(events->selectedRow(), -1);
}

void TestTrackList::doubleClickIsReportedOnEntriesAndEmptySpace() {
    QListView view;
    TPlayList model;
    // A single folder row. Unlike the track rows, it passes a further argument after the kind.
    model.append(QString("[A]"), "/m/", QString(), TPlayList::kindFolder, "A");
    view.setModel(&model);
    // The same delegate the window uses, so the row has the window's height.
    view.setItemDelegate(new TTrackListDelegate(&view));
    auto* events = new TTrackListEvents(&view);
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QSignalSpy changed(events, &TTrackListEvents::changed);
    QSignalSpy dbl(events, &TTrackListEvents::doubleClicked);

    doubleClick(view.viewport(), view.visualRect(model.index(0)).center());
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(changed.count(), 1); // its first click selected the entry
    // The only row sits at the top of a 400-pixel-high view, so y 350 falls on empty space. A
    // double click there is still reported.
    doubleClick(view.viewport(), QPoint(150, 350));
    QCOMPARE(dbl.count(), 2);
    // A right-button double click is not reported at all.
    doubleClick(view.viewport(), QPoint(150, 350), Qt::RightButton);
    QCOMPARE(dbl.count(), 2);
}

void TestTrackList::rowsAreFortyPixelsHigh() {
    const QString dir = sbtest::makeTempDir("rows");
    QVERIFY(QDir(dir).mkdir("Sub"));
    writeTrack(dir + "/t.mp3");
    scan(dir);
    // Three rows: the parent entry, the Sub folder and t.mp3.
    QCOMPARE(sbt::parts(form).trackModel->count(), 3);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(sbt::parts(form).lbTracklist->visualRect(sbt::parts(form).trackModel->index(row)).height(),
                 40);
    // Drawing every kind of entry, selected and not, with the pictures the window gives.
    const auto* delegate = qobject_cast<TTrackListDelegate*>(sbt::parts(form).lbTracklist->itemDelegate());
    QVERIFY(delegate);
    QVERIFY(!delegate->icon(TPlayList::kindTrack).isNull());
    QVERIFY(!delegate->icon(TPlayList::kindFolder).isNull());
    // Grabbing makes the view paint every visible row through the delegate.
    QVERIFY(!sbt::parts(form).lbTracklist->grab().isNull());

    // Rows span the view; a list long enough for a vertical scroll bar gets no horizontal one.
    const QString longer = sbtest::makeTempDir("longer");
    for (int i = 0; i < 30; ++i)
        QVERIFY(sbtest::writeFile(longer + QString("/%1.mp3").arg(i), QByteArray()));
    scan(longer);
    // Lets the view lay out again so that the scroll bars match 30 rows.
    QApplication::processEvents();
    QVERIFY(sbt::parts(form).lbTracklist->verticalScrollBar()->isVisible());
    QVERIFY(!sbt::parts(form).lbTracklist->horizontalScrollBar()->isVisible());
    // A row as wide as the viewport is what leaves no room for a horizontal scroll bar.
    QCOMPARE(sbt::parts(form).lbTracklist->visualRect(sbt::parts(form).trackModel->index(0)).width(),
             sbt::parts(form).lbTracklist->viewport()->width());
}

// A track's row shows its file, type and length, never the folder every track shares; the playing row is
// marked apart from the selection.
void TestTrackList::rowsPaintTrackNotFolder() {
    TPlayList list;
    list.append("MP3", "/music/", "a.mp3", TPlayList::kindTrack);
    // The same file name in a very different folder.
    list.append("MP3", "/some/other/folder/far/away/", "a.mp3", TPlayList::kindTrack);
    TTrackListDelegate delegate;
    const auto paint = [&](int row, bool selected) {
        QStyleOptionViewItem option;
        option.initFrom(sbt::parts(form).lbTracklist);
        // One row of the delegate's own height, 400 pixels wide.
        option.rect = QRect(0, 0, 400, TTrackListDelegate::rowHeight);
        if (selected)
            option.state |= QStyle::State_Selected;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        // Every picture starts from the same black fill, so two images are equal only if the
        // delegate drew the same pixels.
        image.fill(Qt::black);
        QPainter painter(&image);
        delegate.paint(&painter, option, list.index(row));
        return image;
    };
    // The two rows differ only in their folder, so identical images show the folder is not drawn.
    QCOMPARE(paint(0, false), paint(1, false)); // the folder is not drawn
    const QImage plain = paint(0, false), selected = paint(0, true);
    // The playing mark is keyed by file name; it makes row 0 differ from both its plain and its
    // selected form.
    delegate.setPlaying("a.mp3");
    const QImage playing = paint(0, false);
    QVERIFY(playing != plain);
    QVERIFY(playing != selected);
    QVERIFY(paint(0, true) != selected); // the mark shows on a selected row too

    // With no length known, the detail is only the type.
    QCOMPARE(delegate.detailText(list.index(0)), QString("MP3"));
    delegate.setLength("a.mp3", "03:42");
    // Once a length is set for the name, it comes first, two blanks before the type.
    QCOMPARE(delegate.detailText(list.index(0)), QString("03:42  MP3"));
    delegate.clearLengths();
    QCOMPARE(delegate.detailText(list.index(0)), QString("MP3"));

    // The window marks the track that plays, and its length once the player knows it.
    const QString music = sbtest::makeTempDir("Marks") + "/";
    writeTrack(music + "one.mp3");
    writeTrack(music + "two.mp3");
    // The scan selects and starts the first track, so the delegate's playing name becomes one.mp3.
    scan(music);
    TTrackListDelegate* shown = trackListDelegate(sbt::parts(form).lbTracklist);
    QVERIFY(shown);
    QCOMPARE(shown->playingName(), QString("one.mp3"));
    // Row 1 is one.mp3, just after the parent entry. Its length is the 30 seconds of the tone,
    // shown as 00:30.
    QCOMPARE(shown->detailText(sbt::parts(form).trackModel->index(1)), QString("00:30  MP3"));
    // Moving to the next track moves the playing mark with it.
    form->actNextExecute();
    QCOMPARE(shown->playingName(), QString("two.mp3"));
}

// Names longer than their room end in "…", whole letters only, with the whole name in the tool tip: the
// playing track in at most two lines, the folder headers in one.
void TestTrackList::longNamesEndInEllipsis() {
    const QString name = QString("Long name ").repeated(20); // 200 characters
    QCOMPARE(name.size(), 200);
    // trimmed drops the final blank, so the folder and the track share a 199-character name.
    const QString folder = sbtest::makeTempDir("Elide") + "/" + name.trimmed() + "/";
    QVERIFY(QDir().mkpath(folder));
    writeTrack(folder + name.trimmed() + ".mp3");
    scan(folder);
    QApplication::processEvents();
    QCOMPARE(sbt::parts(form).currentFile, name.trimmed() + ".mp3");

    // Each label with the most lines it may use: two for the current file, one for each of the
    // others.
    const struct {
        QLabel* label;
        int lines;
    } labels[] = {{sbt::parts(form).lblCurrentFile, 2},
                  {sbt::parts(form).lbl_fm_1, 1},
                  {sbt::parts(form).lbl_fm_2, 1},
                  {sbt::parts(form).lblFolder, 1}};
    for (const auto& [label, lines] : labels) {
        auto* elided = qobject_cast<TElidedLabel*>(label);
        QVERIFY2(elided, qPrintable(label->objectName()));
        const QStringList shown = elided->shownLines();
        QVERIFY2(!shown.isEmpty() && shown.size() <= lines, qPrintable(shown.join('|')));
        // U+2026 is the single ellipsis character named in the comment above.
        QVERIFY2(shown.last().endsWith(QChar(0x2026)), qPrintable(shown.last()));
        QVERIFY(elided->isElided());
        for (const QString& line : shown)
            QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->contentsRect().width(),
                     qPrintable(line));
        // Pointing at it shows the whole text.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(label, &help);
        // QTRY_COMPARE retries for a while, in case the tool tip is not shown the moment the event
        // is sent.
        QTRY_COMPARE(QToolTip::text(), label->text());
        // Hiding it means the next label's check cannot pass on this label's tool tip.
        QToolTip::hideText();
    }
    QCOMPARE(qobject_cast<TElidedLabel*>(sbt::parts(form).lblCurrentFile)->shownLines().size(), 2);

    // A name that fits is shown whole, without a tool tip of its own.
    sbt::parts(form).lbl_fm_2->setText("/m/");
    QVERIFY(!qobject_cast<TElidedLabel*>(sbt::parts(form).lbl_fm_2)->isElided());
    QCOMPARE(qobject_cast<TElidedLabel*>(sbt::parts(form).lbl_fm_2)->shownLines(), QStringList{"/m/"});
}

// With no track in the list (a first start without a music folder), the list says how to open one.
void TestTrackList::emptyListSaysWhatToDo() {
    auto* view = qobject_cast<TTrackListView*>(sbt::parts(form).lbTracklist);
    QVERIFY(view);
    const QString empty = sbtest::makeTempDir("Nothing") + "/";
    QVERIFY(QDir(empty).mkdir("Sub"));
    scan(empty);
    // The parent and Sub rows are present but there is no track, and that alone brings up the
    // hint.
    QCOMPARE(sbt::parts(form).trackModel->count(), 2); // the parent and the sub-folder: no track
    QVERIFY(view->showsHint());
    // The hint names the key that opens a folder.
    QVERIFY2(view->noTracksHint().contains("Ctrl+O"), qPrintable(view->noTracksHint()));
    const QString music = sbtest::makeTempDir("Some") + "/";
    writeTrack(music + "one.mp3");
    scan(music);
    // A folder with a track makes the hint go away.
    QVERIFY(!view->showsHint());
}

// --- scanning ---

void TestTrackList::scanListsParentFoldersAndTracksInNameOrder_data() {
    QTest::addColumn<bool>("oddEntries");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("tracks");
    // Expected order: folders by name, then tracks case-insensitively with numbers in numeric
    // order, so a.MP3 before b.mp3 and Track 2 before Track 10. c.txt is never listed.
    QTest::newRow("Rock, Jazz, b.mp3, a.MP3, Track 10, Track 2, c.txt")
        << false << QStringList{"Jazz", "Rock"}
        << QStringList{"a.MP3", "b.mp3", "Track 2.mp3", "Track 10.mp3"};
    // Hidden entries are listed, sorting before the letters. A folder named not-a-track.mp3 is
    // listed as a folder, and the track inside Rock is not listed.
    QTest::newRow("hidden, nested, folder named .mp3")
        << true << QStringList{".hidden", "Jazz", "not-a-track.mp3", "Rock"}
        << QStringList{".c.mp3", "a.MP3", "b.mp3", "Track 2.mp3", "Track 10.mp3"};
}

void TestTrackList::scanListsParentFoldersAndTracksInNameOrder() {
    QFETCH(bool, oddEntries);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, tracks);
    const QString music = sbtest::makeTempDir("Music") + "/";
    QDir dir(music);
    QVERIFY(dir.mkdir("Rock") && dir.mkdir("Jazz"));
    for (const char* name : {"b.mp3", "a.MP3", "Track 10.mp3", "Track 2.mp3"})
        writeTrack(music + name);
    QVERIFY(sbtest::writeFile(music + "c.txt", "text"));
    if (oddEntries) {
        QVERIFY(dir.mkdir(".hidden"));
        writeTrack(music + ".c.mp3");
        QVERIFY(dir.mkdir("not-a-track.mp3"));                          // a folder, however it is named
        QVERIFY(sbtest::writeFile(music + "Rock/deep.mp3", toneBytes)); // never recursive
    }

    const qsizetype logStart = logLines().size();
    // The folder goes in without its trailing slash. The checks below expect the slash put back in
    // currentFolder and the label, but not in the log.
    scan(music.chopped(1)); // without the delimiter

    QCOMPARE(sbt::parts(form).currentFolder, music);
    QCOMPARE(sbt::parts(form).lblFolder->text(), music);
    const int trackCount = int(tracks.size());

    TPlayList* m = sbt::parts(form).trackModel;
    // One parent row plus the folders and tracks: 1 + 2 + 4 = 7 rows for the first data row, 1 + 4
    // + 5 = 10 for the second.
    QCOMPARE(m->count(), 1 + folders.size() + tracks.size());
    QCOMPARE(m->entry(0).title, "[..]" + blanks);
    // The parent row's subtitle is the folder above, cleaned of "..", with a trailing slash.
    QCOMPARE(m->entry(0).subtitle, QDir::cleanPath(music + "..") + "/");
    QCOMPARE(m->entry(0).description, QString());
    // The kind is compared as its number: 1 for the parent and folder rows, 0 for track rows.
    QCOMPARE(int(m->entry(0).kind), 1);
    for (int i = 0; i < folders.size(); ++i) {
        const TTrackEntry& e = m->entry(1 + i);
        QCOMPARE(e.title, "[" + folders[i] + "]" + blanks);
        QCOMPARE(e.subtitle, music);
        QCOMPARE(e.description, QString());
        QCOMPARE(int(e.kind), 1);
    }
    for (int i = 0; i < tracks.size(); ++i) {
        const TTrackEntry& e = m->entry(1 + folders.size() + i);
        // A track's title is its extension in capitals, so a.MP3 and b.mp3 both show MP3. The file
        // name goes into the description.
        QCOMPARE(e.title, "MP3" + blanks);
        QCOMPARE(e.subtitle, music);
        QCOMPARE(e.description, tracks[i]);
        QCOMPARE(int(e.kind), 0);
    }

    const QStringList log = logSince(logStart);
    QVERIFY(log.contains("ScanFolder: " + music.chopped(1)));
    // The log line is written with "files(s)", and the number counts tracks only.
    QVERIFY(log.contains(QString("> Found: %1 files(s)").arg(trackCount)));
    // The first track entry is selected, and the selection started it: after the scan's own stop, the
    // change handler and the start of the track stopped the player once each.
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), 1 + folders.size());
    QCOMPARE(sbt::parts(form).currentFile, tracks[0]);
    QCOMPARE(stopCount(), 3);
    for (QAction* a : {sbt::parts(form).actPlay, sbt::parts(form).actStop, sbt::parts(form).actNext,
                       sbt::parts(form).actCommand1, sbt::parts(form).actDelFromLib})
        QVERIFY(a->isEnabled());
}

// A name that looks like markup is shown in the list's tool tip as it is, not as large red text or an
// image.
void TestTrackList::toolTipShowsNamesAsText() {
    const QString music = sbtest::makeTempDir("Markup") + "/";
    const QStringList names = {"<font color=red size=7>RED.mp3", "<img src=x.png>.mp3"};
    for (const QString& name : names)
        writeTrack(music + name);
    scan(music);
    QListView* view = sbt::parts(form).lbTracklist;
    for (const QString& name : names) {
        // rowOf finds the row whose file is this name.
        const int row = sbt::parts(form).trackModel->rowOf(name);
        QVERIFY(row >= 0);
        const QModelIndex index = view->model()->index(row, 0);
        // Scrolling first makes sure the point below lies inside the viewport.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view->viewport(), &help);
        // The tool tip shows the full path, folder and name, as plain characters, whatever markup
        // the name contains.
        QCOMPARE(sbtest::shownText(QToolTip::text()), music + name);
    }
    QToolTip::hideText();
}

void TestTrackList::missingFolderKeepsTheListAndDisablesThePlayerActions() {
    const QString music = sbtest::makeTempDir("Kept") + "/";
    writeTrack(music + "one.mp3");
    scan(music);
    const int rows = sbt::parts(form).trackModel->count();
    const QString file = sbt::parts(form).currentFile;
    QCOMPARE(file, QString("one.mp3"));

    // A folder that does not exist under an existing one.
    const QString missing = music + "gone";
    const qsizetype logStart = logLines().size();
    scan(missing);
    // The rows of the previous folder stay, with one.mp3 still in the last row.
    QCOMPARE(sbt::parts(form).trackModel->count(), rows);
    QCOMPARE(sbt::parts(form).trackModel->entry(rows - 1).description, QString("one.mp3"));
    QCOMPARE(sbt::parts(form).currentFile, file);
    // Even a failed scan still stores the folder it was given, with the slash added, and shows it
    // in the labels.
    QCOMPARE(sbt::parts(form).currentFolder, missing + "/");
    QCOMPARE(sbt::parts(form).lblFolder->text(), missing + "/");
    QCOMPARE(sbt::parts(form).lbl_fm_1->text(), QString("No music files   "));
    QCOMPARE(sbt::parts(form).lbl_fm_2->text(), missing + "/");
    for (QAction* a :
         {sbt::parts(form).actCommand1, sbt::parts(form).actCommand2, sbt::parts(form).actForward,
          sbt::parts(form).actNext, sbt::parts(form).actPause, sbt::parts(form).actPlay,
          sbt::parts(form).actPlayPause, sbt::parts(form).actPrev, sbt::parts(form).actRewind,
          sbt::parts(form).actStop, sbt::parts(form).actCreateNewLib, sbt::parts(form).actDelFromLib})
        QVERIFY2(!a->isEnabled(), qPrintable(a->objectName()));
    // These actions stay enabled, so another folder can still be opened, options changed or the
    // log viewed.
    for (QAction* a : {sbt::parts(form).actopenFolder, sbt::parts(form).actOptions, sbt::parts(form).actHelp,
                       sbt::parts(form).actAbout, sbt::parts(form).actLog})
        QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    const QStringList log = logSince(logStart);
    QVERIFY(log.contains("ScanFolder: " + missing));
    // A failed scan writes the ScanFolder line but no Found line.
    QVERIFY(log.filter("> Found").isEmpty());

    // The next good scan enables them again; its opening stop was a disabled action and did nothing.
    stops = 0;
    scan(music);
    QVERIFY(sbt::parts(form).actStop->isEnabled());
    // The stop at the start of this scan ran while actStop was still disabled, so it counted
    // nothing. Only the two stops of starting a track remain.
    QCOMPARE(stopCount(), 2); // only the change handler's stop and the track start's
}

void TestTrackList::rootHasNoParentEntry() {
    // The real file system root, assumed to hold at least one entry.
    scan("/");
    QCOMPARE(sbt::parts(form).currentFolder, QString("/"));
    const TPlayList* m = sbt::parts(form).trackModel;
    QVERIFY(m->count() > 0);
    for (int row = 0; row < m->count(); ++row)
        QVERIFY(m->entry(row).title != "[..]" + blanks);
    // The root's rows have "/" as their folder, not a doubled slash.
    QCOMPARE(m->entry(0).subtitle, QString("/"));

    // One level down, the parent entry leads back to the root.
    scan("/usr");
    QCOMPARE(m->entry(0).title, "[..]" + blanks);
    QCOMPARE(m->entry(0).subtitle, QString("/"));
}

void TestTrackList::folderWithoutTracksSelectsNothing() {
    const QString dir = sbtest::makeTempDir("NoTracks") + "/";
    QVERIFY(QDir(dir).mkdir("Only"));
    // A stale name that the scan must clear when it finds no track.
    sbt::parts(form).currentFile = "old.mp3";
    scan(dir);
    QCOMPARE(sbt::parts(form).trackModel->count(), 2);
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), -1);
    QCOMPARE(sbt::parts(form).currentFile, QString());
    QCOMPARE(sbt::parts(form).lbl_fm_1->text(), QString("Folder:   "));
    QCOMPARE(sbt::parts(form).lbl_fm_2->text(), dir);
    // Unlike a missing folder, a folder that exists but has no tracks keeps the player actions
    // enabled.
    QVERIFY(sbt::parts(form).actPlay->isEnabled());
    // Only the scan's own stop runs, because no track is selected and none is started.
    QCOMPARE(stopCount(), 1);
}

// --- double click ---

void TestTrackList::doubleClickOpensSubFolderAndParent_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    // Each folder name with the title it should get. A name already in brackets is not bracketed
    // again, and outer blanks are dropped from the title. A lone opening bracket is kept as it is,
    // and "..." gets brackets unlike the parent row's "[..]".
    QTest::newRow("plain") << "Rock"
                           << "[Rock]";
    QTest::newRow("in brackets") << "[Live]"
                                 << "[Live]";
    QTest::newRow("leading blank") << " Demo"
                                   << "[Demo]";
    QTest::newRow("trailing blank") << "Demo "
                                    << "[Demo]";
    QTest::newRow("opening mark only") << "[Live"
                                       << "[Live";
    QTest::newRow("dots") << "..."
                          << "[...]";
}

void TestTrackList::doubleClickOpensSubFolderAndParent() {
    QFETCH(QString, name);
    QFETCH(QString, title);
    const QString music = sbtest::makeTempDir("Music") + "/";
    QVERIFY(QDir(music).mkdir(name));
    writeTrack(music + name + "/inner.mp3");
    scan(music);
    // The parent row and the one sub-folder; the top folder itself holds no track.
    QCOMPARE(sbt::parts(form).trackModel->count(), 2);
    QCOMPARE(sbt::parts(form).trackModel->entry(1).title, title + blanks);

    doubleClick(sbt::parts(form).lbTracklist->viewport(), rowCentre(1));
    // The folder opened is the real name, blanks and brackets included, not the shown title.
    QCOMPARE(sbt::parts(form).currentFolder, music + name + "/");
    QVERIFY(sbt::parts(form).actPlay->isEnabled()); // found, not the empty-folder state
    // Inside the sub-folder: its parent row and inner.mp3, which the scan selects and starts.
    QCOMPARE(sbt::parts(form).trackModel->count(), 2);
    QCOMPARE(sbt::parts(form).trackModel->entry(1).description, QString("inner.mp3"));
    QCOMPARE(sbt::parts(form).currentFile, QString("inner.mp3"));

    // Row 0 is the parent entry, which leads back to the folder above.
    doubleClick(sbt::parts(form).lbTracklist->viewport(), rowCentre(0));
    QCOMPARE(sbt::parts(form).currentFolder, music);
    QCOMPARE(sbt::parts(form).trackModel->entry(1).title, title + blanks);
}

void TestTrackList::doubleClickOnTrackPlaysItFromItsStart() {
    const QString music = sbtest::makeTempDir("Music") + "/";
    writeTrack(music + "x.mp3");
    writeTrack(music + "y.mp3");
    QApplication::setActiveWindow(form.get());
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    // With autoOffset on, each start lands ten seconds into the track, which is what the
    // comparisons below expect.
    form->session().options().autoOffset = true;
    scan(music);
    const QString folder = sbt::parts(form).currentFolder;
    // Row 1 is x.mp3, as there are no folders after the parent row.
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), 1);
    const auto seconds = [this] {
        return form->session().player()->PositionToSeconds(form->session().player()->Position());
    };

    // On another track: it plays, ten seconds in as for any Play.
    doubleClick(sbt::parts(form).lbTracklist->viewport(), rowCentre(2));
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), 2);
    QCOMPARE(form->session().player()->TrackFilename(), music + "y.mp3");
    QVERIFY(form->session().player()->isPlaying());
    QCOMPARE(seconds(), 10);

    // On the track that plays, further on: from its start again.
    sbt::parts(form).actForward->trigger();
    QVERIFY(seconds() >= 20);
    // Double clicking the row that already plays starts it from the beginning again, back at the
    // ten-second offset.
    doubleClick(sbt::parts(form).lbTracklist->viewport(), rowCentre(2));
    QVERIFY(form->session().player()->isPlaying());
    QCOMPARE(seconds(), 10);
    QCOMPARE(sbt::parts(form).currentFolder, folder);

    // On empty space, with nothing selected: a stop, nothing else.
    trackListSelectRow(sbt::parts(form).lbTracklist, -1);
    stops = 0;
    // Calls the handler directly, as for a double click on empty space, to check that it only
    // stops the player.
    form->lbTracklistDblClick();
    QCOMPARE(stopCount(), 1);
    QVERIFY(!form->session().player()->isPlaying());
    QCOMPARE(sbt::parts(form).currentFolder, folder);
}

void TestTrackList::scanLogsTheFolderAsPassed() {
    const QString music = sbtest::makeTempDir("Passed");
    writeTrack(music + "/one.mp3");
    // The start of a session passes currentFolder itself, which the scan rewrites with the delimiter.
    sbt::parts(form).currentFolder = music;
    const qsizetype logStart = logLines().size();
    form->ScanFolder(sbt::parts(form).currentFolder);
    QCOMPARE(logSince(logStart).filter("ScanFolder:"), QStringList{"ScanFolder: " + music});
    QCOMPARE(sbt::parts(form).currentFolder, music + "/");
}

void TestTrackList::namesShowOnOneLine() {
    const QString music = sbtest::makeTempDir("Lines") + "/";
    // A line break inside a file name.
    const QString broken = "Side A\nSide B.mp3";
    const QString latin1 = pathFromBytes("Caf\xe9.mp3");
    writeTrack(music + broken);
    // A Latin-1 name, written by its bytes.
    FILE* raw = std::fopen(pathBytes(music + latin1).constData(), "wb");
    QVERIFY(raw &&
            std::fwrite(toneBytes.constData(), 1, size_t(toneBytes.size()), raw) == size_t(toneBytes.size()));
    QVERIFY(std::fclose(raw) == 0);
    // A folder whose name holds a line break too.
    QVERIFY(QDir(music).mkdir("Two\nlines"));
    scan(music);
    const TPlayList* m = sbt::parts(form).trackModel;
    // Four rows: the parent, the folder, then the Latin-1 track, which sorts before "Side".
    QCOMPARE(m->count(), 4);
    // In the title, the line break becomes U+FFFD and the name stays on one line.
    QCOMPARE(m->entry(1).title, "[Two\uFFFDlines]" + blanks);
    // The description keeps the name as read from disk, so opening the file still finds it.
    QCOMPARE(m->entry(2).description, latin1); // the bytes, kept for the open
    QCOMPARE(m->entry(3).description, broken);

    // The list's tooltip and drawing show one line: the entry draws exactly as its shown form does.
    QCOMPARE(m->data(m->index(3), Qt::ToolTipRole).toString(), music + "Side A\uFFFDSide B.mp3");
    const auto drawn = [this](const QString& description) {
        TPlayList one;
        one.append("MP3", "/m/", description, TPlayList::kindTrack);
        QStyleOptionViewItem option;
        option.initFrom(sbt::parts(form).lbTracklist);
        option.rect = QRect(0, 0, 400, TTrackListDelegate::rowHeight);
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TTrackListDelegate().paint(&painter, option, one.index(0));
        return image;
    };
    // The name with a line break draws pixel for pixel like its U+FFFD form. It does not draw like
    // a name with a blank in that place.
    QCOMPARE(drawn(broken), drawn("Side A\uFFFDSide B.mp3"));
    QVERIFY(drawn(broken) != drawn("Side A Side B.mp3"));

    // The player panel, for the track that plays.
    trackListSelectRow(sbt::parts(form).lbTracklist, 3);
    QCOMPARE(sbt::parts(form).lblCurrentFile->text(), QString("Side A\uFFFDSide B.mp3"));
    // The second label adds three blanks after the name.
    QCOMPARE(sbt::parts(form).lbl_fm_1->text(), QString("Side A\uFFFDSide B.mp3   "));
    trackListSelectRow(sbt::parts(form).lbTracklist, 2);
    QCOMPARE(form->session().player()->TrackFilename(), music + latin1);
    // The player opens the byte-exact path, while the label shows U+FFFD where that byte stands.
    QCOMPARE(sbt::parts(form).lblCurrentFile->text(), QString("Caf\uFFFD.mp3"));
}

void TestTrackList::selectionChangeStartsTracksOnly() {
    const QString music = sbtest::makeTempDir("Music") + "/";
    QVERIFY(QDir(music).mkdir("Sub"));
    writeTrack(music + "x.mp3");
    writeTrack(music + "y.mp3");
    scan(music);
    const TPlayList* m = sbt::parts(form).trackModel;
    const int first = trackListSelectedRow(sbt::parts(form).lbTracklist);
    // Row 0 is the parent and row 1 is Sub, so the first track, row 2, is selected by the scan.
    QCOMPARE(first, 2);
    const int second = 3;

    stops = 0;
    // Clicking the row that is already selected is not a change, so nothing restarts and nothing
    // stops.
    QTest::mouseClick(sbt::parts(form).lbTracklist->viewport(), Qt::LeftButton, {}, rowCentre(first));
    QCOMPARE(stopCount(), 0); // the selected entry again: no restart

    // Each start stops twice: the change handler, then the start of the track itself.
    QTest::mouseClick(sbt::parts(form).lbTracklist->viewport(), Qt::LeftButton, {}, rowCentre(second));
    QCOMPARE(stopCount(), 2);
    QCOMPARE(sbt::parts(form).currentFile, m->entry(second).description);

    // Up returns to the first track: one more start, two more stops.
    QTest::keyClick(sbt::parts(form).lbTracklist, Qt::Key_Up);
    QCOMPARE(stopCount(), 4);
    QCOMPARE(sbt::parts(form).currentFile, m->entry(first).description);

    // A folder entry selected by a click opens nothing and stops nothing.
    QTest::mouseClick(sbt::parts(form).lbTracklist->viewport(), Qt::LeftButton, {}, rowCentre(1));
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), 1);
    QCOMPARE(stopCount(), 4);
    QCOMPARE(sbt::parts(form).currentFolder, music);
}

// --- counter and look-up ---

void TestTrackList::progressCounter_data() {
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("text");
    // The counter covers every row, folders included. Index 3 is the 4th of 3 + 10 = 13 rows, and
    // 4/13 is 30.8%, shown as 31.
    QTest::newRow("4 of 13") << 3 << 10 << 3 << "4 / 13 (31%)";
    QTest::newRow("4 of 8") << 0 << 8 << 3 << "4 / 8 (50%)";
    // 1/8 is exactly 12.5%, which is shown as 12.
    QTest::newRow("half rounds to even") << 0 << 8 << 0 << "1 / 8 (12%)";
    QTest::newRow("last") << 1 << 7 << 7 << "8 / 8 (100%)";
    // With no rows, both numbers are zero.
    QTest::newRow("empty list") << 0 << 0 << 0 << "0 / 0 (0%)";
}

void TestTrackList::progressCounter() {
    QFETCH(int, folders);
    QFETCH(int, tracks);
    QFETCH(int, index);
    QFETCH(QString, text);
    sbt::parts(form).trackModel->clear();
    for (int i = 0; i < folders; ++i)
        form->addTrackItem(QString("[F%1]").arg(i), "/m/", QString(), true, QString("F%1").arg(i));
    for (int i = 0; i < tracks; ++i)
        form->addTrackItem("MP3", "/m/", QString("%1.mp3").arg(i), false);
    form->updateProgress(index);
    QCOMPARE(sbt::parts(form).lblProgress->text(), text);
    const int count = folders + tracks;
    if (count > 0) {
        QCOMPARE(sbt::parts(form).ProgressBar1->maximum(), count);
        // The bar counts from 1, so index 3 shows a value of 4.
        QCOMPARE(sbt::parts(form).ProgressBar1->value(), index + 1);
    } else {
        // A bar whose minimum and maximum are both zero shows Qt's busy animation. The empty list
        // must instead show an empty bar with a real range.
        QCOMPARE(sbt::parts(form).ProgressBar1->value(),
                 sbt::parts(form).ProgressBar1->minimum()); // empty, not busy
        QVERIFY(sbt::parts(form).ProgressBar1->maximum() > sbt::parts(form).ProgressBar1->minimum());
    }
}

void TestTrackList::trackIndexByName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("index");
    // Only the part after the last slash is matched, so a path from another folder still finds
    // b.mp3. Of its two rows, the first, row 3, is returned.
    QTest::newRow("full path") << "/elsewhere/b.mp3" << 3;
    QTest::newRow("bare name") << "a.MP3" << 2;
    // Matching is case-sensitive, so A.mp3 does not find a.MP3.
    QTest::newRow("case differs") << "A.mp3" << -1;
    QTest::newRow("unknown") << "z.mp3" << -1;
    // The name after the last slash is empty, and folder rows, whose descriptions are empty too,
    // do not match it.
    QTest::newRow("folder path") << "/m/" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestTrackList::trackIndexByName() {
    QFETCH(QString, file);
    QFETCH(int, index);
    sbt::parts(form).trackModel->clear();
    // Two folder rows first, with empty descriptions, so any track found lies at row 2 or later.
    form->addTrackItem("[..]", "/", QString(), true, "..");
    form->addTrackItem("[Sub]", "/m/", QString(), true, "Sub");
    form->addTrackItem("MP3", "/m/", "a.MP3", false);
    form->addTrackItem("MP3", "/m/", "b.mp3", false);
    form->addTrackItem("MP3", "/m/", "b.mp3", false);
    const qsizetype logStart = logLines().size();
    QCOMPARE(form->getTrackIndexByName(file), index);
    // With no slash, lastIndexOf gives -1 and the whole string is the name, as the log line is
    // expected to show it.
    const QString name = file.mid(file.lastIndexOf('/') + 1);
    // The last line logged gives the result and the bare name, with two blanks after the colon.
    QCOMPARE(logSince(logStart).last(),
             QString("getTrackIndexByName:  Index: %1 file: %2").arg(index).arg(name));
}

// --- the file dialog ---

void TestTrackList::openFolderDialogTakesFolderOrTrack_data() {
    QTest::addColumn<QString>("pick");
    QTest::addColumn<QString>("plays");
    // An empty pick accepts the folder itself, and its first track plays.
    QTest::newRow("a folder starts at its first track") << ""
                                                        << "first.mp3";
    QTest::newRow("a track names its folder and plays") << "second.mp3"
                                                        << "second.mp3";
}

// Ctrl+O picks a folder directly; a track picked in it opens its folder, playing that track.
void TestTrackList::openFolderDialogTakesFolderOrTrack() {
    QFETCH(QString, pick);
    QFETCH(QString, plays);
    const QString chosenDir = sbtest::makeTempDir("Chosen") + "/";
    writeTrack(chosenDir + "first.mp3");
    writeTrack(chosenDir + "second.mp3");
    // The dialog is expected to take its title from the action's text.
    sbt::parts(form).actopenFolder->setText("Pick a folder");

    QString title;
    QStringList filters;
    bool folderMode = false;
    // The timer first fires once the modal dialog's event loop is running, so the lambda finds the
    // dialog open and answers it.
    QTimer::singleShot(0, this, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        // Directory mode without ShowDirsOnly: a folder is what is returned, but the tracks in it
        // stay visible.
        folderMode =
            dialog->fileMode() == QFileDialog::Directory && !dialog->testOption(QFileDialog::ShowDirsOnly);
        dialog->setDirectory(chosenDir);
        if (!pick.isEmpty())
            dialog->selectFile(chosenDir + pick);
        static_cast<QDialog*>(dialog)->accept();
    });
    // The values captured by the lambda are read only after trigger returns, by which time the
    // dialog has been answered.
    sbt::parts(form).actopenFolder->trigger();
    QCOMPARE(title, QString("Pick a folder"));
    QVERIFY2(folderMode, "a folder is chosen, with its tracks in sight");
    // One filter listing every supported extension.
    QCOMPARE(filters, QStringList{"*.mp3 *.flac *.ogg *.oga *.opus *.m4a *.wav"});
    QCOMPARE(sbt::parts(form).currentFolder, chosenDir);
    QCOMPARE(sbt::parts(form).currentFile, plays);
}

void TestTrackList::openFolderDialogCancelledChangesNothing() {
    const QString music = sbtest::makeTempDir("Stay") + "/";
    writeTrack(music + "one.mp3");
    scan(music);
    const qsizetype logStart = logLines().size();
    // Cancels the dialog as soon as it is open.
    QTimer::singleShot(0, this, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    sbt::parts(form).actopenFolder->trigger();
    QCOMPARE(sbt::parts(form).currentFolder, music);
    // A cancelled dialog scans nothing, so no ScanFolder line is logged.
    QVERIFY(logSince(logStart).filter("ScanFolder").isEmpty());
}

void TestTrackList::scanListsEverySupportedFormatByItsExtension() {
    // The title is the extension in capitals; the content does not matter for the list.
    const QString music = sbtest::makeTempDir("Formats") + "/";
    // Each supported file with the title it should get; capitals in the extension are accepted.
    const QMap<QString, QString> listed = {{"a.flac", "FLAC"}, {"b.OGG", "OGG"}, {"c.oga", "OGA"},
                                           {"d.opus", "OPUS"}, {"e.M4a", "M4A"}, {"f.wav", "WAV"},
                                           {"g.mp3", "MP3"}};
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        QVERIFY(sbtest::writeFile(music + it.key(), "x"));
    // Neither unsupported extensions, nor a supported one followed by more text, nor a bare word
    // without a dot is listed.
    for (const char* other : {"h.aac", "i.wma", "j.flac.part", "flac"})
        QVERIFY(sbtest::writeFile(music + other, "x"));
    scan(music);
    QMap<QString, QString> shown;
    for (int row = 0; row < sbt::parts(form).trackModel->count(); ++row) {
        const TTrackEntry& e = sbt::parts(form).trackModel->entry(row);
        // Only track rows are collected; the parent row is skipped.
        if (e.kind == TPlayList::kindTrack)
            shown.insert(e.description, e.title);
    }
    QMap<QString, QString> expected;
    for (auto it = listed.cbegin(); it != listed.cend(); ++it)
        expected.insert(it.key(), it.value() + blanks);
    // Equal maps mean that every supported file is listed with its title and that nothing else is.
    QCOMPARE(shown, expected);
}

// --- size ---

void TestTrackList::largeFolderHasNoWidgetPerEntry() {
    const QString big = sbtest::makeTempDir("Big") + "/";
    QDir dir(big);
    for (int i = 0; i < 500; ++i)
        QVERIFY(dir.mkdir(QString("folder %1").arg(i)));
    for (int i = 0; i < 10000; ++i)
        QVERIFY(sbtest::writeFile(big + QString("track %1.mp3").arg(i, 5, 10, QChar('0')), QByteArray()));
    // The view's child widgets before the scan; the 10,501 rows must not add to them.
    const int widgetsBefore = sbt::parts(form).lbTracklist->findChildren<QWidget*>().size();
    scan(big);
    QCOMPARE(sbt::parts(form).trackModel->count(), 1 + 500 + 10000);
    // The parent row and 500 folder rows come first, so the first track is row 501.
    QCOMPARE(trackListSelectedRow(sbt::parts(form).lbTracklist), 501);
    sbt::parts(form).lbTracklist->scrollToBottom();
    // Scrolling to the end and grabbing paints the last rows.
    QVERIFY(!sbt::parts(form).lbTracklist->grab().isNull());
    QCOMPARE(sbt::parts(form).lbTracklist->findChildren<QWidget*>().size(), widgetsBefore);
}

// QTEST_MAIN creates the application object and runs each private slot as a test, with init and
// cleanup around it.
QTEST_MAIN(TestTrackList)
#include "tst_tracklist.moc"
