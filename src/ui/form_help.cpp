/*
 * Help dialog: a horizontal splitter with a list of topic titles on the left and a read-only text
 * view on the right. FormSetupHelpFile stores a path and parses it with readHelpFile into parallel
 * lists of titles and contents. When the file cannot be read, the topics from helpNotFoundTopics
 * are shown instead, as they are from construction until a file is set. Choosing a row shows the
 * content at the same index. chooseHelpFile picks "<language>.help" in a folder, letter case
 * ignored, and falls back to English.help.
 */
#include "form_help.h"
#include "sbWidgets.h"

#include "diagnosticLog.h"
#include "helpFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// An empty path is false without asking the file system.
bool isFile(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// `name` in `folder`, or a file whose name differs only in letter case (german.lng gives German.help).
QString findFile(const QString& folder, const QString& name) {
    // The folder must end with a separator, since the two are simply joined: "/h/" and
    // "German.help" give "/h/German.help". The exact name is tried first; otherwise the first
    // entry in the listing whose name matches without regard to letter case wins, hidden files
    // included.
    if (isFile(folder + name))
        return folder + name;
    const QStringList all = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& f : all)
        if (f.compare(name, Qt::CaseInsensitive) == 0)
            return folder + f;
    return QString();
}
} // namespace

TFormHelp::TFormHelp(QWidget* owner)
    : TFormDialog(owner, QStringLiteral("FormHelp"), QStringLiteral("Help"), 95, false) {
    setSizeGripEnabled(true);

    Splitter1 = new QSplitter(Qt::Horizontal, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(8);
    Splitter1->setChildrenCollapsible(false);

    LayoutLeft = new QWidget(Splitter1);
    LayoutLeft->setObjectName(QStringLiteral("LayoutLeft"));
    // The same bounds are kept again by LayoutLeftResize when the splitter is dragged or sized
    // from settings.
    LayoutLeft->setMinimumWidth(minLeftWidth);
    LayoutLeft->setMaximumWidth(maxLeftWidth);
    auto* left = new QVBoxLayout(LayoutLeft);
    left->setContentsMargins(10, 10, 0, 10);
    lbContent = new QListWidget(LayoutLeft);
    lbContent->setObjectName(QStringLiteral("lbContent"));
    lbContent->setSelectionMode(QAbstractItemView::SingleSelection);
    // A long topic title wraps onto a second line rather than being cut.
    lbContent->setWordWrap(true);
    lbContent->setTextElideMode(Qt::ElideNone);
    // Adjust lays the items out again on each resize, so that wrapped titles follow the pane's
    // width.
    lbContent->setResizeMode(QListView::Adjust);
    left->addWidget(lbContent);
    connect(lbContent, &QListWidget::currentRowChanged, this, &TFormHelp::lbContentChange);

    LayoutContent = new QWidget(Splitter1);
    LayoutContent->setObjectName(QStringLiteral("LayoutContent"));
    LayoutContent->setMinimumWidth(20);
    auto* right = new QVBoxLayout(LayoutContent);
    right->setContentsMargins(0, 10, 10, 10);
    MemoText = new QPlainTextEdit(LayoutContent);
    MemoText->setObjectName(QStringLiteral("MemoText"));
    MemoText->setReadOnly(true);
    MemoText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Words longer than the line are broken anywhere instead of running past the edge.
    MemoText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MemoText->document()->setDocumentMargin(10);
    right->addWidget(MemoText);

    Splitter1->addWidget(LayoutLeft);
    Splitter1->addWidget(LayoutContent);
    // When the window is resized, the text pane takes all of the change and the list keeps its
    // width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    setBody(Splitter1);

    setMinimumWidth(minWidth);
    resize(841, 623);
    layout()->activate(); // gives the splitter its size now, so the stored width lands where it should
    // With the handle width of 8 set above, this gives {305, 528}, which fills the 841-pixel
    // width.
    Splitter1->setSizes({305, 841 - 305 - Splitter1->handleWidth()});
    // The stored geometry is applied over this; without one the window opens centred.
    centerOnScreen();
    // The dialog has something to show before FormSetupHelpFile is called.
    showNotFound();
}

// Logs the candidate path, empty when no language is given, and returns the language's file, else
// English.help, else an empty text.
QString TFormHelp::chooseHelpFile(const QString& helpFolder, const QString& language) {
    const QString candidate =
        language.isEmpty() ? QString() : helpFolder + language + QStringLiteral(".help");
    addLog(QStringLiteral("Help: ") + candidate);
    if (!language.isEmpty()) {
        const QString found = findFile(helpFolder, language + QStringLiteral(".help"));
        if (!found.isEmpty())
            return found;
    }
    return findFile(helpFolder, QStringLiteral("English.help"));
}

void TFormHelp::FormSetupHelpFile(const QString& sHelpFile) {
    Ffile_help = sHelpFile;
    parseHelpFile();
}

// Forces the left pane into [minLeftWidth, maxLeftWidth]: a pane wider than the maximum gets the
// maximum, and the text pane gets the old total minus that, at least 1 pixel. Nothing is done when
// the width is already in range and the widget itself agrees with it.
void TFormHelp::LayoutLeftResize() {
    const QList<int> sizes = Splitter1->sizes();
    const int width = sizes.isEmpty() ? LayoutLeft->width() : sizes.first();
    const int clamped = std::clamp(width, minLeftWidth, maxLeftWidth);
    if (clamped == width && LayoutLeft->width() == width)
        return;
    int total = 0;
    for (int s : sizes)
        total += s;
    Splitter1->setSizes({clamped, std::max(total - clamped, 1)});
    LayoutLeft->resize(clamped, LayoutLeft->height());
}

void TFormHelp::showNotFound() {
    const THelpTopics topics = helpNotFoundTopics();
    LIST_TOPIC = topics.titles;
    LIST_CONTENT = topics.contents;
    showTopics();
}

void TFormHelp::showTopics() {
    // Clearing emits a row change of -1, which lbContentChange ignores. Setting row 0 below emits
    // a change that shows the first topic's content.
    lbContent->clear();
    for (const QString& title : std::as_const(LIST_TOPIC)) {
        auto* item = new QListWidgetItem(title, lbContent);
        item->setToolTip(plainToolTip(title));
    }
    if (LIST_TOPIC.isEmpty())
        MemoText->clear(); // a file without topics must not leave the "not found" text standing
    else
        lbContent->setCurrentRow(0);
}

void TFormHelp::parseHelpFile() {
    THelpTopics topics;
    // On failure the lists of the previously loaded file are replaced, not kept.
    if (!readHelpFile(Ffile_help, topics)) {
        showNotFound();
        return;
    }
    LIST_TOPIC = topics.titles;
    LIST_CONTENT = topics.contents;
    showTopics();
}

void TFormHelp::lbContentChange() {
    const int row = lbContent->currentRow();
    // Also guards against row -1 after the list is cleared, and against a contents list shorter
    // than the titles.
    if (row >= 0 && row < LIST_CONTENT.size())
        MemoText->setPlainText(LIST_CONTENT.at(row));
}
