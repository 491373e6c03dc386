// jd_security_attrs.h — the key-security records a JD shop reports to JD: the initialisation of its keys,
// key exceptions with their codes and the stack they came from, the encryption statistics and key events,
// each written as JD's record text (the attribute object travels as a JSON string).
#pragma once

#include "runtime/json.h"

#include <QString>

#include <memory>

class TJDShopItem;

enum class TJdSecurityLogEvent : quint8 { sleInit, sleException, sleStatic, sleEvent };
enum class TJdLogLevel : quint8 { jllInfo, jllWarn, jllError, jllSevere };

class TJdSecurityAttrs {
public:
    virtual ~TJdSecurityAttrs() = default;

    // The shop's service name and token are taken at creation; the shop is not kept alive.
    TJdSecurityAttrs(TJdSecurityLogEvent event, const TJDShopItem &shop);

    TJdSecurityLogEvent GetEvent() const { return FEvent; }
    void SetEvent(TJdSecurityLogEvent value) { FEvent = value; }
    TJdLogLevel GetLevel() const { return FLevel; }
    void SetLevel(TJdLogLevel value) { FLevel = value; }
    QString GetAccessToken() const { return FAccessToken; }
    QString GetService() const { return FService; }
    QString GetBusinessId() const { return FBusinessId; }
    static QString GetSdkVer() { return QStringLiteral("1001"); }
    // The environment text built once per process: system | its version numbers | language | version |
    // processor.
    static QString GetEnv();
    // Now as milliseconds since 1970-01-01 UTC.
    static qint64 GetTs();
    static QString GetHost();

    // {"appKey","businessId","text","attribute": the attribute object's compact text}.
    TJson ToJson() const;
    // The attribute object alone (the members of every record, then the record's own).
    TJson Attributes() const;

protected:
    virtual void FillAttributes(TJson &attributes) const { (void)attributes; }

private:
    TJdSecurityLogEvent FEvent;
    TJdLogLevel FLevel = TJdLogLevel::jllInfo;
    QString FAccessToken;
    QString FBusinessId;
    QString FService;
};
using TJdSecurityAttrsPtr = std::shared_ptr<TJdSecurityAttrs>;

class TJdInitAttrs : public TJdSecurityAttrs {
public:
    explicit TJdInitAttrs(const TJDShopItem &shop) : TJdSecurityAttrs(TJdSecurityLogEvent::sleInit, shop) {}
};

class TJdExceptionAttrs : public TJdSecurityAttrs {
public:
    TJdExceptionAttrs(const TJDShopItem &shop, int code);

    int GetCode() const { return FCode; }
    // A code of the table gets its message; 204, 208 and 212 keep the message; the same code changes nothing.
    void SetCode(int code);
    QString GetMessage() const { return FMessage; }
    void SetMessage(const QString &value) { FMessage = value; }
    QString GetHeap() const { return FHeap; }
    void SetHeap(const QString &value) { FHeap = value; }
    // The first four lines of the exception's stack.
    void SetException(const std::exception &e);

    // The table's message of a code; empty for a code outside it.
    static QString MessageOf(int code);

protected:
    void FillAttributes(TJson &attributes) const override;

private:
    int FCode = 0;
    QString FMessage;
    QString FHeap;
};

class TJdStaticsAttrs : public TJdSecurityAttrs {
public:
    explicit TJdStaticsAttrs(const TJDShopItem &shop);

    qint64 GetEncrypted() const { return FEncrypted; }
    void SetEncrypted(qint64 value) { FEncrypted = value; }
    qint64 GetDecrypted() const { return FDecrypted; }
    void SetDecrypted(qint64 value) { FDecrypted = value; }
    qint64 GetEncryptErrors() const { return FEncryptErrors; }
    void SetEncryptErrors(qint64 value) { FEncryptErrors = value; }
    qint64 GetDecryptErrors() const { return FDecryptErrors; }
    void SetDecryptErrors(qint64 value) { FDecryptErrors = value; }

protected:
    void FillAttributes(TJson &attributes) const override;

private:
    qint64 FEncrypted = 0;
    qint64 FDecrypted = 0;
    qint64 FEncryptErrors = 0;
    qint64 FDecryptErrors = 0;
};

class TJdEventAttrs : public TJdSecurityAttrs {
public:
    TJdEventAttrs(const TJDShopItem &shop, int code);

    int GetCode() const { return FCode; }
    void SetCode(int code);
    QString GetEventMsg() const { return FEventMsg; }
    void SetEventMsg(const QString &value) { FEventMsg = value; }

protected:
    void FillAttributes(TJson &attributes) const override;

private:
    int FCode = 0;
    int FCurrentSecurityVersion = 0;
    QString FEventMsg;
};

// The stack lines of a record: up to four lines from the second one, each with its blanks as ":", joined
// by one blank.
QString JdHeapText(const QStringList &lines, int first);
