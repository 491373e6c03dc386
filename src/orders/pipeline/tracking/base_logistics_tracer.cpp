/*
 * Base for services that trace a waybill over HTTP: it fills an address template through macros,
 * posts the request and hands the JSON reply to ParseTraceReply. The overload taking an order
 * reduces it to platform code, company code and waybill number, then calls the overload taking
 * texts. Company codes pass through an optional table that turns the system's code into the
 * service's. A null result means that no request was sent, while a bad HTTP status or a reply that
 * is not JSON is raised as an error. DecodeAction stands apart from this path and sorts a status
 * text by the words in it.
 */
#include "orders/pipeline/tracking/base_logistics_tracer.h"

#include "platform/couriers/logistics_company.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include <array>
#include <vector>

namespace {

const QString TracerLogTag = QStringLiteral("物流跟踪");
// Serves both as the default bound of IntRand and as the number of steps FloatRand divides its
// range into.
constexpr qint64 RandomLimit = 2147483647;

// A group with fewer than eight words leaves null pointers in the remaining slots, which
// DecodeAction skips.
struct TActionWords {
    TLogisticsAction action;
    std::array<const char *, 8> words;
};

// In this order: the first group with a word the text contains decides.
const std::array<TActionWords, 7> ActionWords = {{
    {TLogisticsAction::laError, {"退回", "未签收"}},
    {TLogisticsAction::laSigned, {"签收", "代收", "自提柜", "快递柜", "菜鸟驿站", "送达", "完成配送", "投递到"}},
    {TLogisticsAction::laReject, {"拒签", "拒收"}},
    {TLogisticsAction::laReceiving, {"揽件", "揽收", "交付"}},
    {TLogisticsAction::laArrive, {"到达", "接收", "库存中"}},
    {TLogisticsAction::laDelivery, {"发往", "离开", "发出"}},
    {TLogisticsAction::laSending, {"配送", "派送", "派件"}},
}};

// Reads the first parameter; a missing, non-numeric, zero or negative one gives def, so callers
// get a positive number as long as def is positive.
qint64 ParamNumber(const QStringList &params, qint64 def)
{
    bool ok = false;
    const qint64 value = params.value(0).toLongLong(&ok);
    return ok && value > 0 ? value : def;
}

// The wall-clock reading of now taken as if it were UTC.
qint64 WallClockAsUtcMs(const QDateTime &now)
{
    // At UTC+8 the offset is 28,800 seconds, so the result lies 28,800,000 ms above the true epoch
    // value.
    return now.toMSecsSinceEpoch() + qint64(now.offsetFromUtc()) * 1000;
}

// The first parameter is the length, 8 by default and at most 4096; the others name character
// classes. With "12" and "alpha;num" the text has 12 characters, each with an even chance of being
// a letter or a digit.
QString RandomText(const QStringList &params)
{
    const int length = int(qMin<qint64>(ParamNumber(params, 8), 4096));
    // Joining before the split lets class names come as separate parameters or together in one,
    // parted by commas or semicolons.
    const QStringList names = params.mid(1).join(u',').split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts);
    enum TClass { Chinese, Alpha, Lower, Upper, Num, Symbol, Space };
    QList<TClass> classes;
    for (const QString &raw : names) {
        const QString name = raw.trimmed().toLower();
        if (name == QLatin1String("chinese"))
            classes << Chinese;
        else if (name == QLatin1String("alpha"))
            classes << Alpha;
        else if (name == QLatin1String("lowercase"))
            classes << Lower;
        else if (name == QLatin1String("uppercase"))
            classes << Upper;
        else if (name == QLatin1String("num"))
            classes << Num;
        else if (name == QLatin1String("symbol"))
            classes << Symbol;
        else if (name == QLatin1String("space"))
            classes << Space;
    }
    // Unknown names are dropped above, so this also covers a list with no valid name and keeps the
    // draw below from an empty range.
    if (classes.isEmpty())
        classes << Alpha;
    static const QString Punctuation = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QRandomGenerator &random = *QRandomGenerator::global();
    QString text;
    for (int i = 0; i < length; ++i) {
        // The class is drawn first and the character within it second, so a class's size does not
        // affect its share. A name given twice counts twice: "num,num,alpha" yields digits two
        // times in three.
        switch (classes[int(random.bounded(quint32(classes.size())))]) {
        case Chinese:
            // The bound of bounded() is exclusive, hence the + 1 that lets 0x9FA5 itself be drawn.
            text += QChar(char16_t(0x4E00 + random.bounded(0x9FA5 - 0x4E00 + 1)));
            break;
        case Alpha: {
            const quint32 n = random.bounded(52u);
            // 0 to 25 give A to Z and 26 to 51 give a to z.
            text += QChar(char16_t(n < 26 ? u'A' + n : u'a' + n - 26));
            break;
        }
        case Lower:
            text += QChar(char16_t(u'a' + random.bounded(26u)));
            break;
        case Upper:
            text += QChar(char16_t(u'A' + random.bounded(26u)));
            break;
        case Num:
            text += QChar(char16_t(u'0' + random.bounded(10u)));
            break;
        case Symbol:
            text += Punctuation[int(random.bounded(quint32(Punctuation.size())))];
            break;
        case Space:
            text += u' ';
            break;
        }
    }
    return text;
}

} // namespace

TBaseLogisticsTracer::TBaseLogisticsTracer(const QString &code, const QString &displayName)
    : TBaseShopIdent(code, displayName)
{
}

// Group order settles overlapping words: "未签收" contains "签收" but is tested first and gives
// laError, and "完成配送" gives laSigned before "配送" could give laSending. An empty text or one
// without a listed word gives laUnknown.
TLogisticsAction TBaseLogisticsTracer::DecodeAction(const QString &status)
{
    // The words as texts once: the tracking window decodes every step of thousands of rows in a load.
    static const std::vector<std::pair<TLogisticsAction, QStringList>> groups = [] {
        std::vector<std::pair<TLogisticsAction, QStringList>> list;
        for (const TActionWords &group : ActionWords) {
            QStringList words;
            for (const char *word : group.words)
                if (word)
                    words << QString::fromUtf8(word);
            list.emplace_back(group.action, words);
        }
        return list;
    }();
    for (const auto &[action, words] : groups)
        for (const QString &word : words)
            if (status.contains(word))
                return action;
    return TLogisticsAction::laUnknown;
}

// A second call with the same systemCode replaces the earlier serviceCode.
void TBaseLogisticsTracer::AddMap(const QString &systemCode, const QString &serviceCode)
{
    GetCompanyCodes().insert(systemCode, serviceCode);
}

// Creates the table on first use; the reference stays valid as long as the tracer, since the table
// is never replaced here.
QMap<QString, QString> &TBaseLogisticsTracer::GetCompanyCodes()
{
    if (!FCompanyCodes)
        FCompanyCodes = std::make_unique<QMap<QString, QString>>();
    return *FCompanyCodes;
}

// Tests the pointer itself, so a lookup does not create the table. A code without an entry passes
// through unchanged, while one mapped to an empty text yields that empty text.
QString TBaseLogisticsTracer::GetTargetCompanyCode(const QString &companyCode)
{
    if (FCompanyCodes) {
        const auto it = FCompanyCodes->constFind(companyCode);
        if (it != FCompanyCodes->cend())
            return it.value();
    }
    return companyCode;
}

// The time macros read the clock inside their handlers, so they give the time of the expansion and
// not of the registration.
void TBaseLogisticsTracer::RegisterBuiltInMacros(TMacroManager &macros)
{
    macros.Push(QStringLiteral("LocalTimeStamp"),
                [](const QStringList &) { return QString::number(TClock::Current().Now().toSecsSinceEpoch()); });
    macros.Push(QStringLiteral("LocalMsTimeStamp"),
                [](const QStringList &) { return QString::number(TClock::Current().Now().toMSecsSinceEpoch()); });
    macros.Push(QStringLiteral("UTCTimeStamp"), [](const QStringList &) {
        return QString::number(QDateTime::fromMSecsSinceEpoch(WallClockAsUtcMs(TClock::Current().Now()), Qt::UTC).toSecsSinceEpoch());
    });
    macros.Push(QStringLiteral("UTCMsTimeStamp"),
                [](const QStringList &) { return QString::number(WallClockAsUtcMs(TClock::Current().Now())); });
    macros.Push(QStringLiteral("IntRand"), [](const QStringList &params) {
        // The bound is exclusive: a parameter of 10 gives 0 to 9.
        return QString::number(QRandomGenerator::global()->bounded(ParamNumber(params, RandomLimit)));
    });
    macros.Push(QStringLiteral("FloatRand"), [](const QStringList &params) {
        bool ok = false;
        double limit = params.value(0).toDouble(&ok);
        if (!ok)
            limit = 1;
        // x stops one short of RandomLimit, so with a positive limit the result runs from 0 to
        // just below it. Unlike IntRand, a zero or negative limit is used as given.
        const double x = double(QRandomGenerator::global()->bounded(RandomLimit));
        return QString::number(x * limit / double(RandomLimit), 'g', 15);
    });
    macros.Push(QStringLiteral("Aonce"), [](const QStringList &params) { return RandomText(params); });
}

void TBaseLogisticsTracer::RegisterMacros(TMacroManager &macros)
{
    RegisterBuiltInMacros(macros);
}

// Trace calls this with the expanded address before logging and sending it, so a change made to
// the text here would reach both.
void TBaseLogisticsTracer::BeforeRequest(QString &) {}

QString TBaseLogisticsTracer::ExpandUrl(const QString &platform, const QString &companyCode, const QString &number)
{
    if (FUrlTemplate.isEmpty())
        return QString();
    // A new manager for each call keeps one order's values out of the next. The order's macros are
    // pushed after those of RegisterMacros.
    TMacroManager macros;
    RegisterMacros(macros);
    // The order's values go into the address as data: a "&", "#" or "/" in a waybill number must not add
    // a parameter or change the path the service is asked on.
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    // The code is translated first and encoded second, so table entries are written unencoded. An
    // empty code skips the table. As for encoding, a number "A&1" becomes "A%261".
    macros.Push(QStringLiteral("CompanyCode"), companyCode.isEmpty() ? QString() : encoded(GetTargetCompanyCode(companyCode)));
    macros.Push(QStringLiteral("LogisticsNo"), encoded(number));
    macros.Push(QStringLiteral("Platform"), encoded(platform));
    return macros.Expand(FUrlTemplate);
}

ILogisticsTracePtr TBaseLogisticsTracer::Trace(const IOrderItemPtr &order)
{
    if (!order || order->GetLogisticsNo().isEmpty())
        return nullptr;
    // Any missing link in this chain leaves the platform empty, and the trace goes on without it.
    QString platform;
    if (const IShopItemPtr shop = order->GetShop())
        if (const IShopServicePtr shops = shop->GetShopService())
            if (const IShopPlatformServicePtr service = shops->GetPlatformService())
                platform = service->GetCode();
    const ILogisticsCompanyPtr company = order->GetLogisticsCompany();
    // A company whose id is -1 counts as none, so its code is not sent.
    const QString code = company && company->GetId() != -1 ? company->GetCode() : QString();
    return Trace(platform, code, order->GetLogisticsNo());
}

ILogisticsTracePtr TBaseLogisticsTracer::Trace(const QString &platform, const QString &companyCode, const QString &number)
{
    QString url = ExpandUrl(platform, companyCode, number);
    if (url.isEmpty())
        return nullptr;
    BeforeRequest(url);
    // The log gets a masked copy; the request below uses the full address.
    TLog::Info(TracerLogTag, QStringLiteral("[物流跟踪]发送请求到 %1").arg(TLogMask::MaskUrl(url)));
    THttpRequest request;
    // No body is set: the values travel in the address, although the method is POST.
    request.method = "POST";
    request.url = url;
    if (!FHttpReferer.isEmpty())
        request.headers.append({QByteArrayLiteral("referer"), FHttpReferer.toUtf8()});
    const THttpReply reply = THttpPool::Shared().Send(request);
    // Checked before parsing, so an error page is reported by its HTTP status and not as malformed
    // JSON.
    if (reply.status != 200)
        RaiseHttpStatusError(reply.status,
                             QStringLiteral("[物流跟踪]%1 请求失败:%2").arg(GetDisplayName(), reply.statusText));
    TLog::Info(TracerLogTag, QStringLiteral("[物流跟踪]接收到物流信息\r\n %1").arg(TLogMask::MaskedText(reply.body)));
    TJsonParseError error;
    const TJson json = TJson::Parse(reply.body, &error);
    if (!error.ok)
        RaiseShopError(-1, QStringLiteral("[物流跟踪]%1 返回的不是 JSON：%2").arg(GetDisplayName(), error.message));
    return ParseTraceReply(json);
}
