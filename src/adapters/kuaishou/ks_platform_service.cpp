/*
 * Holds the one Kuaishou platform object and translates between Kuaishou's codes and the
 * platform's enums. RegisterKsPlatform fills the attribute registry, creates the instance and
 * hands it to the shop platform list; from then on orders reach it through Instance, which gives
 * null outside registration. The conversions are static and table driven, so they work without an
 * instance. GetSearchKey does need one, because it asks the registered shops for an index. The
 * instance and the registered mark share one mutex, which is not recursive.
 */
#include "adapters/kuaishou/ks_platform_service.h"

#include "adapters/kuaishou/ks_keys.h"
#include "adapters/kuaishou/ks_shop_item.h"
#include "adapters/kuaishou/ks_waybill_service.h"
#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString KsPlatformLogTag = QStringLiteral("快手");
// The copy of the courier file the program carries, for a program folder without one.
const QString KsBuiltInCouriers = QStringLiteral(":/couriers/Ks.cpcode");

// Guards KsInstance and KsRegistered. Code called while it is held must not call Instance, since
// locking a std::mutex twice on one thread is undefined.
std::mutex KsInstanceLock;
std::shared_ptr<TKsPlatformService> KsInstance;
bool KsRegistered = false;

// A function-local static is built on first use, so the registry is ready even for code that runs
// during static initialisation. It outlives the platform instance.
std::shared_ptr<TRegisteredExtAttrs> &KsRegistry()
{
    static auto registry = std::make_shared<TRegisteredExtAttrs>();
    return registry;
}

// The transfer attribute's value: "1" is the Xinjiang transfer, anything else a kind not known here.
bool IsXinjiangTransfer(const QString &value)
{
    // Only the first character counts: "1" and "12" both match, an empty value does not.
    return value.startsWith(u'1');
}

void FillKsExtAttrs(TRegisteredExtAttrs &registry)
{
    const QString trade = QStringLiteral("top_trade");
    registry.Add(KsAttr::ReceiverChange, -1, trade, QString(), QStringLiteral("收件变更"));
    // The two functions agree on a value starting with 1 and differ otherwise: for "2" the first
    // gives the general transfer text, the second the unknown-kind text followed by the 2.
    const TItemExtAttrPtr transfer = registry.Add(
        KsAttr::Transfer, -2, trade, QString(),
        [](const QString &value) { return IsXinjiangTransfer(value) ? QStringLiteral("新彊中转") : QStringLiteral("中转订单"); },
        [](const QString &value) {
            return IsXinjiangTransfer(value) ? QStringLiteral("新彊中转") : QStringLiteral("未知类型") + value;
        },
        QString());
    transfer->SetDisplayName(QStringLiteral("中转订单"));
}

struct TKsStatusRow {
    qint64 code;
    TOrderStatus status;
};

// Codes 50 and 70 both count as signed. A code without a row, such as 60, is read as osUnknown.
const TKsStatusRow KsStatuses[] = {
    {10, osBeforePay}, {30, osAfterPay}, {40, osAfterSent}, {50, osAfterSign}, {70, osAfterSign}, {80, osCancel},
};

struct TKsRefundRow {
    qint64 code;
    TRefundStatus status;
    TRefundStep step;
};

// Several codes share a result, so the table cannot be turned round to get a code from a status.
// The rsDone rows, 50 and 60, are the ones that make an order closed in TKsOrderItem::FromJson.
const TKsRefundRow KsRefunds[] = {
    {10, TRefundStatus::rsInServicing, TRefundStep::rsRequire},
    {12, TRefundStatus::rsInServicing, TRefundStep::rsRequire},
    {20, TRefundStatus::rsInServicing, TRefundStep::rsPlatProcessing},
    {30, TRefundStatus::rsInRefunding, TRefundStep::rsInReturn},
    {40, TRefundStatus::rsInRefunding, TRefundStep::rsInReturn},
    {45, TRefundStatus::rsInRefunding, TRefundStep::rsSellerSent},
    {50, TRefundStatus::rsDone, TRefundStep::rsSuccess},
    {60, TRefundStatus::rsDone, TRefundStep::rsSuccess},
    {70, TRefundStatus::rsNone, TRefundStep::rsUnknown},
};

struct TKsFlagRow {
    const char *text;
    TOrderFlag flag;
};

// Gray has no row: it is what ConvertFlag returns for a text not found here.
const TKsFlagRow KsFlags[] = {
    {"red_flag_tag_order", TOrderFlag::ofRed},       {"yellow_flag_tag_order", TOrderFlag::ofYellow},
    {"green_flag_tag_order", TOrderFlag::ofGreen},   {"blue_flag_tag_order", TOrderFlag::ofBlue},
    {"purple_flag_tag_order", TOrderFlag::ofPurple},
};

} // namespace

TKsShopService::~TKsShopService()
{
    Clear();
}

IShopItemPtr TKsShopService::CreateShop()
{
    // The lock finds an owner only if a shared_ptr holds this service; otherwise the shop would be
    // created with a null service.
    return TKsShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

TKsPlatformService::TKsPlatformService() : TBaseShopPlatformService(QStringLiteral("Ks"), QStringLiteral("快手")) {}

TKsPlatformService::~TKsPlatformService() = default;

// Returns a shared copy made under the lock, so a caller's platform stays alive even if
// UnregisterKsPlatform runs meanwhile. Callers must check for null.
std::shared_ptr<TKsPlatformService> TKsPlatformService::Instance()
{
    std::lock_guard lock(KsInstanceLock);
    return KsInstance;
}

// Cuts the search index out of a cipher. With # as the mark, "#abc#xyz#1##" has the digit third
// from the end and splits into abc, xyz and 1, so "abc" is returned. Text that does not fit the
// pattern comes back unchanged.
QString TKsPlatformService::DecodeSearchValue(const QString &cipher)
{
    // Also protects the indexing below: MinCipherLength must not fall under 3, or cipher.size() -
    // 3 could go negative.
    if (cipher.size() < MinCipherLength)
        return cipher;
    const QChar mark = cipher.front();
    if ((mark != u'#' && mark != u'$' && mark != u'~') || cipher.back() != mark)
        return cipher;
    const QChar digit = cipher.at(cipher.size() - 3);
    if (digit < u'0' || digit > u'9')
        return cipher;
    const QStringList pieces = cipher.split(mark, Qt::SkipEmptyParts);
    // A mark inside one of the parts would give more than three pieces, and the cipher is then
    // returned whole.
    return pieces.size() == 3 ? pieces.front() : cipher;
}

// Asks the shops in list order, skipping expired ones, and returns the first answer that comes
// without an exception. If no shop answers, the result is a list with one empty string, not an
// empty list.
QStringList TKsPlatformService::GetSearchKey(const QString &value, TOrderEncryptPart kind)
{
    const std::vector<TSearchKey> keys{TSearchKey::Create(kind, value, QString())};
    const std::shared_ptr<TKsPlatformService> platform = Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const TShopListSnapshot list = shops ? shops->GetSnapshot() : TShopListSnapshot();
    // The snapshot itself may be null, hence the test of list before its size is read.
    for (size_t i = 0; list && i < list->size(); ++i) {
        try {
            const auto shop = std::dynamic_pointer_cast<TKsShopItem>((*list)[i]);
            if (!shop || shop->GetStatus() == TShopStatus::ssExpired)
                continue;
            return shop->GetIndexKeys(keys);
        } catch (const std::exception &e) {
            // One shop that cannot answer hands over to the next.
            TLog::Warning(KsPlatformLogTag, QStringLiteral("快手店铺获取搜索索引失败：%1").arg(ExceptionMessage(e)));
        }
    }
    return {QString()};
}

int TKsPlatformService::FieldType(TOrderEncryptPart part)
{
    switch (part) {
    case TOrderEncryptPart::epPhone:
    case TOrderEncryptPart::epMobile: return 3;
    case TOrderEncryptPart::epAddress: return 1;
    default: return 2;
    }
}

TOrderStatus TKsPlatformService::ConvertOrderStatus(qint64 status)
{
    for (const TKsStatusRow &row : KsStatuses)
        if (row.code == status)
            return row.status;
    return osUnknown;
}

// A code without a row leaves both outputs as the caller had them, so they need a meaningful value
// beforehand.
void TKsPlatformService::ConvertRefundStatus(qint64 code, TRefundStatus &status, TRefundStep &step)
{
    for (const TKsRefundRow &row : KsRefunds)
        if (row.code == code) {
            status = row.status;
            step = row.step;
            return;
        }
}

// Unknown text, an empty one included, gives gray and not ofNone, so an order with an unrecognised
// flag still counts as flagged and DelayLoad leaves it alone.
TOrderFlag TKsPlatformService::ConvertFlag(const QString &text)
{
    for (const TKsFlagRow &row : KsFlags)
        if (text == QLatin1String(row.text))
            return row.flag;
    return TOrderFlag::ofGray;
}

// Orange and cyan have no number of their own and go out as yellow's 2 and blue's 4. The switch
// has no default, so a compiler can warn when a new flag is not handled.
int TKsPlatformService::FlagNumber(TOrderFlag flag)
{
    switch (flag) {
    case TOrderFlag::ofGray: return 6;
    case TOrderFlag::ofRed: return 1;
    case TOrderFlag::ofYellow:
    case TOrderFlag::ofOrange: return 2;
    case TOrderFlag::ofGreen: return 3;
    case TOrderFlag::ofBlue:
    case TOrderFlag::ofCyan: return 4;
    case TOrderFlag::ofPurple: return 5;
    case TOrderFlag::ofNone: return 0;
    }
    return 0;
}

// -1 means there is no view for the status, osCancel for example; ListOrders then sends no view
// and filters the orders itself.
int TKsPlatformService::OrderViewStatus(TOrderStatus status)
{
    switch (status) {
    case osUnknown: return 0;
    case osAny: return 1;
    case osBeforePay: return 2;
    case osAfterPay: return 3;
    case osAfterSent: return 4;
    case osAfterSign: return 5;
    case osClosed: return 7;
    default: return -1;
    }
}

QString TKsPlatformService::GetAppKey() const
{
    return KsKeys::AppKey();
}

QString TKsPlatformService::GetAppSecret() const
{
    return KsKeys::AppSecret();
}

QString TKsPlatformService::GetBaseUrl() const
{
    return KsKeys::RelayHost();
}

IRegisteredExtAttrsPtr TKsPlatformService::GetRegisteredExtAttrs() const
{
    return KsExtAttrs();
}

IWaybillServicePtr TKsPlatformService::CreateWaybillService()
{
    return std::make_shared<TKsWaybillService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

ILogisticsServicePtr TKsPlatformService::CreateLogisticsService()
{
    auto couriers = std::make_shared<TBaseLogisticsService>();
    // The courier file beside the program is the deployment's; the program's own copy stands in where the
    // folder has none. Read from the program folder by its full name, whatever folder the process is in.
    const QString beside = QDir(TAppPaths::ProgramDir()).filePath(QString::fromLatin1(CourierFile));
    couriers->LoadFromFile(QFileInfo::exists(beside) ? beside : KsBuiltInCouriers);
    return couriers;
}

// Needs a shared_ptr that already owns the platform, so this cannot be used from the constructor;
// RegisterKsPlatform calls GetShopService only after make_shared has returned.
IShopServicePtr TKsPlatformService::CreateShopService()
{
    return std::make_shared<TKsShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IGoodsTypesPtr TKsPlatformService::CreateGoodsTypes()
{
    auto types = std::make_shared<TBaseGoodsTypes>();
    types->Add(std::make_shared<TBaseGoodsType>(1, QStringLiteral("自建商品")));
    types->Add(std::make_shared<TBaseGoodsType>(2, QStringLiteral("闪电购商品")));
    return types;
}

// TKsOrderItem::FromJson finds these types by the idents "fixed" and "fenxiao"; if one is renamed
// here alone, the lookup no longer matches.
IOrderTypesPtr TKsPlatformService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("fixed"), QStringLiteral("fixed"), QStringLiteral("一口价"), 1));
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("fenxiao"), QStringLiteral("fenxiao"), QStringLiteral("分销平台"), 1));
    return types;
}

std::shared_ptr<TRegisteredExtAttrs> KsExtAttrs()
{
    return KsRegistry();
}

// A second call while registered does nothing. The lock is held to the end, so Instance cannot
// hand out the platform before its shop service has been requested and it has been registered.
void RegisterKsPlatform()
{
    std::lock_guard lock(KsInstanceLock);
    if (KsRegistered)
        return;
    KsRegistered = true;
    // The registry keeps its entries across UnregisterKsPlatform, so a later registration must not
    // add them again.
    if (KsRegistry()->GetCount() == 0)
        FillKsExtAttrs(*KsRegistry());
    KsInstance = std::make_shared<TKsPlatformService>();
    // The shop list is the platform's from the start: the session fills it at the sign-in.
    KsInstance->GetShopService();
    ShopPlatformServices().Register(KsInstance);
}

// Empties the shop list before letting go of the instance, because another holder of the
// shared_ptr may keep the platform alive. Clearing the mark lets RegisterKsPlatform build a new
// instance; calling this without a registration does no harm.
void UnregisterKsPlatform()
{
    std::lock_guard lock(KsInstanceLock);
    if (KsInstance)
        if (const IShopServicePtr shops = KsInstance->GetShopService())
            shops->Clear();
    KsInstance.reset();
    KsRegistered = false;
}
