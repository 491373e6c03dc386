// ini_file.h — a profile ("ini") file of our own: sections, keys and text values as the Windows profile
// functions read and write them (keys and sections without case, values taken whole, commas included,
// comments and order kept). Every read goes to the file; every write locks the file against other
// processes, re-reads it and replaces it atomically.
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TIniFile {
public:
    explicit TIniFile(const QString &fileName);
    virtual ~TIniFile() = default;

    const QString &FileName() const { return FFileName; }

    // The stored text (blanks around it dropped, one pair of enclosing quotes removed), else def.
    QString ReadString(const QString &section, const QString &key, const QString &def = QString()) const;
    // Decimal, or hex written "$1F" / "0x1F"; def when missing or not a number.
    int ReadInteger(const QString &section, const QString &key, int def = 0) const;
    // An integer other than 0; def when missing or not an integer.
    bool ReadBool(const QString &section, const QString &key, bool def = false) const;
    double ReadFloat(const QString &section, const QString &key, double def = 0.0) const;

    // Writers create the file, the section and the key as needed; false (and a logged error) when the
    // file could not be locked or written. Line breaks in a value are stored as blanks, since a line
    // break would start a new key.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    bool WriteFloat(const QString &section, const QString &key, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    // The key names of a section, in file order.
    QStringList ReadSection(const QString &section) const;
    QList<QPair<QString, QString>> ReadSectionValues(const QString &section) const;
    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

protected:
    // Runs change on the file's lines under the write lock; writes the file when change answers true.
    bool Update(const std::function<bool(QStringList &lines)> &change);

    static int FindSection(const QStringList &lines, const QString &section, int from = 0);
    // The line of key inside the section that starts at sectionLine (-1 for the part before any section).
    static int FindKey(const QStringList &lines, int sectionLine, const QString &key);
    static bool ParseKeyLine(const QString &line, QString *key, QString *value);
    static bool SetValue(QStringList &lines, const QString &section, const QString &key, const QString &value);

    QStringList ReadLines() const;

private:
    QString FFileName;
};
