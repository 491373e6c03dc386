// htp_api.cpp — the plain HTTP client.
#include "server/htp_api.h"

#include "platform/model/shop_exception.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

#include <QCoreApplication>
#include <QUrl>

namespace {

const QString HtpApiLogTag = QStringLiteral("HTTP");

// Each line is split at its first '=' only, so a later one belongs to the value and is encoded:
// "a=b=c" becomes "a=b%3Dc". A line without '=' is sent as a name with an empty value, "a"
// becoming "a=". The '&' test works because each line adds at least its '='.
QByteArray HtpApiFormBody(const QStringList &form)
{
    QByteArray body;
    for (const QString &line : form) {
        const int eq = line.indexOf('=');
        if (!body.isEmpty())
            body += '&';
        // Names and values are encoded separately, before the joining '=' and '&' go in, so those
        // characters inside a value can't split the body. A space becomes %20, not '+'.
        body += QUrl::toPercentEncoding(eq < 0 ? line : line.left(eq)) + '=' +
                QUrl::toPercentEncoding(eq < 0 ? QString() : line.mid(eq + 1));
    }
    return body;
}

QString FormText(const QStringList &form)
{
    return TLogMask::MaskFormLines(form).join("\r\n");
}

// A JSON reply is shown with its secret and personal members masked (shop tokens travel in replies).
QString ReplyText(const QString &reply)
{
    TJson json;
    // Text that isn't JSON, or is a bare JSON scalar, comes back unchanged; the callers still pass
    // the result through Scrub.
    if (json.TryParse(reply.toUtf8()) && json.IsContainer())
        return QString::fromUtf8(TLogMask::MaskJson(json).ToUtf8());
    return reply;
}

}  // namespace

QString THtpApi::Exchange(const QByteArray &method, const QString &url, const QStringList &form)
{
    THttpRequest request;
    request.method = method;
    request.url = url;
    request.timeoutMs = FTimeoutMs;
    // The form is used for POST alone; Get passes an empty one.
    if (method == "POST") {
        request.body = HtpApiFormBody(form);
        request.contentType = "application/x-www-form-urlencoded;charset=UTF-8";
    }
    const THttpReply reply = THttpPool::Shared().Send(request);
    // Only 200 counts as success, so other 2xx replies raise too, and the logging forms then retry
    // them.
    if (reply.status != 200)
        RaiseHttpStatusError(reply.status, QString::fromUtf8("请求 %1 时出错:%2").arg(url, reply.statusText));
    return QString::fromUtf8(reply.body);
}

QString THtpApi::Get(const QString &url)
{
    return Exchange("GET", url, {});
}

QString THtpApi::Post(const QString &url, const QStringList &form)
{
    return Exchange("POST", url, form);
}

QString THtpApi::MyHtpGet(const QString &url)
{
    // Only the log sees the masked address; the request itself goes out with the full one.
    const QString shownUrl = TLogMask::MaskUrl(url);
    for (int attempt = 1;; ++attempt) {
        try {
            TLog::Debug(HtpApiLogTag, QStringLiteral("GET %1 ").arg(shownUrl));
            const QString reply = Get(url);
            // Parsing and masking a reply costs work, so it is skipped when debug output is off.
            if (TLog::IsEnabled(TLogLevel::Debug))
                TLog::Debug(HtpApiLogTag, TLogMask::Scrub(QString::fromUtf8("返回内容 %1 ").arg(ReplyText(reply))));
            return reply;
        } catch (const std::exception &e) {
            TLog::Error(HtpApiLogTag, TLogMask::Scrub(QString::fromUtf8("GET %1 失败:\r\n%2").arg(shownUrl, ExceptionMessage(e))));
            // With Attempts at 3, failures 1 and 2 are logged and lead straight to another try,
            // with no pause; the third is rethrown. The bare throw keeps the exception's own type.
            // An application that is closing down gives up after the current attempt.
            if (attempt >= Attempts || QCoreApplication::closingDown())
                throw;
        }
    }
}

QString THtpApi::MyHtpPost(const QString &url, const QStringList &form)
{
    const QString shownUrl = TLogMask::MaskUrl(url);
    // The same retry rule as in MyHtpGet; every attempt encodes and sends the whole form again.
    for (int attempt = 1;; ++attempt) {
        try {
            if (TLog::IsEnabled(TLogLevel::Debug))
                TLog::Debug(HtpApiLogTag, TLogMask::Scrub(QString::fromUtf8("POST %1 \r\n参数:%2").arg(shownUrl, FormText(form))));
            const QString reply = Post(url, form);
            if (TLog::IsEnabled(TLogLevel::Debug))
                TLog::Debug(HtpApiLogTag, TLogMask::Scrub(QString::fromUtf8("返回内容:\r\n%1").arg(ReplyText(reply))));
            return reply;
        } catch (const std::exception &e) {
            // The parameters are repeated here, masked, because the debug line that shows them may
            // be switched off.
            TLog::Error(HtpApiLogTag, TLogMask::Scrub(QString::fromUtf8("POST %1 失败:\r\n%2\r\n参数:%3")
                                                    .arg(shownUrl, ExceptionMessage(e), FormText(form))));
            if (attempt >= Attempts || QCoreApplication::closingDown())
                throw;
        }
    }
}

QString THtpApi::MyHtpUtf8Post(const QString &url, const QStringList &form)
{
    // The pool hands back bytes and Post reads them as UTF-8 already: the two forms differ only in name.
    return MyHtpPost(url, form);
}
