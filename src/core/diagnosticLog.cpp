#include "diagnosticLog.h"

Q_LOGGING_CATEGORY(sonabinLog, "sonabin.log", QtWarningMsg)

namespace {
QStringList& lines() {
    static QStringList all;
    return all;
}
std::function<void(const QString&)>& sink() {
    static std::function<void(const QString&)> s;
    return s;
}

// `head` + `tail`, cut to maxLogLineChars with a note of how much was left out. Only what is kept is
// copied: a value of megabytes is not joined whole only to be dropped.
QString cutForDisplay(const QString& head, const QString& tail = QString()) {
    const qsizetype total = head.size() + tail.size();
    if (total <= maxLogLineChars)
        return head + tail;
    QString kept = head.left(maxLogLineChars);
    if (kept.size() < maxLogLineChars)
        kept += QStringView(tail).left(maxLogLineChars - kept.size());
    if (kept.back().isHighSurrogate())
        kept.chop(1); // never half a character
    return kept + QStringLiteral("... (%1 more characters)").arg(total - kept.size());
}

void store(const QString& line) {
    QStringList& all = lines();
    if (all.size() >= maxLogLines)
        all.remove(0, all.size() - maxLogLines + 1);
    all.append(line);
    qCDebug(sonabinLog).noquote() << line;
    if (sink())
        sink()(line);
}
} // namespace

void addLog(const QString& text) {
    store(cutForDisplay(text));
}

void addLogValue(const QString& name, const QString& value) {
    store(cutForDisplay(name + QStringLiteral(": "), value));
}

const QStringList& logLines() {
    return lines();
}

void setLogSink(std::function<void(const QString&)> s) {
    sink() = std::move(s);
}
