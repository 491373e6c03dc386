/*
 * Holds the state of the advanced order filter, turns it into a statement and runs it for the
 * order grid. The view writes its input into FBoxes; Values translates that into codes, and Run
 * builds the statement from them and shows the result. FormShow, Reset and LoadPreset change the
 * boxes from inside and then call BoxesChanged so the view can catch up. SetHint has to come
 * before FormShow, which takes the fixed status from the hint, while the other two fixed
 * conditions are read from it later, in Values.
 */
#include "orders/workspace/filters/advanced_filter_controller.h"

#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/grids/grid_query.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "server/open_api.h"
#include "server/top_api.h"

#include <QDateTime>

namespace {

TDateTime AdvancedFilterToday()
{
    // Keeps the date of the current moment and sets the time to midnight, so 15:42 today becomes
    // 00:00:00 today.
    return TDateTime::FromQDateTime(QDateTime(TDateTime::Now().ToQDateTime().date(), QTime(0, 0, 0)));
}

} // namespace

const std::vector<TAdvancedFilterPlatform> &TAdvancedFilterController::Platforms()
{
    // The bits are combined into ShopTypes and saved in presets, so a changed Bit would make
    // stored presets tick other platforms. 淘宝 and 京东 together give 1 | 8 = 9. The window pairs its
    // check boxes with this list by position.
    static const std::vector<TAdvancedFilterPlatform> list{
        {"chkKindTop", "淘宝", "Top", 1},      {"chkKindAop", "阿里巴巴", "Aop", 2}, {"chkKindJop", "京东", "Jop", 8},
        {"chkKindPdd", "拼多多", "Pdd", 16},   {"chkSuning", "苏宁", "Sun", 32},     {"chkDouyin", "抖音", "Dou", 64},
        {"chkKuaiShou", "快手", "Ks", 128},
    };
    return list;
}

const QStringList &TAdvancedFilterController::StatusNames()
{
    static const QStringList names{"没有创建支付宝交易", "等待买家付款", "买家已付款", "卖家已发货", "买家已签收,货到付款专用",
                                   "交易成功", "付款以后用户退款成功,交易自动关闭", "付款以前,卖家或买家主动关闭交易", "平台直送交易"};
    return names;
}

QString TAdvancedFilterController::StatusCodeOf(const QString &text)
{
    const QString name = text.trimmed();
    const QString code = TTopApi::GetStatusEnByCn(name);
    // A text without a known code is passed on trimmed, so a code typed by hand, or one FormShow
    // could not name, still reaches the filter.
    return code.isEmpty() ? name : code;
}

const QStringList &TAdvancedFilterController::TypeNames()
{
    static const QStringList names{"一口价", "货到付款", "分销平台", "经销平台", "分阶段付款", "拍卖订单", "天猫国际", "0元试用订单"};
    return names;
}

const QStringList &TAdvancedFilterController::FlagNames()
{
    // The position is the code: Values sends the index, so 灰色 is "0" and 红色 is "1". Reordering the
    // list would change what is searched for.
    static const QStringList names{"灰色", "红色", "黄色", "绿色", "蓝色", "紫色"};
    return names;
}

const QStringList &TAdvancedFilterController::BuyerMemoTypes()
{
    // LoadPreset checks a saved memo type against this list, so renaming an entry makes older
    // presets load with an empty type.
    static const QStringList names{"特定留言", "无留言", "有留言"};
    return names;
}

const QStringList &TAdvancedFilterController::SellerMemoTypes()
{
    static const QStringList names{"特定备注", "无备注", "有备注"};
    return names;
}

const QStringList &TAdvancedFilterController::RefundGroups()
{
    static const QStringList names{"退款中", "退款成功", "无退款"};
    return names;
}

// Both arguments are kept as references, so the caller's objects must outlive the controller.
TAdvancedFilterController::TAdvancedFilterController(TTradeApi &api, IMainPrompts &prompts) : FApi(api), FPrompts(prompts)
{
}

// With all false this empties just what a newly shown window resets; with all true it also empties
// the inputs that otherwise survive. FullMatch is left alone in both cases. StatusLocked must
// already be right when all is true, because it decides whether the status is emptied.
void TAdvancedFilterController::ClearBoxes(bool all)
{
    TBoxes &b = FBoxes;
    b.TimeType.clear();
    b.SellerNick.clear();
    b.ShopKindName.clear();
    // The code belongs to the shop kind name cleared above; the two are reset together so that no
    // code of an earlier shop lingers.
    FShopKindCode.clear();
    b.SellerFlag.clear();
    b.LogisticsCompany.clear();
    b.TradeType.clear();
    b.BuyerMemo.clear();
    b.SellerMemo.clear();
    b.Address.clear();
    b.TradeCount = b.Payment = b.PostFee = b.OrderCount = b.GoodsNum = TAdvancedFilterCompare();
    b.GoodsTitle.clear();
    b.GoodsShortTitle.clear();
    b.SkuShortTitle.clear();
    b.SkuPropName.clear();
    b.SkuOuterIId.clear();
    b.SkuOuterSId.clear();
    b.RefundGroup.clear();
    b.Provinces = 0;
    b.Marks.fill(false);
    if (all) {
        b.ShopTypes = 0;
        b.BuyerMemoType.clear();
        b.SellerMemoType.clear();
        b.OrderNo.clear();
        b.LogisticsNo.clear();
        b.BuyerNick.clear();
        b.BuyerName.clear();
        b.BuyerMobile.clear();
        b.ProductCode.clear();
        b.TradeSource.clear();
        b.Weight = b.Volume = TAdvancedFilterCompare();
        if (!b.StatusLocked)
            b.TradeStatus.clear();
    }
    // The range is renewed in both modes. End is the moment of this call and does not move on
    // while the window stays open.
    b.Start = AdvancedFilterToday();
    b.End = TDateTime::Now();
}

void TAdvancedFilterController::FormShow()
{
    const QString status = FHint.ValueByName(QStringLiteral("top_status")).trimmed();
    // A status in the hint locks the box, and a missing or blank one unlocks it again, so a lock
    // from an earlier show does not stick.
    FBoxes.StatusLocked = !status.isEmpty();
    // The hint carries a code while the box shows a name. A code without a name is shown as it is,
    // and StatusCodeOf later hands it back unchanged.
    FBoxes.TradeStatus = status.isEmpty() ? QString() : [&status] {
        const QString name = TTopApi::GetStatusCnByEn(status);
        return name.isEmpty() ? status : name;
    }();
    // Called with false, this leaves TradeStatus alone, so the status set just above survives.
    ClearBoxes(false);
    if (BoxesChanged)
        BoxesChanged();
}

void TAdvancedFilterController::Reset()
{
    ClearBoxes(true);
    if (BoxesChanged)
        BoxesChanged();
}

std::vector<TAdvancedFilterShop> TAdvancedFilterController::ShopEntries() const
{
    std::vector<TAdvancedFilterShop> entries{{TAdvancedFilter::AllShops, QString(), QString()}};
    const TJson shops = TJson::Parse(TShopApi().GetSellerNickShopKindListJson());
    std::vector<TAdvancedFilterShop> rows;
    for (int i = 0; i < shops.Count(); ++i) {
        const QString kind = shops[i].ValueByName(QStringLiteral("top_shop_kind"));
        rows.push_back({shops[i].ValueByName(QStringLiteral("top_seller_nick")), TOpenApi::GetShopKindCnByEn(kind), kind});
    }
    // Rows with the same nick, such as one nick on two platforms, keep the order in which the shop
    // list delivered them. The entry for all shops is already in entries and stays first, outside
    // the sort.
    std::stable_sort(rows.begin(), rows.end(), [](const TAdvancedFilterShop &a, const TAdvancedFilterShop &b) { return a.Nick < b.Nick; });
    entries.insert(entries.end(), rows.begin(), rows.end());
    return entries;
}

void TAdvancedFilterController::ChooseShop(const TAdvancedFilterShop &entry)
{
    FBoxes.SellerNick = entry.Nick;
    FBoxes.ShopKindName = entry.KindName;
    // An entry without a kind code gets it looked up from the kind name. For the entry of all
    // shops the name is empty too, and Values then ignores the code.
    FShopKindCode = entry.KindCode.isEmpty() ? TOpenApi::GetShopKindEnByCn(entry.KindName) : entry.KindCode;
}

QStringList TAdvancedFilterController::CompanyNames() const
{
    // Dropping empty parts turns an empty list string into no names at all instead of one blank
    // name.
    return TLogisticsCompanyApi().GetCompanyNameListStr().split(u',', Qt::SkipEmptyParts);
}

// Copies the boxes into the form the statement builder takes and changes no state. Names become
// codes here, while numbers stay text, so a bad number surfaces in Build, not here.
TAdvancedFilterValues TAdvancedFilterController::Values() const
{
    const TBoxes &b = FBoxes;
    TAdvancedFilterValues v;
    v.FixedPrintStatus = FHint.ValueByName(QStringLiteral("top_print_logistics_status"));
    v.FixedExceptionStatus = FHint.ValueByName(QStringLiteral("top_exception_status"));
    v.StatusCode = StatusCodeOf(b.TradeStatus);
    v.SellerNick = b.SellerNick.trimmed();
    // A nick typed without choosing an entry filters on the nick alone.
    v.ShopKind = b.ShopKindName.isEmpty() ? QString() : FShopKindCode;
    // Each set bit adds its platform's code: ShopTypes 9 gives "Top" and "Jop", and 0 gives an
    // empty list.
    for (const TAdvancedFilterPlatform &platform : Platforms())
        if (b.ShopTypes & platform.Bit)
            v.Platforms << QString::fromLatin1(platform.Code);
    const QString type = b.TradeType.trimmed();
    const QString typeCode = TTopApi::GetTypeEnByCn(type);
    v.TypeCode = typeCode.isEmpty() ? type : typeCode;
    const int flag = FlagNames().indexOf(b.SellerFlag.trimmed());
    // An empty or unknown flag has index -1 and becomes an empty string, which keeps it distinct
    // from "0", the code of 灰色.
    v.SellerFlag = flag < 0 ? QString() : QString::number(flag);
    v.TradeSource = b.TradeSource;
    v.CompanyName = b.LogisticsCompany;
    v.BuyerMemoType = b.BuyerMemoType;
    v.BuyerMemo = b.BuyerMemo;
    v.SellerMemoType = b.SellerMemoType;
    v.SellerMemo = b.SellerMemo;
    v.BuyerNick = b.BuyerNick;
    v.BuyerName = b.BuyerName;
    v.BuyerMobile = b.BuyerMobile;
    v.OrderNo = b.OrderNo;
    v.LogisticsNo = b.LogisticsNo;
    v.Address = b.Address;
    v.Weight = b.Weight;
    v.Volume = b.Volume;
    // Marks are passed on as positions in TAdvancedFilter::Marks(), not as preset ids: ticks at 0
    // and 3 give the list 0, 3.
    for (int i = 0; i < int(b.Marks.size()); ++i)
        if (b.Marks[size_t(i)])
            v.Marks << i;
    v.Provinces = b.Provinces;
    v.TimeColumn = TAdvancedFilter::TimeColumnOf(b.TimeType);
    v.Start = b.Start;
    v.End = b.End;
    v.FullMatch = b.FullMatch;
    v.TradeCount = b.TradeCount;
    v.Payment = b.Payment;
    v.PostFee = b.PostFee;
    v.ProductCode = b.ProductCode;
    v.Title = b.GoodsTitle;
    v.ShortTitle = b.GoodsShortTitle;
    v.SkuShortTitle = b.SkuShortTitle;
    v.SkuPropertiesName = b.SkuPropName;
    v.OuterIid = b.SkuOuterIId;
    v.OuterSid = b.SkuOuterSId;
    v.RefundGroup = b.RefundGroup;
    v.OrderCount = b.OrderCount;
    v.GoodsNum = b.GoodsNum;
    return v;
}

// Builds first and acts afterwards: a notice-only error from Build is shown and ends the run with
// false before the order selection, the grid or FStatement is touched. Other exceptions are not
// caught here and reach the caller.
bool TAdvancedFilterController::Run()
{
    const IProgressViewPtr progress = CreateProgressView();
    progress->SetIsMarquee(true);
    progress->ShowProgress(QStringLiteral("搜索中..."), QStringLiteral("正在构造搜索条件，根据平台和店铺数量，可能需要一点时间..."));
    TAdvancedFilterStatement statement;
    try {
        // An unset Search falls back to the default platform search; a set one replaces it
        // entirely.
        statement = TAdvancedFilter::Build(Values(), FApi.Dialect(), Search ? Search() : TAdvancedFilterSearch::Platforms());
    } catch (const ENoticeOnlyError &e) {
        progress->Hide();
        FPrompts.Inform(Caption, e.Message());
        return false;
    }
    progress->SetHint(QStringLiteral("正在执行搜索，请稍候..."));
    FApi.MyUnXuanZhongAll();
    FApi.MyXuanZhongShow(true, statement.Sql, statement.Params);
    FStatement = statement;
    // A ShowStatement handler takes over the display completely. Without one the shared top_trade
    // grid is loaded, provided TfrmClientDm exists; with neither, the statement is just kept in
    // FStatement.
    if (ShowStatement) {
        ShowStatement(FStatement);
    } else if (TfrmClientDm::Exists()) {
        TGridQuery *grid = TfrmClientDm::Instance().GridQuery(TTableNameEnum::top_trade);
        // The grid is closed before its SQL and parameters are exchanged, then opened again on the
        // main connection.
        grid->Close();
        grid->SetSql(FStatement.Sql, FStatement.Params);
        grid->Open(TfrmClientDm::Instance().MainConnection());
    }
    progress->Hide();
    FPrompts.Inform(Caption, QStringLiteral("操作成功"));
    return true;
}

// The keys must match those read in LoadPreset. Fields not written here, such as OrderNo, Weight
// or RefundGroup, are not changed by loading a preset either. The shop is stored by nick and kind
// name; its code is found again on loading.
TJson TAdvancedFilterController::SavePreset() const
{
    const TBoxes &b = FBoxes;
    TJson p = TJson::Object();
    p.Add("shopTypes", b.ShopTypes);
    p.Add("sellerNick", b.SellerNick);
    p.Add("shopKind", b.ShopKindName);
    p.Add("tradeStatus", b.TradeStatus);
    p.Add("tradeType", b.TradeType);
    p.Add("sellerFlag", b.SellerFlag);
    p.Add("logisticsCompany", b.LogisticsCompany);
    p.Add("postFeeOperator", b.PostFee.Operator);
    p.Add("postFeeValue", b.PostFee.Value);
    p.Add("goodsTitle", b.GoodsTitle);
    p.Add("goodsShortTitle", b.GoodsShortTitle);
    p.Add("skuPropName", b.SkuPropName);
    p.Add("skuOuterIId", b.SkuOuterIId);
    p.Add("skuOuterSId", b.SkuOuterSId);
    p.Add("orderCountOperator", b.OrderCount.Operator);
    p.Add("orderCountValue", b.OrderCount.Value);
    p.Add("goodsNumOperator", b.GoodsNum.Operator);
    p.Add("goodsNumValue", b.GoodsNum.Value);
    p.Add("paymentOperator", b.Payment.Operator);
    p.Add("paymentValue", b.Payment.Value);
    p.Add("buyerMemo", b.BuyerMemo);
    p.Add("buyerMemoType", b.BuyerMemoType);
    p.Add("sellerMemo", b.SellerMemo);
    p.Add("sellerMemoType", b.SellerMemoType);
    p.Add("riskOrders", b.Marks[0]);
    TJson attrs = TJson::Array();
    const std::vector<TAdvancedFilterMark> &marks = TAdvancedFilter::Marks();
    // Writes the PresetId of each ticked mark, so saved presets do not depend on the order of the
    // marks. The loop starts at 0, so the first mark is stored here as well as under riskOrders.
    for (size_t i = 0; i < marks.size(); ++i)
        if (b.Marks[i])
            attrs.Add(marks[i].PresetId);
    p.Add("tradeAttrs", attrs);
    p.Add("selectProvinces", TJson(qint64(b.Provinces)));
    p.Add("timeType", b.TimeType);
    return p;
}

// Overwrites the boxes a preset covers, announces the change and, unless editOnly is set, runs the
// filter. False therefore also comes back after a successful load for editing, not just after a
// refused run.
bool TAdvancedFilterController::LoadPreset(const TJson &p, bool editOnly)
{
    TBoxes &b = FBoxes;
    const auto text = [&p](const char *name) { return p.ValueByName(QString::fromLatin1(name)); };
    b.ShopTypes = int(p.IntByName(QStringLiteral("shopTypes")));
    b.SellerNick.clear();
    b.ShopKindName.clear();
    FShopKindCode.clear();
    const QString nick = text("sellerNick");
    const QString kind = text("shopKind");
    bool chosen = false;
    // The saved shop must still exist with both the same nick and the same kind. Otherwise the
    // nick is restored without a kind, and the filter then goes by the nick alone. The shop list
    // is fetched only when a kind was saved.
    if (!kind.isEmpty())
        for (const TAdvancedFilterShop &entry : ShopEntries())
            if (entry.Nick == nick && entry.KindName == kind) {
                ChooseShop(entry);
                chosen = true;
                break;
            }
    if (!chosen)
        b.SellerNick = nick;
    // A status fixed by the caller outranks the one in the preset.
    if (!b.StatusLocked)
        b.TradeStatus = text("tradeStatus");
    b.TradeType = text("tradeType");
    b.SellerFlag = text("sellerFlag");
    b.LogisticsCompany = text("logisticsCompany");
    b.PostFee = {text("postFeeOperator"), text("postFeeValue")};
    b.GoodsTitle = text("goodsTitle");
    b.GoodsShortTitle = text("goodsShortTitle");
    b.SkuPropName = text("skuPropName");
    b.SkuOuterIId = text("skuOuterIId");
    b.SkuOuterSId = text("skuOuterSId");
    b.OrderCount = {text("orderCountOperator"), text("orderCountValue")};
    b.GoodsNum = {text("goodsNumOperator"), text("goodsNumValue")};
    b.Payment = {text("paymentOperator"), text("paymentValue")};
    b.BuyerMemo = text("buyerMemo");
    b.BuyerMemoType = BuyerMemoTypes().contains(text("buyerMemoType")) ? text("buyerMemoType") : QString();
    b.SellerMemo = text("sellerMemo");
    b.SellerMemoType = SellerMemoTypes().contains(text("sellerMemoType")) ? text("sellerMemoType") : QString();
    b.Marks[0] = p.BoolByName(QStringLiteral("riskOrders"));
    // When tradeAttrs is present it sets all marks, including the first, so riskOrders decides
    // only in a preset without that list. In that case the other marks keep their state.
    if (const TJson *attrs = p.Find(QStringLiteral("tradeAttrs"))) {
        const std::vector<TAdvancedFilterMark> &marks = TAdvancedFilter::Marks();
        for (size_t i = 0; i < marks.size(); ++i) {
            bool in = false;
            for (int n = 0; n < attrs->Count(); ++n)
                in = in || (*attrs)[n].AsInt() == marks[i].PresetId;
            b.Marks[i] = in;
        }
    }
    b.Provinces = quint64(p.IntByName(QStringLiteral("selectProvinces")));
    b.TimeType = text("timeType");
    // The view is refreshed before the run, so the user sees the preset's values even when Run
    // refuses one of them.
    if (BoxesChanged)
        BoxesChanged();
    return editOnly ? false : Run();
}
