#include "form_log.h"

#include "diagnosticLog.h"
#include "sbWidgets.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
TFormLog* g_logWindow = nullptr;
}

TFormLog::TFormLog() : QWidget(nullptr, Qt::Window) {
    setObjectName(QStringLiteral("FormLog"));
    setWindowTitle(QStringLiteral("Log"));
    resize(640, 480);
    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    // A record to read and copy from, not to edit.
    MemoLog->setReadOnly(true);
    MemoLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    // The family is the log's own; its size (in pixels) and colours come from the program's style sheet,
    // as in every other window.
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    MemoLog->setFont(mono);
    setStyleSheet(sonabinStyleSheet());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(MemoLog);
    // As bounded as the log itself: the oldest lines leave the box as new ones come.
    MemoLog->setMaximumBlockCount(static_cast<int>(maxLogLines));
    // Lines written before the window existed (the log starts before QApplication).
    MemoLog->setPlainText(logLines().join(QLatin1Char('\n')));
    setLogSink([this](const QString& line) { MemoLog->appendPlainText(line); });
}

TFormLog::~TFormLog() {
    setLogSink({});
}

void createLogWindow() {
    if (!g_logWindow)
        g_logWindow = new TFormLog();
}

void freeLogWindow() {
    delete g_logWindow;
    g_logWindow = nullptr;
}

TFormLog* logWindow() {
    return g_logWindow;
}

void showLogWindow() {
    createLogWindow();
    g_logWindow->show();
    g_logWindow->raise();
}
