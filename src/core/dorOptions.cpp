/*
 * Holds an INI settings file in memory as a list of sections, each a list of key/value lines. The
 * constructor parses the file once and Save() writes it back whole. Every read and write goes
 * through findSection and findLine, which match names without regard to case and return the first
 * match. A duplicate key later in a section is therefore kept in the file but never read or
 * changed. ReadPath and WritePath add an escape layer over WriteString so that bytes carried in a
 * path survive the text file.
 */
#include "dorOptions.h"

#include "dorTools.h"
#include "fsPath.h"

#include "textFile.h"

#include <QFileInfo>
#include <utility>

TOptionsBase* optionsBase = nullptr;

namespace {

// The only name comparison used by the look-ups, so "Player" and "PLAYER" name the same section or
// key.
bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break inside a name or value would split the line when the file is read again and could forge
// sections or keys (a folder name may hold one), so it is stored as a blank.
QString oneLine(const QString& text) {
    QString result = text;
    result.replace(QLatin1Char('\r'), QLatin1Char(' '));
    result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return result;
}

} // namespace

TOptionsBase::TOptionsBase(const QString& fileName) : FFileName(fileName) {
    if (fileName.isEmpty() || !QFileInfo::exists(fileName))
        return;
    SbText error;
    const std::optional<TTextFile> file = readTextFile(fileName, maxFileSize, &error);
    if (!file)
        throw SbError(SbText(sbmsg::settingsRead, {fileName, error}));
    FEncoding = file->encoding;
    FBom = file->bom;

    // Lines before the first section header have no section to go to and are dropped, so Save()
    // does not write them back; blank lines and lines starting with ';' are dropped as well.
    Section* current = nullptr;
    for (const QString& raw : splitTextLines(file->text)) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The size check lets "[]" open a section with an empty name.
        if (line.size() >= 2 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A section named twice continues the first one, so that every key stays reachable.
            current = &section(trimBlanks(line.mid(1, line.size() - 2)));
            continue;
        }
        if (!current)
            continue;
        // The line is split at the first '=', so "a = b=c" gives key "a" and value "b=c", both
        // trimmed.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            current->lines.push_back({line, QString(), true});
        else
            current->lines.push_back({trimBlanks(line.left(eq)), trimBlanks(line.mid(eq + 1)), false});
    }
}

TOptionsBase::Section* TOptionsBase::findSection(const QString& name) {
    for (Section& s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const TOptionsBase::Section* TOptionsBase::findSection(const QString& name) const {
    for (const Section& s : FSections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

TOptionsBase::Section& TOptionsBase::section(const QString& name) {
    if (Section* s = findSection(name))
        return *s;
    FSections.push_back({name, {}});
    return FSections.back();
}

TOptionsBase::Line* TOptionsBase::findLine(const QString& sectionName, const QString& key) {
    // Runs the const search and casts the result back, so both overloads follow the same matching
    // rules.
    return const_cast<Line*>(std::as_const(*this).findLine(sectionName, key));
}

const TOptionsBase::Line* TOptionsBase::findLine(const QString& sectionName, const QString& key) const {
    const Section* s = findSection(sectionName);
    if (!s)
        return nullptr;
    for (const Line& line : s->lines)
        if (!line.bare && sameName(line.key, key))
            return &line;
    return nullptr;
}

QString TOptionsBase::ReadString(const QString& sectionName, const QString& key, const QString& def) const {
    const Line* line = findLine(sectionName, key);
    return line ? line->value : def;
}

qint32 TOptionsBase::ReadInteger(const QString& sectionName, const QString& key, qint32 def) const {
    const Line* line = findLine(sectionName, key);
    if (!line)
        return def;
    bool ok = false;
    // Base 10 only: text such as "12abc", "0x10" or a number beyond the qint32 range fails to
    // parse and gives def.
    const qint32 value = line->value.toInt(&ok, 10);
    return ok ? value : def;
}

bool TOptionsBase::ReadBool(const QString& sectionName, const QString& key, bool def) const {
    // Any non-zero integer reads as true; text that is not an integer gives def.
    return ReadInteger(sectionName, key, def ? 1 : 0) != 0;
}

void TOptionsBase::WriteString(const QString& sectionName, const QString& key, const QString& value) {
    if (Line* line = findLine(sectionName, key)) {
        line->value = oneLine(value);
        return;
    }
    // When no line has the key, a new line goes to the end of its section, and a missing section
    // is added after all others.
    section(oneLine(sectionName)).lines.push_back({oneLine(key), oneLine(value), false});
}

QString TOptionsBase::ReadPath(const QString& sectionName, const QString& key, const QString& def) const {
    const Line* line = findLine(sectionName, key);
    if (!line)
        return def;
    const QString& text = line->value;
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString path;
    path.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != QLatin1Char('\\')) {
            path += text[i];
            continue;
        }
        // A doubled backslash stands for one backslash.
        if (i + 1 < n && text[i + 1] == QLatin1Char('\\')) {
            path += QLatin1Char('\\');
            ++i;
            continue;
        }
        // "\xNN" is decoded only when its two hex digits give 0x80 or more: "\xE9" becomes the
        // carried byte 0xE9 through pathFromBytes and i skips "xE9". "\x41" stays as typed, since
        // WritePath never writes such a value.
        bool ok = false;
        const uint byte =
            i + 3 < n && text[i + 1] == QLatin1Char('x') ? text.mid(i + 2, 2).toUInt(&ok, 16) : 0;
        if (ok && byte >= 0x80) {
            path += pathFromBytes(QByteArray(1, static_cast<char>(byte)));
            i += 3;
            continue;
        }
        path += text[i]; // a lone backslash of a hand-edited file stays as it is
    }
    return path;
}

void TOptionsBase::WritePath(const QString& sectionName, const QString& key, const QString& path) {
    QString text;
    text.reserve(path.size());
    // For example, the carried character U+DCE9 becomes "\xE9" (0xDCE9 - 0xDC00 = 0xE9), and "a\b"
    // becomes "a\\b"; ReadPath turns both back into the same text.
    for (const QChar c : path) {
        if (c == QLatin1Char('\\'))
            text += QLatin1String("\\\\");
        else if (c.unicode() >= 0xDC80 && c.unicode() <= 0xDCFF) // a carried byte (fsPath.h)
            text += QLatin1String("\\x") + QString::number(c.unicode() - 0xDC00, 16).toUpper();
        else
            text += c;
    }
    WriteString(sectionName, key, text);
}

void TOptionsBase::WriteInteger(const QString& sectionName, const QString& key, qint32 value) {
    WriteString(sectionName, key, QString::number(value));
}

void TOptionsBase::WriteBool(const QString& sectionName, const QString& key, bool value) {
    WriteString(sectionName, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

TOptionsBase* TOptionsBase::openOrDefaults(const QString& fileName, SbText* problem) {
    SbText reason;
    try {
        // checkFolder and the constructor both throw SbError, so either failure falls through to
        // the in-memory store below.
        checkFolder(QFileInfo(fileName).path());
        auto* store = new TOptionsBase(fileName);
        if (problem)
            *problem = SbText();
        return store;
    } catch (const SbError& e) {
        reason = e.message();
    }
    if (problem)
        *problem = SbText::joined({reason, QStringLiteral("\n\n"), SbText(sbmsg::settingsDefaults)});
    // The empty file name turns Save() into a no-op, so the file that could not be read is left
    // for the user to mend.
    return new TOptionsBase(QString());
}

void TOptionsBase::Save() {
    if (FFileName.isEmpty())
        return; // in memory only: the file could not be read, and must not be replaced by defaults
    // The file is written with CRLF endings and a blank line after each section. Bare lines go
    // back trimmed. The encoding and byte-order mark are those found when the file was read.
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    for (const Section& s : FSections) {
        text += QLatin1Char('[') + s.name + QLatin1Char(']') + crlf;
        for (const Line& line : s.lines)
            text += (line.bare ? line.key : line.key + QLatin1Char('=') + line.value) + crlf;
        text += crlf;
    }
    SbText error;
    if (!replaceFile(FFileName, encodeTextFile(text, FEncoding, FBom), &error))
        throw SbError(SbText(sbmsg::settingsSave, {FFileName, error}));
}

QStringList TOptionsBase::sections() const {
    QStringList names;
    for (const Section& s : FSections)
        names.append(s.name);
    return names;
}

// Bare lines are left out because no key reaches them; a duplicate key is listed each time it
// occurs.
QStringList TOptionsBase::keys(const QString& sectionName) const {
    QStringList names;
    if (const Section* s = findSection(sectionName))
        for (const Line& line : s->lines)
            if (!line.bare)
                names.append(line.key);
    return names;
}
