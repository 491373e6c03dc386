/*
 * Builds the relay's query strings and sends them as GET requests. The three query builders share
 * one customer part and append their own escaped items; Get puts a base address from Servers in
 * front and tries the addresses in order until one answers with a JSON object. A refusal by the
 * relay is such an answer too, so callers have to read "status" themselves, while an exception
 * means that no address gave a usable reply.
 */
#include "print_windows/relay/cn_zto_relay.h"

#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

#include <QUrl>

namespace {

// The customer part of every check and record: network point, customer and password.
QString CnZtoCustomer(const QString &script, const QString &type, const TCnZtoAccount &account)
{
    // The password is escaped like the other values: a raw "&", "+" or "#" would cut or change it on the
    // server's side.
    return QStringLiteral("CnZTO/%1?top_version=7&top_type=%2&top_wangdian_name=%3&top_uid=%4&top_pwd=%5")
        .arg(script, type, TCnZtoRelay::Encode(account.WangDianName), TCnZtoRelay::Encode(account.Uid),
             TCnZtoRelay::Encode(account.Password));
}

} // namespace

// Accepts the setting as a JSON array or as comma-separated text. For example "a, b/,," gives "a/"
// and "b/": blanks are trimmed, empty items dropped and a missing slash added, because the query
// paths start without one.
QStringList TCnZtoRelay::Servers()
{
    QStringList servers;
    if (const TLocalSettings *settings = TLocalSettings::Current()) {
        const TJson configured = settings->ItemByPath(ServersSetting);
        if (configured.IsArray()) {
            for (int i = 0; i < configured.Count(); ++i)
                servers << configured[i].AsString().trimmed();
        } else {
            servers = configured.AsString().split(u',');
        }
    }
    QStringList bases;
    for (QString server : std::as_const(servers)) {
        server = server.trimmed();
        if (server.isEmpty())
            continue;
        bases << (server.endsWith(u'/') ? server : server + u'/');
    }
    // The list is never empty, so Get makes at least one attempt and has an error text when it
    // raises.
    if (bases.isEmpty())
        bases << DefaultServer;
    return bases;
}

QString TCnZtoRelay::Encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString TCnZtoRelay::CheckQuery(const TCnZtoAccount &account, const QString &companyCode)
{
    // Items are appended by concatenation because escaped values contain percent signs followed by
    // digits: a further arg() call would take the "%20" of a blank for a placeholder. The customer
    // part fills its placeholders in a single arg() call for the same reason.
    return CnZtoCustomer(QStringLiteral("CnZTO.php"), QStringLiteral("YanZheng"), account) + QStringLiteral("&top_jiekou_company=") +
           Encode(companyCode);
}

QString TCnZtoRelay::RecordQuery(const TCnZtoAccount &account, const QString &waybillCode, const QString &sellerNick,
                                 const QString &goodsJson, const QString &relayNick, const QString &companyCode)
{
    // The seller nick is sent with a literal "N" in front, so the nick "ab" goes out as "Nab".
    return CnZtoCustomer(QStringLiteral("CnZTO.php"), QStringLiteral("ShangChuan"), account) + QStringLiteral("&top_danhao=") +
           Encode(waybillCode) + QStringLiteral("&top_seller_nick=N") + Encode(sellerNick) + QStringLiteral("&top_order_json=") +
           Encode(goodsJson) + QStringLiteral("&top_jiekou_nick=") + Encode(relayNick) + QStringLiteral("&top_jiekou_company=") +
           Encode(companyCode);
}

QString TCnZtoRelay::AccountQuery(const TCnZtoAccount &account, const QString &companyCode)
{
    return CnZtoCustomer(QStringLiteral("CnZTO2.php"), QStringLiteral("YanZheng"), account) + QStringLiteral("&top_jiekou_company=") +
           Encode(companyCode);
}

TJson TCnZtoRelay::Get(const QString &pathAndQuery)
{
    const QStringList servers = Servers();
    QString error;
    for (const QString &server : servers) {
        THttpRequest request;
        request.method = "GET";
        request.url = server + pathAndQuery;
        // The masked form is for the log lines; the request keeps the real address.
        const QString shown = TLogMask::MaskUrl(request.url);
        const THttpReply reply = THttpPool::Shared().Send(request);
        if (reply.IsTransportError()) {
            error = QStringLiteral("连接中转服务器失败(%1)：%2").arg(reply.status).arg(reply.statusText);
        } else if (reply.status != 200) {
            // A status other than 200 counts as a failure, even another success code such as 204.
            error = QStringLiteral("中转服务器返回 HTTP %1").arg(reply.status);
        } else {
            TJson answer;
            // Valid JSON that is not an object, such as an array, is refused as well. An object
            // with "status" false is returned and stops the search.
            if (answer.TryParse(reply.body) && answer.IsObject()) {
                TLog::Info(LogTag, QStringLiteral("GET %1 -> status %2")
                                       .arg(shown, answer.BoolByName(QStringLiteral("status"), false) ? QStringLiteral("true")
                                                                                                       : QStringLiteral("false")));
                return answer;
            }
            error = QStringLiteral("中转服务器返回的数据无法解析：") + TLogMask::SizeAndHead(reply.body, 80);
        }
        // Logged per address, because the next failure overwrites the error and the exception
        // carries the last one.
        TLog::Warning(LogTag, QStringLiteral("GET %1 失败：%2").arg(shown, error));
    }
    RaiseShopError(-1, error);
}
