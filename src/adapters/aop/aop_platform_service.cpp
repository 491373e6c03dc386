/*
 * Connects 1688 to the application: it registers the platform, translates the marketplace's codes
 * through fixed tables, signs addresses, and looks for a receiver's orders in many shops at once.
 * RegisterAopPlatform fills the attribute registry, builds the one platform object and makes it
 * known; Instance hands that object out until UnregisterAopPlatform drops it. These three share
 * one lock. The table lookups take the first matching row, so the order of rows is part of their
 * meaning. The shop service and the shops are created from a platform already owned by a shared
 * pointer.
 */
#include "adapters/aop/aop_platform_service.h"

#include "adapters/aop/aop_keys.h"
#include "adapters/aop/aop_shop_item.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/crypto.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <algorithm>
#include <vector>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString AopPlatformLogTag = QStringLiteral("1688");

// Guards AopInstance and AopRegistered. It is not recursive: code that runs inside
// RegisterAopPlatform or UnregisterAopPlatform must not call Instance(), or the thread blocks on
// itself.
std::mutex AopInstanceLock;
std::shared_ptr<T1688PlatformService> AopInstance;
bool AopRegistered = false;

// Built at first use and kept until the process ends, so it outlives the platform object and stays
// filled when the platform is registered a second time.
std::shared_ptr<TRegisteredExtAttrs> &AopRegistry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

struct TAopStatusRow {
    const char *text;
    TOrderStatus status;
};

// Read in both directions. From text to status each text has one row; from status to text the
// first row wins, so osAfterPay becomes "waitsellersend" and osAfterSign becomes "success". Moving
// rows of the same status changes what is asked of the marketplace.
const TAopStatusRow AopStatuses[] = {
    {"cancel", osCancel},
    {"success", osAfterSign},
    {"waitbuyerreceive", osAfterSent},
    {"waitselleract", osBeforePay},
    {"waitbuyerpay", osBeforePay},
    {"waitbuyerconfirmaction", osBeforePay},
    {"waitsellerpush", osBeforePay},
    {"waitsellersend", osAfterPay},
    {"waitlogisticstakein", osAfterPay},
    {"waitbuyersign", osAfterSent},
    {"signinsuccess", osAfterSign},
    {"signinfailed", osClosed},
    {"confirm_goods_but_not_fund", osAfterSent},
    {"confirm_goods", osAfterSign},
};

struct TAopRefundRow {
    // Up to four spellings of the same state. Both letter cases are listed because the comparison
    // is exact; null fills the unused places and is skipped.
    const char *texts[4];
    TRefundStatus status;
    TRefundStep step;
};

const TAopRefundRow AopRefunds[] = {
    {{"waitselleragree", "WAIT_SELLER_AGREE", "waitbuyermodify", "WAIT_BUYER_MODIFY"}, TRefundStatus::rsInServicing,
     TRefundStep::rsRequire},
    {{"waitbuyersend", "WAIT_BUYER_SEND", "waitsellerreceive", "WAIT_SELLER_RECEIVE"}, TRefundStatus::rsInRefunding,
     TRefundStep::rsInReturn},
    {{"refundsuccess", "REFUND_SUCCESS", nullptr, nullptr}, TRefundStatus::rsDone, TRefundStep::rsSuccess},
    {{"refundclose", "REFUND_CLOSED", nullptr, nullptr}, TRefundStatus::rsNone, TRefundStep::rsCancel},
};

struct TAopOrderTypeRow {
    // The marketplace's trade type number as text, which is the key ConvertOrderType looks up.
    const char *ident;
    TFixedOrderTypes mask;
    const char *display;
    const char *name;
};

const TAopOrderTypeRow AopOrderTypes[] = {
    {"1", 1, "担保交易", "fixed"},
    {"2", 1, "预存款交易", "fixed"},
    {"3", 1, "ETC境外收单交易", "fixed"},
    {"4", 1, "即时到帐交易", "fixed"},
    {"5", 1, "保障金安全交易", "fixed"},
    {"6", 1, "统一交易流程", "fixed"},
    {"7", 32, "分阶段付款", "step"},
    {"8", 16, "货到付款交易", "cod"},
    {"9", 1, "信用凭证支付交易", "fixed"},
    {"10", 1, "账期支付交易", "fixed"},
    {"50060", 32, "新分阶段交易", "step"},
    {"50070", 1, "当面付的交易流程", "step"},
    {"50080", 1, "服务类的交易流程", "step"},
};

// A row needs all eight fields: CreateLogisticsService looks at the first character of the
// optional ones, so an omitted field, being null, would crash it. An empty text leaves what the
// service set by itself.
struct TAopCourierRow {
    const char *code;
    const char *internalCode;
    const char *fullName;
    // Several codes can share one id, as the four rows of 107778 do. The type is 64 bits wide
    // because an id such as 1216000000139141 does not fit in 32.
    qint64 id;
    const char *shortName;  // empty: derived from the full name
    // Lets a second code of a courier ship under its main one: "PANE56" is sent as "ANE56".
    const char *sendCode;   // empty: the code
    const char *keyword;
    const char *alias;
};

// In the marketplace's order: a lookup by id finds the first entry of the id, whose code the shipment sends.
const TAopCourierRow AopCouriers[] = {
    {"STO", "STO", "申通", 1, "", "", "", ""},
    {"YTO", "YTO", "圆通", 2, "", "", "", ""},
    {"ZTO", "ZTO", "中通", 3, "", "", "", ""},
    {"YUNDA", "YUNDA", "韵达", 4, "", "", "", ""},
    {"TTKDEX", "TTKDEX", "天天", 5, "", "", "", ""},
    {"SFEXPRESS", "SF", "顺丰", 6, "", "", "", ""},
    {"EMS", "EMS", "EMS", 7, "", "", "邮政", ""},
    {"5000000007756", "POST", "中国邮政", 7, "邮政", "EMS", "", ""},
    {"OTHER", "OTHER", "其它", 8, "", "", "", ""},
    {"DEPPON", "DBL", "德邦", 41, "", "", "", ""},
    {"DBL", "DBL", "德邦", 41, "", "DEPPON", "", ""},
    {"DBKD", "DBKD", "德邦", 41, "", "DEPPON", "", ""},
    {"XBWL", "XBWL", "新邦物流", 42, "新邦", "", "", ""},
    {"JIAJI", "CNEX", "佳吉快运", 43, "佳吉", "", "", ""},
    {"FEDEX", "FEDEX", "联邦快递", 107, "联邦", "", "", ""},
    {"CCES", "CCES", "CCES快递", 108, "CCES", "", "", ""},
    {"UAPEX", "UAPEX", "全毅快递", 106761, "全一", "", "", ""},
    {"ZHQKD", "ZHQKD", "汇强快递", 106901, "汇强", "", "", ""},
    {"GTO", "GTO", "国通快递", 107726, "国通", "", "", ""},
    {"LB", "LB", "龙邦速递", 107728, "龙邦", "", "", ""},
    {"ZJS", "ZJS", "宅急送", 106, "", "", "", ""},
    {"ZTWL", "ZTWL", "中铁物流", 164, "中铁", "", "", ""},
    {"ZhongTieWl", "ZTWL", "中铁物流", 164, "中铁", "", "", ""},
    {"HTKY", "HTKY", "百世快递", 352, "百世", "", "", ""},
    {"BESTQJT", "BESTQJT", "百世快运", 1202, "百世", "", "", ""},
    {"EYB", "EYB", "EMS经济快递", 354, "邮政", "", "", ""},
    {"NEDA", "NEDA", "港中能达", 1662, "", "", "", ""},
    {"QFKD", "QFKD", "全峰快递", 1663, "全峰", "", "", ""},
    {"FAST", "FAST", "快捷速递", 3441, "快捷", "", "", ""},
    {"POSTB", "POSTB", "邮政国内小包", 107725, "邮政", "", "", ""},
    {"UC", "UC", "优速", 107727, "", "", "", ""},
    {"ANE56", "ANE56", "安能物流", 107778, "安能", "", "", ""},
    {"PANE56", "ANE56", "安能物流", 107778, "", "ANE56", "", ""},
    {"2608021499_235", "ANE56", "安能物流", 107778, "", "ANE56", "", ""},
    {"DISTRIBUTOR_12017865", "ANE56", "安能物流", 107778, "", "ANE56", "", ""},
    {"SURE", "SURE", "速尔", 107805, "", "", "", ""},
    {"LTS", "LTS", "联昊通物流", 107860, "联昊通", "", "", ""},
    {"FKD", "FKD", "飞康达物流", 107862, "飞康达", "", "", ""},
    {"BJFKD", "FKD", "飞康达物流", 107862, "", "", "", ""},
    {"QRT", "QRT", "全日通快递", 107863, "", "", "", ""},
    {"FASTEXPRESS", "FASTEXPRESS", "快捷快递", 107864, "快捷", "", "", ""},
    {"XFWL", "XFWL", "信丰物流", 108009, "信丰", "", "", ""},
    {"3108002701_1011", "ZTOKY", "中通快运", 108010, "中通", "", "", ""},
    {"DISTRIBUTOR_13222803", "ZTOKY", "中通快运", 108010, "", "3108002701_1011", "", ""},
    {"GOFINE56", "GOFINE56", "广州凯峰物流有限公司", 107776, "凯峰", "", "", ""},
    {"MENSHELD", "MENSHELD", "深圳市景光物流有限公司长安分部", 106241, "景光", "", "", ""},
    {"RAOYANPING", "RAOYANPING", "鹏程物流", 107521, "鹏程", "", "", ""},
    {"JIEXINWULIU", "JIEXINWULIU", "广州市杰鑫物流有限公司", 107777, "杰鑫", "", "", ""},
    {"DXBAO1989", "DXBAO1989", "上饶市佳丰物流有限公司", 107779, "", "", "", ""},
    {"DISTRIBUTOR_13211725", "KYE", "跨越速运", 108012, "跨越", "", "", ""},
    {"CN7000001003751", "KYE", "跨越速运", 108012, "", "DISTRIBUTOR_13211725", "", ""},
    {"DISTRIBUTOR_13421750", "YUNDA56", "韵达快运", 108013, "韵达", "", "", ""},
    {"CN7000001021040", "YUNDA56", "韵达快运", 108013, "韵达", "DISTRIBUTOR_13421750", "", ""},
    {"B2B-1586107720", "JTSY", "九通三运", 107967, "", "", "", ""},
    {"2744832184_543", "YMDD", "壹米滴答", -9000002, "", "", "", ""},
    {"DISTRIBUTOR_13419704", "ST", "速通物流", 1216000000139141, "速通", "", "", ""},
    {"DISTRIBUTOR_13509344", "STKD", "速腾快递", 108025, "", "", "", "SuTeng"},
    {"DISTRIBUTOR_13484485", "SXJD", "顺心捷达", 108026, "", "", "", "CP471906"},
};

struct TAopErrorRow {
    // Kept as text, since the marketplace's codes are partly numbers and partly words.
    const char *code;
    int error;
};

const TAopErrorRow AopErrors[] = {
    {"401", -3},   {"404", -4},    {"500", -22}, {"1003404", -4}, {"1004422", -21}, {"1004424", -15},
    {"1004421", -19}, {"OFFER_EDIT_ILLEGAL", -2}, {"OFFER_EDIT_STATUS_ERROR", -2}, {"1000600", -16},
};

// The query of a URL as name/value pairs (decoded), and its own text of each pair.
struct TAopParam {
    QString name;
    QString value;
    // Kept so that the rebuilt address carries the pair exactly as it came; encoding the decoded
    // value again could spell it differently.
    QString text;
};

// Decodes percent escapes only: "a%20b" becomes "a b", while a "+" stays a "+".
QString Decoded(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// Adds without looking for existing entries; RegisterAopPlatform calls it only for an empty
// registry.
void FillAopExtAttrs(TRegisteredExtAttrs &registry)
{
    registry.Add(AopAttr::ReceiverChange, -1, QStringLiteral("top_trade"), QString(), QStringLiteral("收件变更"));
    const TItemExtAttrPtr customised =
        registry.Add(AopAttr::Customised, -2, QStringLiteral("top_trade"), QString(), QStringLiteral("阿里定制"));
    customised->SetBackgroundColor(AopAttr::CustomisedColor);
}

} // namespace

// Lets the shops go while this class is still whole, before the base destructors run.
T1688ShopService::~T1688ShopService()
{
    Clear();
}

// The shop receives a shared pointer to this service. That works only while a shared pointer owns
// the service; otherwise the shop would get null.
IShopItemPtr T1688ShopService::CreateShop()
{
    return T1688ShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

T1688PlatformService::T1688PlatformService() : TBaseShopPlatformService(QStringLiteral("Aop"), QStringLiteral("阿里巴巴"))
{
    SetTokenRegex(QString::fromLatin1(TokenPattern));
}

T1688PlatformService::~T1688PlatformService() = default;

// Null before the registration and after its end. The copy keeps the platform alive for its holder
// even if it is unregistered meanwhile.
std::shared_ptr<T1688PlatformService> T1688PlatformService::Instance()
{
    std::lock_guard lock(AopInstanceLock);
    return AopInstance;
}

TOrderStatus T1688PlatformService::ConvertOrderStatus(const QString &status)
{
    for (const TAopStatusRow &row : AopStatuses)
        if (status.compare(QLatin1String(row.text), Qt::CaseInsensitive) == 0)
            return row.status;
    return osUnknown;
}

// A status without a row, such as osPartSent, gives an empty text, which the order listing sends
// as "every status".
QString T1688PlatformService::OrderStatusToString(TOrderStatus status)
{
    for (const TAopStatusRow &row : AopStatuses)
        if (row.status == status)
            return QString::fromLatin1(row.text);
    return QString();
}

// The step is written on every path. It also tells two cases of rsNone apart: a closed refund has
// rsCancel, an unknown or empty text has rsUnknown.
TRefundStatus T1688PlatformService::ConvertRefundStatus(const QString &status, TRefundStep &step)
{
    for (const TAopRefundRow &row : AopRefunds)
        for (const char *text : row.texts)
            if (text && status == QLatin1String(text)) {
                step = row.step;
                return row.status;
            }
    step = TRefundStep::rsUnknown;
    return TRefundStatus::rsNone;
}

// The reverse of T1688OrderItem::RemarkIconOf, except that ofNone is written as icon 0 and comes
// back as ofGray. Unknown icons are gray too.
TOrderFlag T1688PlatformService::ConvertFlag(int icon)
{
    switch (icon) {
    case 1:
        return TOrderFlag::ofRed;
    case 2:
        return TOrderFlag::ofBlue;
    case 3:
        return TOrderFlag::ofGreen;
    case 4:
        return TOrderFlag::ofYellow;
    default:
        return TOrderFlag::ofGray;
    }
}

// An empty code gives 0, meaning that no error was named; the shipment relies on this to choose
// its own code. A code that is neither in the table nor the busy text gives -99.
int T1688PlatformService::ConvertError(const QString &code)
{
    for (const TAopErrorRow &row : AopErrors)
        if (code == QLatin1String(row.code))
            return row.error;
    // The busy notice comes as a sentence in place of a code and is matched by its beginning, so
    // text after it does no harm.
    if (code.startsWith(QStringLiteral("系统繁忙，请稍后再试")))
        return -8;
    return code.isEmpty() ? 0 : -99;
}

// Null when there are no order types or the entry found is not an order type.
IOrderTypePtr T1688PlatformService::ConvertOrderType(qint64 tradeType)
{
    const IOrderTypesPtr types = GetOrderTypes();
    return types ? std::dynamic_pointer_cast<IOrderType>(types->Find(QString::number(tradeType))) : nullptr;
}

QString T1688PlatformService::GetAppKey() const
{
    return AopKeys::AppKey();
}

QString T1688PlatformService::GetAppSecret() const
{
    return AopKeys::AppSecret();
}

IRegisteredExtAttrsPtr T1688PlatformService::GetRegisteredExtAttrs() const
{
    return AopExtAttrs();
}

// The list is built at the first call and then shared; the lock keeps two first callers from
// building it twice.
IShopServersPtr T1688PlatformService::GetServers()
{
    std::lock_guard lock(FServersLock);
    if (!FRelays) {
        std::vector<TPlatformServer> servers;
        for (const QString &host : AopKeys::RelayHosts())
            servers.push_back(TPlatformServer::Create(host + QStringLiteral("/AopApi.php")));
        // The first relay host is the primary one. RelayHosts must name at least one, since
        // front() needs an entry.
        servers.front().States |= pssPrimary;
        FRelays = std::make_shared<TBaseShopServers>(servers);
    }
    return FRelays;
}

// A full address is returned unchanged. Otherwise the slash is added only where it is missing:
// "img/a.jpg" and "/img/a.jpg" both give the image host followed by "/img/a.jpg".
QString T1688PlatformService::MergeImageUrl(const QString &url)
{
    if (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
        url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return url;
    return AopKeys::ImageHost() + (url.startsWith(u'/') ? QString() : QStringLiteral("/")) + url;
}

// Signs the path from "param2/" on, followed by the decoded parameters sorted by name, without
// separators. For "param2/1/x?b=2&a=1" the signed text is "param2/1/xa1b2", while the address
// returned keeps b before a and has the signature at its end.
QString T1688PlatformService::SignUrl(const QString &url)
{
    const qsizetype mark = url.indexOf(u'?');
    const QString path = mark >= 0 ? url.left(mark) : url;
    const QString query = mark >= 0 ? url.mid(mark + 1) : QString();
    std::vector<TAopParam> params;
    for (const QString &piece : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = piece.indexOf(u'=');
        TAopParam param{Decoded(equals >= 0 ? piece.left(equals) : piece),
                        Decoded(equals >= 0 ? piece.mid(equals + 1) : QString()), piece};
        // An earlier signature is left out of both the text and the address, so signing a signed
        // address again replaces it.
        if (param.name != QLatin1String(SignatureName))
            params.push_back(std::move(param));
    }
    const qsizetype from = path.indexOf(QLatin1String("param2/"));
    QString text = from >= 0 ? path.mid(from) : QString();
    // Sorted as a copy, because the address is rebuilt from params in its original order.
    std::vector<TAopParam> sorted = params;
    // The stable sort keeps parameters of the same name in the order of the address, which makes
    // the signed text definite.
    std::stable_sort(sorted.begin(), sorted.end(), [](const TAopParam &a, const TAopParam &b) { return a.name < b.name; });
    for (const TAopParam &param : sorted)
        text += param.name + param.value;
    const QString signature =
        QString::fromLatin1(HmacSha1(GetAppSecret().toUtf8(), text.toUtf8()).toHex().toUpper());
    QStringList rebuilt;
    for (const TAopParam &param : params)
        rebuilt << param.text;
    rebuilt << QLatin1String(SignatureName) + u'=' + signature;
    return path + u'?' + rebuilt.join(u'&');
}

// The signed text is each name followed by its value, in order of name, with the secret at the
// end; "sitechinastate" is the name "site", its value "china" and the name "state". This is a
// plain SHA-1, not the keyed hash of SignUrl. The state goes into the address unencoded, so it has
// to be text that needs no encoding.
QString T1688PlatformService::BuildAuthorizeUrl(const QString &state)
{
    const QString key = GetAppKey();
    const QString redirect = AopKeys::AuthCallback();
    const QString text = QStringLiteral("client_id") + key + QStringLiteral("redirect_uri") + redirect +
                         QStringLiteral("sitechinastate") + state + GetAppSecret();
    const QString signature = QString::fromLatin1(Sha1(text.toLatin1()).toHex().toUpper());
    return AopKeys::AuthorizePage() + QStringLiteral("?client_id=") + key + QStringLiteral("&site=china&redirect_uri=") +
           redirect + QStringLiteral("&_aop_signature=") + signature + QStringLiteral("&state=") + state;
}

// Runs one search job for each usable shop and waits for them up to SearchWaitMs. The numbers come
// in the order the shops answered, without removing repeated ones; what arrives after the wait is
// left out.
QStringList T1688PlatformService::SearchOrders(const QString &recvName, const QString &recvMobile,
                                               const QString &recvPhone, const QString &buyerNick)
{
    struct TFound {
        std::mutex lock;
        QStringList ids;
    };
    const TDateTime stop = TDateTime::Now();
    const TDateTime start = stop.AddSeconds(-qint64(SearchHours) * 3600);
    // Shared, not on the stack: jobs that outlast the wait still write here after this method has
    // returned.
    const auto found = std::make_shared<TFound>();
    auto group = std::make_shared<TJobGroup>();
    const IShopServicePtr shops = GetShopService();
    // A snapshot, so shops added or removed during the loop do not disturb it. Without a shop
    // service it is empty and the loop does not run.
    const TShopListSnapshot list = shops ? shops->GetSnapshot() : TShopListSnapshot();
    for (size_t i = 0; list && i < list->size(); ++i) {
        const IShopItemPtr shop = (*list)[i];
        if (!shop || shop->GetStatus() == TShopStatus::ssExpired || !shop->GetIsClient())
            continue;
        const auto search = std::dynamic_pointer_cast<IOrderReceiverSearch>(shop);
        if (!search)
            continue;
        // Everything is captured by value, so a late job keeps its shop, its texts and the result
        // alive. The group itself is not captured; a job holding its own group would keep both
        // from being released.
        group->Add([=](TJob &) {
            try {
                const QStringList ids = search->SearchByReceiver(recvName, recvMobile, start, stop, recvPhone, buyerNick);
                // Locked only after the search has answered, so the slow marketplace calls of
                // different shops run side by side.
                std::lock_guard lock(found->lock);
                found->ids << ids;
            } catch (const std::exception &e) {
                // One shop that cannot search does not spoil the others' answers.
                TLog::Warning(AopPlatformLogTag, QStringLiteral("店铺 %1 按收件人查找订单失败：%2")
                                                     .arg(shop->GetPlatformAccount(), ExceptionMessage(e)));
            }
        });
    }
    if (group->Count() == 0)
        return {};
    group->Run(SearchWorkers);
    const bool ended = group->WaitFor(SearchWaitMs);
    QStringList result;
    {
        // Copied under the lock because jobs still running after the wait may be adding to the
        // list.
        std::lock_guard lock(found->lock);
        result = found->ids;
    }
    if (!ended) {
        TLog::Warning(AopPlatformLogTag, QStringLiteral("按收件人查找订单超过 %1 秒，未答复的店铺不计").arg(SearchWaitMs / 1000));
        group->Cancel();
        // The searches still under way end on a worker, which also lets the group go: the seller does not
        // wait for them.
        Workers().Post([group](TJob &) mutable { group.reset(); });
    }
    return result;
}

// Adds the couriers in the order of the table, which decides the entry a lookup by id finds. The
// optional fields are set after Add and only when filled.
ILogisticsServicePtr T1688PlatformService::CreateLogisticsService()
{
    auto couriers = std::make_shared<TBaseLogisticsService>();
    for (const TAopCourierRow &row : AopCouriers) {
        const ILogisticsCompanyPtr company = couriers->Add(row.id, QString::fromUtf8(row.code),
                                                           QString::fromUtf8(row.internalCode), QString::fromUtf8(row.fullName));
        // The send code is set through the base class, hence the cast; an entry of another class
        // keeps the code it has.
        auto *base = dynamic_cast<TBaseLogisticsCompany *>(company.get());
        if (*row.shortName)
            company->SetShortName(QString::fromUtf8(row.shortName));
        if (base && *row.sendCode)
            base->SetSendCode(QString::fromUtf8(row.sendCode));
        if (*row.keyword)
            company->GetKeywords().append(QString::fromUtf8(row.keyword));
        if (*row.alias)
            company->SetAliasCodes({QString::fromUtf8(row.alias)});
    }
    return couriers;
}

// Needs a platform already owned by a shared pointer, so it must not be reached from the
// platform's constructor; there the service would get a null platform.
IShopServicePtr T1688PlatformService::CreateShopService()
{
    return std::make_shared<T1688ShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IGoodsTypesPtr T1688PlatformService::CreateGoodsTypes()
{
    auto types = std::make_shared<TBaseGoodsTypes>();
    types->Add(std::make_shared<TBaseGoodsType>(QStringLiteral("wholesale"), QStringLiteral("在线批发")));
    types->Add(std::make_shared<TBaseGoodsType>(QStringLiteral("sourcing"), QStringLiteral("询盘商品")));
    return types;
}

IOrderTypesPtr T1688PlatformService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    for (const TAopOrderTypeRow &row : AopOrderTypes)
        types->Add(std::make_shared<TBaseOrderType>(QString::fromLatin1(row.ident), QString::fromLatin1(row.name),
                                                    QString::fromUtf8(row.display), row.mask));
    return types;
}

// Everyone gets the same registry object. It is empty until RegisterAopPlatform has run.
std::shared_ptr<TRegisteredExtAttrs> AopExtAttrs()
{
    return AopRegistry();
}

// A second call without an UnregisterAopPlatform between does nothing.
void RegisterAopPlatform()
{
    std::lock_guard lock(AopInstanceLock);
    if (AopRegistered)
        return;
    AopRegistered = true;
    // The registry survives an unregistration, so it is filled only when empty; otherwise a new
    // registration would add the same attributes again.
    if (AopRegistry()->GetCount() == 0)
        FillAopExtAttrs(*AopRegistry());
    AopInstance = std::make_shared<T1688PlatformService>();
    // The shop list is the platform's from the start: the session fills it at the sign-in.
    AopInstance->GetShopService();
    // Comes last, so whoever finds the platform in the common list gets one whose shop service
    // already exists.
    ShopPlatformServices().Register(AopInstance);
}

// The shops are cleared explicitly because others may still hold the platform, and dropping the
// pointer here would then release nothing. Afterwards RegisterAopPlatform builds a new platform
// object.
void UnregisterAopPlatform()
{
    std::lock_guard lock(AopInstanceLock);
    if (AopInstance)
        if (const IShopServicePtr shops = AopInstance->GetShopService())
            shops->Clear();
    AopInstance.reset();
    AopRegistered = false;
}
