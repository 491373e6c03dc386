// ini_api.h — the settings file "setup.ini" in the program's data folder: plain values, and sensitive
// values (the database server, user, password and name) stored enciphered between "@" marks.
#pragma once

#include "platform/helpers/ini_file.h"
#include "platform/privacy/simple_complex_search.h"

#include <stdexcept>

// A stored text that does not read as the number or time a setting needs.
class EIniConvertError : public std::runtime_error {
public:
    explicit EIniConvertError(const QString &message);
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

class TIniApi : public TIniFile {
public:
    // <data folder>/setup.ini.
    TIniApi();
    // Another file with the same behaviour (tests, tools).
    explicit TIniApi(const QString &fileName);

    static QString SetupFileName();

    // True when the stored value is an integer other than 0.
    bool ReadBoolean(const QString &section, const QString &key) const;

    // The plain value of an encrypted key. A value still stored plain is returned as it is and written
    // back encrypted; the marker U+FEFF and an empty value are left as they are.
    QString ReadEncrypted(const QString &section, const QString &key);
    // Stores "@...@" (the marker and the empty text as themselves).
    bool WriteEncrypt(const QString &section, const QString &key, const QString &value);

    // The order-refresh reminder: true when [RefreshTid] LastUpdateTidTime lies more than
    // TipTimeInterval minutes (default 60) before now. Missing values are written with their defaults;
    // an interval that is no integer, or a time that does not parse, raises EIniConvertError.
    bool CheckNeedRefreshTid();

    // The process-wide cipher of the file, from the deployment's key setting.
    static const TSimpleComplexSearch &Cipher();
};
