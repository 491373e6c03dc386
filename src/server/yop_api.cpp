/*
 * Builds the signed parameter list for a Yihaodian call, posts it, and translates order statuses
 * and courier codes through text tables. A call runs from a method such as YhdStoreGet, which
 * names the remote method and session, through MyGoApi, which stamps the time, to SignedLines,
 * which filters, sorts and signs. The application key, the secret and the router's base address
 * are read from TCipherSettings at each call, so nothing is cached here. The lookups share one
 * linear search and return an empty string for an unknown name. MyOpenUrl stands apart and uses
 * none of this.
 */
#include "server/yop_api.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/crypto.h"
#include "runtime/date_time.h"
#include "runtime/log.h"

#include <QCollator>
#include <QUrl>

#include <algorithm>

namespace {

// Read in both directions: by code for the Chinese text and by Chinese text for the code, so both
// sides of each entry must stay unique. The tables are UTF-8 and are decoded at each lookup.
const char *const Statuses = "ORDER_WAIT_PAY=已下单（货款未全收）|ORDER_PAYED=已下单（货款已收）|"
                             "ORDER_WAIT_SEND=可以发货（已送仓库）|ORDER_ON_SENDING=已出库（货在途）|"
                             "ORDER_RECEIVED=货物用户已收到|ORDER_FINISH=订单完成|ORDER_CANCEL=订单取消";
// The codes here are not the same set as in Statuses, so a code known to one table can come back
// empty from the other. Several codes may share one target.
const char *const TopStatuses =
    "ORDER_WAIT_PAY=WAIT_BUYER_PAY|ORDER_PAYED=WAIT_SELLER_SEND_GOODS|ORDER_TRUNED_TO_DO=WAIT_SELLER_SEND_GOODS|"
    "ORDER_OUT_OF_WH=WAIT_BUYER_CONFIRM_GOODS|ORDER_RECEIVED=TRADE_FINISHED|ORDER_FINISH=TRADE_FINISHED|"
    "ORDER_CANCEL=TRADE_CLOSED_BY_TAOBAO";
const char *const Couriers = "STO=1757,SF=1756,YTO=1755,YUNDA=1754,EYB=17683,EMS=1759,ZTO=1751,HTKY=1760,TTKDEX=10299,"
                             "UC=17331,POST=20304,POSTB=20304,NEDA=17319,DBL=17315,DBKD=20427,QFKD=10300,GTO=1758,"
                             "LB=17324,FAST=28324";
const char *const YopApiTemplates = "ZJS=28713,ZJSTaoBao=28713,ZJS2013=28713,ZJSOld=28713,CnZJS=28713,CxZJS=28713,"
                              "CjZJS=28713,ZJSDaiShou=1752";

// Entries are split at the separator and cut at their first "=", and the first name that matches
// wins, whatever its case: "sf" in Couriers gives "1756".
QString YopApiByName(const char *table, QChar separator, const QString &name)
{
    for (const QString &entry : QString::fromUtf8(table).split(separator)) {
        const qsizetype eq = entry.indexOf(u'=');
        if (entry.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return QString();
}

QString YopApiSetting(const char *name) { return TCipherSettings::Value(QString::fromLatin1(name)); }

} // namespace

QStringList TYopApi::SignedLines(const QStringList &lines, const QString &timestamp)
{
    QStringList signedLines;
    // A line needs a name before its first "=" and something after it. The value runs to the end
    // of the line, so "a=b=c" keeps "b=c", while "a=" is left out of both the signature and the
    // request.
    for (const QString &line : lines)
        if (line.indexOf(u'=') > 0 && !line.section(u'=', 1).isEmpty())
            signedLines << line;
    signedLines << QStringLiteral("timestamp=") + timestamp << QStringLiteral("format=json")
                << QStringLiteral("appKey=") + YopApiSetting("YopAppKey") << QStringLiteral("ver=1.0");
    // The signature depends on this order, so the fixed lines must be added before sorting. For
    // YhdStoreGet it is appKey, format, method, sessionKey, timestamp, ver.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(signedLines.begin(), signedLines.end(),
                     [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    const QString secret = YopApiSetting("YopAppSecret");
    QString text = secret;
    // Names and values are run together without "=" or a divider, the secret at both ends: secret,
    // "appKey" and its value, "formatjson", and so on to "ver1.0", secret.
    for (const QString &line : signedLines) {
        const qsizetype eq = line.indexOf(u'=');
        text += line.left(eq) + line.mid(eq + 1);
    }
    text += secret;
    // Added after the digest is taken, since the signature can't cover itself. The digest goes out
    // as hexadecimal text.
    signedLines << QStringLiteral("sign=") + QString::fromLatin1(Md5(text.toUtf8()).toHex());
    return signedLines;
}

void TYopApi::MyGoApi(const QStringList &lines, QString &answer)
{
    const QStringList form = SignedLines(lines, TDateTime::Now().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    answer = MyHtpUtf8Post(YopApiSetting("YopRouterUrl") + QStringLiteral("/app/api/rest/router"), form);
}

void TYopShopApi::YhdStoreGet(const QString &sessionKey, QString &answer)
{
    MyGoApi({QStringLiteral("method=yhd.store.get"), QStringLiteral("sessionKey=") + sessionKey}, answer);
}

QString TYopApi::GetYopStatusEnByCn(const QString &name)
{
    // Matches the whole Chinese text exactly, full-width brackets included; a shortened text gives
    // an empty result.
    for (const QString &entry : QString::fromUtf8(Statuses).split(u'|'))
        if (entry.section(u'=', 1) == name)
            return entry.section(u'=', 0, 0);
    return QString();
}

QString TYopApi::GetYopStatusCnByEn(const QString &code) { return YopApiByName(Statuses, u'|', code); }
QString TYopApi::GetTopStatusByYop(const QString &code) { return YopApiByName(TopStatuses, u'|', code); }

QString TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode(const QString &courierCode, const QString &templateCode)
{
    // The courier code takes precedence: "SF" gives 1756 whatever the template. "ZJS" is not among
    // the couriers, so there the template decides, and "CnZJS" gives 28713.
    const QString id = YopApiByName(Couriers, u',', courierCode);
    return id.isEmpty() ? YopApiByName(YopApiTemplates, u',', templateCode) : id;
}

bool TShellApi::MyOpenUrl(const QString &url, TBrowserTypeEnum)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // An address without a scheme is refused as well, because QUrl then reports an empty one. The
    // log gets at most 200 characters of a refused address.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || address.host().isEmpty()) {
        TLog::Warning(QStringLiteral("浏览器"), QStringLiteral("只能打开网页地址: %1").arg(url.left(200)));
        return false;
    }
    PostOpenUrl(address.toString());
    return true;
}
