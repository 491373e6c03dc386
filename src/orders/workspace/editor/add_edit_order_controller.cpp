// add_edit_order_controller.cpp — the order-line editor and the catalogue picker.
#include "orders/workspace/editor/add_edit_order_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/items/item_and_sku_api.h"
#include "data/items/item_sku_api.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/editor/json_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/area_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "server/global_api.h"

#include <limits>

namespace {

const QString LineTitle = QStringLiteral("提示");

// Finds the display text of a stored code, ignoring case. An unknown code gives an empty text,
// which Save later treats as no choice made.
QString LineTextOf(const std::vector<std::pair<QString, QString>> &pairs, const QString &code)
{
    for (const auto &[c, text] : pairs)
        if (c.compare(code, Qt::CaseInsensitive) == 0)
            return text;
    return QString();
}

// The way back from display text to code, by exact match. Two entries of one table must therefore
// not share a text, or the first one's code would be saved for both.
QString LineCodeOf(const std::vector<std::pair<QString, QString>> &pairs, const QString &text)
{
    for (const auto &[code, t] : pairs)
        if (t == text)
            return code;
    return QString();
}

// A money box: "0" when empty; a text that is no number is the user's mistake to read.
Currency LineMoney(const QString &text)
{
    Currency value;
    if (!Currency::TryParse(text.isEmpty() ? QStringLiteral("0") : text, value))
        throw ENoticeOnlyError(QStringLiteral("%1 不是一个有效数值。").arg(text));
    return value;
}

// An empty box counts as 0. The bounds are those of int, so a number within them survives the cast
// unchanged.
int LineQuantity(const QString &text)
{
    return int(StrToInt64InRange(text.isEmpty() ? QStringLiteral("0") : text, std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max()));
}

} // namespace

// Pairs of stored code and display text. Show translates code to text and Save translates text
// back to code, so rewording a text changes the screen, while changing a code changes what is
// written to top_status.
const std::vector<std::pair<QString, QString>> &TAddEditOrderController::Statuses()
{
    static const std::vector<std::pair<QString, QString>> statuses{
        {QStringLiteral("TRADE_NO_CREATE_PAY"), QStringLiteral("没有创建支付宝交易")},
        {QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("等待买家付款")},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), QStringLiteral("卖家已发货")},
        {QStringLiteral("TRADE_BUYER_SIGNED"), QStringLiteral("买家已签收,货到付款专用")},
        {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")},
        {QStringLiteral("TRADE_CLOSED"), QStringLiteral("付款以后用户退款成功,交易自动关闭")},
        {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), QStringLiteral("付款以前,卖家或买家主动关闭交易")},
    };
    return statuses;
}

// Same layout as Statuses. NO_REFUND has to stay in the table: Show uses it for new lines and for
// stored lines whose refund status is empty, and Save then writes that code in place of the empty
// value.
const std::vector<std::pair<QString, QString>> &TAddEditOrderController::RefundStatuses()
{
    static const std::vector<std::pair<QString, QString>> statuses{
        {QStringLiteral("WAIT_SELLER_AGREE"), QStringLiteral("买家已经申请退款,等待卖家同意")},
        {QStringLiteral("WAIT_BUYER_RETURN_GOODS"), QStringLiteral("卖家已经同意退款,等待买家退货")},
        {QStringLiteral("WAIT_SELLER_CONFIRM_GOODS"), QStringLiteral("买家已经退货,等待卖家确认收货")},
        {QStringLiteral("SELLER_REFUSE_BUYER"), QStringLiteral("卖家拒绝退款")},
        {QStringLiteral("CLOSED"), QStringLiteral("退款关闭")},
        {QStringLiteral("SUCCESS"), QStringLiteral("退款成功")},
        {QStringLiteral("NO_REFUND"), QStringLiteral("无退款")},
    };
    return statuses;
}

TAddEditOrderController::TAddEditOrderController(IMainPrompts &prompts, std::function<void()> refreshActiveTab,
                                                 TDbConnection *connection)
    : FPrompts(prompts), FRefresh(std::move(refreshActiveTab)), FConnection(connection)
{
}

// Resolved at each call instead of in the constructor, so without a connection of its own the
// controller uses whatever main connection the data module has at that moment.
TDbConnection &TAddEditOrderController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

QString TAddEditOrderController::Param(const char *name) const
{
    return TJsonApi::Member(FParams, QString::fromLatin1(name));
}

// Anything other than the Edit value counts as adding, so a caller that wants to change an
// existing line must set MyDoType exactly; otherwise Save takes the insert branch.
bool TAddEditOrderController::IsAdd() const
{
    return Param("MyDoType") != TJsonApi::Edit;
}

// Prepares the boxes for one showing of the editor. FParams must be filled before this, since it
// decides between a new line and a stored one and names the line to load.
void TAddEditOrderController::Show()
{
    FBoxes = TOrderLineBoxes();
    // The flag belongs to one showing: left set from an earlier one, it would make Closed refresh
    // the table with nothing added.
    FAdded = false;
    if (IsAdd()) {
        // A new line starts as paid by the buyer and without a refund; the other boxes keep their
        // reset values.
        FBoxes.StatusText = LineTextOf(Statuses(), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        FBoxes.RefundStatusText = LineTextOf(RefundStatuses(), QStringLiteral("NO_REFUND"));
        return;
    }
    // The line is identified by tid and oid together, the same pair Save uses in its UPDATE.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_order WHERE top_tid = :tid AND top_oid = :oid"))
        .Bind(":tid", Param("top_tid"))
        .Bind(":oid", Param("top_oid"))
        .Open();
    // When the line no longer exists the boxes simply stay as reset above; no message is shown.
    if (!q.Eof()) {
        auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        // Amounts pass through Currency, so they appear in the same form that PriceOrNumChanged
        // writes.
        auto money = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsCurrency().ToString(); };
        FBoxes.Title = f("top_title");
        FBoxes.ShortTitle = f("top_short_title");
        FBoxes.SkuShortTitle = f("top_sku_short_title");
        FBoxes.OuterIid = f("top_outer_iid");
        FBoxes.OuterSid = f("top_outer_sid");
        FBoxes.SkuPropertiesName = f("top_sku_properties_name");
        FBoxes.Price = money("top_price");
        FBoxes.Num = f("top_num");
        FBoxes.ShiFu = money("top_shifu");
        // A code that is not in Statuses leaves this box empty, and Save will ask for a status
        // before it writes the line.
        FBoxes.StatusText = LineTextOf(Statuses(), f("top_status"));
        const QString refund = f("top_refund_status");
        FBoxes.RefundStatusText = LineTextOf(RefundStatuses(), refund.isEmpty() ? QStringLiteral("NO_REFUND") : refund);
        FBoxes.BarCode = f("top_bar_code");
        FBoxes.PartYouFei = money("top_part_youfei");
        FBoxes.Sn = f("top_sn");
    }
}

// Recomputes the paid amount from price and quantity: 12.50 and 3 give 37.50. It replaces an
// amount typed by hand, so a discount has to be entered after price and quantity are settled.
void TAddEditOrderController::PriceOrNumChanged()
{
    const QString price = FBoxes.Price.trimmed();
    const QString num = FBoxes.Num.trimmed();
    if (price.isEmpty() || num.isEmpty())
        return;
    // While either box holds a text that is no number, such as a half-typed one, the paid amount
    // stays as it was. Both are parsed as Currency, so a fractional quantity is multiplied here
    // although Save reads the quantity as an integer.
    Currency p, n;
    if (Currency::TryParse(price, p) && Currency::TryParse(num, n))
        FBoxes.ShiFu = (p * n).ToString();
}

// Checks the right, parses the boxes and resolves both statuses before the first write, so a
// refusal or an exception from LineMoney leaves the database unchanged. Only then does it insert
// or update the line, refresh the list and report success. False means that the user was told why
// nothing was saved.
bool TAddEditOrderController::Save()
{
    if (!TGlobalApi::HasRight(TRight::tradeEdt)) {
        FPrompts.Inform(LineTitle, QString::fromUtf8(NoRightMessage));
        return false;
    }
    // The trimming works on a copy, so a refused save leaves the boxes as the user typed them.
    TOrderLineBoxes b = FBoxes;
    for (QString *text : {&b.Title, &b.ShortTitle, &b.SkuShortTitle, &b.OuterIid, &b.OuterSid, &b.SkuPropertiesName, &b.Price,
                          &b.Num, &b.ShiFu, &b.StatusText, &b.RefundStatusText, &b.BarCode, &b.PartYouFei, &b.Sn})
        *text = text->trimmed();
    b.Sn = FoldHalfWidth(b.Sn).trimmed();
    const Currency price = LineMoney(b.Price);
    const int num = LineQuantity(b.Num);
    const Currency paid = LineMoney(b.ShiFu);
    const Currency postShare = LineMoney(b.PartYouFei);
    // The discount is derived, not entered: price 10 times 3 is payable 30, and with 25 paid the
    // discount is 5. Paying more than the payable amount gives a negative discount, for example -2
    // for 32 paid.
    const Currency payable = price * qint64(num);
    const Currency discount = payable - paid;
    // Empty means that the box is blank or its text is not in the table; without this check an
    // empty status code would be stored.
    const QString status = LineCodeOf(Statuses(), b.StatusText);
    if (status.isEmpty()) {
        FPrompts.Inform(LineTitle, QStringLiteral("请选择订单状态"));
        return false;
    }
    const QString refund = LineCodeOf(RefundStatuses(), b.RefundStatusText);
    if (refund.isEmpty()) {
        FPrompts.Inform(LineTitle, QStringLiteral("请选择退款状态"));
        return false;
    }
    const QString tid = Param("top_tid");
    if (IsAdd()) {
        // Identifiers come from the parameters, while texts and amounts come from the trimmed
        // boxes and the values computed above.
        TOrderLineRecord line;
        line.Tid = tid;
        line.XuHao = Param("top_xuhao").toLongLong();
        line.Oid = Param("top_oid");
        line.Sn = b.Sn;
        line.SkuShortTitle = b.SkuShortTitle;
        line.BarCode = b.BarCode;
        line.PartYouFei = postShare;
        line.YouHui = discount;
        line.ShiFu = paid;
        line.YingFu = payable;
        line.OuterSid = b.OuterSid;
        line.OuterIid = b.OuterIid;
        line.RefundStatus = refund;
        line.SkuPropertiesName = b.SkuPropertiesName;
        line.SkuId = Param("top_sku_id");
        line.Num = num;
        line.NumIid = Param("top_num_iid");
        line.Price = price;
        line.ShortTitle = b.ShortTitle;
        line.Title = b.Title;
        line.Status = status;
        TOrderApi(&Conn()).Insert(line);
        // Set after Insert returns, so an insert that throws does not count; Closed reads it to
        // decide on the refresh.
        FAdded = true;
    } else {
        // The stored codes and quantity must be read before the UPDATE overwrites them, since the
        // old weight and volume are worked out from them.
        TAqApi stored(Conn());
        stored.SetSql(QStringLiteral("SELECT top_outer_iid,top_outer_sid,top_num FROM top_order WHERE top_tid = :tid AND top_oid = :oid"))
            .Bind(":tid", tid)
            .Bind(":oid", Param("top_oid"))
            .Open();
        TItemSkuApi skus(&Conn());
        const TItemWeightVolumn before =
            stored.Eof() ? TItemWeightVolumn()
                         : skus.GetItemWeightVolumn(stored.Data().Field(0).AsString(), stored.Data().Field(1).AsString(),
                                                    stored.Data().Field(2).AsInteger());
        // Computed by the same call as the old values, so that the difference added to the order
        // is consistent. If the line weighed 0.4 and now weighs 1, the line stores 1 and the order
        // gains 0.6; a lighter line gives a negative difference and lowers the total.
        const TItemWeightVolumn after = skus.GetItemWeightVolumn(b.OuterIid, b.OuterSid, num);
        const Currency weight = Currency::FromDouble(after.Weight), volume = Currency::FromDouble(after.Volumn);
        // Both updates share one transaction because the order's totals are adjusted by a
        // difference: if one were written without the other, the totals would stay off by that
        // amount after later edits as well.
        TDbTransaction transaction(Conn());
        TAqApi(Conn())
            .SetSql(QStringLiteral(
                "UPDATE top_order SET top_num_iid = :num_iid,top_sku_id = :sku_id,top_title = :title,top_short_title = :short_title,"
                "top_sku_short_title = :sku_short_title,top_outer_iid = :outer_iid,top_outer_sid = :outer_sid,"
                "top_sku_properties_name = :props,top_price = :price,top_num = :num,top_shifu = :shifu,top_status = :status,"
                "top_refund_status = :refund,top_bar_code = :bar_code,top_part_youfei = :part_youfei,top_sn = :sn,"
                "top_yingfu = :yingfu,top_youhui = :youhui,top_weight = :weight,top_volumn = :volume"
                " WHERE top_tid = :tid AND top_oid = :oid"))
            .Bind(":num_iid", Param("top_num_iid"))
            .Bind(":sku_id", Param("top_sku_id"))
            .Bind(":title", b.Title)
            .Bind(":short_title", b.ShortTitle)
            .Bind(":sku_short_title", b.SkuShortTitle)
            .Bind(":outer_iid", b.OuterIid)
            .Bind(":outer_sid", b.OuterSid)
            .Bind(":props", b.SkuPropertiesName)
            .Bind(":price", TSqlDialect::CurrencyToDb(price))
            .Bind(":num", num)
            .Bind(":shifu", TSqlDialect::CurrencyToDb(paid))
            .Bind(":status", status)
            .Bind(":refund", refund)
            .Bind(":bar_code", b.BarCode)
            .Bind(":part_youfei", TSqlDialect::CurrencyToDb(postShare))
            .Bind(":sn", b.Sn)
            .Bind(":yingfu", TSqlDialect::CurrencyToDb(payable))
            .Bind(":youhui", TSqlDialect::CurrencyToDb(discount))
            .Bind(":weight", TSqlDialect::CurrencyToDb(weight))
            .Bind(":volume", TSqlDialect::CurrencyToDb(volume))
            .Bind(":tid", tid)
            .Bind(":oid", Param("top_oid"))
            .ExecSql();
        // The order weighs what its lines weigh: the line's old weight out, its new one in.
        TAqApi(Conn())
            .SetSql(QStringLiteral("UPDATE top_trade SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume,"
                                   "top_modified = :now WHERE top_tid = :tid"))
            .Bind(":weight", TSqlDialect::CurrencyToDb(weight - Currency::FromDouble(before.Weight)))
            .Bind(":volume", TSqlDialect::CurrencyToDb(volume - Currency::FromDouble(before.Volumn)))
            .Bind(":now", TSqlDialect::DateTimeToDb(TDateTime::Now()))
            .Bind(":tid", tid)
            .ExecSql();
        transaction.Commit();
    }
    // The callback is optional. It runs after the write and before the message, so the refresh has
    // been requested by the time the user reads the confirmation.
    if (FRefresh)
        FRefresh();
    FPrompts.Inform(LineTitle, QStringLiteral("保存成功"));
    return true;
}

// Sends the current content of the boxes to the catalogue, whether or not the line has been saved.
// The shop kind and seller nick are taken from the order's JSON, because they identify the shop
// and are not among the boxes.
void TAddEditOrderController::SyncToCatalogue()
{
    const TJson order = TJson::Parse(TTradeApi(&Conn()).GetJsonByTid(Param("top_tid")));
    // An empty price is sent as "0". The parsed value serves only as a check; the catalogue call
    // receives the text. Unlike in Save, a bad price ends in a message here and not in an
    // exception.
    const QString price = FBoxes.Price.trimmed().isEmpty() ? QStringLiteral("0") : FBoxes.Price.trimmed();
    Currency parsed;
    if (!Currency::TryParse(price, parsed)) {
        FPrompts.Inform(LineTitle, price + QStringLiteral(" 不是有效的商品价格。"));
        return;
    }
    const TJson done = TJson::Parse(TItemAndSkuApi(&Conn()).InsertOrUpdateItemAndSku(
        order.ValueByName(QStringLiteral("top_shop_kind")), order.ValueByName(QStringLiteral("top_seller_nick")),
        Param("top_num_iid"), Param("top_sku_id"), FBoxes.Title.trimmed(), FBoxes.ShortTitle.trimmed(),
        FBoxes.SkuPropertiesName.trimmed(), FBoxes.OuterIid.trimmed(), FBoxes.OuterSid.trimmed(), price,
        FBoxes.BarCode.trimmed(), FBoxes.SkuShortTitle.trimmed()));
    // Item and SKU are reported separately, and any answer other than InsertTrue is told to the
    // user as an update. An existing item with a new SKU reaches the last branch below: main table
    // updated, sub-table created.
    const bool itemNew = done.ValueByName(QStringLiteral("MyItemDo")) == QLatin1String("InsertTrue");
    const bool skuNew = done.ValueByName(QStringLiteral("MyItemSkuDo")) == QLatin1String("InsertTrue");
    QString text;
    if (itemNew && skuNew)
        text = QStringLiteral("库存中不存在此商品,软件自动新建成功(主表、子表均创建成功)");
    else if (!itemNew && !skuNew)
        text = QStringLiteral("库存中查到此商品,软件自动更新成功(主表、子表均更新成功)");
    else if (itemNew)
        text = QStringLiteral("库存中不存在此商品,软件自动新建成功(主表新建成功、子表更新成功)");
    else
        text = QStringLiteral("库存中查到此商品,软件自动更新成功(主表更新成功、子表新建成功)");
    FPrompts.Inform(LineTitle, text);
}

// To be called when the editor closes. Refreshes the order table once if this showing inserted a
// line; an edit alone does not trigger it.
void TAddEditOrderController::Closed()
{
    if (!FAdded)
        return;
    // Cleared before the refresh, so a second call does nothing.
    FAdded = false;
    TOrderApi(&Conn()).MyRefreshTable(false);
}

// Returns one row per SKU, ordered by item code and then SKU code. The inner join leaves out items
// without a SKU. A blank keyword lists the whole catalogue; otherwise a row qualifies when at
// least one of the searched columns matches.
std::vector<TCatalogueSkuRow> TAddEditOrderController::FindCatalogueSkus(const QString &keyword) const
{
    QString sql = QStringLiteral(
        "SELECT a.top_outer_iid,a.top_title,a.top_short_title,b.top_outer_iid AS sku_outer_iid,b.top_properties_name,"
        "b.top_outer_sid,b.top_last_outprice,b.top_bar_code FROM top_item a INNER JOIN top_item_sku b"
        " ON a.top_outer_iid = b.top_outer_iid");
    TAqApi q(Conn());
    const QString k = keyword.trimmed();
    if (!k.isEmpty()) {
        // The dialect supplies the form of the LIKE test. The SQL text is built from fixed column
        // names and the placeholder :k; the keyword itself is bound once as a value and serves all
        // the conditions.
        const TSqlDialect &d = Conn().Dialect();
        QStringList any;
        for (const char *column : {"a.top_outer_iid", "a.top_title", "a.top_short_title", "a.top_admin_memo", "b.top_outer_iid",
                                   "b.top_outer_sid", "b.top_properties_name", "b.top_admin_memo", "b.top_bar_code"})
            any << d.TextLike(QString::fromLatin1(column), QStringLiteral(":k"));
        sql += QStringLiteral(" WHERE ") + any.join(QStringLiteral(" OR "));
        q.SetSql(sql + QStringLiteral(" ORDER BY a.top_outer_iid,b.top_outer_sid")).Bind(":k", TSqlDialect::LikeContains(k));
    } else {
        q.SetSql(sql + QStringLiteral(" ORDER BY a.top_outer_iid,b.top_outer_sid"));
    }
    q.Open();
    std::vector<TCatalogueSkuRow> rows;
    for (; !q.Eof(); q.Next()) {
        const TDataSet &r = q.Data();
        // Fields are read by position, so this list must follow the SELECT above. Field 3 is
        // skipped because the join makes it equal to field 0, and 5 comes before 4 because the row
        // takes the SKU code before the properties.
        rows.push_back({r.Field(0).AsString(), r.Field(1).AsString(), r.Field(2).AsString(), r.Field(5).AsString(),
                        r.Field(4).AsString(), r.Field(6).AsCurrency().ToString(), r.Field(7).AsString()});
    }
    return rows;
}

// Copies the picked SKU into the boxes. Quantity, SKU short title, postage share and serial number
// are not touched and keep what they held.
void TAddEditOrderController::FillFromCatalogue(const TCatalogueSkuRow &row)
{
    FBoxes.Title = row.Title;
    FBoxes.ShortTitle = row.ShortTitle;
    FBoxes.OuterIid = row.OuterIid;
    FBoxes.OuterSid = row.OuterSid;
    FBoxes.SkuPropertiesName = row.PropertiesName;
    FBoxes.Price = row.LastOutPrice;
    // The paid amount starts again from zero until PriceOrNumChanged or the user fills it. Saved
    // as it is, the whole payable amount becomes discount: price 20 times 2 gives 40.
    FBoxes.ShiFu = QStringLiteral("0");
    // Both statuses go back to the values of a new line, even when an existing line is being
    // edited.
    FBoxes.StatusText = LineTextOf(Statuses(), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    FBoxes.RefundStatusText = LineTextOf(RefundStatuses(), QStringLiteral("NO_REFUND"));
    FBoxes.BarCode = row.BarCode;
}
