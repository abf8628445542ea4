// Folder scanning and the track list of the main window.
#include "TrackList.h"
#include "const_sb.h"
#include "diagnosticLog.h"
#include "dorLanguage.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "folderListing.h"
#include "main.h"
#include "sbWidgets.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStyle>
#include <utility>

namespace {

QPixmap entryPicture(const QLabel* label, QStyle::StandardPixmap fallback) {
    QPixmap pix = label ? label->pixmap() : QPixmap();
    if (pix.isNull())
        pix = QApplication::style()->standardIcon(fallback).pixmap(TTrackListDelegate::iconSize);
    return pix;
}

// Chooses a folder, showing the tracks in it so that the user sees which folder is which. Choosing a track
// is taken too: it names its folder. (A desktop's own folder chooser takes folders only.)
class TOpenFolderDialog : public QFileDialog {
public:
    TOpenFolderDialog(QWidget* parent, const QString& caption) : QFileDialog(parent, caption) {
        setFileMode(QFileDialog::Directory);
        setAcceptMode(QFileDialog::AcceptOpen);
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && QFileInfo(chosen.constFirst()).isFile()) {
            QDialog::accept(); // Qt's folder mode would ignore a file
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

void TFormMain::setupTrackList() {
    trackModel = &session().playList();
    lbTracklist->setModel(trackModel);
    auto* delegate = new TTrackListDelegate(lbTracklist);
    delegate->setIcons(entryPicture(imgMusic, QStyle::SP_MediaVolume),
                       entryPicture(imgFolder, QStyle::SP_DirIcon));
    lbTracklist->setItemDelegate(delegate);
    lbTracklist->setSelectionMode(QAbstractItemView::SingleSelection);
    lbTracklist->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbTracklist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lbTracklist->setIconSize(QSize(TTrackListDelegate::iconSize, TTrackListDelegate::iconSize));
    // Every row has the same height, so the view never measures ten thousand entries one by one.
    lbTracklist->setUniformItemSizes(true);

    // File and folder names are shown as they are, never as markup.
    for (QLabel* label : {lblFolder, lblCurrentFile, lbl_fm_1, lbl_fm_2})
        label->setTextFormat(Qt::PlainText);

    auto* events = new TTrackListEvents(lbTracklist);
    connect(events, &TTrackListEvents::changed, this,
            [this] { runGuarded([this] { lbTracklistChange(); }); });
    connect(events, &TTrackListEvents::doubleClicked, this,
            [this] { runGuarded([this] { lbTracklistDblClick(); }); });
}

void TFormMain::updateListHint() {
    const QString def = QStringLiteral(
        "No tracks here. To play music, open a folder with %1 or with the folder button at the top left.");
    const QString text =
        LanguageEngine ? LanguageEngine->getText(QStringLiteral("txt_no_tracks_hint"), def) : def;
    if (auto* view = qobject_cast<TTrackListView*>(lbTracklist))
        view->setNoTracksHint(text.arg(keyText(actopenFolder->shortcut())));
}

void TFormMain::ScanFolder(const QString& folderArg) {
    // A copy: callers pass currentFolder itself, which the scan rewrites.
    const QString folder = folderArg;
    // A new choice wins over a tree still being listed.
    session().cancelListing();
    actStop->trigger();
    currentFolder = withDelim(folder);
    lblFolder->setText(displayName(currentFolder));
    addLogValue("ScanFolder", folder);

    if (session().options().playSubfolders && isFolder(currentFolder)) {
        // A tree may take a while: it is listed off this thread, and the scan goes on when it arrives. The
        // old entries go now, since their paths no longer match the folder shown.
        listingResume = resumeTrack;
        listingPreferred = std::exchange(preferredTrack, QString());
        session().listTree(currentFolder); // empties the list at once
        if (TTrackListDelegate* delegate = trackListDelegate(lbTracklist))
            delegate->setPlaying(QString());
        showFolderInfo(true);
        for (QAction* a : {actCommand1, actCommand2, actForward, actNext, actPause, actPlay, actPlayPause,
                           actPrev, actRewind, actStop})
            a->setEnabled(false);
        updateProgress(-1);
        showListing(0, 0);
        return;
    }

    // A folder that vanished or cannot be read leaves the old list whole.
    bool found = false;
    try {
        found = trackModel->load(currentFolder);
    } catch (const SbError& e) {
        addLogValue("> Can not read", e.text());
    }
    showFolderInfo(found);
    if (found)
        folderListed();
}

void TFormMain::folderListed() {
    if (TTrackListDelegate* delegate = trackListDelegate(lbTracklist)) {
        delegate->setPlaying(QString());
        delegate->clearLengths();
    }
    // One listing of each bound collection per scan: what was put there meanwhile shows from now on.
    updateSortedIndex(true);
    currentFile.clear();
    rememberTrack(QString()); // until a track of this folder starts, there is none to go on at
    addLogValue("> Found", QStringLiteral("%1 files(s)").arg(trackModel->trackCount()));
    // A folder without tracks must not show the last folder's figures.
    if (trackModel->trackCount() == 0)
        updateProgress(-1);
    selectFirstTrack();
}

void TFormMain::onTreeListed(const QString& folder, bool ok) {
    if (folder != withDelim(currentFolder))
        return;
    showFolderInfo(ok);
    if (!ok)
        return;
    // The choices the scan was made with, as if it had listed at once.
    const QString resumed = std::exchange(resumeTrack, std::exchange(listingResume, QString()));
    preferredTrack = std::exchange(listingPreferred, QString());
    const auto restore = qScopeGuard([this, resumed] {
        resumeTrack = resumed;
        preferredTrack.clear();
    });
    folderListed();
}

void TFormMain::showListing(int folders, int tracks) {
    const QString title = LanguageEngine ? LanguageEngine->getText(QStringLiteral("txt_listing"),
                                                                   QStringLiteral("Listing folders…"))
                                         : QStringLiteral("Listing folders…");
    const QString def = QStringLiteral("%1 folders, %2 tracks so far");
    const QString counts =
        (LanguageEngine ? LanguageEngine->getText(QStringLiteral("txt_listing_progress"), def) : def)
            .arg(folders)
            .arg(tracks);
    lbl_fm_1->setText(title + QStringLiteral("   "));
    lbl_fm_2->setText(counts);
    if (auto* view = qobject_cast<TTrackListView*>(lbTracklist))
        view->setNoTracksHint(title + QLatin1Char('\n') + counts);
}

void TFormMain::actPlaySubfoldersExecute() {
    if (!applyPlaySubfolders(actPlaySubfolders->isChecked()))
        return;
    if (optionsBase)
        optionsBase->WriteBool(QStringLiteral("common"), QStringLiteral("play_subfolders"),
                               session().options().playSubfolders);
}

bool TFormMain::applyPlaySubfolders(bool on) {
    if (actPlaySubfolders->isChecked() != on)
        actPlaySubfolders->setChecked(on);
    if (session().options().playSubfolders == on)
        return false;
    session().options().playSubfolders = on;
    addLogValue(QStringLiteral("play_subfolders"), on ? QStringLiteral("1") : QStringLiteral("0"));
    listAgain();
    return true;
}

void TFormMain::listAgain() {
    if (currentFolder.isEmpty())
        return;
    // The same folder listed the other way; the track playing goes on being the one heard, from its start.
    preferredTrack = session().currentTrack();
    ScanFolder(currentFolder);
}

void TFormMain::addTrackItem(const QString& title, const QString& subtitle, const QString& description,
                             bool isFolder, const QString& folderName) {
    trackModel->append(title + TPlayList::titleBlanks, subtitle, description,
                       isFolder ? TPlayList::kindFolder : TPlayList::kindTrack, folderName);
}

void TFormMain::selectFirstTrack() {
    // A track named by an open request (command line, drop) starts first; else, at start-up, the track the
    // user stopped at, while the folder still holds it; else the first track.
    const int row = trackModel->startRow(std::exchange(preferredTrack, QString()), resumeTrack);
    if (row < 0)
        return;
    currentFile = trackModel->entry(row).description;
    trackListSelectRow(lbTracklist, row);
}

void TFormMain::showFolderInfo(bool found) {
    for (QAction* a : {actCommand1, actCommand2, actForward, actNext, actPause, actPlay, actPlayPause,
                       actPrev, actRewind, actStop, actCreateNewLib, actDelFromLib})
        a->setEnabled(found);
    const QString text = found ? QStringLiteral("lblCurrFolder") : QStringLiteral("actFolderEmpty");
    const QString def = found ? QStringLiteral("Folder:") : QStringLiteral("No music files");
    lbl_fm_1->setText((LanguageEngine ? LanguageEngine->getText(text, def) : def) + QStringLiteral("   "));
    lbl_fm_2->setText(displayName(currentFolder));
    updateListHint();
    actPlaySubfolders->setChecked(session().options().playSubfolders);
}

int TFormMain::getTrackIndexByName(const QString& file) {
    const int result = trackModel->rowOf(file);
    const QString name = file.mid(file.lastIndexOf(pathDelim) + 1);
    addLogValue("getTrackIndexByName", QStringLiteral(" Index: %1 file: %2").arg(result).arg(name));
    return result;
}

void TFormMain::updateProgress(int index) {
    const int count = trackModel->count();
    const int position = index + 1;
    // A range of 0..0 would turn the bar into a busy indicator, and QProgressBar ignores values outside
    // its range, which would leave the old value standing.
    ProgressBar1->setRange(0, qMax(count, 1));
    ProgressBar1->setValue(qBound(0, count < 1 ? 0 : position, qMax(count, 1)));
    // No list, or no track in it: nothing to count, and nothing of the last folder left standing.
    if (count < 1 || index < 0) {
        lblProgress->setText(sb::emptyProgress);
        return;
    }
    const qint64 percent = roundHalfEven(position * 100.0 / count);
    lblProgress->setText(QStringLiteral("%1 / %2 (%3%)").arg(position).arg(count).arg(percent));
}

void TFormMain::lbTracklistChange() {
    const int row = trackListSelectedRow(lbTracklist);
    if (followingSession) {
        trackModel->setCurrentRow(row);
        return; // the session moved the list and starts the track itself
    }
    trackModel->setCurrentRow(row); // the list's position follows its selection, whoever moved it
    if (!trackModel->isTrack(row))
        return; // a single click does not open a folder
    actStop->trigger();
    session().setLastMoveBackward(false); // Previous sets it again once this returns
    playTrack(withDelim(currentFolder) + trackModel->entry(row).description);
}

void TFormMain::lbTracklistDblClick() {
    openEntry(trackListSelectedRow(lbTracklist));
}

void TFormMain::openEntry(int row) {
    if (!trackModel->isValidRow(row)) {
        actStop->trigger();
        return;
    }
    const TTrackEntry e = trackModel->entry(row); // a copy: the scan below replaces the entries
    if (e.kind == TPlayList::kindTrack) {
        // From its start, with the auto offset as for any Play: the first click may have started it already.
        session().setLastMoveBackward(false);
        playTrack(withDelim(currentFolder) + e.description);
        return;
    }
    actStop->trigger();
    // The real name, not the title: a title cannot give back names like "[Live]" or " Demo".
    const QString name = !e.folderName.isEmpty() ? e.folderName : removeBrackets(e.title, '[', ']', "...");
    if (name == TPlayList::parentFolderName)
        ScanFolder(e.subtitle);
    else
        ScanFolder(withDelim(e.subtitle) + name);
}

void TFormMain::actParentFolderExecute() {
    const QString here = withDelim(currentFolder);
    // Up to the nearest folder that is still there: a folder removed meanwhile must not be a dead end.
    QString parent = getParentFolder(here);
    while (!parent.isEmpty() && !isFolder(parent))
        parent = getParentFolder(parent);
    if (parent.isEmpty())
        return; // the root has no parent
    ScanFolder(parent);
    // A parent without tracks plays nothing: the list stays at the folder the user came from, so that
    // Enter goes back in and the arrows reach its neighbours.
    if (trackListSelectedRow(lbTracklist) >= 0)
        return;
    const QString came = here.chopped(1).mid(here.chopped(1).lastIndexOf(pathDelim) + 1);
    for (int row = 0; row < trackModel->count(); ++row)
        if (trackModel->entry(row).kind == TPlayList::kindFolder &&
            trackModel->entry(row).folderName == came) {
            trackListSelectRow(lbTracklist, row);
            break;
        }
}

void TFormMain::actopenFolderExecute() {
    // The desktop's own dialog where the platform offers one (it speaks the desktop's language and
    // looks like the desktop); Qt's dialog otherwise, styled by the program's style sheet.
    TOpenFolderDialog dialog(this, actopenFolder->text());
    dialog.setObjectName("OpenDialog1");
    dialog.setNameFilter(sb::formatNameFilter());
    dialog.setSizeGripEnabled(true);
    dialog.resize(820, 520); // room for the columns of Qt's dialog; a desktop's own dialog keeps its size
    prepareFileDialog(&dialog);
    if (isFolder(currentFolder))
        dialog.setDirectory(currentFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString chosen = dialog.selectedFiles().constFirst();
    // A track names its folder and plays first; a folder starts at its first track.
    if (QFileInfo(chosen).isFile()) {
        openPath(chosen);
        return;
    }
    ScanFolder(chosen);
}
