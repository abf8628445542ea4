#pragma once
// The diagnostic log's lines. They live in memory from before the application object until the program ends;
// the log window (src/ui/form_log) shows them. Every line also goes to the logging category
// "sonabin.log" (debug level, off by default).
//
// The log is bounded, since the program runs for hours: it keeps the newest maxLogLines lines, and a line
// longer than maxLogLineChars (a path sent over the desktop bus may be megabytes) is cut to that length
// with a note of how much was left out.
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(sonabinLog)

inline constexpr qsizetype maxLogLines = 10000;
inline constexpr qsizetype maxLogLineChars = 1000;

// Appends one line, exactly as given unless it is cut (see above). User-interface thread only.
void addLog(const QString& text);
// addLog(name + ": " + value).
void addLogValue(const QString& name, const QString& value);

// The lines kept, oldest first: the newest maxLogLines.
const QStringList& logLines();
// Receives each new line after it is stored; the log window sets it. Pass {} to detach.
void setLogSink(std::function<void(const QString&)> sink);
