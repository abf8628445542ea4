#pragma once
// What the user reads of a text that a label or a tool tip shows: Qt renders a text that looks like
// markup as rich text, unless it is set as plain. Header only, as the support library links no widgets.
#include <QLabel>
#include <QString>
#include <QTextDocument>

namespace sbtest {

inline QString shownText(const QString& text, Qt::TextFormat format = Qt::AutoText) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich)
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

inline QString shownText(const QLabel* label) {
    return shownText(label->text(), label->textFormat());
}

} // namespace sbtest
