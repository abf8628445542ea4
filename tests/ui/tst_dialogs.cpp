// The options, help and about windows: their texts, keys, the settings they read and write, the help
// file chosen for the language, and what the main window does around them.
#include "const_sb.h"
#include "diagnosticLog.h"
#include "dorLanguage.h"
#include "dorOptions.h"
#include "dorTools.h"
#include "formMainAccess.h"
#include "form_about.h"
#include "form_help.h"
#include "form_options.h"
#include "fsPath.h"
#include "main.h"
#include "sbWidgets.h"
#include "sbtest.h"
#include "shownText.h"
#include "windowFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <sys/stat.h>

namespace {

using sbtest::iniPath;
using sbtest::whileModal;
using sbtest::writeIni;
using Setup = sbtest::StartFolders;

// The fallback is a marker that no stored value is expected to equal, so a test can tell a key
// that is absent from one stored as an empty string; random_play after a cancelled dialog is
// checked that way.
QString common(const QString& key) {
    return optionsBase->ReadString(QStringLiteral("common"), key, QStringLiteral("<missing>"));
}

// Collects the shown text of each item in row order, so a list can be compared to a QStringList in
// one QCOMPARE; an empty list gives an empty QStringList.
QStringList listTexts(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test in declaration order, calling init before each one and
// before each row of a matching _data slot; initTestCase runs once before all of them.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void optionsTextsFromActionAndLanguage();
    void optionsShowStoredValues();
    void optionsOkStoresAndApplies();
    void optionsOkWithoutChange();
    void optionsChoosingGerman();
    void optionsCancelChangesNothing_data();
    void optionsCancelChangesNothing();
    void optionsUnknownLanguage();
    void optionsNoLanguageMarksEnglish();
    void optionsFolderAsTyped_data();
    void optionsFolderAsTyped();
    void optionsKeepsFolderBytes();
    void optionsRefusesRelativeFolder_data();
    void optionsRefusesRelativeFolder();

    void helpFileChoice_data();
    void helpFileChoice();
    void helpTopicsAndEmptyFile();
    void helpThroughMainWindow();
    void helpWidthLimits();
    void helpKeys_data();
    void helpKeys();

    void aboutInfoText();
    void aboutEmptyLabelsUseDefaults();
    void aboutThroughMainWindow();
    void aboutLinkOpensShownAddress();

public slots:
    // Declared as a public slot so Qt Test does not run it as a test, yet it can still be called
    // by name; QDesktopServices::setUrlHandler in aboutLinkOpensShownAddress hands it each https
    // address that would otherwise open in a browser.
    void openUrl(const QUrl& url) { openedUrls << url; }

private:
    // Filled only by openUrl and cleared by init, so it holds the addresses opened by the current
    // test alone.
    QList<QUrl> openedUrls;
    // Filled by the error hook installed in initTestCase; tests that expect a silent run check
    // that it is still empty afterwards.
    QStringList errors;
};

void TestDialogs::initTestCase() {
    // The hook is installed once for the whole run; the lambda captures this, which stays alive
    // while every test runs.
    TFormMainTestAccess::errorReportHook() = [this](const QString& text) { errors << text; };
}

void TestDialogs::init() {
    // Both lists are emptied before each test and each data row, so a report or address left by
    // one row cannot satisfy or fail the next.
    errors.clear();
    openedUrls.clear();
}

// --- options ---

void TestDialogs::optionsTextsFromActionAndLanguage() {
    // The settings start with German.lng chosen, so every text checked in the dialog below must
    // come from that language file.
    writeIni(QStringLiteral("German.lng"));
    TFormMain w;
    // whileModal runs the first callable, which opens the dialog through the main window's action,
    // and hands the shown dialog to the second; the checks inside run while the dialog is modal.
    QVERIFY(whileModal<TFormOptions>(
        [&] { sbt::parts(w).actOptions->trigger(); },
        [&](TFormOptions* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Einstellungen"));
            QCOMPARE(d->lblCaption->text(), QStringLiteral("Einstellungen"));
            QCOMPARE(d->lblDescr->text(), QStringLiteral("Programmeinstellungen anzeigen"));
            QCOMPARE(d->btnCancel->text(), QStringLiteral("Abbrechen"));
            QCOMPARE(d->lblLanguage->text(), QStringLiteral("Sprache"));
            QCOMPARE(d->cbPlayRandom->text(), QString::fromUtf8("In zufälliger Reihenfolge abspielen"));
            QVERIFY(d->isModal());
            QCOMPARE(d->parentWidget(), &w);
            // Every language file of the list, each named in its own language, the chosen one marked.
            const QStringList shown = listTexts(d->cbLanguage);
            QVERIFY2(shown.contains("English") && shown.contains("Deutsch") &&
                         shown.contains(QString::fromUtf8("Русский")),
                     qPrintable(shown.join(", ")));
            // Form_Language gives the file name behind the marked entry, not the name shown in the
            // list, so the shown "Deutsch" maps back to German.lng.
            QCOMPARE(d->Form_Language(), QStringLiteral("German.lng"));
        }));
    // A dialog is owned by the main window and freed when it closes.
    QCOMPARE(w.findChildren<TFormOptions*>().size(), 0);
}

void TestDialogs::optionsShowStoredValues() {
    // A boolean stored as a word is no number and reads as its default.
    writeIni(QString(), "auto_play_next=0\r\nauto_offset=1\r\nrandom_play=yes\r\n");
    TFormMain w;
    // Read before the dialog opens, so the folder shown can be compared to exactly what the
    // settings hold.
    const QString base = common(QStringLiteral("folder_lib"));
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [&](TFormOptions* d) {
                                         QCOMPARE(d->edFolder->text(), base);
                                         QVERIFY(!d->cbPlayNextAfterCopy->isChecked());
                                         QVERIFY(d->cbAutoOffcet->isChecked());
                                         QVERIFY(!d->cbPlayRandom->isChecked());
                                         // Nothing about loudness was written by writeIni, so this
                                         // checks the default rather than a stored value.
                                         QVERIFY(d->cbLoudnessMatch->isChecked()); // on unless stored off
                                     }));

    // Without a stored folder the dialog shows the default base folder.
    TFormOptions d;
    // An empty but present folder_lib differs from a missing one: the next read shows it as an
    // empty field, not as the default.
    optionsBase->WriteString(QStringLiteral("common"), QStringLiteral("folder_lib"), QString());
    d.form_ReadOptions();
    QCOMPARE(d.edFolder->text(), QString()); // present but empty: shown as stored
    // The global settings object is swapped for one built from an empty path, so no folder_lib is
    // found at all; it must be put back before `empty` goes out of scope at the end of this
    // function, or the global would point at a destroyed object.
    TOptionsBase* kept = optionsBase;
    TOptionsBase empty{QString()};
    optionsBase = &empty;
    d.form_ReadOptions();
    optionsBase = kept;
    // The default base folder is "Sonabin" under the home folder, with no trailing delimiter in
    // the field.
    QCOMPARE(d.edFolder->text(), QDir::homePath() + QStringLiteral("/Sonabin"));
    // Without a stored value, playing the next track after a copy is on.
    QVERIFY(d.cbPlayNextAfterCopy->isChecked());
}

void TestDialogs::optionsOkStoresAndApplies() {
    writeIni(QString());
    TFormMain w;
    // The file is removed after the window has read it, so whatever the later readFile finds can
    // only have been written by OK.
    QVERIFY(QFile::remove(iniPath()));
    // Bindings chosen in the collection popup.
    w.collections().bind(1, QStringLiteral("Car"));
    w.collections().bind(2, QStringLiteral("Temp"));
    const QString typed = sbtest::makeTempDir(QStringLiteral("typed")); // no trailing delimiter
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [&](TFormOptions* d) {
                                         d->edFolder->setText(typed);
                                         d->cbPlayRandom->setChecked(true);
                                         d->cbPlayNextAfterCopy->setChecked(false);
                                         d->cbLoudnessMatch->setChecked(false);
                                         // Enter in any control is OK.
                                         d->edFolder->setFocus();
                                         // Return in the line edit closes the dialog as accepted,
                                         // so the checks right after it already see the dialog
                                         // hidden.
                                         QTest::keyClick(d->edFolder, Qt::Key_Return);
                                         QVERIFY(!d->isVisible());
                                         QCOMPARE(d->result(), int(QDialog::Accepted));
                                     }));
    QVERIFY(errors.isEmpty());
    // The file is written again, with the options, and the main window runs with them.
    const QByteArray ini = sbtest::readFile(iniPath());
    // The folder is stored exactly as typed, with no trailing delimiter added, and the line ends
    // in CRLF like the rest of the file.
    QVERIFY(ini.contains("folder_lib=" + typed.toUtf8() + "\r\n"));
    QVERIFY(ini.contains("random_play=1"));
    QVERIFY(ini.contains("auto_play_next=0"));
    QVERIFY(ini.contains("loudness_match=0"));
    QVERIFY(!w.session().options().loudnessMatch);
    QVERIFY(ini.contains("auto_offset=0"));
    QVERIFY(ini.contains("language=English.lng"));
    QVERIFY(w.session().options().randomPlay);
    QVERIFY(!w.session().options().playNextAfterCopy);
    // Both buttons keep their collections, whose folders the new base folder holds too (made as defaults).
    QCOMPARE(w.collections().base(), typed + '/');
    QCOMPARE(w.collections().name(1), QStringLiteral("Car"));
    QCOMPARE(w.collections().name(2), QStringLiteral("Temp"));
    QCOMPARE(sbt::parts(w).lbl_1_collection->text(), QStringLiteral("Car"));
    // Every default collection folder plus the two bound names must exist under the new base, so
    // OK creates them there rather than only remembering the path.
    for (const char* name : {"Favorites", "Archive", "Sport", "Car", "Temp"})
        QVERIFY2(QDir(typed).exists(QString::fromLatin1(name)), name);
}

void TestDialogs::optionsOkWithoutChange() {
    // Setup carries the base folder writeIni chose, used to check that OK without a change keeps
    // the same base.
    const Setup s = writeIni(QString());
    TFormMain w;
    QVERIFY(QFile::remove(iniPath()));
    w.collections().bind(2, QStringLiteral("Sport"));
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [](TFormOptions* d) { QTest::mouseClick(d->btnOK, Qt::LeftButton); }));
    QVERIFY(errors.isEmpty());
    const QByteArray ini = sbtest::readFile(iniPath());
    // Even with nothing changed, OK writes every key again into the removed file, with the
    // defaults where nothing was stored.
    for (const char* key : {"folder_lib=", "auto_play_next=1", "auto_offset=0", "random_play=0", "language="})
        QVERIFY2(ini.contains(key), key);
    QCOMPARE(w.collections().base(), s.base + '/');
    QCOMPARE(w.collections().name(1), QStringLiteral("Favorites"));
    QCOMPARE(w.collections().name(2), QStringLiteral("Sport"));
}

void TestDialogs::optionsChoosingGerman() {
    const Setup s = writeIni(QString());
    TFormMain w;
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [](TFormOptions* d) {
                                         // Looked up by the shown name with an exact match;
                                         // exactly one entry is expected, so a duplicate language
                                         // entry fails here.
                                         const QList<QListWidgetItem*> german = d->cbLanguage->findItems(
                                             QStringLiteral("Deutsch"), Qt::MatchExactly);
                                         QCOMPARE(german.size(), 1);
                                         d->cbLanguage->setCurrentItem(german.first());
                                         QCOMPARE(d->Form_Language(), QStringLiteral("German.lng"));
                                         d->btnOK->click();
                                     }));
    QVERIFY(errors.isEmpty());
    // The choice is stored and applied at once: the engine's language and the action's text both
    // switch before the window is recreated.
    QCOMPARE(common(QStringLiteral("language")), QStringLiteral("German.lng"));
    QCOMPARE(sbt::parts(w).LanguageEngine->Language(), QStringLiteral("German"));
    QCOMPARE(sbt::parts(w).actOptions->text(), QStringLiteral("Einstellungen"));
    // OK makes the German collection folders in the same base, beside whatever English ones
    // already exist there.
    for (const char* name : {"Favoriten", "Archiv", "Sport", "Auto", "Temp"})
        QVERIFY2(QDir(s.base).exists(QString::fromLatin1(name)), name);
    // The new language's collections are made, but the buttons keep the ones they were bound to.
    QCOMPARE(w.collections().name(1), QStringLiteral("Favorites"));
    QCOMPARE(w.collections().name(2), QStringLiteral("Archive"));
    QCOMPARE(sbt::parts(w).lbl_2_Collection->text(), QStringLiteral("Archive"));
}

void TestDialogs::optionsCancelChangesNothing_data() {
    // 0 clicks Cancel, 1 presses Escape in the language list, 2 closes the window; each path must
    // leave every setting untouched.
    QTest::addColumn<int>("how");
    QTest::newRow("Cancel button") << 0;
    QTest::newRow("Escape key") << 1;
    QTest::newRow("window closed") << 2;
}

void TestDialogs::optionsCancelChangesNothing() {
    QFETCH(int, how);
    writeIni(QStringLiteral("Russian.lng"));
    TFormMain w;
    // A byte-for-byte snapshot of the settings file, compared after the dialog closes to prove
    // nothing at all was written.
    const QByteArray before = sbtest::readFile(iniPath());
    const QString caption = sbt::parts(w).actOptions->text();
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [&](TFormOptions* d) {
                                         d->edFolder->setText(QStringLiteral("/nowhere"));
                                         d->cbPlayRandom->setChecked(true);
                                         // Row 0 is whichever language file comes first in the
                                         // list; any change from Russian.lng is enough for the
                                         // test.
                                         d->cbLanguage->setCurrentRow(0);
                                         if (how == 0) {
                                             QTest::mouseClick(d->btnCancel, Qt::LeftButton);
                                         } else if (how == 1) {
                                             d->cbLanguage->setFocus();
                                             QTest::keyClick(d->cbLanguage, Qt::Key_Escape);
                                         } else {
                                             d->close();
                                         }
                                         QVERIFY(!d->isVisible());
                                     }));
    QCOMPARE(sbtest::readFile(iniPath()), before);
    // random_play was never stored, so the marker shows that the ticked box did not reach the
    // settings.
    QCOMPARE(common(QStringLiteral("random_play")), QStringLiteral("<missing>"));
    QCOMPARE(common(QStringLiteral("language")), QStringLiteral("Russian.lng"));
    QVERIFY(!w.session().options().randomPlay);
    // An unchanged caption shows that the language chosen in the dialog was never applied to the
    // main window.
    QCOMPARE(sbt::parts(w).actOptions->text(), caption);
}

void TestDialogs::optionsUnknownLanguage() {
    writeIni(QStringLiteral("Klingon.lng"));
    TFormMain w;
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [](TFormOptions* d) {
                                         // At least the three shipped language files are listed,
                                         // yet none is marked, since no entry matches the stored
                                         // name.
                                         QVERIFY(d->cbLanguage->count() >= 3);
                                         QVERIFY(d->cbLanguage->selectedItems().isEmpty());
                                         QCOMPARE(d->Form_Language(), QString());
                                         d->btnOK->click();
                                     }));
    QCOMPARE(common(QStringLiteral("language")), QString());
    // OK with nothing marked stores an empty language rather than keeping the unknown name or
    // picking a file.
    QVERIFY(sbtest::readFile(iniPath()).contains("language=\r\n"));
}

void TestDialogs::optionsNoLanguageMarksEnglish() {
    // No language means the built-in English texts; OK must not switch to whichever file comes first.
    optionsBase = new TOptionsBase(QString());
    TFormOptions d;
    // "ab" is an entry without the .lng ending, added so the list holds more than language files.
    for (const char* f : {"Russian.lng", "German.lng", "English.lng", "ab"})
        d.Form_LangAdd(QString::fromLatin1(f));
    d.form_ReadOptions();
    // English.lng is marked although Russian.lng comes first, since no stored language means the
    // built-in English texts.
    QCOMPARE(d.Form_Language(), QStringLiteral("English.lng"));

    TFormOptions without;
    for (const char* f : {"Russian.lng", "German.lng"})
        without.Form_LangAdd(QString::fromLatin1(f));
    without.form_ReadOptions();
    // Without English.lng in the list, nothing is marked and the chosen language stays empty.
    QCOMPARE(without.Form_Language(), QString());
    // A stored name is matched without regard to letter case.
    optionsBase->WriteString(QStringLiteral("common"), QStringLiteral("language"),
                             QStringLiteral("GERMAN.LNG"));
    without.form_ReadOptions();
    QCOMPARE(without.Form_Language(), QStringLiteral("German.lng"));
    // A file name in the list's tool tip is shown as it is, even one that looks like markup.
    without.Form_LangAdd(QStringLiteral("<b>Bold</b> <img src=x.png>.lng"));
    // Index 2 is the entry just added after the two files; shownText renders the tool tip as the
    // user would see it, so markup shown literally compares equal to the raw name.
    QCOMPARE(sbtest::shownText(without.cbLanguage->item(2)->toolTip()),
             QStringLiteral("<b>Bold</b> <img src=x.png>.lng"));
    delete optionsBase;
    optionsBase = nullptr;
}

// The folder for collections means what a Linux user means: "~" is the home folder, blanks are the
// default, and nothing lands in whatever folder the program was started from.
void TestDialogs::optionsFolderAsTyped_data() {
    QTest::addColumn<QString>("typed");  // "<tmp>" stands for a fresh folder
    QTest::addColumn<QString>("stored"); // "<home>" and "<tmp>" are replaced
    QTest::addColumn<QString>("base");
    // "~/" is expanded to the home folder both in what is stored and in the base.
    QTest::newRow("home folder") << "~/Sorted"
                                 << "<home>/Sorted"
                                 << "<home>/Sorted/";
    QTest::newRow("the home folder's own name") << "~/"
                                                << "<home>/"
                                                << "<home>/";
    // Blanks are trimmed to an empty value, which is stored empty while the base falls back to the
    // default folder.
    QTest::newRow("blanks") << "   "
                            << ""
                            << "<home>/Sonabin/";
    QTest::newRow("empty") << ""
                           << ""
                           << "<home>/Sonabin/";
    // Leading blanks before a full path are dropped, so the stored value is the path alone.
    QTest::newRow("blanks before a full path") << "  <tmp>"
                                               << "<tmp>"
                                               << "<tmp>/";
}

void TestDialogs::optionsFolderAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, base);
    const QString tmp = sbtest::makeTempDir(QStringLiteral("typed"));
    // text is taken by value, so replace changes a copy and the fetched columns stay as written.
    const auto fill = [&](QString text) {
        return text.replace(QStringLiteral("<home>"), QDir::homePath()).replace(QStringLiteral("<tmp>"), tmp);
    };
    writeIni(QString());
    // A listing of the working folder before the dialog, compared afterwards to prove that no
    // relative folder was created there.
    const QStringList here =
        QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    {
        TFormMain w;
        QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                         [&](TFormOptions* d) {
                                             d->edFolder->setText(fill(typed));
                                             d->btnOK->click();
                                             QVERIFY(!d->isVisible());
                                         }));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(common(QStringLiteral("folder_lib")), fill(stored));
        QCOMPARE(w.collections().base(), fill(base));
        QVERIFY(QDir(fill(base)).exists(QStringLiteral("Favorites")));
    }
    // After the window is destroyed, the file holds the stored folder followed by CRLF.
    QVERIFY(sbtest::readFile(iniPath()).contains("folder_lib=" + fill(stored).toUtf8() + "\r\n"));
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), here);
    // The next start reads the same folder (one window at a time: the audio device is one).
    TFormMain again;
    QCOMPARE(again.collections().base(), fill(base));
}

// A base folder whose name is not UTF-8 shows readably, and OK without a change keeps its bytes.
void TestDialogs::optionsKeepsFolderBytes() {
    writeIni(QString());
    // The last path component contains a byte that is not valid UTF-8; pathFromBytes turns those
    // bytes into a QString that pathBytes turns back into the same bytes.
    const QString folder = sbtest::makeTempDir(QStringLiteral("bytes")) + pathFromBytes("/M\xfcsik");
    // The folder is created with POSIX mkdir on the raw bytes, mode 0700, since the name has to
    // exist on disk exactly as those bytes.
    QCOMPARE(::mkdir(pathBytes(folder).constData(), 0700), 0);
    TFormMain w;
    optionsBase->WriteString(QStringLiteral("common"), QStringLiteral("folder_lib"), folder);
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [&](TFormOptions* d) {
                                         // The field shows the readable form from displayPath, not
                                         // the raw path kept in the settings.
                                         QCOMPARE(d->edFolder->text(), displayPath(folder));
                                         d->btnOK->click();
                                     }));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
    // After OK without a change the stored value equals the original, so the bytes survived the
    // trip through the edit field.
    QCOMPARE(common(QStringLiteral("folder_lib")), folder);
    QCOMPARE(w.collections().base(), folder + '/');
    // By the bytes: Qt's own look-up would ask for "M?sik".
    struct stat st {};
    // stat returns 0 only when the raw-byte path exists, so this shows Favorites was made inside
    // the byte-named folder.
    QCOMPARE(::stat(pathBytes(folder + QStringLiteral("/Favorites")).constData(), &st), 0);
}

void TestDialogs::optionsRefusesRelativeFolder_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("plain name, OK") << "Sorted" << false;
    QTest::newRow("plain name, Enter") << "Sorted" << true;
    QTest::newRow("dot") << "./Sorted" << false;
    QTest::newRow("dot dot") << "../Sorted" << true;
    // A "~" followed by an unknown user name is not expanded, so the path counts as relative and
    // is refused.
    QTest::newRow("unknown user") << "~no-such-user-here/Sorted" << false;
    // What was typed is shown as it is, markup and all.
    QTest::newRow("markup") << "<b>Sorted</b> <font size=7>big" << false;
}

void TestDialogs::optionsRefusesRelativeFolder() {
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    const Setup s = writeIni(QString());
    TFormMain w;
    const QByteArray iniBefore = sbtest::readFile(iniPath());
    const QStringList here =
        QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The warning is modal over the dialog, so the click would not return until it is answered;
    // the timer checks every 5 ms for an active message box, keeps its shown text and accepts it.
    QStringList warnings;
    QTimer answer; // answers the warning the dialog shows over itself
    answer.setInterval(5);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            warnings << sbtest::shownText(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
            box->accept();
        }
    });
    answer.start();
    QVERIFY(whileModal<TFormOptions>([&] { sbt::parts(w).actOptions->trigger(); },
                                     [&](TFormOptions* d) {
                                         d->edFolder->setText(typed);
                                         if (byEnter)
                                             QTest::keyClick(d->edFolder, Qt::Key_Return);
                                         else
                                             d->btnOK->click();
                                         QVERIFY(d->isVisible()); // the dialog stays open to mend it
                                         // Exactly one warning per attempt; a second one would
                                         // mean the refusal was reported twice.
                                         QCOMPARE(warnings.size(), 1);
                                         // The warning repeats what was typed, and the row with
                                         // markup shows it is displayed literally.
                                         QVERIFY2(warnings.first().contains(typed),
                                                  qPrintable(warnings.first()));
                                         QVERIFY(warnings.first().contains(QStringLiteral("full path")));
                                         QCOMPARE(common(QStringLiteral("folder_lib")), s.base);
                                     }));
    QVERIFY(errors.isEmpty());
    // Refusal writes nothing: the file, the base and the working folder all stay as they were.
    QCOMPARE(sbtest::readFile(iniPath()), iniBefore);
    QCOMPARE(w.collections().base(), s.base + '/');
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), here);
}

// --- help ---

void TestDialogs::helpFileChoice_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("chosen");
    // logged is the file name recorded in the log, which is the one sought for the language; it
    // can differ from the one chosen, as when German.help is missing and English.help is used.
    QTest::addColumn<QString>("logged");
    QTest::newRow("German without German.help") << "German" << QStringList{"English.help"} << "English.help"
                                                << "German.help";
    QTest::newRow("German with German.help")
        << "German" << QStringList{"English.help", "German.help"} << "German.help"
        << "German.help";
    QTest::newRow("letter case of the file differs")
        << "German" << QStringList{"english.help", "german.HELP"} << "german.HELP"
        << "German.help";
    // With no language the English help is used, yet the log line names no file.
    QTest::newRow("no language") << "" << QStringList{"English.help", "German.help"} << "English.help"
                                 << "";
    // With English asked for and English.help missing, nothing is chosen, though the log still
    // names the file sought.
    QTest::newRow("English without English.help") << "English" << QStringList{"German.help"} << ""
                                                  << "English.help";
}

void TestDialogs::helpFileChoice() {
    QFETCH(QString, language);
    QFETCH(QStringList, present);
    QFETCH(QString, chosen);
    QFETCH(QString, logged);
    const QString folder = sbtest::makeTempDir(QStringLiteral("Help")) + '/';
    for (const QString& f : present)
        QVERIFY(sbtest::writeFile(folder + f, "[topic]" + f.toUtf8() + "\r\ntext\r\n"));
    // The log length before the call, so exactly the lines added by chooseHelpFile can be
    // compared.
    const qsizetype before = logLines().size();
    const QString file = TFormHelp::chooseHelpFile(folder, language);
    QCOMPARE(file, chosen.isEmpty() ? QString() : folder + chosen);
    // One new line per choice, "Help: " followed by the full path sought, or nothing after it when
    // none is sought.
    QCOMPARE(logLines().mid(before),
             QStringList{QStringLiteral("Help: ") + (logged.isEmpty() ? QString() : folder + logged)});

    TFormHelp help;
    if (!file.isEmpty())
        help.FormSetupHelpFile(file);
    // Without a file the dialog falls back to the built-in "Welcome!" topic.
    QCOMPARE(help.LIST_TOPIC, QStringList{chosen.isEmpty() ? QStringLiteral("Welcome!") : chosen});
    QCOMPARE(help.lbContent->currentRow(), 0);
    // The first topic is selected and its text shown as soon as the file is loaded.
    QCOMPARE(help.MemoText->toPlainText(), help.LIST_CONTENT.first());
}

void TestDialogs::helpTopicsAndEmptyFile() {
    const QString folder = sbtest::makeTempDir(QStringLiteral("topics")) + '/';
    // Two topics, the second spanning two lines; the CRLF endings come out as "\n" in the shown
    // text.
    QVERIFY(sbtest::writeFile(folder + "a.help", "[topic]One\r\nfirst\r\n[topic]Two\r\nsecond\r\nline\r\n"));
    QVERIFY(sbtest::writeFile(folder + "empty.help", "[topic]Only a marker\r\n"));
    TFormHelp help;
    help.FormSetupHelpFile(folder + "a.help");
    // Ffile_help keeps the path that was loaded, as it was given.
    QCOMPARE(help.Ffile_help, folder + "a.help");
    QCOMPARE(listTexts(help.lbContent), (QStringList{"One", "Two"}));
    QCOMPARE(help.MemoText->toPlainText(), QStringLiteral("first"));
    help.lbContent->setCurrentRow(1);
    QCOMPARE(help.MemoText->toPlainText(), QStringLiteral("second\nline"));
    QVERIFY(help.MemoText->isReadOnly());

    // A file without topics: nothing listed, nothing selected, and no stale text left standing.
    help.FormSetupHelpFile(folder + "empty.help");
    // An empty topic list leaves no row selected and clears the text of the file loaded before.
    QCOMPARE(help.lbContent->count(), 0);
    QCOMPARE(help.lbContent->currentRow(), -1);
    QCOMPARE(help.MemoText->toPlainText(), QString());

    // A file that has gone: the built-in topic.
    help.FormSetupHelpFile(folder + "gone.help");
    QCOMPARE(listTexts(help.lbContent), QStringList{"Welcome!"});
    QVERIFY(help.MemoText->toPlainText().startsWith("Sorry, but help file not found!"));
}

void TestDialogs::helpThroughMainWindow() {
    writeIni(QStringLiteral("German.lng"));
    TFormMain w;
    // The log length before the dialog opens, used to find the help file named by this opening.
    const qsizetype before = logLines().size();
    QVERIFY(whileModal<TFormHelp>([&] { sbt::parts(w).actHelp->trigger(); },
                                  [&](TFormHelp* d) {
                                      QCOMPARE(d->windowTitle(), QStringLiteral("Hilfe"));
                                      QCOMPARE(d->lblCaption->text(), QStringLiteral("Hilfe"));
                                      QCOMPARE(d->lblDescr->text(), QStringLiteral("Hilfe anzeigen"));
                                      // The shipped German help, read from the program's Help folder.
                                      QCOMPARE(d->Ffile_help, getProgramFolder("Help") + "German.help");
                                      QVERIFY(d->LIST_TOPIC.size() >= 10);
                                      QCOMPARE(d->LIST_TOPIC.first(),
                                               QStringLiteral("Willkommen bei Sonabin"));
                                      QVERIFY(d->MemoText->toPlainText().contains("Gefällt mir!"));
                                      // Position, size and split are set inside the dialog, then
                                      // Escape closes it, which is when they are stored.
                                      d->move(40, 30);
                                      d->resize(700, 500);
                                      d->Splitter1->setSizes({250, 400});
                                      QTest::keyClick(d->lbContent, Qt::Key_Escape);
                                  }));
    QVERIFY(logLines().mid(before).contains("Help: " + getProgramFolder("Help") + "German.help"));
    // The geometry is kept for the next opening.
    const QString help = QStringLiteral("FormHelp");
    QCOMPARE(optionsBase->ReadInteger(help, "left", -1), 40);
    QCOMPARE(optionsBase->ReadInteger(help, "top", -1), 30);
    QCOMPARE(optionsBase->ReadInteger(help, "width", -1), 700);
    QCOMPARE(optionsBase->ReadInteger(help, "height", -1), 500);
    // The left pane's width is stored in its own LayoutLeft section, not with the window.
    QCOMPARE(optionsBase->ReadInteger("LayoutLeft", "width", -1), 250);

    // The second opening reads back the geometry stored by the first.
    QVERIFY(whileModal<TFormHelp>([&] { sbt::parts(w).actHelp->trigger(); },
                                  [&](TFormHelp* d) {
                                      QCOMPARE(d->pos(), QPoint(40, 30));
                                      QCOMPARE(d->size(), QSize(700, 500));
                                      QCOMPARE(d->LayoutLeft->width(), 250);
                                      d->btnOK->click();
                                  }));
    QVERIFY(errors.isEmpty());
}

void TestDialogs::helpWidthLimits() {
    // Both stored widths are below their limits: the window under 200 and the left pane under 50.
    writeIni(QString(), "[FormHelp]\r\nwidth=120\r\n[LayoutLeft]\r\nwidth=10\r\n");
    TFormMain w;
    QVERIFY(whileModal<TFormHelp>([&] { sbt::parts(w).actHelp->trigger(); },
                                  [&](TFormHelp* d) {
                                      QCOMPARE(d->width(), 200); // a stored width below 200 snaps back
                                      QCOMPARE(d->LayoutLeft->width(), 50);
                                      d->resize(900, 500);
                                      // The splitter only grows once the layout has handled the
                                      // resize, hence the waiting check.
                                      QTRY_VERIFY(d->Splitter1->width() > 800);
                                      d->Splitter1->setSizes({800, 92});
                                      // Asking for 800 caps the left pane at 600.
                                      QCOMPARE(d->LayoutLeft->width(), 600);
                                      d->Splitter1->setSizes({5, 887});
                                      // Asking for 5 keeps the left pane at 50.
                                      QCOMPARE(d->LayoutLeft->width(), 50);
                                      d->resize(150, 500);
                                      QTest::qWait(50);
                                      // A resize below 200 is held at 200 once events have been
                                      // handled.
                                      QCOMPARE(d->width(), 200);
                                  }));

    optionsBase->WriteInteger(QStringLiteral("FormHelp"), QStringLiteral("width"), 900);
    optionsBase->WriteInteger(QStringLiteral("LayoutLeft"), QStringLiteral("width"), 5000);
    QVERIFY(whileModal<TFormHelp>([&] { sbt::parts(w).actHelp->trigger(); },
                                  [&](TFormHelp* d) { QCOMPARE(d->LayoutLeft->width(), 600); }));
}

void TestDialogs::helpKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(QDialog::Accepted);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted);
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected);
}

void TestDialogs::helpKeys() {
    QFETCH(int, key);
    QFETCH(int, result);
    TFormHelp help;
    int got = -1;
    // The finished signal carries the dialog's result code, kept here for the comparison after the
    // key press.
    connect(&help, &QDialog::finished, [&](int r) { got = r; });
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    // Whichever control has the focus, even the read-only text.
    help.MemoText->setFocus();
    // The key goes to the read-only text, which must not swallow Enter or Escape.
    QTest::keyClick(help.MemoText, Qt::Key(key));
    QCOMPARE(got, result);
    QVERIFY(!help.isVisible());
}

// --- about ---

void TestDialogs::aboutInfoText() {
    // With no language engine the info text is built from the English defaults.
    QCOMPARE(TFormAbout::infoText(nullptr),
             QStringLiteral("Sonabin Free\nVersion: 1.0 Build: 0\n26 Sept 2013\nSupported formats: mp3, "
                            "flac, ogg, oga, opus, m4a, wav"));
    TLanguageEngine none;
    // An engine with no file loaded gives the same text as no engine at all.
    QCOMPARE(TFormAbout::infoText(&none), TFormAbout::infoText(nullptr));
}

void TestDialogs::aboutEmptyLabelsUseDefaults() {
    const QString folder = sbtest::makeTempDir(QStringLiteral("lang")) + '/';
    // A language file that sets only the version label and leaves the build and formats labels
    // blank; blank values fall back to the English defaults.
    QVERIFY(sbtest::writeFile(folder + "Test.lng", "txt_version=Versión\r\ntxt_build=\r\ntxt_formats=\r\n"));
    TLanguageEngine engine;
    engine.LoadFromFile(QStringLiteral("Test.lng"), folder);
    QCOMPARE(TFormAbout::infoText(&engine),
             QString::fromUtf8("Sonabin Free\nVersión: 1.0 Build: 0\n26 Sept 2013\nSupported formats: mp3, "
                               "flac, ogg, oga, opus, m4a, wav"));
}

void TestDialogs::aboutThroughMainWindow() {
    writeIni(QStringLiteral("Russian.lng"));
    TFormMain w;
    QVERIFY(whileModal<TFormAbout>(
        [&] { sbt::parts(w).actAbout->trigger(); },
        [](TFormAbout* d) {
            QCOMPARE(d->windowTitle(), QString::fromUtf8("О программе"));
            QCOMPARE(d->lblCaption->text(), QString::fromUtf8("О программе"));
            QCOMPARE(d->lblDescr->text(), QString::fromUtf8("Сведения о программе"));
            QCOMPARE(d->lblLink->text(), sb::homePage);
            // The button text comes from the Russian file, not the built-in English one.
            QCOMPARE(d->btnOK->text(), QString::fromUtf8("ОК"));
            QCOMPARE(d->lblInfo->text(),
                     QString::fromUtf8(
                         "Sonabin Free\nВерсия: 1.0 Сборка: 0\n"
                         "26 Sept 2013\nПоддерживаемые форматы: mp3, flac, ogg, oga, opus, m4a, wav"));
            // Return on the focused OK button accepts the dialog.
            QTest::keyClick(d->btnOK, Qt::Key_Return);
            QCOMPARE(d->result(), int(QDialog::Accepted));
        }));
    // Like the options dialog, the about dialog is freed once it closes.
    QCOMPARE(w.findChildren<TFormAbout*>().size(), 0);
}

void TestDialogs::aboutLinkOpensShownAddress() {
    // Every https address opened through QDesktopServices now calls openUrl by name instead of a
    // browser; the handler is removed before the comparison so later tests are not routed here.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
    TFormAbout about;
    about.FormSetupText(QStringLiteral("About"), QStringLiteral("About program"), sb::homePage);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The pointing hand shows the label can be clicked.
    QCOMPARE(about.lblLink->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(about.lblLink, Qt::LeftButton);
    // The label's text may have been changed: what is shown is what opens.
    about.lblLink->setText(QStringLiteral("https://sonabin.example/other"));
    QTest::mouseClick(about.lblLink, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    // Both clicks are recorded in order: the address shown first, then the one put in its place.
    QCOMPARE(openedUrls, (QList<QUrl>{QUrl(sb::homePage), QUrl("https://sonabin.example/other")}));
}

QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
