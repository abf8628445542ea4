/*
 * Lets the user edit the collections folder, the playback and audition settings and the language,
 * all kept in the "common" section of optionsBase. The constructor only builds the controls.
 * Form_LangAdd must fill the language list before form_ReadOptions runs, because reading returns
 * early on an empty list. form_ReadOptions fills the controls, and form_SaveOptions writes them
 * back under the same keys. storedFolder links the two: it holds the folder exactly as read, so
 * saving an unchanged box keeps that exact name. accept stands between OK and closing, and refuses
 * a folder that is not a full path.
 */
#include "form_options.h"

#include "dorLanguage.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "fsPath.h"
#include "main.h"
#include "sbText.h"
#include "sbWidgets.h"
#include "sortingSession.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

namespace {
// The one section name used by every key read and written here; it must match the section the main
// window reads in optionsLoad.
const QString common = QStringLiteral("common");
// Each language item keeps its file name under this role, apart from its shown text, so renaming
// the shown text never changes what gets saved.
constexpr int fileNameRole = Qt::UserRole;
} // namespace

TFormOptions::TFormOptions(QWidget* owner)
    : TFormDialog(owner, QStringLiteral("FormOptions"), QStringLiteral("Options"), 95, true) {
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("LayoutContent"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    lblFolder = new QLabel(QStringLiteral("Folder for collections"), body);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    edFolder = new QLineEdit(body);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    lblFolder->setBuddy(edFolder);
    btnSelectFolder = new QToolButton(body);
    btnSelectFolder->setObjectName(QStringLiteral("btnSelectFolder"));
    btnSelectFolder->setText(QStringLiteral("..."));
    btnSelectFolder->setToolTip(QStringLiteral("Choose folder"));
    btnSelectFolder->setAutoRaise(false);
    connect(btnSelectFolder, &QToolButton::clicked, this, &TFormOptions::btnSelectFolderClick);
    auto* folderRow = new QHBoxLayout();
    folderRow->setSpacing(6);
    folderRow->addWidget(edFolder, 1);
    folderRow->addWidget(btnSelectFolder);
    column->addWidget(lblFolder);
    column->addLayout(folderRow);
    column->addSpacing(10);

    cbPlayNextAfterCopy = new QCheckBox(QStringLiteral("Play next track after copy"), body);
    cbPlayNextAfterCopy->setObjectName(QStringLiteral("cbPlayNextAfterCopy"));
    cbAutoOffcet = new QCheckBox(QStringLiteral("Auto offset at play"), body);
    cbAutoOffcet->setObjectName(QStringLiteral("cbAutoOffcet"));
    cbPlayRandom = new QCheckBox(QStringLiteral("Play in random order"), body);
    cbPlayRandom->setObjectName(QStringLiteral("cbPlayRandom"));
    cbSkipSorted = new QCheckBox(QStringLiteral("Skip tracks already in a collection"), body);
    cbSkipSorted->setObjectName(QStringLiteral("cbSkipSorted"));
    cbLoudnessMatch = new QCheckBox(QStringLiteral("Play every track at the same loudness"), body);
    cbLoudnessMatch->setObjectName(QStringLiteral("cbLoudnessMatch"));
    cbPlaySubfolders = new QCheckBox(QStringLiteral("Play sub-folders too, as one list"), body);
    cbPlaySubfolders->setObjectName(QStringLiteral("cbPlaySubfolders"));
    cbAudition = new QCheckBox(QStringLiteral("Audition: play a few parts of each track (F9)"), body);
    cbAudition->setObjectName(QStringLiteral("cbAudition"));
    for (QCheckBox* c : {cbPlayNextAfterCopy, cbAutoOffcet, cbPlayRandom, cbSkipSorted, cbLoudnessMatch,
                         cbPlaySubfolders, cbAudition})
        column->addWidget(c);
    // How many parts, and how long: indented under their check box.
    const auto spin = [body](const char* name, int lowest, int highest) {
        auto* box = new QSpinBox(body);
        box->setObjectName(QLatin1String(name));
        box->setRange(lowest, highest);
        return box;
    };
    // Passing INT_MIN and INT_MAX through the session's own bounding functions yields the lowest
    // and highest values they allow, so the spin box cannot hold a value the session would change.
    seAuditionParts = spin("seAuditionParts", TSessionOptions::boundedAuditionParts(INT_MIN),
                           TSessionOptions::boundedAuditionParts(INT_MAX));
    seAuditionSeconds = spin("seAuditionSeconds", TSessionOptions::boundedAuditionSeconds(INT_MIN),
                             TSessionOptions::boundedAuditionSeconds(INT_MAX));
    lblAuditionParts = new QLabel(QStringLiteral("Parts"), body);
    lblAuditionParts->setObjectName(QStringLiteral("lblAuditionParts"));
    lblAuditionParts->setBuddy(seAuditionParts);
    lblAuditionSeconds = new QLabel(QStringLiteral("Seconds each"), body);
    lblAuditionSeconds->setObjectName(QStringLiteral("lblAuditionSeconds"));
    lblAuditionSeconds->setBuddy(seAuditionSeconds);
    auto* auditionRow = new QHBoxLayout();
    auditionRow->setContentsMargins(24, 0, 0, 0);
    auditionRow->setSpacing(6);
    auditionRow->addWidget(lblAuditionParts);
    auditionRow->addWidget(seAuditionParts);
    auditionRow->addSpacing(14);
    auditionRow->addWidget(lblAuditionSeconds);
    auditionRow->addWidget(seAuditionSeconds);
    auditionRow->addStretch(1);
    column->addLayout(auditionRow);
    column->addSpacing(10);

    lblLanguage = new QLabel(QStringLiteral("Language"), body);
    lblLanguage->setObjectName(QStringLiteral("lblLanguage"));
    cbLanguage = new QListWidget(body);
    cbLanguage->setObjectName(QStringLiteral("cbLanguage"));
    cbLanguage->setSelectionMode(QAbstractItemView::SingleSelection);
    // Room for the three shipped languages without scrolling.
    cbLanguage->setMinimumHeight(std::max(73, 3 * (cbLanguage->fontMetrics().height() + 14) + 12));
    lblLanguage->setBuddy(cbLanguage);
    column->addWidget(lblLanguage);
    column->addWidget(cbLanguage, 1);

    setBody(body);
    // Sized before centring, so the centring starts from this size.
    resize(554, 530);
    centerOnScreen();
}

// Every default here is the same as in the main window's optionsLoad (auto_play_next and
// loudness_match on, 3 parts, 8 seconds), so a missing key shows what the session actually runs
// with.
void TFormOptions::form_ReadOptions() {
    storedFolder =
        optionsBase->ReadString(common, QStringLiteral("folder_lib"), TFormMain::defaultLibraryBase());
    // The box shows the display form, and storedFolder keeps the raw string for form_SaveOptions
    // to compare against.
    edFolder->setText(displayPath(storedFolder));
    cbPlayNextAfterCopy->setChecked(optionsBase->ReadBool(common, QStringLiteral("auto_play_next"), true));
    cbAutoOffcet->setChecked(optionsBase->ReadBool(common, QStringLiteral("auto_offset"), false));
    cbPlayRandom->setChecked(optionsBase->ReadBool(common, QStringLiteral("random_play"), false));
    cbSkipSorted->setChecked(optionsBase->ReadBool(common, QStringLiteral("skip_sorted"), false));
    cbLoudnessMatch->setChecked(optionsBase->ReadBool(common, QStringLiteral("loudness_match"), true));
    cbPlaySubfolders->setChecked(optionsBase->ReadBool(common, QStringLiteral("play_subfolders"), false));
    cbAudition->setChecked(optionsBase->ReadBool(common, QStringLiteral("audition"), false));
    // Bounded before display, so a stored 0 or 1000 shows as the limit the session uses rather
    // than the raw number.
    seAuditionParts->setValue(TSessionOptions::boundedAuditionParts(
        optionsBase->ReadInteger(common, QStringLiteral("audition_parts"), 3)));
    seAuditionSeconds->setValue(TSessionOptions::boundedAuditionSeconds(
        optionsBase->ReadInteger(common, QStringLiteral("audition_seconds"), 8)));

    // Cleared first, so that when no item matches, no selection is left from an earlier fill and
    // Form_Language returns "".
    cbLanguage->clearSelection();
    if (cbLanguage->count() == 0)
        return;
    const QString language = optionsBase->ReadString(common, QStringLiteral("language"), QString());
    // No language chosen means the language that follows the system's locale, or the built-in English
    // texts: mark that one when there is such a file, and otherwise nothing, so that OK does not switch to
    // whichever file happens to be listed first.
    const QString inUse =
        texts && !texts->Language().isEmpty() ? texts->Language() : QStringLiteral("English");
    const QString wanted = language.isEmpty() ? inUse : language;
    for (int i = 0; i < cbLanguage->count(); ++i) {
        QListWidgetItem* item = cbLanguage->item(i);
        const QString file = item->data(fileNameRole).toString();
        // With a stored language, the full file name must match. With none, the file's base name
        // is compared with the language in use: with no texts, an item whose file base name is
        // "english" (in any case) matches "English".
        const QString key = language.isEmpty() ? QFileInfo(file).completeBaseName() : file;
        if (key.compare(wanted, Qt::CaseInsensitive) == 0) {
            // The selection, not just the current item, is what Form_Language reads, so both are
            // set.
            cbLanguage->setCurrentItem(item);
            item->setSelected(true);
            cbLanguage->scrollToItem(item);
            return;
        }
    }
}

// If the box still shows the display form of storedFolder, the raw stored name is written back.
// Otherwise a name with non-UTF-8 bytes would be saved as its U+FFFD rendering.
void TFormOptions::form_SaveOptions() {
    const QString shown = edFolder->text();
    optionsBase->WriteString(common, QStringLiteral("folder_lib"),
                             expandTypedFolder(shown == displayPath(storedFolder) ? storedFolder : shown));
    optionsBase->WriteBool(common, QStringLiteral("auto_play_next"), cbPlayNextAfterCopy->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("auto_offset"), cbAutoOffcet->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("random_play"), cbPlayRandom->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("skip_sorted"), cbSkipSorted->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("loudness_match"), cbLoudnessMatch->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("play_subfolders"), cbPlaySubfolders->isChecked());
    optionsBase->WriteBool(common, QStringLiteral("audition"), cbAudition->isChecked());
    optionsBase->WriteInteger(common, QStringLiteral("audition_parts"), seAuditionParts->value());
    optionsBase->WriteInteger(common, QStringLiteral("audition_seconds"), seAuditionSeconds->value());
    // Nothing selected writes "", which form_ReadOptions treats as "follow the language in use".
    optionsBase->WriteString(common, QStringLiteral("language"), Form_Language());
}

// The check runs on the expanded text, so "~/Sonabin" passes as a full path. An empty box passes
// too, since empty means the default folder.
void TFormOptions::accept() {
    // A relative path would put the collections below whatever folder the program was started from.
    const QString folder = expandTypedFolder(edFolder->text());
    if (!folder.isEmpty() && !folder.startsWith(pathDelim)) {
        const QString def = QStringLiteral(
            "\"%1\" is not a full path. Please enter the folder for collections from the root, beginning "
            "with \"/\" or \"~\" (for example ~/Sonabin).");
        // The translated text is used when texts is set, else the English default; %1 is filled
        // with the folder's display form.
        const QString text = texts ? texts->getText(QStringLiteral("txt_folder_not_full_path"), def) : def;
        // What was typed is shown as it is, even text that looks like markup.
        QMessageBox box(QMessageBox::Warning, windowTitle(), SbText::fill(text, {displayPath(folder)}),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        // The focus and full selection let the user retype at once. Returning here without
        // TFormDialog::accept keeps the dialog open with its edits.
        edFolder->setFocus();
        edFolder->selectAll();
        return;
    }
    TFormDialog::accept();
}

void TFormOptions::Form_LangAdd(const QString& sLanguage, const QString& shownName) {
    // The list shows the language's name in itself; the file name is what the setting keeps.
    auto* item = new QListWidgetItem(
        shownName.isEmpty() ? QFileInfo(sLanguage).completeBaseName() : shownName, cbLanguage);
    item->setData(fileNameRole, sLanguage);
    // The tooltip shows the file name through displayPath, so unreadable bytes appear as U+FFFD
    // rather than breaking the text.
    item->setToolTip(plainToolTip(displayPath(sLanguage)));
}

QString TFormOptions::Form_Language() const {
    const QList<QListWidgetItem*> chosen = cbLanguage->selectedItems();
    // Single selection means at most one item, so first() is the chosen one.
    return chosen.isEmpty() ? QString() : chosen.first()->data(fileNameRole).toString();
}

void TFormOptions::btnSelectFolderClick() {
    // The dialog opens at the folder now typed, with the label's text as its caption.
    QFileDialog dialog(this, lblFolder->text(), edFolder->text());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.resize(820, 520); // room for the columns of Qt's dialog; a desktop's own dialog keeps its size
    prepareFileDialog(&dialog);
    // Cancelling, or accepting with nothing selected, leaves the box as it was.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The picked path replaces the box text. Since it no longer equals storedFolder's display
    // form, form_SaveOptions saves the new path.
    edFolder->setText(dialog.selectedFiles().constFirst());
}
