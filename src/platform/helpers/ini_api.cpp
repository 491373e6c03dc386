/*
 * Keeps the settings file's sensitive values enciphered and works out whether the order-refresh
 * reminder is due. ReadEncrypted deciphers a stored value or, on finding plain text, returns it
 * and puts the enciphered form in its place; WriteEncrypt enciphers before storing. Both share one
 * process-wide cipher and one rule for the texts that stay as they are. File access, locking and
 * parsing come from the base class.
 */
#include "platform/helpers/ini_api.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/log.h"

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kRefreshSection = QStringLiteral("RefreshTid");
const QString kIntervalKey = QStringLiteral("TipTimeInterval");
const QString kLastUpdateKey = QStringLiteral("LastUpdateTidTime");

bool IsMarker(const QString &text)
{
    return TSimpleComplexSearch::IsUnchanged(text);
}

QString StoredForm(const QString &value)
{
    if (IsMarker(value) || value.isEmpty())
        return value;
    return TIniApi::Cipher().EncryptText(value);
}

} // namespace

EIniConvertError::EIniConvertError(const QString &message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

TIniApi::TIniApi() : TIniFile(SetupFileName()) {}

TIniApi::TIniApi(const QString &fileName) : TIniFile(fileName) {}

QString TIniApi::SetupFileName()
{
    return TAppPaths::DataFile(QStringLiteral("setup.ini"));
}

const TSimpleComplexSearch &TIniApi::Cipher()
{
    // Built on first use and kept for the life of the process, so a key setting changed later has
    // no effect until a restart.
    static const TSimpleComplexSearch cipher(TCipherSettings::SetupIniKey());
    return cipher;
}

bool TIniApi::ReadBoolean(const QString &section, const QString &key) const
{
    return ReadBool(section, key, false);
}

QString TIniApi::ReadEncrypted(const QString &section, const QString &key)
{
    const QString text = ReadString(section, key);
    if (text.isEmpty())
        return text;
    if (TSimpleComplexSearch::IsEncrypted(text))
        return Cipher().DecryptText(text);
    if (IsMarker(text))
        return text;
    // Rewrite only if the plain value is still there: another process may have written meanwhile.
    Update([&](QStringList &lines) {
        // Same search order as ReadString, so the line compared is the one that supplied text.
        for (int s = FindSection(lines, section); s >= 0; s = FindSection(lines, section, s + 1)) {
            const int k = FindKey(lines, s, key);
            if (k < 0)
                continue;
            QString current;
            ParseKeyLine(lines.at(k), nullptr, &current);
            // The lock is already held here, so SetValue edits the lines directly; WriteString
            // would try to lock the file again.
            return current == text && SetValue(lines, section, key, StoredForm(text));
        }
        return false;
    });
    return text;
}

bool TIniApi::WriteEncrypt(const QString &section, const QString &key, const QString &value)
{
    return WriteString(section, key, StoredForm(value));
}

bool TIniApi::CheckNeedRefreshTid()
{
    const QDateTime now = TClock::Current().Now();
    QString intervalText = ReadString(kRefreshSection, kIntervalKey);
    if (intervalText.isEmpty()) {
        intervalText = QStringLiteral("60");
        WriteString(kRefreshSection, kIntervalKey, intervalText);
    }
    bool ok = false;
    const qint64 minutes = intervalText.trimmed().toLongLong(&ok);
    // Thrown before the last time is looked at, so a bad interval leaves that key untouched.
    if (!ok)
        throw EIniConvertError(QStringLiteral("'%1' is not a valid integer value").arg(intervalText));
    const QString lastText = ReadString(kRefreshSection, kLastUpdateKey);
    QDateTime last;
    if (lastText.isEmpty()) {
        last = now;
        WriteString(kRefreshSection, kLastUpdateKey, now.toString(kTimeFormat));
    } else {
        last = QDateTime::fromString(lastText, kTimeFormat);
        // The stored time stays as the user left it; the caller hears that it cannot be read.
        if (!last.isValid())
            throw EIniConvertError(QStringLiteral("'%1' is not a valid date and time").arg(lastText));
    }
    // Strictly older: with 60 minutes and now at 12:00:00.000, a last time of 10:59:59 gives true
    // and 11:00:00 gives false.
    return last < now.addSecs(-minutes * 60);
}
