/*
 * Builds the Douyin platform service and translates Douyin's codes into the shared model's values.
 * Constant tables hold the couriers, order types and order statuses; the service classes read them
 * when they are constructed, create their order types or look up a code. RegisterDouyinPlatform
 * has to run first: it fills the attribute registry, creates the single service instance and hands
 * it to the platform list. Until then, and after UnregisterDouyinPlatform, Instance() returns
 * null. The instance is guarded by one mutex, while the attribute registry outlives it and is
 * filled only once.
 */
#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/douyin/douyin_waybill_shop_service.h"

#include "adapters/douyin/douyin_shop_item.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <atomic>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString DouyinPlatformTag = QStringLiteral("抖音");

// Guards DouyinInstance and DouyinRegistered. It is not recursive, and registration holds it while
// it builds the service, so code run from there must not call Instance().
std::mutex DouyinInstanceLock;
std::shared_ptr<TDouyinService> DouyinInstance;
bool DouyinRegistered = false;
std::atomic<qint64> DouyinPrintTasks{1};

// A function-local static is built on first use, so it does not depend on the initialization order
// of other globals. It is never reset, so pointers handed out by DouyinExtAttrs stay valid across
// unregistering.
std::shared_ptr<TRegisteredExtAttrs> &DouyinRegistry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

// Each mask sets the bit whose position is the enum value, so a courier's ranges combine with |. A
// row with 0 declares no range type.
constexpr TDouyinRangeTypes RangeS = 1u << quint8(TDouyinRangeType::drtSupported);
constexpr TDouyinRangeTypes RangeSA = 1u << quint8(TDouyinRangeType::drtSenderAddress);
constexpr TDouyinRangeTypes RangeRA = 1u << quint8(TDouyinRangeType::drtReceiverAddress);
constexpr TDouyinRangeTypes RangeAll = RangeS | RangeSA | RangeRA | (1u << quint8(TDouyinRangeType::drtAllRegions));

// At most two aliases fit; unfilled places are null pointers, which the constructor below skips.
struct TDouyinCourierRow {
    const char *code;
    const char *internalCode;
    const char *name;
    qint64 id;
    TDouyinRangeTypes ranges;
    const char *aliases[2];
};

const TDouyinCourierRow DouyinCouriers[] = {
    {"yuantong", "YTO", "圆通快递", 7, RangeS | RangeRA, {}},
    {"shentong", "STO", "申通快递", 8, RangeS | RangeSA | RangeRA, {}},
    {"yunda", "YUNDA", "韵达快递", 9, RangeS | RangeRA, {}},
    {"jiayiwuliu", "JYWL", "佳怡物流", 10, 0, {}},
    {"youshuwuliu", "UC", "优速物流", 11, 0, {}},
    {"shunfeng", "SF", "顺丰快递", 12, RangeS | RangeSA | RangeRA, {}},
    {"debangwuliu", "DBKD", "德邦快递", 13, 0, {}},
    {"debangkuaiyun", "DBL", "德邦快运", 1100, 0, {}},
    {"tiantian", "TT", "天天快递", 14, 0, {}},
    {"zhongtong", "ZTO", "中通速递", 15, 0, {}},
    {"quanfengkuaidi", "QFKD", "全峰快递", 16, 0, {}},
    {"ems", "EMS", "EMS", 17, RangeAll, {}},
    {"weitepai", "WTP", "微特派", 18, 0, {}},
    {"youzhengguonei", "POSTB", "邮政国内小包", 19, RangeAll, {"ZGYZZHDD"}},
    {"huitongkuaidi", "HTKY", "百世汇通", 20, RangeS | RangeRA, {}},
    {"zhaijisong", "ZJS", "宅急送", 21, 0, {}},
    {"rufengda", "RFD", "如风达", 22, 0, {}},
    {"zengyisudi", "QRT", "增益速递", 23, 0, {}},
    {"guotongkuaidi", "GTO", "国通快递", 25, 0, {}},
    {"kuaijiesudi", "FAST", "快捷快递", 26, 0, {}},
    {"jd", "JD", "京东快递", 30, 0, {}},
    {"wanxiangwuliu", "WXWL", "万象物流", 31, 0, {}},
    {"annengwuliu", "ANE", "安能物流", 32, 0, {}},
    {"jtexpress", "JT", "极兔速递", 1021, RangeS | RangeRA, {"JTSD"}},
    {"zhongyouex", "ZYKD", "众邮快递", 1022, 0, {}},
    {"kuayue", "KYE", "跨越速运", 397, 0, {"DISTRIBUTOR_13211725", "CN7000001003751"}},
    {"fengwang", "FENGWANG", "丰网速运", 1033, 0, {}},
    {"zhongtongkuaiyun", "ZTO56", "中通快运", 846, 0, {}},
    {"yzdsbk", "YZDSBK", "邮政电商标快", 1109, 0, {}},
    {"jingdongdajian", "JDDJ", "京东大件", 1079, 0, {}},
};
// Adding or removing a courier row must go together with a change of CourierCount, or the build
// stops here.
static_assert(std::size(DouyinCouriers) == TDouyinLogisticsService::CourierCount);

// The display text stands before the name here, while TBaseOrderType is constructed with the name
// first; CreateOrderTypes swaps them.
struct TDouyinOrderTypeRow {
    const char *ident;
    TFixedOrderTypes bits;
    const char *display;
    const char *name;
};

constexpr TFixedOrderTypes Bit(int n) { return TFixedOrderTypes(1u << n); }

// Only ident is unique. Bits and names repeat between rows: "0" and "10" share Bit(0), and "5" and
// "11" are both "lucky".
const TDouyinOrderTypeRow DouyinOrderTypes[] = {
    {"0", Bit(0), "普通订单", "fixed"},          {"1", Bit(5), "拼团订单", "group"},
    {"2", Bit(5), "预售订单", "step"},           {"3", Bit(0), "订金找贷", "step"},
    {"4", Bit(0) | Bit(6), "拍卖订单", "auction"}, {"5", Bit(0) | Bit(1), "0元单", "lucky"},
    {"6", Bit(0) | Bit(6), "回收", "recovery"},    {"7", Bit(0) | Bit(6), "寄卖", "consignment"},
    {"10", Bit(0), "样品", "sample"},            {"cod", Bit(4), "货到付款", "cod"},
    {"11", Bit(0), "抽奖订单", "lucky"},         {"12", Bit(0), "达人买样订单", "ad"},
};

// One row of the status code table: the codes and the three values they stand for.
struct TDouyinStatusRow {
    // The list does not own its numbers. They live as long as the table because the rows are
    // initialized in place, so do not build a row elsewhere and return or store a copy of it.
    std::initializer_list<int> codes;
    TDouyinStatus status;
};

using RS = TRefundStatus;
using RP = TRefundStep;

// Codes 0 to 39 each stand in exactly one row, so the order of rows does not matter. Keep it so
// when adding codes, as the lookup stops at the first match. Example: 13 is in the row {8, 13} and
// gives osAfterPay, rsInServicing, rsWaitProcess.
const TDouyinStatusRow DouyinStatuses[] = {
    {{0, 1}, {osBeforePay, RS::rsNone, RP::rsUnknown}},
    {{2}, {osAfterPay, RS::rsNone, RP::rsUnknown}},
    {{3}, {osAfterSent, RS::rsNone, RP::rsUnknown}},
    {{4}, {osCancel, RS::rsDone, RP::rsUnknown}},
    {{5}, {osAfterSign, RS::rsNone, RP::rsUnknown}},
    {{6, 23}, {osAfterPay, RS::rsInServicing, RP::rsRequire}},
    {{7}, {osAfterPay, RS::rsInServicing, RP::rsAccept}},
    {{8, 13}, {osAfterPay, RS::rsInServicing, RP::rsWaitProcess}},
    {{9, 26, 27, 28, 29, 37}, {osAfterPay, RS::rsDone, RP::rsReject}},
    {{10, 12, 14, 17, 19, 35}, {osAfterPay, RS::rsInRefunding, RP::rsAccept}},
    {{11}, {osAfterPay, RS::rsInRefunding, RP::rsInReturn}},
    {{15, 25, 31}, {osAfterPay, RS::rsDone, RP::rsCancel}},
    {{16, 30}, {osAfterPay, RS::rsInRefunding, RP::rsRequire}},
    {{18, 34}, {osAfterPay, RS::rsInRefunding, RP::rsPlatProcessing}},
    {{20, 33, 36}, {osAfterPay, RS::rsInRefunding, RP::rsReject}},
    {{21, 24, 38, 39}, {osClosed, RS::rsDone, RP::rsSuccess}},
    {{22, 32}, {osClosed, RS::rsInRefunding, RP::rsSuccess}},
};

QString DouyinYesNo(const QString &value)
{
    // "1" is the marketplace's mark of a partly shipped order.
    return value == QLatin1String("1") ? QStringLiteral("是") : QStringLiteral("否");
}

// Adds without looking for existing entries, so the caller must check that the registry is still
// empty.
void FillDouyinAttrs(TRegisteredExtAttrs &registry)
{
    using namespace DouyinAttr;
    const QString trade = QStringLiteral("top_trade");
    auto urge = registry.Add(UrgeCount, 4, trade, SnakeToCamelCase(QStringLiteral("urge_cnt")), QStringLiteral("催单次数"));
    urge->SetShortName(QStringLiteral("催单"));
    urge->SetBackgroundColor(HighlightColor);
    registry.Add(CommissionSource, -1, trade, SnakeToCamelCase(QStringLiteral("c_type")), QStringLiteral("佣金来源"),
                 TDouyinService::CommissionSourceName);
    registry.Add(CommissionRate, -1, trade, SnakeToCamelCase(QStringLiteral("cos_ratio")), QStringLiteral("佣金率"));
    registry.Add(PartlyShipped, -2, trade, QString(), QStringLiteral("部分发货"), DouyinYesNo)->SetBackgroundColor(HighlightColor);
    registry.Add(Refund, -2, trade, QString(), QStringLiteral("退款"))->SetBackgroundColor(HighlightColor);
    registry.Add(ReceiverChanged, -1, trade, QString(), QStringLiteral("收件变更"));
    registry.Add(HomeDelivery, -2, trade, QStringLiteral("sug_home_deliver"), QStringLiteral("音尊达"));
    // The formatter ignores its argument: whatever value it is given shows as "是".
    registry.Add(CourierOption, -1, trade, QString(), QStringLiteral("指定物流选项"), [](const QString &) { return QStringLiteral("是"); });
}

} // namespace

// ---- couriers

TDouyinLogisticsService::TDouyinLogisticsService()
{
    for (const TDouyinCourierRow &row : DouyinCouriers) {
        const ILogisticsCompanyPtr company =
            Add(row.id, QString::fromLatin1(row.code), QString::fromLatin1(row.internalCode), QString::fromUtf8(row.name));
        // A company that does not offer the range interface is still added, just without range
        // types.
        if (const auto range = std::dynamic_pointer_cast<IDouyinRangeCheck>(company))
            range->SupportTypes(row.ranges);
        QStringList aliases;
        for (const char *alias : row.aliases)
            if (alias)
                aliases << QString::fromLatin1(alias);
        // Only rows that name an alias reach this call; the other companies keep whatever aliases
        // they start with.
        if (!aliases.isEmpty())
            company->SetAliasCodes(aliases);
    }
}

// Makes the Douyin kind of company, so that couriers of this service answer CanRecv through the
// shop's waybill service. The constructor takes the id first, unlike this method.
ILogisticsCompanyPtr TDouyinLogisticsService::CreateCompany(const QString &code, const QString &internalCode,
                                                            const QString &fullName, qint64 id)
{
    return std::make_shared<TDouyinLogisticsCompany>(id, code, internalCode, fullName);
}

// ---- shops

TDouyinShopService::~TDouyinShopService() = default;

// The shop receives a shared pointer to this service, so the service must itself be owned by a
// shared_ptr; otherwise the lock yields null and the shop gets no service.
IShopItemPtr TDouyinShopService::CreateShop()
{
    return TDouyinShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

// ---- the platform

TDouyinService::TDouyinService() : TPrivacyTailPlatform<TBaseShopPlatformService>(QStringLiteral("Dou"), QStringLiteral("抖音小店"))
{
    // The same character at which DecodePrivacyTail splits; change both together.
    SetPrivacyTailChar(u'-');
}

TDouyinService::~TDouyinService() = default;

// Returns a copy of the pointer, so a caller can go on using the service after the lock is
// released, even if the platform is unregistered meanwhile. Callers must check for null.
std::shared_ptr<TDouyinService> TDouyinService::Instance()
{
    std::lock_guard lock(DouyinInstanceLock);
    return DouyinInstance;
}

// Looks for "err_no" first, then "errNo". A reply that is no object or has neither counts as code
// -16, which falls to the default and gives -100000 + 16 = -99984, so a missing code is not taken
// for success. An unlisted code such as 20 gives -100020.
int TDouyinService::ConvertErrorCode(const TJson &result)
{
    const TJson *member = result.IsObject() ? result.Find(QStringLiteral("err_no")) : nullptr;
    if (!member)
        member = result.IsObject() ? result.Find(QStringLiteral("errNo")) : nullptr;
    const qint64 code = member ? member->AsInt64(-16) : -16;
    switch (code) {
    case 0: return 0;
    case 1: case 2: case 302: return -3;
    case 3: return -1;
    case 4: case 11: case 12: case 301: return -2;
    case 5: case 6: return -6;
    case 7: case 8: return -15;
    case 9: return -8;
    case 10: return -7;
    default: return int(-100000 - code);
    }
}

// Changes the three references only where a rule matches, so the caller must fill them beforehand,
// for instance from StatusOfCode. The order status follows from afterSaleType and refundStatus,
// the refund pair from afterSaleStatus alone. Example: type 2, refundStatus 0 and afterSaleStatus
// 12 give osClosed, rsDone, rsSuccess.
void TDouyinService::DecodeAfterSaleStatus(const TJson &record, TOrderStatus &status, TRefundStatus &refund, TRefundStep &step)
{
    const qint64 type = record.IntByName(QStringLiteral("afterSaleType"), 0);
    // The default is -1 because 0 is a meaningful value here: a record without the field must not
    // close the order.
    const qint64 refundStatus = record.IntByName(QStringLiteral("refundStatus"), -1);
    const qint64 afterSale = record.IntByName(QStringLiteral("afterSaleStatus"), 0);
    if ((type == 2 || type == 4 || type == 5) && refundStatus == 0)
        status = osClosed;
    else if (type == 3)
        status = osAfterSign;
    switch (afterSale) {
    case 6: refund = RS::rsInServicing, step = RP::rsRequire; break;
    case 7: refund = RS::rsInRefunding, step = RP::rsRefunding; break;
    case 11: case 13: refund = RS::rsInRefunding, step = RP::rsSellerSent; break;
    case 12: case 14: refund = RS::rsDone, step = RP::rsSuccess; break;
    // These codes reset the refund pair to none, whereas an unlisted code leaves what the caller
    // had.
    case 27: case 28: case 29: refund = RS::rsNone, step = RP::rsUnknown; break;
    default: break;
    }
}

// Codes 101 and 105 lie outside the table and are answered first. An unknown code gives a
// default-constructed TDouyinStatus rather than an error.
TDouyinStatus TDouyinService::StatusOfCode(qint64 code)
{
    if (code == 101)
        return {osPartSent, RS::rsNone, RP::rsUnknown};
    if (code == 105)
        return {osLocked, RS::rsNone, RP::rsUnknown};
    for (const TDouyinStatusRow &row : DouyinStatuses)
        for (int c : row.codes)
            if (c == code)
                return row.status;
    return {};
}

// Not the inverse of StatusOfCode: osCancel gives 33, which that method reads as osAfterPay with a
// rejected refund. A status without a case, such as osPartSent, gives 0, which the table also uses
// for osBeforePay.
int TDouyinService::CodeOfStatus(TOrderStatus status)
{
    switch (status) {
    case osBeforePay: return 1;
    case osAfterPay: return 2;
    case osAfterSent: return 3;
    case osForbiden: return 4;
    case osAfterSign: return 5;
    case osClosed: return 21;
    case osBeforeReturn: return 30;
    case osCancel: return 33;
    case osAfterReturn: return 39;
    default: return 0;
    }
}

// Cuts at the first hyphen only: "ab-12-34" gives "12-34". Text without a hyphen comes back whole,
// and a hyphen at the end gives an empty string.
QString TDouyinService::DecodePrivacyTail(const QString &value)
{
    const qsizetype dash = value.indexOf(u'-');
    return dash < 0 ? value : value.mid(dash + 1);
}

// The first character, whatever it is, serves as the delimiter, and the text up to its next
// occurrence is the result. For "#abc#xyz" the next "#" is at 4, so mid(1, 3) gives "abc". Without
// a second delimiter the whole rest is taken.
QString TDouyinService::DecodeSearchValue(const QString &cipher)
{
    if (cipher.isEmpty())
        return QString();
    const QChar delimiter = cipher.front();
    const qsizetype next = cipher.indexOf(delimiter, 1);
    return (next < 0 ? cipher.mid(1) : cipher.mid(1, next - 1)).trimmed();
}

QStringList TDouyinService::GetSearchKey(const QString &, TOrderEncryptPart)
{
    // The walk over the shops finds none with a complex search of its own: one empty alternative.
    return QStringList{QString()};
}

// Asks the shops one after another and joins their answers in shop order, without removing
// duplicates. Returns an empty list when the platform is not registered or has no shop list.
QStringList TDouyinService::SearchByReceiver(const QString &recvName, const QString &recvMobile)
{
    QStringList result;
    const auto platform = Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
    if (!snapshot)
        return result;
    // Taken once, so that all shops are searched over the same SearchDays days.
    const TDateTime now = TDateTime::Now();
    for (const IShopItemPtr &shop : *snapshot) {
        // The try stands inside the loop so that a shop whose search throws is logged and skipped
        // while the results of the others are kept.
        try {
            if (!shop || shop->GetStatus() == TShopStatus::ssExpired)
                continue;
            const auto search = std::dynamic_pointer_cast<IOrderReceiverSearch>(shop);
            if (!search)
                continue;
            result += search->SearchByReceiver(recvName, recvMobile, now.AddDays(-SearchDays), now, QString(), QString());
        } catch (const std::exception &error) {
            TLog::Warning(DouyinPlatformTag, QStringLiteral("按收件人查询订单失败：") + QString::fromUtf8(error.what()));
        }
    }
    return result;
}

// Zero and unknown stars become gray. StarOfFlag reverses 1 to 5 and gives 0 for gray and for
// flags without a star, so the two switches must be changed together.
TOrderFlag TDouyinService::FlagOfStar(qint64 star)
{
    switch (star) {
    case 1: return TOrderFlag::ofPurple;
    case 2: return TOrderFlag::ofBlue;
    case 3: return TOrderFlag::ofGreen;
    case 4: return TOrderFlag::ofYellow;
    case 5: return TOrderFlag::ofRed;
    default: return TOrderFlag::ofGray;
    }
}

int TDouyinService::StarOfFlag(TOrderFlag flag)
{
    switch (flag) {
    case TOrderFlag::ofPurple: return 1;
    case TOrderFlag::ofBlue: return 2;
    case TOrderFlag::ofGreen: return 3;
    case TOrderFlag::ofYellow: return 4;
    case TOrderFlag::ofRed: return 5;
    default: return 0;
    }
}

QString TDouyinService::CommissionSourceName(const QString &value)
{
    // The index is the code; null marks codes without a name. Codes 0, 3, 6, 7, anything outside 0
    // to 11 and text that is no number give an empty string, while "8" gives "免费-后台创建".
    static const char *const Names[] = {nullptr,        "付费-广告",  "付费-其他付费流量", nullptr,
                                        "付费-自媒体",  "付费-值点频道", nullptr,            nullptr,
                                        "免费-后台创建", "免费-其它平台自费推广", "免费-其他", "免费-微头条"};
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok && n >= 0 && n < int(std::size(Names)) && Names[n] ? QString::fromUtf8(Names[n]) : QString();
}

QString TDouyinService::SourceName(qint64 bType)
{
    static const char *const Names[] = {"站外", "火山", "抖音", "头条", "西瓜", "微信", "闪购", "头条lite版本", "懂车帝", "皮皮虾"};
    return bType >= 0 && bType < qint64(std::size(Names)) ? QString::fromUtf8(Names[bType]) : QStringLiteral("其它");
}

// Always ends in the raised error, since signing needs a particular shop. There is no return
// statement, so RaiseShopError must not return.
QString TDouyinService::SignUrl(const QString &)
{
    RaiseShopError(-98, QStringLiteral("抖音店铺签名必需在店铺级别计算"));
}

IRegisteredExtAttrsPtr TDouyinService::GetRegisteredExtAttrs() const
{
    return DouyinExtAttrs();
}

// Built on the first call and shared afterwards; the lock keeps two threads from building it
// twice. The first of the three servers is marked primary before the list is made.
IShopServersPtr TDouyinService::GetImageServers()
{
    std::lock_guard lock(FImageLock);
    if (!FImages) {
        std::vector<TPlatformServer> servers;
        for (int n = 1; n <= 3; ++n)
            servers.push_back(TPlatformServer::Create(QStringLiteral("https://p%1-aio.ecombdimg.com/obj/").arg(n)));
        servers.front().States |= pssPrimary;
        FImages = std::make_shared<TBaseShopServers>(servers);
    }
    return FImages;
}

IWaybillServicePtr TDouyinService::CreateWaybillService()
{
    return std::make_shared<TDouyinWaybillService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

// Passes the question to the order's shop. Without an order, a shop or a Douyin waybill service,
// the answer is a default result and no range is checked.
TOrderRecvTestResult TDouyinLogisticsCompany::CanRecv(const IOrderItemPtr &order)
{
    const IShopItemPtr shop = order ? order->GetShop() : nullptr;
    const auto waybills = std::dynamic_pointer_cast<TDouyinShopWaybillService>(shop ? shop->GetWaybillService() : nullptr);
    if (!waybills)
        return TOrderRecvTestResult();
    return waybills->CheckRecvRange(order, GetCode());
}

ILogisticsServicePtr TDouyinService::CreateLogisticsService()
{
    return std::make_shared<TDouyinLogisticsService>();
}

IShopServicePtr TDouyinService::CreateShopService()
{
    return std::make_shared<TDouyinShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IOrderTypesPtr TDouyinService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    for (const TDouyinOrderTypeRow &row : DouyinOrderTypes)
        types->Add(std::make_shared<TBaseOrderType>(QString::fromLatin1(row.ident), QString::fromLatin1(row.name),
                                                    QString::fromUtf8(row.display), row.bits));
    return types;
}

std::shared_ptr<TRegisteredExtAttrs> DouyinExtAttrs()
{
    return DouyinRegistry();
}

// fetch_add returns the value before the addition, so the first task after registration is 1.
// Concurrent callers get different numbers, but registering again restarts the count.
qint64 NextDouyinPrintTask()
{
    return DouyinPrintTasks.fetch_add(1);
}

// A second call while registered does nothing. The lock is held to the end, so Instance() waits
// until the service is complete.
void RegisterDouyinPlatform()
{
    std::lock_guard lock(DouyinInstanceLock);
    if (DouyinRegistered)
        return;
    DouyinRegistered = true;
    // The registry survives unregistering, so without this check a later registration would add
    // every attribute again.
    if (DouyinRegistry()->GetCount() == 0)
        FillDouyinAttrs(*DouyinRegistry());
    DouyinPrintTasks.store(1);
    // The service must be owned by a shared_ptr before its shop service is made, because
    // CreateShopService passes on a pointer taken from weak_from_this.
    DouyinInstance = std::make_shared<TDouyinService>();
    // The shop list is the platform's from the start: the session fills it at the sign-in.
    DouyinInstance->GetShopService();
    ShopPlatformServices().Register(DouyinInstance);
}

// Can be called when nothing is registered, and allows a later registration with a new instance.
void UnregisterDouyinPlatform()
{
    std::lock_guard lock(DouyinInstanceLock);
    // The shops are cleared before the pointer is dropped: reset releases only this reference, and
    // whoever still holds a copy from Instance() would otherwise keep the filled shop list alive.
    if (DouyinInstance)
        if (const IShopServicePtr shops = DouyinInstance->GetShopService())
            shops->Clear();
    DouyinInstance.reset();
    DouyinRegistered = false;
}
