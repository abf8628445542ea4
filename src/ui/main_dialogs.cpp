// The notification popup and the dialogs.
#include "main.h"

#include "const_sb.h"
#include "dorLanguage.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "formGeometry.h"
#include "form_about.h"
#include "form_help.h"
#include "form_message.h"
#include "form_options.h"
#include "sbWidgets.h"

#include <QAction>
#include <QPointer>
#include <QToolButton>

// One message window is made on first use and reused after. Its visibility is read before show(),
// because show() does nothing to a window that is already open, so only then is raise() needed to
// bring the new message to the front.
void TFormMain::showInfo(const QString& title, const QString& message, TDialogMessType kind) {
    if (!messWindow)
        messWindow = new TFormMessage(this);
    messWindow->showInfoMessage(title, message, kind);
    const bool wasVisible = messWindow->isVisible();
    messWindow->show();
    if (wasVisible)
        messWindow->raise();
}

// The pointer is reset so that the next showInfo() makes a new window instead of using the deleted
// one.
void TFormMain::freeMessWindow() {
    delete messWindow;
    messWindow = nullptr;
}

void TFormMain::actOptionsExecute() {
    // On the heap and watched: the main window may be closed while the dialog runs its own loop.
    QPointer<TFormOptions> dlg = new TFormOptions(this);
    dlg->texts = LanguageEngine;
    dlg->FormSetupText(actOptions->text(), actionHint(actOptions));
    LanguageEngine->TranslateForm(dlg->formGet());
    dlg->btnSelectFolder->setToolTip(plainToolTip(
        LanguageEngine->getText(QStringLiteral("txt_choose_folder"), QStringLiteral("Choose folder"))));
    for (const QString& language : LanguageEngine->languages())
        if (language.size() > 2)
            dlg->Form_LangAdd(language, languageDisplayName(LanguageEngine->Folder(), language));
    dlg->form_ReadOptions();
    const int result = dlg->exec();
    // A null pointer here means the dialog was deleted while exec() ran; then nothing is saved or
    // reloaded.
    if (!dlg)
        return;
    if (result == QDialog::Accepted) {
        dlg->form_SaveOptions();
        // A failed save ends the step here (general error report): nothing is reloaded.
        runGuarded([this] {
            // Read before optionsLoad() so the list is rebuilt only on a change. For example,
            // playSubfolders going from true to false calls listAgain().
            const bool wasTree = session().options().playSubfolders;
            optionsSave();
            optionsLoad();
            initFolders(false);
            if (session().options().playSubfolders != wasTree)
                listAgain();
        });
    }
    delete dlg;
}

void TFormMain::actHelpExecute() {
    QPointer<TFormHelp> dlg = new TFormHelp(this);
    dlg->FormSetupText(actHelp->text(), actionHint(actHelp));
    LanguageEngine->TranslateForm(dlg->formGet());
    loadForm(*optionsBase, dlg->form_object());
    fitWindowToScreen(dlg->form_object());
    loadWidth(*optionsBase, dlg->LayoutLeft);
    dlg->LayoutLeftResize();
    const QString file =
        TFormHelp::chooseHelpFile(getProgramFolder(QStringLiteral("Help")), LanguageEngine->Language());
    // An empty name means no help file was found, and the dialog opens without one.
    if (!file.isEmpty())
        dlg->FormSetupHelpFile(file);
    dlg->exec();
    if (!dlg)
        return;
    saveForm(*optionsBase, dlg->form_object());
    saveWidth(*optionsBase, dlg->LayoutLeft);
    delete dlg;
}

void TFormMain::actAboutExecute() {
    QPointer<TFormAbout> dlg = new TFormAbout(this);
    LanguageEngine->TranslateForm(dlg->formGet());
    dlg->FormSetupText(actAbout->text(), actionHint(actAbout), sb::homePage);
    dlg->FormSetInfo(TFormAbout::infoText(LanguageEngine));
    dlg->exec();
    // Deleting a null QPointer does nothing, so the dialog needs no check here.
    delete dlg;
}
