/*
 * Turns one JSON document into the datasets and functions a report engine asks for. Attach
 * registers callbacks that look the data up when the engine calls them, so a change of group or of
 * the JSON takes effect at the next prepare without attaching again. Most of them go through the
 * current group, while the order functions find their group by the number passed as argument. The
 * callbacks hold a pointer to the fixture, so it must outlive every use of the engine. The
 * purchase and sales tables are different: their rows are built once, when the dataset is
 * requested.
 */
#include "report/print_fixture.h"

#include "report/report_templates.h"
#include "support/test_env.h"

#include <QImage>
#include <QPainter>

// Pairs of "column=alias" parted by commas; a template may use either name. Each dataset has a
// list of its own, so an alias such as 旺旺 can stand for the seller's nick here and the buyer's in
// the orders.
const QString TPrintFixture::ShopAliases = QStringLiteral(
    "top_seller_state=省份,top_seller_city=城市,top_seller_district=地区,top_seller_name=姓名,top_seller_phone=电话,"
    "top_seller_mobile=手机,top_seller_address=详细地址,top_seller_nick=旺旺,top_shop_name=名称,top_seller_zip=邮编,top_shop_url=网址");
const QString TPrintFixture::OrderAliases = QStringLiteral(
    "top_xuhao=序号,top_tid=订单号,top_pay_time=付款时间,top_trade_from=交易来源,top_buyer_nick=旺旺,top_created=成交时间,"
    "top_plain_recv_name=姓名,top_receiver_state=省份,top_receiver_city=城市,top_receiver_district=地区,top_plain_recv_addr=详细地址,"
    "top_receiver_zip=邮编,top_plain_recv_mobile=手机,top_plain_recv_phone=电话,top_company_name=快递类型,top_out_sid=快递单号,"
    "top_target_id=行政区代码,top_day_no=打印编号,top_cod_code=货到付款LC,top_print_invoice_status=发货单打印状态,"
    "top_print_invoice_time=发货单打印时间");
const QString TPrintFixture::LineAliases = QStringLiteral(
    "top_title=标题,top_price=价格,top_num=数量,top_sku_properties_name=销售属性,top_outer_iid=商家编码,top_outer_sid=二级商家编码,"
    "top_yingfu=应付金额,top_shifu=实付金额,top_youhui=优惠金额,top_num_iid=数字ID,top_item_meal_id=套餐ID,top_sku_id=属性ID,"
    "top_sku_short_title=二级简称,top_item_meal_name=套餐值,top_tid=订单号,top_oid=子订单号,top_order_id=子订单记录号,"
    "top_short_title=简称,top_part_youfei=分摊邮费");

QString ShippedTemplate(const QString &relativeName)
{
    return SourceDir() + QStringLiteral("/resources/templates/") + relativeName;
}

TPrintFixture::TPrintFixture()
{
    FData = TJson::Parse(ReadFixture(QStringLiteral("report/print_data.json")));
    // A small picture whose name says JPEG while it is a PNG.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x33, 0x66, 0x99));
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.fillRect(16, 16, 32, 32, QColor(0xFF, 0xCC, 0x00));
    }
    // The file lies in the fixture's temporary folder and disappears with it.
    FPicture = FDir.filePath(QStringLiteral("TS001.jpg"));
    // The format has to be named, because Qt would otherwise choose JPEG from the suffix.
    image.save(FPicture, "PNG");
}

qint64 TPrintFixture::GroupNumber(int index) const
{
    return FData[QStringLiteral("groups")][index][QStringLiteral("trade")].IntByName(QStringLiteral("top_xuhao"));
}

// The count is the total, not the number of additions: 2 lines with count 3 become 6, and a count
// of 1 or less changes nothing.
void TPrintFixture::RepeatLines(int index, int count)
{
    // Walks down to the array inside FData itself, so that the added lines are seen by the
    // datasets.
    TJson &lines = *FData.ItemAt(FData.IndexOf(QStringLiteral("groups"))).ItemAt(index).Find(QStringLiteral("lines"));
    // The inner loop runs over this list while lines grows; running over lines would never reach
    // its end.
    const TJson once = lines;
    for (int round = 1; round < count; ++round)
        for (int i = 0; i < once.Count(); ++i)
            lines.Add(once[i]);
}

// The columns come from the first object's names, and later objects are read by those names: their
// order does not matter and names the first one lacks are dropped. An empty array gives neither
// columns nor rows.
TReportRows TPrintFixture::RowsOf(const TJson &objects) const
{
    TReportRows rows;
    for (int i = 0; i < objects.Count(); ++i) {
        const TJson &object = objects[i];
        if (i == 0)
            for (int c = 0; c < object.Count(); ++c)
                rows.Columns << object.NameAt(c);
        QVariantList values;
        for (const QString &column : rows.Columns) {
            const TJson &value = object[column];
            // Integers stay numbers and everything else becomes text, including decimal amounts.
            values << (value.IsInt() ? QVariant(value.AsInt64()) : QVariant(value.AsString()));
        }
        rows.Values << values;
    }
    return rows;
}

void TPrintFixture::Attach(TReportEngine &engine)
{
    // The shop is a single object, so it is wrapped in an array to make one row for RowsOf.
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("店铺"), [this] {
        TJson one = TJson::Array();
        one.Add(FData[QStringLiteral("shop")]);
        return RowsOf(one);
    }, ShopAliases));
    // Group() is called inside the callback and not here, so a later SetGroup is respected.
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("订单"), [this] {
        TJson one = TJson::Array();
        one.Add(Group()[QStringLiteral("trade")]);
        return RowsOf(one);
    }, OrderAliases));
    engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("商品"), [this] {
        return RowsOf(Group()[QStringLiteral("lines")]);
    }, LineAliases));

    // One record per unit of quantity, with the group's total in "总数".
    struct TUnits { int Line = 0; int Unit = 1; };
    auto units = std::make_shared<TUnits>();
    // The return type is spelled out so that a reference is returned and not a copy of the array.
    auto lines = [this]() -> const TJson & { return Group()[QStringLiteral("lines")]; };
    auto quantity = [lines](int line) { return int(lines()[line].IntByName(QStringLiteral("top_num"))); };
    TReportUserDataSet::TCallbacks callbacks;
    callbacks.First = [units] { *units = TUnits{}; };
    // Uses up the units of a line before going to the next one, and stays put at the end. A line
    // of quantity 0 still gives one record, since Unit starts at 1.
    callbacks.Next = [units, lines, quantity] {
        if (units->Line >= lines().Count())
            return;
        if (units->Unit < quantity(units->Line))
            ++units->Unit;
        else
            *units = TUnits{units->Line + 1, 1};
    };
    callbacks.Prior = [units, quantity] {
        if (units->Unit > 1)
            --units->Unit;
        else if (units->Line > 0)
            *units = TUnits{units->Line - 1, quantity(units->Line - 1)};
    };
    callbacks.Eof = [units, lines] { return units->Line >= lines().Count(); };
    // The total does not depend on the cursor, so it is answered before the end is tested:
    // quantities 2, 1, 3 give 6 on every record. Past the last line the other fields are empty.
    callbacks.Value = [units, lines](const QString &field) -> QVariant {
        if (field == QStringLiteral("总数")) {
            qint64 total = 0;
            for (int i = 0; i < lines().Count(); ++i)
                total += lines()[i].IntByName(QStringLiteral("top_num"));
            return total;
        }
        if (units->Line >= lines().Count())
            return {};
        // Whatever is not the title is answered with the line's quantity, not with the unit
        // number.
        const QString column = field == QStringLiteral("标题") ? QStringLiteral("top_title") : QStringLiteral("top_num");
        return lines()[units->Line].ValueByName(column);
    };
    engine.AddDataSet(std::make_shared<TReportUserDataSet>(QStringLiteral("udsOrderItemList"),
                                                           QStringList{QStringLiteral("标题"), QStringLiteral("数量"), QStringLiteral("总数")},
                                                           callbacks));

    const QString category = QStringLiteral("Velmora-(订单函数)");
    // The engine takes name, parameter types and defaults from this declaration. The handler below
    // reads only the first argument, so AutoMerge has no influence on its results.
    engine.RegisterFunction(QStringLiteral("function MyOrderList(const top_xuhao: string; const AutoMerge: Boolean=true): string;"),
                            category, QStringLiteral("商品列表"));
    engine.RegisterFunction(QStringLiteral("function MyBuyerMessage(const top_xuhao: string; const AutoMerge: Boolean=true): string;"),
                            category, QStringLiteral("买家留言"));
    engine.RegisterFunction(QStringLiteral("function MySellerMemo(const top_xuhao: string; const AutoMerge: Boolean=true): string;"),
                            category, QStringLiteral("卖家备注"));
    engine.RegisterFunction(QStringLiteral("function MyPostFeeSum(const top_xuhao: string): Currency;"), category,
                            QStringLiteral("邮费"));
    engine.RegisterFunction(QStringLiteral("function MyItemImg(const top_outer_iid,top_title: string): string;"), category,
                            QStringLiteral("商品图片"));
    // The SF thermal label's parcel functions: one parcel per group, its waybill the group's number, which
    // also stands for the courier's QR content.
    const QString parcel = QStringLiteral("Velmora-(顺丰热敏)");
    engine.RegisterFunction(QStringLiteral("function GetCurrentLogisticsNo():String;"), parcel, QStringLiteral("当前物流单号"));
    engine.RegisterFunction(QStringLiteral("function GetParentLogisticsNo():String;"), parcel, QStringLiteral("母单号"));
    engine.RegisterFunction(QStringLiteral("function GetPackageText():String;"), parcel, QStringLiteral("包裹序列号"));
    engine.RegisterFunction(QStringLiteral("function GetPrintExtAttr(APath:String):String;"), parcel, QStringLiteral("扩展属性"));
    // One handler serves all the functions. The parcel functions come first because they use the
    // current group and need no argument.
    engine.SetFunctionHandler([this](const QString &name, const QVariantList &arguments) -> QVariant {
        if (name == QStringLiteral("GetCurrentLogisticsNo") || name == QStringLiteral("GetParentLogisticsNo")
            || name == QStringLiteral("GetPrintExtAttr"))
            return Group()[QStringLiteral("trade")].ValueByName(QStringLiteral("top_out_sid"));
        if (name == QStringLiteral("GetPackageText"))
            return QString();
        // Numbers are compared as text, so an argument given as number or string matches alike.
        // The search does not stop at a hit: of two groups with the same number the later one
        // counts.
        const TJson *group = nullptr;
        const TJson &groups = FData[QStringLiteral("groups")];
        for (int i = 0; i < groups.Count(); ++i)
            if (groups[i][QStringLiteral("trade")].ValueByName(QStringLiteral("top_xuhao")) == arguments.value(0).toString())
                group = &groups[i];
        // Must stand before the test for a group, because its first argument is an item code and
        // normally matches no group number.
        if (name == QStringLiteral("MyItemImg"))
            return arguments.value(0).toString() == QStringLiteral("TS001") ? FPicture : QString();
        // An unknown group number gives an empty value, not an error.
        if (!group)
            return {};
        if (name == QStringLiteral("MyOrderList")) {
            QStringList items;
            const TJson &lines = (*group)[QStringLiteral("lines")];
            // Each line becomes short title, "*" and quantity, as in "A*2，B*1".
            for (int i = 0; i < lines.Count(); ++i)
                items << lines[i].ValueByName(QStringLiteral("top_short_title")) + '*' + lines[i].ValueByName(QStringLiteral("top_num"));
            return items.join(QStringLiteral("，"));
        }
        if (name == QStringLiteral("MyBuyerMessage"))
            return QStringLiteral("买家留言：") + group->ValueByName(QStringLiteral("message"));
        if (name == QStringLiteral("MySellerMemo"))
            return QStringLiteral("卖家备注：") + group->ValueByName(QStringLiteral("memo"));
        // Converted to a number to suit the Currency result of the declaration.
        if (name == QStringLiteral("MyPostFeeSum"))
            return group->ValueByName(QStringLiteral("post_fee")).toDouble();
        return {};
    });
}

// For tables stored as a list of column names and rows of bare values. Later changes to Data() do
// not reach a dataset already returned.
IReportDataSetPtr TPrintFixture::TableDataSet(const QString &member, const QString &userName) const
{
    const TJson &table = FData[member];
    TReportRows rows;
    for (int i = 0; i < table[QStringLiteral("columns")].Count(); ++i)
        rows.Columns << table[QStringLiteral("columns")][i].AsString();
    for (int r = 0; r < table[QStringLiteral("rows")].Count(); ++r) {
        QVariantList values;
        // Cells belong to columns by position, so every row must keep the order of the column
        // list.
        for (int c = 0; c < rows.Columns.size(); ++c) {
            const TJson &value = table[QStringLiteral("rows")][r][c];
            values << (value.IsInt() ? QVariant(value.AsInt64()) : QVariant(value.AsString()));
        }
        rows.Values << values;
    }
    return std::make_shared<TReportTableDataSet>(userName, rows);
}
