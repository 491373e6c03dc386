// htp_api.h — the plain HTTP client: GET and form POSTs through the shared HTTP pool, and the logging
// forms that write what they send and receive (secrets masked) and try up to three times.
#pragma once

#include <QString>
#include <QStringList>

class THtpApi {
public:
    static constexpr int DefaultTimeoutMs = 15000;
    static constexpr int Attempts = 3;

    THtpApi() = default;
    virtual ~THtpApi() = default;

    void SetTimeoutMs(int ms) { FTimeoutMs = ms; }
    int TimeoutMs() const { return FTimeoutMs; }

    // One exchange, waiting; a status other than 200 raises -(status) - 1000 "请求 <url> 时出错:<text>".
    QString Get(const QString &url);
    // The form lines ("name=value") sent form-encoded in UTF-8.
    QString Post(const QString &url, const QStringList &form);

    // Logged, up to three attempts at once one after the other; the last failure is passed on.
    QString MyHtpGet(const QString &url);
    QString MyHtpPost(const QString &url, const QStringList &form);
    // As MyHtpPost, the reply body read as UTF-8.
    QString MyHtpUtf8Post(const QString &url, const QStringList &form);

private:
    QString Exchange(const QByteArray &method, const QString &url, const QStringList &form);

    int FTimeoutMs = DefaultTimeoutMs;
};
