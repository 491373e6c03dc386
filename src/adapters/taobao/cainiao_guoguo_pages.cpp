/*
 * Fills the paged lists of the parcel pickup. A constructor declares columns, filters and row
 * actions; LoadPage then asks the gateway through Rest, or the database for the locally recorded
 * pickups, and leaves the rows in FData and the paging in FPageNo, FPageSize, FPageCount and
 * FTotalRows. A gateway reply without the expected data gives an empty page with page number -1
 * and page count 0. The row actions do no pickup work themselves: they raise a signal carrying the
 * order id, or open a web page. Lists that called ReloadOnCancel load again when a cancel is
 * signalled.
 */
#include "adapters/taobao/cainiao_guoguo_pages.h"

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_json.h"
#include "data/client_dm.h"
#include "data/query/database_provider.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/workers.h"

#include <QDateTime>
#include <QUrl>

#include <cmath>

namespace {

THttpPair TaobaoText(const QString &key, const QString &value, bool required = false)
{
    return TaobaoJson::Text(key, value, required);
}

// The result refers into the view's own page data, so use it at once and don't keep it across a
// reload. rowIndex must be a row of the page now loaded.
const TJson &RowOf(const IPageViewAdapter &view, int rowIndex)
{
    return view.GetPageData()[rowIndex];
}

// The default values of the datetime filters are written in this form, and LoadPage passes the
// filter text on to the gateway without converting it.
QString DateText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The order id travels as the only member, "orderId"; whoever waits for the signal looks up the
// rest. The name must be plain Latin-1 text.
void Signal(const char *name, const QString &orderId)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), orderId);
    Workers().Signal(QString::fromLatin1(name), params);
}

} // namespace

// Builds the address from a host, a fixed path and the waybill number. The built-in host serves
// when no local settings exist yet or the setting is empty.
QString GuoGuoServiceUrl(const QString &waybillNo)
{
    QString host = QStringLiteral("https://page.cainiao.com");
    if (TLocalSettings *settings = TLocalSettings::Current()) {
        const QString configured = settings->ItemByPath(QStringLiteral("Cainiao.Pickup.ServiceHost")).AsString();
        if (!configured.isEmpty())
            host = configured;
    }
    // The path below begins with a slash, so trailing slashes of a configured host go first: a
    // host ending in "//" loses both, and the joined address has a single one.
    while (host.endsWith(u'/'))
        host.chop(1);
    // Percent-encoding keeps a waybill number from breaking the query: "A&B" becomes "A%26B"
    // instead of starting a new parameter. The encoded bytes are plain ASCII, so reading them as
    // Latin-1 loses nothing.
    return host + QStringLiteral("/app/cnAIService/bailingPCNew/bailingPC.html?channel=1000000533&waybill=")
           + QString::fromLatin1(QUrl::toPercentEncoding(waybillNo));
}

// The wait registered by ReloadOnCancel captures this adapter by plain pointer. It must be cleared
// before the object goes, or a later cancel would call into freed memory.
TGuoGuoPageAdapter::~TGuoGuoPageAdapter()
{
    if (FWaiting)
        Workers().Clear(this);
}

// The gateway call belongs to the concrete service, so the interface pointer is cast first. A null
// service and one of another class both fail the cast and raise the same error.
TJson TGuoGuoPageAdapter::Rest(const QString &method, const THttpPairs &params)
{
    auto service = std::dynamic_pointer_cast<TCainiaoGuoGuoService>(FService);
    if (!service)
        RaiseShopError(-1, QString::fromUtf8("菜鸟裹裹服务不可用"));
    return service->Rest(method, params);
}

// Cancel, reprint and trace only raise a signal with the row's order id; the fourth action opens
// the service page for the row's waybill number. With activeOnly one condition governs all four,
// otherwise the enabling event stays empty.
void TGuoGuoPageAdapter::AddPickupActions(const QString &idColumn, const QString &waybillColumn, bool activeOnly)
{
    TPageViewActionEnabledEvent enabled;
    if (activeOnly)
        enabled = [](IPageViewAdapter &view, QObject *, int row, bool &accept) {
            // This can only narrow what was decided before: an action already refused stays
            // refused. The comparison is with the text "0", which fits the local list because its
            // LoadPage stores column values as text.
            accept = accept && RowOf(view, row).ValueByName(QStringLiteral("status")) == u"0";
        };
    // The column names are captured by value because the actions run long after this method has
    // returned and its reference parameters are gone.
    const auto id = [idColumn](IPageViewAdapter &view, int row) { return RowOf(view, row).ValueByName(idColumn); };
    AddRowAction(QString::fromUtf8("取消订单"),
                 [id](IPageViewAdapter &view, QObject *, int row) { Signal("CaiNiaoGuoGuo.Order.Cancel", id(view, row)); }, enabled);
    AddRowAction(QString::fromUtf8("补打面单"),
                 [id](IPageViewAdapter &view, QObject *, int row) { Signal("CaiNiaoGuoGuo.Order.Reprint", id(view, row)); }, enabled);
    AddRowAction(QString::fromUtf8("订单进度"),
                 [id](IPageViewAdapter &view, QObject *, int row) { Signal("CaiNiaoGuoGuo.Order.Trace", id(view, row)); }, enabled);
    AddRowAction(QString::fromUtf8("联系客服"),
                 [waybillColumn](IPageViewAdapter &view, QObject *, int row) {
                     PostOpenUrl(GuoGuoServiceUrl(RowOf(view, row).ValueByName(waybillColumn)));
                 },
                 enabled);
}

void TGuoGuoPageAdapter::ReloadOnCancel()
{
    // Tells the destructor that there is a wait to clear. A list that reloads on cancel has to set
    // it together with the registration below.
    FWaiting = true;
    Workers().Wait(QStringLiteral("CaiNiaoGuoGuo.Order.Canceled"), [this](TJob &) { DataChanged(); }, this, true);
}

// The column names equal the members LoadPage puts into a row. The rows also carry "areaCode",
// "minNumber", "maxNumber" and "numType", which have no column here.
TTieredPriceAdapter::TTieredPriceAdapter(IGuoGuoServicePtr service, QString senderAddress)
    : TGuoGuoPageAdapter(std::move(service)), FSenderAddress(std::move(senderAddress))
{
    AddColumn(QStringLiteral("area"), QString::fromUtf8("收件省"), QStringLiteral("string"), 50, 0, TPageColumnAlignment::Left);
    AddColumn(QStringLiteral("numDescription"), QString::fromUtf8("日单量"), QStringLiteral("string"), 100, 0, TPageColumnAlignment::Left);
    AddColumn(QStringLiteral("fixPrice"), QString::fromUtf8("首重|价格"), QStringLiteral("money"), 0, 0, TPageColumnAlignment::Right)
        .Add(QStringLiteral("format"), QStringLiteral("0.00"));
    AddColumn(QStringLiteral("startWeight"), QString::fromUtf8("首重|起始值(kg)"), QStringLiteral("float"), 0, 0, TPageColumnAlignment::Right);
    AddColumn(QStringLiteral("endWeight"), QString::fromUtf8("首重|最高值(kg)"), QStringLiteral("float"), 0, 0, TPageColumnAlignment::Right);
    AddColumn(QStringLiteral("continuePrice"), QString::fromUtf8("续重|价格"), QStringLiteral("money"), 0, 0, TPageColumnAlignment::Right)
        .Add(QStringLiteral("format"), QStringLiteral("0.00"));
    AddColumn(QStringLiteral("continueStart"), QString::fromUtf8("续重|起始重量(kg)"), QStringLiteral("float"), 0, 0, TPageColumnAlignment::Right);
    AddColumn(QStringLiteral("continueWeight"), QString::fromUtf8("续重|续重重量(kg)"), QStringLiteral("float"), 0, 0, TPageColumnAlignment::Right);
}

// Flattens the nested price reply into table rows. Within one general area, areas, ladders and the
// prices of a ladder are multiplied out: 3 areas and 2 ladders with one price each give 3 x 2 x 1
// = 6 rows. Method() picks the gateway call, so the derived class for upcoming prices shares all
// of this.
void TTieredPriceAdapter::LoadPage(int pageNo)
{
    const TJson reply = Rest(Method(), {HttpPair(QStringLiteral("paramFeeTemplateQueryRequest"),
                                                 THttpPairs{TaobaoText(QStringLiteral("senderAddress"), FSenderAddress)}, false, true)});
    FData = TJson::Array();
    const TJson *templates = reply.ItemByPath(QStringLiteral("result.data.feeTemplateList"));
    if (!templates) {
        // A successful load sets the page size to the number of rows, so it is put back to 20 here
        // instead of keeping the size of an earlier list.
        FPageSize = 20;
        FPageNo = -1;
        FPageCount = 0;
        return;
    }
    const auto money = [](const TJson &json, const char *name) { return GuoGuoJson::Fen(json, QString::fromLatin1(name)).ToDouble(); };
    const auto kg = [](const TJson &json, const char *name) { return GuoGuoJson::Grams(json, QString::fromLatin1(name)); };
    for (int t = 0; t < templates->Count(); ++t)
        for (const TJson *general : GuoGuoJson::Items((*templates)[t], QStringLiteral("generalAreaInfos.generalAreaInfos")))
            for (const TJson *area : GuoGuoJson::Items(*general, QStringLiteral("areaInfos.areaInfoList")))
                for (const TJson *ladder : GuoGuoJson::Items(*general, QStringLiteral("ladderOrderNumbers.ladderOrderNumberDataList")))
                    for (const TJson *price : GuoGuoJson::Items(*ladder, QStringLiteral("ladderStartContinuePrice.startContinuePrices.startContinuePriceList"))) {
                        TJson row = TJson::Object();
                        row.Add(QStringLiteral("area"), GuoGuoJson::Text(*area, QStringLiteral("displayName")));
                        row.Add(QStringLiteral("areaCode"), GuoGuoJson::Text(*area, QStringLiteral("code")));
                        row.Add(QStringLiteral("minNumber"), GuoGuoJson::Text(*ladder, QStringLiteral("startOrderNumber")));
                        row.Add(QStringLiteral("maxNumber"), GuoGuoJson::Text(*ladder, QStringLiteral("endOrderNumber")));
                        row.Add(QStringLiteral("numDescription"), GuoGuoJson::Text(*ladder, QStringLiteral("orderNumberDesc")));
                        row.Add(QStringLiteral("numType"), GuoGuoJson::Text(*ladder, QStringLiteral("orderNumberType")));
                        row.Add(QStringLiteral("fixPrice"), money(*price, "fixPrice"));
                        row.Add(QStringLiteral("startWeight"), kg(*price, "startWeight"));
                        row.Add(QStringLiteral("endWeight"), kg(*price, "endWeight"));
                        // The continuation values come from the ladder while the first-weight
                        // values come from the single price, so the rows of one ladder and area
                        // repeat the same continuation price and weights.
                        row.Add(QStringLiteral("continuePrice"), money(*ladder, "continuePrice"));
                        row.Add(QStringLiteral("continueStart"), kg(*ladder, "continueStartWeight"));
                        row.Add(QStringLiteral("continueWeight"), kg(*ladder, "continueWeight"));
                        FData.Add(std::move(row));
                    }
    // The whole price list is one page.
    FPageNo = pageNo;
    // The request carries no page number, so what arrived is the complete list: 6 rows give a page
    // size and a total of 6 on a single page.
    FPageSize = FTotalRows = FData.Count();
    FPageCount = 1;
}

TPaymentOrdersAdapter::TPaymentOrdersAdapter(IGuoGuoServicePtr service) : TGuoGuoPageAdapter(std::move(service))
{
    struct TColumn {
        const char *name, *title, *type;
        int size;
    };
    // Names and types are ASCII and read as Latin-1; the titles are Chinese and must be read as
    // UTF-8. "creator" and "createIp" are filled from the local table after the reply has arrived.
    static const TColumn columns[] = {
        {"gotCode", "揽件码", "string", 50},          {"courierName", "揽件员|姓名", "string", 50},
        {"courierPhone", "揽件员|电话", "string", 11}, {"mailNo", "运单号", "string", 50},
        {"orderTotalPrice", "运费", "money", 0},       {"actualPayPrice", "实付", "money", 0},
        {"receiverName", "收件人姓名", "string", 50},  {"weight", "重量", "float", 0},
        {"actualGotTime", "揽收时间", "datetime", 0},  {"couponPrice", "优惠卷金额", "money", 0},
        {"customerName", "商家名称", "string", 50},    {"gmtCreateTime", "下单时间", "datetime", 0},
        {"gmtUploadMailNoTime", "回单时间", "datetime", 0}, {"orderId", "裹裹订单ID", "string", 50},
        {"sendCardValue", "寄件卡抵扣", "string", 50}, {"singlePackagePrice", "一单服务费", "money", 0},
        {"stepWiseDiscountFee", "阶梯优惠金额", "money", 0}, {"stepWiseDiscountValue", "阶梯优惠折扣", "money", 0},
        {"totalPrice", "原价", "money", 0},            {"userPayType", "结算类型", "string", 50},
        {"userRemark", "备注", "string", 50},          {"creator", "下单|下单人", "string", 50},
        {"createIp", "下单|下单IP", "string", 15}};
    for (const TColumn &c : columns)
        AddColumn(QString::fromLatin1(c.name), QString::fromUtf8(c.title), QString::fromLatin1(c.type), c.size, 0, TPageColumnAlignment::Left);
    // Both defaults come from one reading of the clock, so the window is exactly 168 hours, that
    // is 7 days, ending now.
    const QDateTime now = QDateTime::currentDateTime();
    AddFilter(QStringLiteral("startTime"), QString::fromUtf8("起始时间"), QStringLiteral("datetime"), QString(), DateText(now.addSecs(-168 * 3600)));
    AddFilter(QStringLiteral("endTime"), QString::fromUtf8("结束时间"), QStringLiteral("datetime"), QString(), DateText(now));
    // AddFilter returns the stored filter, so the width and choices added through this reference
    // become part of it. They are added before the next AddFilter call.
    TJson &status = AddFilter(QStringLiteral("status"), QString::fromUtf8("状态"), QStringLiteral("string"), QString(), QString::fromUtf8("待支付"));
    status.Add(QStringLiteral("width"), 65);
    TJson values = TJson::Array();
    values.Add(QString::fromUtf8("待支付"));
    values.Add(QString::fromUtf8("已完成"));
    status.Add(QStringLiteral("values"), values);
    AddFilter(QStringLiteral("guoguoOrderIds"), QString::fromUtf8("订单号"), QStringLiteral("string"), QString(), QString())
        .Add(QStringLiteral("width"), 150);
    AddPickupActions(QStringLiteral("orderId"), QStringLiteral("mailNo"), false);
    ReloadOnCancel();
}

// Loads one page in two steps: the marketplace's payment orders first, then the person and IP
// address that booked each pickup, looked up in "top_guoguo" by order id.
void TPaymentOrdersAdapter::LoadPage(int pageNo)
{
    THttpPairs request;
    // An emptied date filter is left out of the request altogether instead of being sent as an
    // empty value.
    for (const char *name : {"startTime", "endTime"}) {
        const QString value = GetFilterValue(QString::fromLatin1(name));
        if (!value.isEmpty())
            request.push_back(TaobaoText(QString::fromLatin1(name), value, true));
    }
    const QString ids = GetFilterValue(QStringLiteral("guoguoOrderIds"));
    if (!ids.isEmpty()) {
        THttpPair list;
        // Empty parts are dropped, so "12,,15" and "12,15," both give two ids.
        list.SetPair(QStringLiteral("guoguoOrderIdList"), ids.split(u',', Qt::SkipEmptyParts), true);
        request.push_back(HttpPair(QStringLiteral("guoguoOrderIds"), THttpPairs{list}, false, false, false));
    }
    const QString status = GetFilterValue(QStringLiteral("status"));
    // A status is sent even when the filter was cleared; it then falls back to the same choice the
    // filter starts with.
    request.push_back(TaobaoText(QStringLiteral("status"), status.isEmpty() ? QString::fromUtf8("待支付") : status, true));
    request.push_back(HttpPair(QStringLiteral("pageIndex"), pageNo));
    request.push_back(HttpPair(QStringLiteral("pageSize"), FPageSize));
    const TJson reply = Rest(QStringLiteral("CainiaoPickupPaymentorderGet"),
                             {HttpPair(QStringLiteral("paramExportPaymentRequest"), request, false, true)});
    FData = TJson::Array();
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    if (!data || !data->IsObject()) {
        FPageSize = 20;
        FPageNo = -1;
        FPageCount = 0;
        return;
    }
    FPageNo = pageNo;
    FPageCount = int(data->IntByName(QStringLiteral("totalPage")));
    FTotalRows = int(data->IntByName(QStringLiteral("totalRecords")));
    // Builds one placeholder and one bound value per row while the rows are copied: three rows
    // give ":o0,:o1,:o2". The number is the list's size before the append, so names cannot repeat
    // even when order ids do.
    QStringList marks;
    TDbParams params;
    for (const TJson *row : GuoGuoJson::Items(*data, QStringLiteral("dataList.paymentExportInfoList"))) {
        FData.Add(*row);
        marks << QStringLiteral(":o%1").arg(marks.size());
        params << qMakePair(marks.last(), QVariant(GuoGuoJson::Text(*row, QStringLiteral("orderId"))));
    }
    // Without rows the condition would read "IN ()", which many databases reject, so the lookup is
    // skipped.
    if (marks.isEmpty())
        return;
    // The ids come from the marketplace's reply: bound, never part of the statement.
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    TDataSetPtr local = db->NewDataSet(
        QStringLiteral("SELECT order_id,create_ip,creator,create_time FROM top_guoguo WHERE order_id IN (%1)").arg(marks.join(u',')), params);
    for (local->First(); !local->Eof(); local->Next()) {
        const QString orderId = local->FieldByName(QStringLiteral("order_id")).AsString();
        // The scan does not stop at the first hit, so several payment rows of one order all get
        // the booking details. Rows whose pickup is not recorded locally stay as the marketplace
        // sent them.
        for (int i = 0; i < FData.Count(); ++i) {
            TJson &row = FData.ItemAt(i);
            if (GuoGuoJson::Text(row, QStringLiteral("orderId")) != orderId)
                continue;
            row.Set(QStringLiteral("createIp"), local->FieldByName(QStringLiteral("create_ip")).AsString());
            row.Set(QStringLiteral("creator"), local->FieldByName(QStringLiteral("creator")).AsString());
        }
    }
    db->ReleaseDataSet(local);
}

TCouponsAdapter::TCouponsAdapter(IGuoGuoServicePtr service, const QString &mobile)
    : TGuoGuoPageAdapter(std::move(service)), FMobile(mobile)
{
    // An empty mobile means the seller's own. If the shop or its mobile is missing too, it stays
    // empty and LoadPage leaves it out of the request.
    if (FMobile.isEmpty() && FService)
        if (const IShopItemPtr shop = FService->GetShop())
            FMobile = shop->GetSeller().Mobile();
    AddColumn(QStringLiteral("couponId"), QStringLiteral("ID"), QStringLiteral("int"), 0, 0, TPageColumnAlignment::Left);
    struct TColumn {
        const char *name, *title;
    };
    static const TColumn columns[] = {{"title", "名称"},         {"amount", "金额"},        {"description", "描述"},
                                      {"effectiveDate", "生效时间"}, {"gmtCreate", "发放时间"}, {"invalidDate", "过期时间"},
                                      {"statusDesc", "状态"}};
    static const char *const statuses[][2] = {{"new", "未使用"}, {"frozen", "使用中"}, {"used", "已使用"}, {"expired", "已过期"}};
    // The same four states are needed in two shapes: one object that maps code to text for the
    // column, and an array of one-member objects for the filter's choices, such as {"new": "未使用"}
    // followed by {"frozen": "使用中"}.
    TJson values = TJson::Object();
    TJson choices = TJson::Array();
    for (const auto &status : statuses) {
        values.Add(QString::fromLatin1(status[0]), QString::fromUtf8(status[1]));
        TJson choice = TJson::Object();
        choice.Add(QString::fromLatin1(status[0]), QString::fromUtf8(status[1]));
        choices.Add(std::move(choice));
    }
    for (const TColumn &c : columns) {
        TJson &column = AddColumn(QString::fromLatin1(c.name), QString::fromUtf8(c.title), QStringLiteral("string"), 50, 0, TPageColumnAlignment::Left);
        // qstrcmp compares the characters; == on two char pointers would compare addresses. Only
        // the status column gets the code-to-text map.
        if (qstrcmp(c.name, "statusDesc") == 0)
            column.Add(QStringLiteral("values"), values);
    }
    AddFilter(QStringLiteral("couponStatuses"), QString::fromUtf8("优惠券状态"), QStringLiteral("list"), QString(), QString())
        .Add(QStringLiteral("values"), choices);
}

// The index counts within the page now loaded, not over all coupons, and is checked against that
// page before the access.
TCouponItem TCouponsAdapter::GetCoupon(int index) const
{
    CheckListIndex(index, FData.Count());
    return TCouponItem(FData[index]);
}

void TCouponsAdapter::LoadPage(int pageNo)
{
    // Without a shop the list is still requested, with user id 0.
    const IShopItemPtr shop = FService ? FService->GetShop() : nullptr;
    THttpPairs params{HttpPair(QStringLiteral("pageIndex"), pageNo), HttpPair(QStringLiteral("pageSize"), FPageSize),
                      HttpPair(QStringLiteral("userType"), 0), HttpPair(QStringLiteral("userId"), shop ? shop->GetPlatformAccountId() : 0)};
    if (!FMobile.isEmpty())
        params.push_back(TaobaoText(QStringLiteral("mobile"), FMobile, true));
    const QString statuses = GetFilterValue(QStringLiteral("couponStatuses"));
    if (!statuses.isEmpty())
        params.push_back(HttpPair(QStringLiteral("couponStatuses"), statuses, false, true));
    const TJson reply = Rest(QStringLiteral("CainiaoPickupBusinessCouponsGet"), params);
    FData = TJson::Array();
    const TJson *data = reply.ItemByPath(QStringLiteral("result.data"));
    if (!data || !data->IsObject()) {
        // Unlike the price list, the page size is left alone here: it is sent with each request
        // and never overwritten by a reply.
        FPageNo = -1;
        FTotalRows = 0;
        FPageCount = 0;
        return;
    }
    FPageNo = pageNo;
    FPageCount = int(data->IntByName(QStringLiteral("totalPage")));
    FTotalRows = int(data->IntByName(QStringLiteral("totalCount")));
    for (const TJson *row : GuoGuoJson::Items(*data, QStringLiteral("dataList.couponInfoList")))
        FData.Add(*row);
}

TCaiNiaoLocalOrders::TCaiNiaoLocalOrders(IGuoGuoServicePtr owner) : TGuoGuoPageAdapter(std::move(owner))
{
    struct TColumn {
        const char *name, *title, *type;
        int size, width;
    };
    // The names are the column names of "top_guoguo", since LoadPage copies the table's fields
    // into the rows under their own names. Renaming one here would leave its column without data.
    static const TColumn columns[] = {
        {"top_guoguo_id", "记录编号", "int", 0, 0},   {"recv_name", "收件人|姓名", "string", 50, 0},
        {"recv_prov", "收件人|省份", "string", 20, 0}, {"recv_city", "收件人|市州", "string", 20, 0},
        {"recv_county", "收件人|区县", "string", 20, 0}, {"recv_addr", "收件人|详址", "string", 1024, 0},
        {"recv_mobile", "收件人|手机号", "string", 15, 0}, {"tids", "关联订单", "string", 1024, 0},
        {"order_id", "裹裹订单号", "bigint", 0, 150}, {"package_id", "打包ID", "string", 32, 0},
        {"waybill_no", "快递单号", "string", 32, 0},  {"weight", "重量", "float", 0, 0},
        {"check_code", "对货码", "string", 10, 0},    {"got_code", "取件码", "string", 10, 0},
        {"create_time", "下单信息|时间", "datetime", 0, 0}, {"create_ip", "下单|IP地址", "string", 32, 0},
        {"creator", "下单|下单人", "string", 50, 0},  {"status", "是否取消", "bool", 0, 0}};
    for (const TColumn &c : columns)
        AddColumn(QString::fromLatin1(c.name), QString::fromUtf8(c.title), QString::fromLatin1(c.type), c.size, c.width, TPageColumnAlignment::Left);
    TJson values = TJson::Object();
    values.Add(QStringLiteral("0"), QString::fromUtf8("未取消"));
    values.Add(QStringLiteral("1"), QString::fromUtf8("已取消"));
    AddFilter(QStringLiteral("status"), QString::fromUtf8("订单状态"), QStringLiteral("int"), QString(), QString::fromUtf8("未取消"))
        .Add(QStringLiteral("values"), values);
    // Passing true ties the actions to status "0", so a pickup that is already cancelled cannot be
    // cancelled or reprinted from the list.
    AddPickupActions(QStringLiteral("order_id"), QStringLiteral("waybill_no"), true);
    ReloadOnCancel();
}

// Reads one page from the local table, newest record first, and converts the fields for display.
// The count comes from a second query with the same status condition; the two conditions must stay
// alike or the page count stops fitting the rows.
void TCaiNiaoLocalOrders::LoadPage(int pageNo)
{
    // Anything but "1" counts as not cancelled, including an empty filter and the filter's default
    // text.
    const int status = GetFilterValue(QStringLiteral("status")) == u"1" ? 1 : 0;
    // At least 1, because the size is also the divisor of the page count at the end.
    const int size = std::max(FPageSize, 1);
    const std::shared_ptr<TDatabaseProviders> db = GetDBProviders();
    TDataSetPtr rows = db->NewDataSet(QStringLiteral("SELECT * FROM top_guoguo WHERE status = :status ORDER BY top_guoguo_id DESC "
                                                     "LIMIT :size OFFSET :offset"),
                                      {{QStringLiteral(":status"), status},
                                       {QStringLiteral(":size"), size},
                                       // The page view counts its pages from 1, as the marketplace lists do;
                                       // counted from 0 its first page would skip the newest pickups.
                                       {QStringLiteral(":offset"), qint64(size) * std::max(pageNo - 1, 0)}});
    FData = TJson::Array();
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TJson row = TJson::Object();
        for (const QString &name : rows->FieldNames()) {
            QString value = rows->FieldByName(name).AsString();
            // The time is stored in the database's own form and has to be turned back into
            // readable text. Receiver name, mobile and address are masked before they enter FData,
            // so the view and its row actions see only the masked values.
            if (name == u"create_time")
                value = TSqlDialect::DateTimeFromDb(rows->FieldByName(name).Value()).ToString();
            else if (name == u"recv_name")
                value = TShopPlatformServices::PrivacyMaskName(value);
            else if (name == u"recv_mobile")
                value = TShopPlatformServices::PrivacyMaskMobile(value);
            else if (name == u"recv_addr")
                value = TShopPlatformServices::PrivacyMaskAddr(value);
            row.Add(name, value);
        }
        FData.Add(std::move(row));
    }
    db->ReleaseDataSet(rows);
    FPageNo = pageNo;
    FTotalRows = db->QueryValue(QStringLiteral("SELECT COUNT(*) AS row_count FROM top_guoguo WHERE status = :status"),
                                {{QStringLiteral(":status"), status}})
                     .toInt();
    // Rounds up so that a partly filled last page counts: 41 rows at size 20 give 2.05 and thus 3
    // pages, 0 rows give 0 pages.
    FPageCount = int(std::ceil(double(FTotalRows) / size));
}
