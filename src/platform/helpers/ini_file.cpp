/*
 * Reads and edits a profile file as a plain list of text lines, so comments, blank lines and lines
 * it cannot parse survive a change to a key elsewhere. Reads load the lines afresh and walk them
 * with FindSection, FindKey and ParseKeyLine; no content is kept between calls. Writers hand a
 * change function to Update, which locks, re-reads, applies the change and replaces the file.
 * Sections and keys may repeat: lookups take the first match, while the deleting methods remove
 * all of them.
 */
#include "platform/helpers/ini_file.h"

#include "runtime/gbk.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>

namespace {

const QString kLogTag = QStringLiteral("配置文件");
// A writer waits up to 10 seconds for the lock; a lock file older than 30 seconds counts as stale.
constexpr int kLockWaitMs = 10000;
constexpr int kStaleLockMs = 30000;

// A byte order mark decides the encoding; without one, strict UTF-8 is tried first, because random
// GBK text seldom passes as UTF-8 while plain ASCII reads the same either way.
QString DecodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(bytes.mid(2));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    // Files written on Windows are in the Chinese ANSI code page.
    return FromGbk(bytes);
}

// Expects text that is already trimmed; name may be null. "[ Main ]" gives "Main", and "[]" is a
// section with an empty name.
bool IsSectionLine(const QString &trimmed, QString *name)
{
    if (trimmed.size() < 2 || !trimmed.startsWith(u'[') || !trimmed.endsWith(u']'))
        return false;
    if (name)
        *name = trimmed.mid(1, trimmed.size() - 2).trimmed();
    return true;
}

bool SameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString CleanValue(QString value)
{
    // The pair goes first, so that a Windows line break becomes one blank and not two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

// Leaves *value untouched on failure. The sign is taken off before the prefix is looked at, so
// "-$1F" gives -31.
bool ParseInteger(const QString &text, int *value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    bool ok = false;
    qint64 v = 0;
    if (t.startsWith(u'$'))
        v = t.mid(1).toLongLong(&ok, 16);
    else if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = t.mid(2).toLongLong(&ok, 16);
    else if (!t.isEmpty() && t.at(0).isDigit())
        v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    if (negative)
        v = -v;
    // Checked in 64 bits after the sign is applied, so -2147483648 passes and 2147483648 is
    // refused.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    *value = int(v);
    return true;
}

} // namespace

TIniFile::TIniFile(const QString &fileName) : FFileName(fileName) {}

QStringList TIniFile::ReadLines() const
{
    QFile file(FFileName);
    // A missing file reads as no lines: reads then give their defaults, and the first write starts
    // from an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = DecodeFile(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(u'\n');
    // Text ending in a line break splits into one extra empty piece. Update ends each line with a
    // break, so keeping that piece would add a blank line to the file at each write.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

int TIniFile::FindSection(const QStringList &lines, const QString &section, int from)
{
    for (int i = from; i < lines.size(); ++i) {
        QString name;
        if (IsSectionLine(lines.at(i).trimmed(), &name) && SameName(name, section))
            return i;
    }
    return -1;
}

bool TIniFile::ParseKeyLine(const QString &line, QString *key, QString *value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || IsSectionLine(trimmed, nullptr))
        return false;
    const qsizetype eq = trimmed.indexOf(u'=');
    // Refuses a line without "=" and one with nothing before it. The first "=" splits, so "a=b=c"
    // is key "a" with value "b=c".
    if (eq <= 0)
        return false;
    if (key)
        *key = trimmed.left(eq).trimmed();
    if (value) {
        QString v = trimmed.mid(eq + 1).trimmed();
        // The length test keeps a lone quote from matching itself as its own closing quote. Blanks
        // inside the quotes are kept, since trimming came before.
        if (v.size() >= 2 && (v.startsWith(u'"') || v.startsWith(u'\'')) && v.endsWith(v.at(0)))
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return true;
}

int TIniFile::FindKey(const QStringList &lines, int sectionLine, const QString &key)
{
    for (int i = sectionLine + 1; i < lines.size(); ++i) {
        if (IsSectionLine(lines.at(i).trimmed(), nullptr))
            break;
        QString name;
        if (ParseKeyLine(lines.at(i), &name, nullptr) && SameName(name, key))
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const QStringList lines = ReadLines();
    // A section may occur more than once; the first occurrence that holds the key wins.
    for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
        const int k = FindKey(lines, s, key);
        if (k >= 0) {
            QString value;
            ParseKeyLine(lines.at(k), nullptr, &value);
            return value;
        }
    }
    return def;
}

int TIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    int value = 0;
    // A missing key reads as empty text, which does not parse, so it ends in def as well.
    return ParseInteger(ReadString(section, key), &value) ? value : def;
}

bool TIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(const QString &section, const QString &key, double def) const
{
    bool ok = false;
    const double value = ReadString(section, key).toDouble(&ok);
    return ok ? value : def;
}

// Edits the first line that holds the key, else adds one. Returns false when the line already has
// exactly this text, which lets Update skip the write.
bool TIniFile::SetValue(QStringList &lines, const QString &section, const QString &key, const QString &value)
{
    const QString clean = CleanValue(value);
    for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
        const int k = FindKey(lines, s, key);
        if (k >= 0) {
            // The key keeps the spelling it has in the file: setting "key" to 2 turns "Key = 1"
            // into "Key=2".
            QString name;
            ParseKeyLine(lines.at(k), &name, nullptr);
            const QString line = name + u'=' + clean;
            if (lines.at(k) == line)
                return false;
            lines[k] = line;
            return true;
        }
    }
    // No occurrence of the section holds the key, so it is added to the first one.
    const int s = FindSection(lines, section);
    if (s < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines << QString();
        lines << u'[' + section + u']' << key + u'=' + clean;
        return true;
    }
    // After the section's last non-blank line.
    int insertAt = s + 1;
    // Blank lines before the next section stay behind the new key: for "[A]", "x=1", "", "[B]"
    // insertAt ends at 2, just after "x=1".
    for (int i = s + 1; i < lines.size() && !IsSectionLine(lines.at(i).trimmed(), nullptr); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            insertAt = i + 1;
    }
    lines.insert(insertAt, key + u'=' + clean);
    return true;
}

// The change function must not call a writer of the same file: the lock is not recursive, so the
// inner call would wait out its time and fail.
bool TIniFile::Update(const std::function<bool(QStringList &lines)> &change)
{
    const QFileInfo info(FFileName);
    // Comes before the lock, because the lock file lies in the same folder.
    if (!QDir().mkpath(info.absolutePath())) {
        TLog::Error(kLogTag, QStringLiteral("无法创建目录 ") + info.absolutePath());
        return false;
    }
    QLockFile lock(FFileName + QStringLiteral(".lock"));
    lock.setStaleLockTime(kStaleLockMs);
    if (!lock.tryLock(kLockWaitMs)) {
        TLog::Error(kLogTag, QStringLiteral("无法锁定 ") + FFileName);
        return false;
    }
    // Read only once the lock is held, so the change works on what other writers have already
    // stored.
    QStringList lines = ReadLines();
    // Nothing to change counts as success, and the file is left untouched.
    if (!change(lines))
        return true;
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        TLog::Error(kLogTag, QStringLiteral("无法写入 ") + FFileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    // The output is UTF-8 without a byte order mark whatever the encoding read, so a GBK file is
    // converted by its first changing write.
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    file.write(bytes);
    // The data goes to a temporary file that takes the real name only here; until then readers see
    // the old content.
    if (!file.commit()) {
        TLog::Error(kLogTag, QStringLiteral("无法写入 ") + FFileName + QStringLiteral(": ") + file.errorString());
        return false;
    }
    return true;
}

bool TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    return Update([&](QStringList &lines) { return SetValue(lines, section, key, value); });
}

bool TIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::WriteFloat(const QString &section, const QString &key, double value)
{
    // Fifteen significant digits keep 0.1 as "0.1" and store 0.1 + 0.2 as "0.3".
    return WriteString(section, key, QString::number(value, 'g', 15));
}

bool TIniFile::SectionExists(const QString &section) const
{
    return FindSection(ReadLines(), section) >= 0;
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const QStringList lines = ReadLines();
    for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
        if (FindKey(lines, s, key) >= 0)
            return true;
    }
    return false;
}

QStringList TIniFile::ReadSections() const
{
    QStringList sections;
    for (const QString &line : ReadLines()) {
        QString name;
        // A repeated section is listed once, in the spelling of its first occurrence.
        if (IsSectionLine(line.trimmed(), &name) && !sections.contains(name, Qt::CaseInsensitive))
            sections << name;
    }
    return sections;
}

QStringList TIniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    for (const auto &pair : ReadSectionValues(section))
        keys << pair.first;
    return keys;
}

QList<QPair<QString, QString>> TIniFile::ReadSectionValues(const QString &section) const
{
    const QStringList lines = ReadLines();
    QList<QPair<QString, QString>> values;
    QStringList seen;
    for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
        for (int i = s + 1; i < lines.size() && !IsSectionLine(lines.at(i).trimmed(), nullptr); ++i) {
            QString key;
            QString value;
            // The first of several equal keys wins, also across repeated sections, which agrees
            // with ReadString.
            if (ParseKeyLine(lines.at(i), &key, &value) && !seen.contains(key, Qt::CaseInsensitive)) {
                seen << key;
                values.append({key, value});
            }
        }
    }
    return values;
}

bool TIniFile::EraseSection(const QString &section)
{
    return Update([&](QStringList &lines) {
        bool changed = false;
        // The search resumes at s, not s + 1, because after the erase the next section's header
        // may stand at that very index.
        for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s)) {
            int end = s + 1;
            while (end < lines.size() && !IsSectionLine(lines.at(end).trimmed(), nullptr))
                ++end;
            lines.erase(lines.begin() + s, lines.begin() + end);
            changed = true;
        }
        return changed;
    });
}

bool TIniFile::DeleteKey(const QString &section, const QString &key)
{
    return Update([&](QStringList &lines) {
        bool changed = false;
        for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
            // Duplicates go too; otherwise the next one would become the value that ReadString
            // finds.
            for (int k = FindKey(lines, s, key); k >= 0; k = FindKey(lines, s, key)) {
                lines.removeAt(k);
                changed = true;
            }
        }
        return changed;
    });
}
