/*
 * Takes one page of downloaded orders into the store and tells the console how each fared.
 * ImportOrders drives it in three passes: CheckOrder decides the fate of each order,
 * FStore.StorePage writes the accepted ones in one call, and FinishOrder logs and counts the
 * results in page order. While storing, FStore calls back through the rules set in the
 * constructor, so KeepLine and AdjustLine run inside StorePage. The run's counters, switches and
 * modified span live in FRun, which the caller reads afterwards. EndPage closes the page on each
 * way out, also when an exception passes through.
 */
#include "orders/pipeline/download/order_import.h"
#include "orders/pipeline/download/sku_prop_replacement.h"

#include "adapters/taobao/taobao_order_service.h"
#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_item.h"
#include "platform/orders/promotion_item.h"
#include "platform/orders/order_list.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/session/vlm_helper.h"
#include "runtime/log.h"
#include "tasks/security_log.h"

#include <algorithm>
#include <iterator>
#include <climits>
#include <set>

namespace {

const QString ImportTag = QStringLiteral("订单下载");
// The order attribute of a partly shipped order.
constexpr int PartSentAttr = 21;
// A Pinduoduo risk order's attribute ("风控订单", its value "1" for a risk order).
constexpr int PddRiskOrderAttr = 200;
// Parts the fields of a console line; the suffixes given to LogLine begin with it themselves,
// since LogLine puts none after the buyer nick.
const QString Dashes = QStringLiteral("----------");

// The refund text of a line, by TRefundStep.
const char *const RefundTexts[] = {"",
                                   "WAIT_SELLER_AGREE",
                                   "NO_REFUND",
                                   "SELLER_REFUSE_BUYER",
                                   "SELLER_REFUSE_BUYER",
                                   "WAIT_SELLER_AGREE",
                                   "WAIT_BUYER_RETURN_GOODS",
                                   "WAIT_SELLER_CONFIRM_GOODS",
                                   "SELLER_REFUSE_BUYER",
                                   "WAIT_BUYER_RETURN_GOODS",
                                   "SUCCESS",
                                   "WAIT_SELLER_AGREE",
                                   "CLOSED",
                                   "WAIT_BUYER_CONFIRM_GOODS",
                                   ""};

// Indexed by the value of TOrderFlag, so the order must follow that enum; the same value is the
// bit number in the flag mask CheckOrder tests.
const char *const FlagNames[] = {"灰", "红", "黄", "绿", "蓝", "紫", "青", "橙", "无"};

// Searched as plain text by ProvinceAccepted, not parsed: a province counts as listed when its
// name occurs anywhere in it, in the short or the long form.
const QString ProvinceList = QStringLiteral(
    "北京=北京,天津=天津,重庆=重庆,上海=上海,河北=河北省,山西=山西省,内蒙古=内蒙古自治区,辽宁=辽宁省,吉林=吉林省,"
    "黑龙江=黑龙江省,江苏=江苏省,浙江=浙江省,安徽=安徽省,福建=福建省,江西=江西省,山东=山东省,河南=河南省,湖北=湖北省,"
    "湖南=湖南省,广东=广东省,广西=广西壮族自治区,海南=海南省,四川=四川省,贵州=贵州省,云南=云南省,西藏=西藏自治区,"
    "陕西=陕西省,甘肃=甘肃省,青海=青海省,宁夏=宁夏回族自治区,新疆=新疆维吾尔自治区,台湾=台湾,香港=香港特别行政区,"
    "澳门=澳门特别行政区,海外=海外");

// A line without a status of its own shares its order's.
TOrderStatus LineStatus(const IOrderItem &order, const IGoodsItem &line)
{
    return line.GetStatus() == osUnknown ? order.GetStatus() : line.GetStatus();
}

// The import looks at the first SKU of a line alone. Null when the line has no SKUs or an empty
// list, so callers must test the result.
IGoodsSkuPtr FirstSku(IGoodsItem &line)
{
    if (!line.HasSkus())
        return nullptr;
    const IGoodsSkuListPtr skus = line.GetSkus();
    return skus && skus->GetCount() > 0 ? skus->GetItems(0) : nullptr;
}

// The properties text of a line: its first SKU's name; for a SKU without a name the order is loaded
// again and the text is the SKU's property values, each followed by a space, less the last space. A line
// without SKUs keeps the text of its own property values.
QString SkuPropertiesOf(IOrderItem &order, IGoodsItem &line)
{
    const IGoodsSkuPtr sku = FirstSku(line);
    if (!sku)
        return TOrderStore::SkuPropertiesOf(line);
    if (!sku->GetName().isEmpty())
        return sku->GetName();
    // The load acts on the order as a whole, so the cast is tried on the order and not on the
    // line; an order that cannot load late goes on with the values it has.
    if (auto *delayed = dynamic_cast<IDelayLoadObject *>(&order)) {
        TLog::Warning(ImportTag, QStringLiteral("Goods %1 skuname is empty,try reload").arg(line.GetName()));
        delayed->DelayLoad();
    }
    QString text;
    if (const IGoodsSpecPtr spec = sku->GetSpec())
        for (int i = 0; i < spec->GetCount(); ++i)
            text += spec->GetItems(i)->GetValue() + u' ';
    // Values 红 and XL give "红 XL " and, with the last space cut, "红 XL". On an empty text chop
    // does nothing, so a SKU without a spec yields an empty text.
    text.chop(1);
    return text;
}

// The refund steps that turn the whole order's status into TRADE_CLOSED in the Trade rule. Steps
// under way count here as well as finished ones; a step not listed leaves the order's own status
// text.
bool RefundCloses(TRefundStep step)
{
    switch (step) {
    case TRefundStep::rsCancel:
    case TRefundStep::rsTimeout:
    case TRefundStep::rsOutOfDate:
    case TRefundStep::rsInReturn:
    case TRefundStep::rsRefunding:
    case TRefundStep::rsAccept:
    case TRefundStep::rsSuccess: return true;
    default: return false;
    }
}

} // namespace

// One order of the page and what the checks decided of it.
struct TOrderImport::TEntry {
    // Silent, the default, leaves no console line and takes no order number; CheckOrder relies on
    // it wherever it returns without setting a kind. NoLines is an order that passed the checks
    // but has no line KeepLine would keep.
    enum TKind { Silent, Logged, Failed, NoLines, Accepted };
    IOrderItemPtr Order;
    TKind Kind = Silent;
    QString Text;  // Logged: the suffix after the buyer nick; Failed: the error-log line
    QString Warning;     // the "warn" tag's error-log line, without its head
    QStringList Frozen;  // error-log lines of frozen lines left out
    // Stays -1 for an order that never reached the store. With A logged and B and C accepted, the
    // values are -1, 0 and 1.
    int Stored = -1;     // Accepted: the index among the orders handed to the store
};

// What the passes over one page share. Known holds the stored state of the page's orders by serial
// number, read once before the checks; MergeGroups is filled by FinishOrder and used up by
// EndPage.
struct TOrderImport::TPage {
    IShopItemPtr Shop;
    QString Kind;
    QString Account;
    std::map<QString, TStoredTradeCheck> Known;
    std::vector<TEntry> Entries;
    std::vector<qint64> MergeGroups;
};

// Builds the store and hands it the rules that make it a download. The rules capture this object
// and look at the run's switches when they are called, not here, so the object must stay where it
// is as long as FStore may call them.
TOrderImport::TOrderImport(TDownloadRun &run, TDbConnection *connection)
    : FRun(run), FConnection(connection), FStore(connection), FItems(std::make_unique<TItemApi>(connection)),
      FSkus(std::make_unique<TItemSkuApi>(connection))
{
    TOrderStoreRules rules;
    rules.Trade = [this](IOrderItem &order, TTradeRecord &row) {
        row.Status = StatusText(order.GetStatus());
        if (order.GetRefundStatus() != TRefundStatus::rsNone && RefundCloses(order.GetRefundStep()))
            row.Status = QStringLiteral("TRADE_CLOSED");
        // An order counts as split when it is partly shipped or a line's status differs from its
        // own. A paid order with one shipped line is marked ChaiFen; a closed line does not split
        // it while refunded goods are downloaded too, as that line is then kept. Lines of unknown
        // status take the order's and so never split it.
        bool split = order.GetStatus() == osPartSent;
        const IGoodsListPtr goods = order.GetGoodsList();
        for (int i = 0; !split && goods && i < goods->GetCount(); ++i) {
            const TOrderStatus status = LineStatus(order, *goods->GetItems(i));
            split = status != order.GetStatus() && !(status == osClosed && FRun.Switches.DownloadRefundGoods);
        }
        if (split)
            row.TradeFrom = QStringLiteral("ChaiFen");
        if (const IInvoicePtr invoice = order.GetInvoice())
            row.InvoiceInfo = invoice->ToString();
        // One text for all gifts, as in "杯子×2,袋子×1"; a promotion lacking an item id or an item
        // name is not counted as a gift.
        QStringList gifts;
        if (const IPromotionsPtr promotions = order.GetPromotions())
            for (int i = 0; i < promotions->GetCount(); ++i)
                if (const IPromotionItemPtr promotion = promotions->GetPromotionItems(i))
                    if (!promotion->GetItemId().isEmpty() && !promotion->GetItemName().isEmpty())
                        gifts << promotion->GetItemName() + QStringLiteral("×") + QString::number(promotion->GetItemNum());
        row.GiftItemName = gifts.join(u',');
    };
    rules.KeepLine = [this](IOrderItem &order, IGoodsItem &line) { return KeepLine(order, line); };
    rules.Line = [this](IOrderItem &order, IGoodsItem &line, TOrderLineRecord &row) { AdjustLine(order, line, row); };
    // The replacement works on the finished text, so it also applies to a text put together from
    // property values. An empty text is passed on without asking it.
    rules.SkuProperties = [this](IOrderItem &order, IGoodsItem &line) {
        const QString text = SkuPropertiesOf(order, line);
        return FRun.Switches.ReplacePropNames && !text.isEmpty() ? GetSkuPropReplacement()->Replace(text) : text;
    };
    rules.MayMerge = [this](IOrderItem &order) {
        const bool cod = order.GetPayType() == TOrderPayType::ptCod;
        return cod ? FRun.Switches.CodMerge : FRun.Switches.PayMerge;
    };
    rules.LineAttrs = true;
    // A partly shipped order is marked as such, with its other attributes.
    rules.TradeAttrs = [](IOrderItem &order, std::vector<std::pair<int, QString>> &attrs) {
        if (order.GetStatus() == osPartSent)
            attrs.emplace_back(PartSentAttr, QStringLiteral("1"));
    };
    // A page is committed only while this client still leads: one that another client took the lead
    // from meanwhile (a long stall of this PC) is rolled back, and the new leader stores it.
    rules.BeforeCommit = [this](TDbConnection &connection) {
        // Without a ConfirmLead callback each page may be committed. LeadLost is set before the
        // throw, so the run can tell a lost lead from other failures even after the exception is
        // gone.
        if (FRun.ConfirmLead && !FRun.ConfirmLead(connection)) {
            FRun.LeadLost.store(true);
            throw EDownloadLeadLost();
        }
    };
    FStore.SetRules(std::move(rules));
}

TOrderImport::~TOrderImport() = default;

QString TOrderImport::StatusText(TOrderStatus status)
{
    // The platform model's status vocabulary: empty for a status without a text of its own.
    return TShopPlatformServices::OrderStatusToStr(status);
}

// The step is the index into RefundTexts: 10 gives "SUCCESS", while 15 lies past the fifteen
// entries and gives an empty text instead of a read beyond the table.
QString TOrderImport::RefundText(TRefundStep step)
{
    return size_t(step) < std::size(RefundTexts) ? QString::fromLatin1(RefundTexts[size_t(step)]) : QString();
}

QString TOrderImport::FlagName(TOrderFlag flag)
{
    return size_t(flag) < std::size(FlagNames) ? QString::fromUtf8(FlagNames[size_t(flag)]) : QString();
}

bool TOrderImport::ProvinceAccepted(const QString &filter, const QString &province)
{
    // No province ticked (or never saved) means no filter, as the background download has none.
    if (filter.trimmed().isEmpty())
        return true;
    // Two characters are enough to match short and long names alike: 黑龙江省 is looked up as 黑龙 and
    // found in a filter that says 黑龙江. An order without a province passes any filter, as every
    // string contains the empty one.
    if (filter.contains(province.left(2)))
        return true;
    // With 其它 ticked, a province that ProvinceList does not know is accepted; a known but unticked
    // one is still refused.
    return filter.contains(QStringLiteral("其它")) && !ProvinceList.contains(province);
}

namespace {

// Start values for a search of the smallest and largest time, deliberately the wrong way round:
// the first order counted replaces both. A span whose minimum is still above its maximum means
// that no order was counted.
const TDateTime NoEarliest(2958465.99999);
const TDateTime NoLatest(-693593.0);

// An order whose modification time the import counts: the first checks of CheckOrder let it through.
bool CountsModified(IOrderItem &order)
{
    if (order.GetSendByPlatform() || !order.GetTags().Values(QStringLiteral("error")).isEmpty())
        return false;
    const IGoodsListPtr goods = order.GetGoodsList();
    return goods && goods->GetCount() > 0;
}

} // namespace

// Computes, without importing or touching FRun, the span ImportOrders would leave in MinModified
// and MaxModified if it went through the whole page. A null list gives the untouched start values.
void TOrderImport::ModifiedSpan(const IOrderItemsPtr &orders, TDateTime &min, TDateTime &max)
{
    min = NoEarliest;
    max = NoLatest;
    for (int i = 0; orders && i < orders->GetCount(); ++i)
        if (const IOrderItemPtr order = orders->GetItems(i); order && CountsModified(*order)) {
            const TDateTime modified = order->GetModifiedTime();
            min = std::min(min, modified);
            max = std::max(max, modified);
        }
}

// The platform's display name for logs, from the nearest source that has one: the run's platform,
// then the shop's service, and last the bare shop kind, so a message is possible without either
// object.
QString TOrderImport::PlatformName() const
{
    if (FRun.Platform)
        return FRun.Platform->GetName();
    if (FRun.Shop)
        if (const IShopServicePtr shops = FRun.Shop->GetShopService())
            if (const IShopPlatformServicePtr platform = shops->GetPlatformService())
                return platform->GetName();
    return FRun.ShopKind;
}

QString TOrderImport::LogLine(const IOrderItem &order, const QString &suffix) const
{
    // OrderNo counts the orders already dealt with, hence the 1: at 4 the line starts with "5".
    // FinishOrder must therefore write its line before it raises the counter.
    return QString::number(FRun.OrderNo + 1) + Dashes + order.GetSerialNo() + Dashes + order.GetBuyerNick() + suffix;
}

void TOrderImport::RunLog(const QString &line)
{
    if (FRun.Console)
        FRun.Console->Log(line);
}

void TOrderImport::ErrorLog(const QString &message)
{
    if (FRun.Console)
        FRun.Console->AddErrorLog(PlatformName(), FRun.SellerNick, message);
}

// Decides which lines of an order are imported. CheckOrder counts with it and the store filters
// with it, so an order accepted for its kept lines finds the same lines when stored. A partly
// shipped order keeps just its unshipped lines, unpaid or paid; other orders keep lines that share
// their status, plus closed ones if the switch asks for refunded goods.
bool TOrderImport::KeepLine(IOrderItem &order, IGoodsItem &line) const
{
    const TOrderStatus status = LineStatus(order, line);
    if (order.GetStatus() == osPartSent)
        return status == osBeforePay || status == osAfterPay;
    return status == order.GetStatus() || (status == osClosed && FRun.Switches.DownloadRefundGoods);
}

// Fills the platform-dependent columns of a line's row. The order of the steps matters: the
// fallback ids go in before the short titles and the bar code are looked up, because those
// look-ups use OuterIid and OuterSid as keys.
void TOrderImport::AdjustLine(IOrderItem &order, IGoodsItem &line, TOrderLineRecord &row)
{
    const TDownloadSwitches &sw = FRun.Switches;
    const IGoodsSkuPtr sku = FirstSku(line);
    QString picture;
    if (sku) {
        row.OuterSid = sku->GetOuterId();
        // The local picture is looked up by the seller's own codes, before any platform id stands
        // in for them. If neither source has a picture, the line's own image is used.
        picture = sw.UseLocalSkuImage ? FItems->GetImageUrlByOuterSid(line.GetSn(), row.OuterSid) : sku->GetImage();
    } else {
        row.OuterSid.clear();
    }
    row.PicPath = picture.isEmpty() ? line.GetImage() : picture;
    row.OuterIid = line.GetSn();
    if (sw.UsePlatformIdOnEmpty) {
        if (row.OuterIid.isEmpty())
            row.OuterIid = line.GetId();
        if (row.OuterSid.isEmpty() && sku)
            row.OuterSid = sku->GetId();
    }
    row.SkuShortTitle.clear();
    // FHasItems comes from the question ImportOrders asks once per page; when it is false the
    // look-ups are skipped. A short title already in the row is kept, while the SKU's is always
    // looked up anew, first by SKU code and then by the properties text.
    if (sw.GetShortTitle && FHasItems) {
        if (row.ShortTitle.isEmpty())
            row.ShortTitle = FItems->GetShortTitleByOuterIidTitle(row.OuterIid, row.Title);
        row.SkuShortTitle = FItems->GetShortTitleByOuterSid(row.OuterIid, row.Title, row.OuterSid);
        if (row.SkuShortTitle.isEmpty())
            row.SkuShortTitle = FItems->GetShortTitleBySkuPropertis(row.OuterIid, row.Title, row.SkuPropertiesName);
    }
    row.BarCode = sw.GetBarCode ? FSkus->GetBarCodeByOuterIidSid(row.OuterIid, row.OuterSid) : line.GetBarcode();
    row.RefundStatus = line.GetRefundStatus() != TRefundStatus::rsNone ? RefundText(line.GetRefundStep())
                                                                         : QStringLiteral("NO_REFUND");
    // A line without an id gets one made from order and SKU: order 1001 with SKU 77 becomes
    // "1001-77".
    if (row.Oid.isEmpty())
        row.Oid = order.GetSerialNo() + u'-' + (sku ? sku->GetId() : QString());
    const IGoodsListPtr goods = order.GetGoodsList();
    const int count = goods ? goods->GetCount() : 0;
    // The postage is spread evenly over the order's whole goods list, including lines KeepLine
    // leaves out: a fee of 12 on three lines puts 4 on each. The test on count avoids a division
    // by zero.
    row.PartYouFei = count > 0 ? order.GetPostFee() / qint64(count) : Currency();
    if (TLog::IsEnabled(TLogLevel::Debug)) {
        // The line's place in the order is found by address, as two lines may look alike; the
        // search is done only when debug logging is on.
        int number = 0;
        while (number < count && goods->GetItems(number).get() != &line)
            ++number;
        TLog::Debug(ImportTag, QStringLiteral("%1/%2.%3,商品%4,一级商家编码:%5,二级商家编码:%6")
                                   .arg(order.GetSerialNo(), QString::number(row.XuHao))
                                   .arg(number + 1)
                                   .arg(row.Title, row.OuterIid, row.OuterSid));
    }
}

// Decides what becomes of one order and records it in the entry, without storing or logging to the
// console; FinishOrder does that later. The checks run in a fixed order and the first that refuses
// wins, so the reason the seller reads depends on it. Loading late details comes after the
// refusals, which spares that call for orders that are skipped anyway.
void TOrderImport::CheckOrder(TPage &page, TEntry &entry, TOrderStatus status, qint32 mask)
{
    IOrderItem &order = *entry.Order;
    const QString tid = order.GetSerialNo();
    auto logged = [&entry](const QString &suffix) {
        entry.Kind = TEntry::Logged;
        entry.Text = suffix;
    };
    const QString debugOrder = FRun.Console ? FRun.Console->DebugOrder() : QString();
    if (!debugOrder.isEmpty() && debugOrder.contains(tid))
        TLog::DebugChannel(ImportTag, QStringLiteral("!!!!DEBUG ORDER %1 FOUND!!!!").arg(tid));
    if (order.GetSendByPlatform())
        return logged(Dashes + QStringLiteral("平台配送订单,跳过"));
    // A failed load is told with its reason before the empty order it left is judged.
    const QString error = order.GetTags().Values(QStringLiteral("error"));
    if (!error.isEmpty()) {
        entry.Kind = TEntry::Failed;
        entry.Text = QStringLiteral("下载失败:") + error + QStringLiteral(",跳过") + u'\n';
        return;
    }
    const IGoodsListPtr goods = order.GetGoodsList();
    if (!goods || goods->GetCount() == 0)
        return logged(Dashes + QStringLiteral("订单商品信息不全，需稍后重试,跳过"));
    const QString warn = order.GetTags().Values(QStringLiteral("warn"));
    if (!warn.isEmpty())
        entry.Warning = QStringLiteral("下载存在问题:") + warn + u'\n';
    // ModifiedSpan counts the same orders, so that the next page can be asked for before this one is in.
    const TDateTime modified = order.GetModifiedTime();
    FRun.MinModified = std::min(FRun.MinModified, modified);
    FRun.MaxModified = std::max(FRun.MaxModified, modified);
    if (order.GetStatus() == osUnknown) {
        // The later checks and KeepLine compare against the order's status, so an unknown one is
        // asked for again first. A failure here costs this order alone: it is noted as Failed and
        // the page goes on.
        try {
            order.Refresh();
        } catch (const std::exception &e) {
            ReportOperationFailure(QStringLiteral("下载") + PlatformName() + QStringLiteral("店铺 ") + FRun.SellerNick +
                                       QStringLiteral(" 订单 ") + tid,
                                   e);
            const EShopException *shopError = dynamic_cast<const EShopException *>(&e);
            entry.Kind = TEntry::Failed;
            entry.Text = QStringLiteral("下载失败:") + (shopError ? shopError->Message() : QString::fromUtf8(e.what())) +
                         QStringLiteral(",跳过") + u'\n';
            return;
        }
    }
    const bool known = page.Known.count(tid) > 0;
    if (page.Kind == QLatin1String("Pdd") && order.GetAttrs().Count() > 0) {
        TItemAttr risk;
        // The risk order's attribute, found by its type as the marketplace's registry names it.
        if (order.GetAttrs().HasAttr(PddRiskOrderAttr, risk) && risk.Value == QLatin1String("1")) {
            if (!FRun.Switches.AcceptPddRiskOrders)
                return;  // silent
        } else if (order.GetPayTime().IsSet() && TDateTime::Now() < order.GetPayTime().AddSeconds(10)) {
            return;  // a later run takes it
        }
    }
    // A refunded order is not taken in when new; a stored one still learns of its refund.
    if (page.Kind == QLatin1String("Pdd") && order.GetRefundStatus() != TRefundStatus::rsNone && !known &&
        (status == osBeforePay || status == osAfterPay || status == osAfterSent || status == osAfterSign))
        return;
    if (!ProvinceAccepted(FRun.ReceiverStateFilter, order.GetProvince()))
        return logged(Dashes + order.GetProvince() + Dashes + QStringLiteral("不在设置的省份内,跳过"));
    if (known) {
        // The stored state is compared with the order's time, masked values and address. If the
        // result says changed, the order goes on to be stored again; otherwise the other bits
        // merely choose the wording of the skip line, so the narrower combinations are tested
        // before the plain tcsWaitSend.
        const TTradeCheckStatus check =
            TTradeApi::CheckStatusOf(page.Known[tid], modified, order.GetMaskedValues(), order.GetProvince(),
                                     order.GetCity(), order.GetCounty());
        auto has = [check](TTradeCheckStatusItem item) { return HasCheckStatus(check, item); };
        if (!has(TTradeCheckStatusItem::tcsChanged)) {
            if (has(TTradeCheckStatusItem::tcsWaitSend) && has(TTradeCheckStatusItem::tcsException))
                return logged(Dashes + QStringLiteral("已存在于待审核订单列表中,自动跳过"));
            if (has(TTradeCheckStatusItem::tcsWaitSend) && has(TTradeCheckStatusItem::tcsPrinted))
                return logged(Dashes + QStringLiteral("已存在于已打印订单列表中,自动跳过"));
            if (has(TTradeCheckStatusItem::tcsWaitSend))
                return logged(Dashes + QStringLiteral("已存在于未打印订单列表中,自动跳过"));
            return logged(Dashes + QStringLiteral("已存在全部订单中,自动跳过"));
        }
    }
    const TOrderFlag flag = order.GetFlag();
    // Each flag value is a bit of the mask: a mask of 6 has bits 1 and 2 set and so lets red (1)
    // and yellow (2) through.
    if (!(mask & (1 << int(flag)))) {
        TLog::DebugChannel(ImportTag, QStringLiteral("订单%1，旗帜 %2 不在接受的颜色范围内，忽略").arg(tid, FlagName(flag)));
        return logged(Dashes + QStringLiteral("不在设置的旗帜颜色内,跳过"));
    }
    if (!order.GetOrderType())
        return logged(Dashes + QStringLiteral("订单类型不受支持,跳过"));

    // Must come before the lines are judged, since the late details may bear on what is stored. An
    // exception from this load is not caught here and ends the page's import.
    if (auto *delayed = dynamic_cast<IDelayLoadObject *>(&order))
        delayed->DelayLoad();
    // The lines the import leaves out, with the reasons the seller is told.
    int kept = 0;
    for (int i = 0; i < goods->GetCount(); ++i) {
        IGoodsItem &line = *goods->GetItems(i);
        if (KeepLine(order, line)) {
            ++kept;
            continue;
        }
        const TOrderStatus lineStatus = LineStatus(order, line);
        if (order.GetStatus() == osPartSent) {
            TLog::Debug(ImportTag, QStringLiteral("订单 %1 处于部分发货状态，商品 %2 不在待付款或已付款状态，忽略购物车中该项目")
                                       .arg(tid, line.GetName()));
        } else if (lineStatus == osForbiden) {
            TLog::Debug(ImportTag, QStringLiteral("订单 %1 商品 %2 处于冻结禁止发货状态，忽略购物车中该项目").arg(tid, line.GetName()));
            entry.Frozen << QStringLiteral("订单 ") + tid + QStringLiteral(" 中商品 ") + line.GetName() +
                                QStringLiteral(" 处于冻结禁止发货状态，忽略。");
        } else {
            TLog::Debug(ImportTag, QStringLiteral("订单 %1 商品 %2 状态与主订单状态不一致(%3 vs %4)，忽略购物车中该项目")
                                       .arg(tid, line.GetName(), StatusText(order.GetStatus()), StatusText(lineStatus)));
        }
    }
    entry.Kind = kept > 0 ? TEntry::Accepted : TEntry::NoLines;
}

// Logs and counts the outcome of one order once the store is done. stored is null for an order
// that was not handed to the store, or for which the store returned no result; an accepted order
// with null is reported as failed.
void TOrderImport::FinishOrder(TPage &page, TEntry &entry, const TStoredOrder *stored)
{
    IOrderItem &order = *entry.Order;
    const QString tid = order.GetSerialNo();
    auto head = [&] { return QStringLiteral("第 %1 个订单 %2 (%3) ").arg(FRun.OrderNo + 1).arg(tid, order.GetBuyerNick()); };
    // Told whatever the kind, so a warning is seen even for an order that is otherwise passed over
    // silently.
    if (!entry.Warning.isEmpty())
        ErrorLog(head() + entry.Warning);
    for (const QString &line : entry.Frozen)
        ErrorLog(line);
    switch (entry.Kind) {
    case TEntry::Silent: return;
    case TEntry::Logged:
        RunLog(LogLine(order, entry.Text));
        ++FRun.OrderNo;
        return;
    case TEntry::Failed:
        ErrorLog(head() + entry.Text);
        ++FRun.OrderNo;
        ++FRun.Failed;
        return;
    case TEntry::NoLines:
        RunLog(LogLine(order, Dashes + QStringLiteral("下载失败：购物车没有可下载内容，忽略")));
        ++FRun.OrderNo;
        return;
    case TEntry::Accepted: break;
    }
    if (!stored || stored->Outcome == TStoreOutcome::soFailed) {
        ErrorLog(QStringLiteral("订单 ") + tid + QStringLiteral(" 下载失败:") + (stored ? stored->Error : QString()));
        ++FRun.Failed;
        return;
    }
    if (stored->Outcome == TStoreOutcome::soUnchanged) {
        // The same order twice in a page: the second finds the first stored.
        RunLog(LogLine(order, Dashes + QStringLiteral("已存在全部订单中,自动跳过")));
        ++FRun.OrderNo;
        return;
    }
    // Counts inserted and updated orders alike, for the figure EndPage reports; FRun.Inserted
    // below counts the new ones alone.
    ++FPageWritten;
    if (stored->Outcome == TStoreOutcome::soInserted)
        ++FRun.Inserted;
    if (stored->Outcome == TStoreOutcome::soInserted && FRun.Switches.AutoFlag && page.Kind == QLatin1String("Top"))
        if (auto *updater = dynamic_cast<ISellerFlagAndRemarkUpdater *>(&order)) {
            bool numeric = false;
            int flag = FRun.Switches.AutoFlagValue.toInt(&numeric);
            if (!numeric)
                flag = 0;
            // The order is already stored, so a failure to set the flag is reported but does not
            // undo or fail it. The marketplace is told first and the stored trade marked after, so
            // a refused call leaves no local mark.
            try {
                updater->SetSellerRemarkAndFlag(order.GetSellerRemark(), TOrderFlag(flag));
                RunLog(QString::number(FRun.OrderNo + 1) + Dashes + tid + Dashes + QStringLiteral("旗帜(") +
                                  FlagName(TOrderFlag(flag)) + QStringLiteral(")") + Dashes + QStringLiteral("自动插旗成功"));
                FStore.Trades().MarkSellerFlagByTid(tid, FRun.Switches.AutoFlagValue);
            } catch (const std::exception &e) {
                ReportOperationFailure(QStringLiteral("自动插旗") + PlatformName() + QStringLiteral("店铺 ") + FRun.SellerNick +
                                           QStringLiteral(" 订单 ") + tid,
                                       e);
            }
        }
    ++FRun.Imported;
    RunLog(LogLine(order, Dashes + QStringLiteral("下载成功")));
    // The groups are gathered rather than reported at once, because several orders of a page can
    // land in the same group.
    if (stored->Merged && page.Kind == QLatin1String("Top"))
        page.MergeGroups.push_back(stored->GroupNo);
    ++FRun.OrderNo;
}

void TOrderImport::EndPage(TPage &page)
{
    // Sorting brings equal groups together for unique: 7, 3, 7 becomes 3, 7, and each group is
    // reported once. Group 0 is not reported.
    std::sort(page.MergeGroups.begin(), page.MergeGroups.end());
    page.MergeGroups.erase(std::unique(page.MergeGroups.begin(), page.MergeGroups.end()), page.MergeGroups.end());
    if (!page.MergeGroups.empty() && page.Shop)
        if (const auto service = std::dynamic_pointer_cast<TTaobaoOrderService>(page.Shop->GetOrderService()))
            for (const qint64 group : page.MergeGroups)
                if (group != 0)
                    service->ReportMerge(group);
    const IVlmHelper *helper = IVlmHelper::Current();
    ShopPlatformServices().ReportStatics(helper ? helper->GetUserName() : QString(), QStringLiteral("Download"),
                                         page.Kind + u'.' + page.Account, FPageWritten);
}

// Imports one page and leaves the span of its modification times in FRun, reset here so that
// nothing of the page before remains. An empty or null page still goes through EndPage, with a
// count of 0.
void TOrderImport::ImportOrders(const IOrderItemsPtr &orders, TOrderStatus status, qint32 mask)
{
    FRun.MinModified = NoEarliest;
    FRun.MaxModified = NoLatest;
    FPageWritten = 0;
    TPage page;
    page.Shop = orders && orders->GetShop() ? orders->GetShop() : FRun.Shop;
    page.Kind = TTradeApi::ShopKindOf(page.Shop);
    page.Account = page.Shop ? page.Shop->GetPlatformAccount() : FRun.SellerNick;
    const int count = orders ? orders->GetCount() : 0;
    if (count == 0) {
        EndPage(page);
        return;
    }
    QStringList tids;
    for (int i = 0; i < count; ++i)
        if (const IOrderItemPtr order = orders->GetItems(i))
            tids << order->GetSerialNo();
    // One query for the whole page instead of one per order. The answer is a snapshot from before
    // the page is stored, so an order listed twice passes as unknown both times and is sorted out
    // by the store's soUnchanged.
    page.Known = FStore.Trades().StoredChecks(tids);
    if (FRun.Switches.GetShortTitle) {
        // Without items every short-title look-up finds nothing: one question instead of three per line.
        TAqApi q(FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection());
        q.SetSql(QStringLiteral("SELECT CASE WHEN EXISTS (SELECT 1 FROM top_item) OR EXISTS (SELECT 1 FROM top_item_sku) "
                                "THEN 1 ELSE 0 END"));
        q.Open();
        FHasItems = !q.Eof() && q.Data().Field(0).AsInteger() == 1;
    }

    std::vector<IOrderItemPtr> accepted;
    QStringList reported;
    try {
        for (int i = 0; i < count; ++i) {
            // A stop ends the checking only: orders already checked are still stored and finished
            // below, so none is left half done.
            if (FRun.Console && FRun.Console->IsStop())
                break;
            TEntry entry;
            entry.Order = orders->GetItems(i);
            if (!entry.Order)
                continue;
            if (FRun.Console)
                FRun.Console->SetProgress(QString(), i * 100 / count);
            CheckOrder(page, entry, status, mask);
            // NoLines is reported along with Accepted, as both kinds got through the checks and
            // had their details loaded.
            if (entry.Kind == TEntry::Accepted || entry.Kind == TEntry::NoLines)
                reported << entry.Order->GetSerialNo();
            if (entry.Kind == TEntry::Accepted) {
                entry.Stored = int(accepted.size());
                accepted.push_back(entry.Order);
            }
            page.Entries.push_back(std::move(entry));
        }
        if (!reported.isEmpty())
            TSecurityLog::ReportOrder(QStringLiteral("下载订单"), page.Shop, INT_MAX, 0, QString(), reported);
        TOrderStoreResult result;
        // A throw from here skips the finishing pass, so no order of the page is logged or counted
        // as imported; the catch below still closes the page and passes the exception on.
        if (!accepted.empty())
            result = FStore.StorePage(accepted);
        // Goes through all entries, not just the stored ones, so that console lines and order
        // numbers follow the page. The store's results are matched by position, which is why
        // accepted must not be reordered after Stored is set.
        for (TEntry &entry : page.Entries) {
            const TStoredOrder *stored = entry.Stored >= 0 && size_t(entry.Stored) < result.Orders.size()
                                             ? &result.Orders[size_t(entry.Stored)]
                                             : nullptr;
            FinishOrder(page, entry, stored);
        }
    } catch (...) {
        EndPage(page);
        throw;
    }
    EndPage(page);
}
