/*
 * Supplies the report engine with the shop, order and goods data of one print group at a time.
 * Attach registers the data sets with callbacks that read FGroup and FLines only when the engine
 * asks, so one registration serves many groups. PrepareGroup then sets that state and runs the
 * engine between BeginGroup and EndGroup; it relies on Attach having settled whether goods lines
 * are needed. The callbacks hold this object's address, so it must stay alive and in place while
 * the engine can call them. DecryptPrintRows works apart from this state, on the rows it is given.
 */
#include "print_engine/data/print_data_sets.h"

#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "report/report_engine.h"

// Pairs of column and report name. The names hold per data set: 姓名 is the seller here and the
// receiver in TradeAliases.
const QString TPrintDataSets::ShopAliases = QStringLiteral(
    "top_seller_state=省份,top_seller_city=城市,top_seller_district=地区,top_seller_name=姓名,top_seller_phone=电话,"
    "top_seller_mobile=手机,top_seller_address=详细地址,top_seller_nick=旺旺,top_shop_name=名称,top_seller_zip=邮编,"
    "top_shop_url=网址");

// The receiver's name, address, mobile and phone come from the top_plain_ columns, the ones
// DecryptPrintRows overwrites.
const QString TPrintDataSets::TradeAliases = QStringLiteral(
    "top_xuhao=序号,top_tid=订单号,top_pay_time=付款时间,top_trade_from=交易来源,top_buyer_nick=旺旺,"
    "top_created=成交时间,top_plain_recv_name=姓名,top_receiver_state=省份,top_receiver_city=城市,"
    "top_receiver_district=地区,top_plain_recv_addr=详细地址,top_receiver_zip=邮编,top_plain_recv_mobile=手机,"
    "top_plain_recv_phone=电话,top_company_name=快递类型,top_out_sid=快递单号,top_target_id=行政区代码,"
    "top_day_no=打印编号,top_cod_code=货到付款LC,top_print_invoice_status=发货单打印状态,"
    "top_print_invoice_time=发货单打印时间");

// Where a column is also in UnitFields, both give it the same name, so a field reads alike in "商品"
// and in the unit lines.
const QString TPrintDataSets::LineAliases = QStringLiteral(
    "top_title=标题,top_price=价格,top_num=数量,top_sku_properties_name=销售属性,top_outer_iid=商家编码,"
    "top_outer_sid=二级商家编码,top_yingfu=应付金额,top_shifu=实付金额,top_youhui=优惠金额,top_num_iid=数字ID,"
    "top_item_meal_id=套餐ID,top_sku_id=属性ID,top_sku_short_title=二级简称,top_item_meal_name=套餐值,top_tid=订单号,"
    "top_oid=子订单号,top_order_id=子订单记录号,top_short_title=简称,top_part_youfei=分摊邮费");

// Serves both as the field list offered to the engine and as the lookup in the Value callback. 总数
// has no column because Value computes it before it searches here.
const QList<QPair<QString, QString>> &TPrintDataSets::UnitFields()
{
    static const QList<QPair<QString, QString>> fields{
        {QStringLiteral("标题"), QStringLiteral("top_title")},
        {QStringLiteral("价格"), QStringLiteral("top_price")},
        {QStringLiteral("数量"), QStringLiteral("top_num")},
        {QStringLiteral("销售属性"), QStringLiteral("top_sku_properties_name")},
        {QStringLiteral("商家编码"), QStringLiteral("top_outer_iid")},
        {QStringLiteral("二级商家编码"), QStringLiteral("top_outer_sid")},
        {QStringLiteral("应付金额"), QStringLiteral("top_yingfu")},
        {QStringLiteral("实付金额"), QStringLiteral("top_shifu")},
        {QStringLiteral("优惠金额"), QStringLiteral("top_youhui")},
        {QStringLiteral("数字ID"), QStringLiteral("top_num_iid")},
        {QStringLiteral("套餐ID"), QStringLiteral("top_item_meal_id")},
        {QStringLiteral("属性ID"), QStringLiteral("top_sku_id")},
        {QStringLiteral("套餐值"), QStringLiteral("top_item_meal_name")},
        {QStringLiteral("订单号"), QStringLiteral("top_tid")},
        {QStringLiteral("子订单号"), QStringLiteral("top_oid")},
        {QStringLiteral("简称"), QStringLiteral("top_short_title")},
        {QStringLiteral("分摊邮费"), QStringLiteral("top_part_youfei")},
        {QStringLiteral("总数"), QString()}};
    return fields;
}

TPrintDataSets::TPrintDataSets(TPrintApi &api) : FApi(api)
{
}

void TPrintDataSets::Attach(TReportEngine &engine, bool withLines)
{
    FApi.RegisterFunctions(engine);
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(
        QStringLiteral("店铺"), [this] { return FApi.OpenRows(FApi.MyShopSql(FGroup)); }, ShopAliases));
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(
        QStringLiteral("订单"),
        [this] {
            // The filter, when set, changes the rows before the engine sees them.
            TReportRows rows = FApi.OpenRows(FApi.MyTradeSql(FGroup, FTradeSort));
            if (FTradeFilter)
                FTradeFilter(rows);
            return rows;
        },
        TradeAliases));
    // PrepareGroup reads this to skip the goods query for reports without lines.
    FWithLines = withLines;
    if (!withLines)
        return;
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("商品"), [this] { return FLines; }, LineAliases));

    // Each line once per unit of its quantity, over the lines "商品" shows.
    auto quantity = [this](int line) { return int(FLines.Values[line].value(FLines.Columns.indexOf(QStringLiteral("top_num"))).toLongLong()); };
    // The cursor is a row in FLines and a unit counted from 1. Quantities 2 and 3 give five
    // records: row 0 units 1 and 2, then row 1 units 1 to 3. A line with quantity 0 still shows
    // once, since its unit 1 is visited before Next compares.
    TReportUserDataSet::TCallbacks callbacks;
    callbacks.First = [this] {
        FLine = 0;
        FUnit = 1;
    };
    callbacks.Next = [this, quantity] {
        // Stops at the end, where quantity would index past the last row.
        if (FLine >= FLines.Values.size())
            return;
        if (FUnit < quantity(FLine)) {
            ++FUnit;
        } else {
            ++FLine;
            FUnit = 1;
        }
    };
    callbacks.Prior = [this, quantity] {
        if (FUnit > 1) {
            --FUnit;
        } else if (FLine > 0) {
            --FLine;
            // Enters the previous line at its last unit; the lower bound of 1 matches Next, which
            // shows a line of quantity 0 once.
            FUnit = std::max(1, quantity(FLine));
        }
    };
    // True from the start when the group has no lines.
    callbacks.Eof = [this] { return FLine >= FLines.Values.size(); };
    callbacks.Value = [this](const QString &field) -> QVariant {
        const qsizetype num = FLines.Columns.indexOf(QStringLiteral("top_num"));
        // The sum over all lines, not the current one: quantities 2 and 3 give 5 on every record.
        // It is answered before the end check, so it can still be read after the last record.
        if (field == QStringLiteral("总数")) {
            qint64 total = 0;
            for (const QVariantList &line : FLines.Values)
                total += line.value(num).toLongLong();
            return total;
        }
        if (FLine >= FLines.Values.size())
            return QVariant();
        // A column the query did not return has index -1, for which value gives an empty QVariant.
        for (const auto &[name, column] : UnitFields())
            if (name == field)
                return FLines.Values[FLine].value(FLines.Columns.indexOf(column));
        return QVariant();
    };
    QStringList fields;
    for (const auto &field : UnitFields())
        fields << field.first;
    engine.AddDataSet(std::make_shared<TReportUserDataSet>(QStringLiteral("udsOrderItemList"), fields, callbacks));
}

// Loads the group's state before the engine runs, since the callbacks read it during Prepare. The
// goods query comes before BeginGroup, so an exception from it leaves no group open.
bool TPrintDataSets::PrepareGroup(TReportEngine &engine, qint64 group)
{
    FGroup = group;
    // The group's goods lines, read once for "商品" and the unit lines alike.
    FLines = FWithLines ? FApi.MyOrderRows(group, FLineSort) : TReportRows();
    // Back to the first unit, as the cursor may still stand at the end of the previous group.
    FLine = 0;
    FUnit = 1;
    engine.SetVariable(QStringLiteral("xuhao"), QString::number(group));
    FApi.BeginGroup(group);
    // EndGroup has to follow BeginGroup on both ways out; the exception itself goes on to the
    // caller.
    try {
        const bool prepared = engine.Prepare(true);
        FApi.EndGroup();
        return prepared;
    } catch (...) {
        FApi.EndGroup();
        throw;
    }
}

void TPrintDataSets::DecryptPrintRows(TReportRows &rows)
{
    const auto column = [&rows](const char *name) { return int(rows.Columns.indexOf(QString::fromLatin1(name))); };
    const int plainName = column("top_plain_recv_name"), plainMobile = column("top_plain_recv_mobile");
    const int plainPhone = column("top_plain_recv_phone"), plainAddr = column("top_plain_recv_addr");
    // All four columns are written back below, so a result lacking one of them is left alone.
    if (plainName < 0 || plainMobile < 0 || plainPhone < 0 || plainAddr < 0)
        return;
    for (QVariantList &row : rows.Values) {
        const auto text = [&row](int c) { return c >= 0 ? row.value(c).toString() : QString(); };
        // An asterisk in the name, mobile or phone marks a masked row; others skip the shop
        // lookup.
        if (!text(plainName).contains(u'*') && !text(plainMobile).contains(u'*') && !text(plainPhone).contains(u'*'))
            continue;
        // Platform, shop service and shop are looked up in turn, and a miss at any step leaves the
        // row as it was, with its masked values.
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(text(column("top_shop_kind")));
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(text(column("top_seller_nick"))) : nullptr;
        if (!shop)
            continue;
        // The source order number goes first; the row's own number is used only when that is
        // empty.
        QString orderId = text(column("top_source_tid"));
        if (orderId.isEmpty())
            orderId = text(column("top_tid"));
        const TPrivacyValues plain = TShopPlatformServices::DecryptPrivacyIfNeeded(
            shop, orderId, text(plainName), text(plainMobile), text(plainPhone), text(plainAddr), text(column("top_receiver_name")),
            text(column("top_receiver_mobile")), text(column("top_receiver_phone")), text(column("top_receiver_address")),
            text(column("top_privacy_key")), 0);
        row[plainAddr] = plain.Address;
        row[plainName] = plain.Name;
        row[plainMobile] = plain.Mobile;
        row[plainPhone] = plain.Phone;
    }
}
