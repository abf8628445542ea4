// The main window's language: the list of language files, the chosen language, and the source-file scan.
#include "diagnosticLog.h"
#include "dorLanguage.h"
#include "dorOptions.h"
#include "fsPath.h"
#include "main.h"
#include "playList.h"
#include "sbWidgets.h"

#include <QAction>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QSlider>
#include <utility>
#include <vector>

void TFormMain::initLanguage() {
    addLogValue(QStringLiteral("initLanguage"), prefixLanguege());
    // Folder entries name the keys that open them, in the language chosen by the time this returns.
    const auto keysHint = qScopeGuard([this] {
        if (trackModel)
            trackModel->setFolderHint(LanguageEngine->getText(
                QStringLiteral("txt_folder_keys"),
                QStringLiteral("Enter opens this folder, Backspace the parent folder")));
        // Keys a keyboard user would not guess: F1 is a Like here, and Backspace is no menu entry.
        for (QAction* a : {actHelp, actParentFolder, actPlaySubfolders})
            if (a)
                a->setToolTip(plainToolTip(actionHint(a) + QStringLiteral(" (") +
                                           a->shortcut().toString(QKeySequence::NativeText) +
                                           QLatin1Char(')')));
        if (signAudition)
            showAuditionSign();
    });
    LanguageEngine->ScanLanguages(QString(), QStringLiteral("lng"));
    const QString language =
        optionsBase ? optionsBase->ReadString(QStringLiteral("common"), QStringLiteral("language"), QString())
                    : QString();
    // None chosen yet: the shipped language of the system's locale, so that the program's texts and Qt's
    // speak one language; the built-in English when none matches. The choice is not stored: the program
    // goes on following the system until the user picks a language.
    const QString file =
        !language.isEmpty()
            ? language
            : languageFileForLocale(LanguageEngine->Folder(), LanguageEngine->languages(), QLocale::system());
    if (file.isEmpty()) {
        // The built-in texts stay, and Qt's follow the system's locale.
        if (!qtLanguageApplied) {
            qtLanguageApplied = true;
            applyQtLanguage(QString());
        }
        return;
    }
    LanguageEngine->LoadFromFile(file, QString());
    qtLanguageApplied = true;
    applyQtLanguage(LanguageEngine->getText(localeKey, QString()));

    // These labels show the program's state (folder, track, time, collections), written while it runs.
    // A language file names them too (and lblFolder is also the options dialog's caption), but a
    // translation after the options dialog must not put design texts over what they show now.
    const std::vector<QLabel*> live = {lblFolder,   lbl_fm_1,       lbl_fm_2,         lblProgress,
                                       lblTime,     lblCurrentFile, lbl_1_collection, lbl_2_Collection,
                                       lbl_1_count, lbl_2_Count};
    std::vector<std::pair<QLabel*, QString>> shown;
    for (QLabel* l : live) {
        if (l)
            shown.emplace_back(l, l->text());
    }
    LanguageEngine->TranslateForm(this);
    for (const auto& [label, text] : shown)
        label->setText(text);
    TrackVolume->setToolTip(LanguageEngine->getText(QStringLiteral("txt_volume"), QStringLiteral("Volume")));
    TrackVolume->setAccessibleName(TrackVolume->toolTip());
    // The tool buttons' widths follow their texts, which may have changed.
    LayoutToolsResize();
    updateListHint();
}

void TFormMain::Action1Execute() {
    // The scan replaces all texts of the engine it runs on: a copy takes them, so that the language in
    // use (and its list, and what the options dialog saves) stays as it was.
    TLanguageEngine scan(*LanguageEngine);
    const QString path = displayPath(scan.SourcePath(this));
    if (scan.ScanForm(this, true))
        showInfo(LanguageEngine->getText(QStringLiteral("txt_source_saved"),
                                         QStringLiteral("Texts for translation saved")),
                 path, dmtInfo);
    else
        showInfo(LanguageEngine->getText(QStringLiteral("txt_source_not_saved"),
                                         QStringLiteral("Texts for translation could not be saved")),
                 path, dmtError);
}
