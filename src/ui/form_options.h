#pragma once
// The options dialog: the collections' base folder, the three playback options and the language. It
// reads the settings store when filled and writes it (memory only) on form_SaveOptions; the main window
// then saves and reloads the settings.
#include "form_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QToolButton;
class TLanguageEngine;

class TFormOptions : public TFormDialog {
    Q_OBJECT
public:
    explicit TFormOptions(QWidget* owner = nullptr);

    // The texts of the dialog's own messages; the built-in English ones when null.
    const TLanguageEngine* texts = nullptr;

    // Fills the controls from the section "common" of optionsBase.
    void form_ReadOptions();
    // Writes the controls into optionsBase: the folder as a Linux user means it (a leading "~" expanded,
    // blanks only stored as empty, which means the default), the options as "1"/"0", and the chosen
    // language file ("" when none is chosen).
    void form_SaveOptions();
    // OK: refused with a message, the dialog staying open, while the folder is not a full path.
    void accept() override;
    // Appends one language file name (with extension) to the list.
    // `shownName`: the language's name in itself; the file's base name when empty.
    void Form_LangAdd(const QString& sLanguage, const QString& shownName = QString());
    // The file name of the chosen language, or "" when none is chosen.
    QString Form_Language() const;

    QLabel* lblFolder = nullptr;
    QLineEdit* edFolder = nullptr;
    QToolButton* btnSelectFolder = nullptr;
    QCheckBox* cbPlayNextAfterCopy = nullptr;
    QCheckBox* cbAutoOffcet = nullptr;
    QCheckBox* cbPlayRandom = nullptr;
    QCheckBox* cbSkipSorted = nullptr;     // skip_sorted: Next and random play pass over sorted tracks
    QCheckBox* cbLoudnessMatch = nullptr;  // loudness_match: measured tracks play at one loudness
    QCheckBox* cbPlaySubfolders = nullptr; // play_subfolders: the folder's whole tree as one list
    QCheckBox* cbAudition = nullptr;       // audition: each track heard as a few parts
    QLabel* lblAuditionParts = nullptr;
    QSpinBox* seAuditionParts = nullptr; // audition_parts
    QLabel* lblAuditionSeconds = nullptr;
    QSpinBox* seAuditionSeconds = nullptr; // audition_seconds
    QLabel* lblLanguage = nullptr;
    QListWidget* cbLanguage = nullptr;

private:
    void btnSelectFolderClick();
    // The stored folder as it is: the box shows bytes that are not UTF-8 as U+FFFD, and OK without a change
    // keeps the folder's real name.
    QString storedFolder;
};
