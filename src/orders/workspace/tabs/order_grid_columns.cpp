/*
 * Builds the column definitions for the order grid and the line grid of each tab page. Two text
 * tables, one for orders and one for lines, list the fields with their titles and are parsed once
 * on first use. TradeColumns and LineColumns walk their table, leave out what a page does not
 * show, change some titles and pass each remaining field to ColumnsMake, which sets format, kind,
 * width and key texts by field name. The order of a table is therefore the order of the columns,
 * apart from the seller column that TradeColumns moves forward on two pages.
 */
#include "orders/workspace/tabs/order_grid_columns.h"

#include "orders/workspace/tabs/main_tabs.h"

#include <QHash>
#include <QStringList>

namespace {

const QString ColumnsDateFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss");

// Decodes the pairs as UTF-8, which the Chinese texts need, and keeps them in the order given.
QList<TDBGridKeyItem> ColumnsKeys(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    QList<TDBGridKeyItem> keys;
    for (const auto &[key, text] : pairs)
        keys.append({QString::fromUtf8(key), QString::fromUtf8(text)});
    return keys;
}

// Finds the value texts of a coded field: for top_seller_flag, "1" goes with 红色. The lists are
// built once and handed out by reference; a field without codes gets the shared empty list.
const QList<TDBGridKeyItem> &ColumnsKeyList(const QString &field)
{
    static const QHash<QString, QList<TDBGridKeyItem>> lists{
        {QStringLiteral("top_seller_flag"),
         ColumnsKeys({{"0", "灰色"}, {"1", "红色"}, {"2", "黄色"}, {"3", "绿色"}, {"4", "蓝色"}, {"5", "紫色"}})},
        {QStringLiteral("top_status"),
         ColumnsKeys({{"TRADE_NO_CREATE_PAY", "没有创建支付宝交易"},
                      {"WAIT_BUYER_PAY", "等待买家付款"},
                      {"WAIT_SELLER_SEND_GOODS", "买家已付款"},
                      {"WAIT_BUYER_CONFIRM_GOODS", "卖家已发货"},
                      {"TRADE_BUYER_SIGNED", "买家已签收,货到付款专用"},
                      {"TRADE_FINISHED", "交易成功"},
                      {"TRADE_CLOSED", "付款以后用户退款成功,交易自动关闭"},
                      {"TRADE_CLOSED_BY_TAOBAO", "付款以前,卖家或买家主动关闭交易"}})},
        {QStringLiteral("top_shipping_type"),
         ColumnsKeys({{"free", "卖家包邮"}, {"post", "平邮"}, {"express", "快递"}, {"ems", "EMS"}, {"virtual", "虚拟发货"},
                      {"blocked", "禁止发货"}})},
        {QStringLiteral("top_type"),
         ColumnsKeys({{"fixed", "一口价"},     {"cod", "货到付款"},      {"fenxiao", "分销平台"},   {"jingxiao", "经销平台"},
                      {"step", "分阶段付款"},  {"auction", "拍卖订单"},  {"tmall_i18n", "天猫国际"}, {"nopaid", "0元试用订单"},
                      {"POP", "POP"},          {"LOC", "LOC"},           {"lucky", "抽奖订单"},     {"freetrial", "免费试用"},
                      {"posttrial", "付邮试用"}, {"preorder", "预定"},    {"flash", "秒杀"},         {"gift", "赠品"}})},
        {QStringLiteral("top_trace_status"),
         ColumnsKeys({{"X_TO_SYSTEM", "已转单"},          {"X_SERVICE_AUDITED", "已客审"},  {"X_FINANCE_AUDITED", "已财审"},
                      {"X_ALLOCATION_NOTIFIED", "已通知配货"}, {"X_WAIT_ALLOCATION", "待配货"}, {"X_SORT_PRINTED", "已打拣货单"},
                      {"X_SEND_PRINTED", "已打发货单"},   {"X_LOGISTICS_PRINTED", "已打物流单"}, {"X_SORTED", "已拣货"},
                      {"X_EXAMINED", "已验货"},           {"X_PACKAGED", "已打包"},         {"X_WEIGHED", "已称重"},
                      {"X_OUT_WAREHOUSE", "已出库"}})},
        {QStringLiteral("top_print_type"),
         ColumnsKeys({{"PuTongDan", "普通快递单"}, {"CaiNiaoOldHot", "菜鸟普通热敏单"}, {"CaiNiaoNewHot", "菜鸟组件热敏单"},
                      {"KuaiDiHot", "快递热敏单"}, {"JopCodHot", "京东热敏单"}})},
        {QStringLiteral("top_refund_status"),
         ColumnsKeys({{"WAIT_SELLER_AGREE", "买家已经申请退款,等待卖家同意"},
                      {"WAIT_BUYER_RETURN_GOODS", "卖家已经同意退款,等待买家退货"},
                      {"WAIT_SELLER_CONFIRM_GOODS", "买家已经退货,等待卖家确认收货"},
                      {"SELLER_REFUSE_BUYER", "卖家拒绝退款"},
                      {"CLOSED", "退款关闭"},
                      {"SUCCESS", "退款成功"},
                      {"NO_REFUND", "无退款"}})},
    };
    static const QList<TDBGridKeyItem> none;
    const auto it = lists.constFind(field);
    // Both branches are constants of the same type that live in statics, so the reference returned
    // does not point to a temporary copy.
    return it == lists.constEnd() ? none : it.value();
}

bool ColumnsIsDate(const QString &field)
{
    // The literals join into one string before the split, so each line but the last must end with
    // a comma and no blanks may slip in. The whole name has to match.
    static const QStringList dates = QStringLiteral(
        "top_pay_time,top_modified,top_created,top_consign_time,top_print_logistics_time,top_print_invoice_time,"
        "top_synchro_time,top_ship_end_time,top_expect_end_time,top_collect_time").split(u',');
    return dates.contains(field);
}

bool ColumnsIsCheck(const QString &field)
{
    // These fields become check box columns in ColumnsMake. The list shares no name with the date
    // fields, so the two width settings there never compete for one column.
    static const QStringList checks = QStringLiteral(
        "top_xuanzhong,top_print_logistics_status,top_print_invoice_status,top_exception_status,top_chuku_status").split(u',');
    return checks.contains(field);
}

// "field title" pairs, one per line of the table of the to-print grid.
const QList<QPair<QString, QString>> &ColumnsPrintTrade()
{
    // Parsed on the first call and kept. The source lines join into one string, so each but the
    // last has to end with "|"; without it two columns would merge into one.
    static const QList<QPair<QString, QString>> list = [] {
        const char *const text =
            "top_xuanzhong 选中|top_xuhao 序号|top_seller_flag 旗帜|top_buyer_nick 买家旺旺|top_buyer_message 买家留言|"
            "top_seller_memo 卖家备注|top_company_name 快递类型|top_receiver_state 买家省份|top_receiver_city 买家城市|"
            "top_receiver_district 买家地区|top_plain_recv_addr 买家详细地址|top_notify 订单标记|top_payment 实付金额|"
            "top_post_fee 快递邮费|top_tid 订单编号|top_print_logistics_status 快递单打印状态|"
            "top_print_invoice_status 发货单打印状态|top_status 订单状态|top_shipping_type 物流方式|top_pay_time 付款时间|"
            "top_modified 交易修改时间|top_trade_from 交易来源|top_seller_nick 卖出店铺|top_type 交易类型|"
            "top_created 交易创建时间|top_plain_recv_name 买家姓名|top_receiver_zip 买家邮编|top_plain_recv_mobile 买家手机|"
            "top_plain_recv_phone 买家电话|top_consign_time 卖家发货时间|top_buyer_email 买家邮件|top_target_id 行政区代码|"
            "top_company_code 快递代码|top_out_sid 快递单号|top_exception_status 待审核|top_exception_memo 待审核原因|"
            "top_print_logistics_time 快递单打印时间|top_company_reason 快递识别原因|top_print_invoice_time 发货单打印时间|"
            "top_synchro_time 下载时间|top_gift_item_name 满就送|top_invoice_info 发票信息|top_agent_nick 分销商旺旺|"
            "top_custom_memo 自定义区|top_shop_kind 店铺类型|top_day_no 打印编号|top_trace_status 全链路状态|"
            "top_template_code 模板代码|top_template_name 模板名称|top_print_type 打印类型|top_package_center_code 集包地编码|"
            "top_package_center_name 集包地名称|top_short_address 快递大头笔|top_lock_uid 当前锁定|top_cod_code 货到付款LC|"
            "top_package_id 包裹编号|top_express_agency_fee 代收货款|top_weight 重量|top_volumn 体积|"
            "top_ship_end_time 计划发货时间|top_expect_end_time 预计送达时间";
        QList<QPair<QString, QString>> out;
        // The first blank separates field and title: "top_tid 订单编号" gives top_tid and 订单编号. The
        // title is everything after it, so a title may contain blanks itself.
        for (const QString &item : QString::fromUtf8(text).split(u'|'))
            out.append({item.section(u' ', 0, 0), item.section(u' ', 1)});
        return out;
    }();
    return list;
}

const QList<QPair<QString, QString>> &ColumnsPrintLines()
{
    // The line grid's table, in the same notation as the order table and with the same need for a
    // closing "|" on each source line but the last.
    static const QList<QPair<QString, QString>> list = [] {
        const char *const text =
            "top_order_id 子订单ID|top_xuhao 序号|top_title 商品标题|top_price 价格|top_num 数量|top_sku_properties_name 销售属性|"
            "top_outer_iid 商家编码|top_outer_sid 二级商家编码|top_short_title 商品简称|top_sku_short_title 二级简称|"
            "top_yingfu 应付金额|top_shifu 实付金额|top_youhui 优惠金额|top_part_youfei 分摊邮费|top_bar_code 商品条码|"
            "top_item_meal_name 套餐的值|top_num_iid 商品编号|top_item_meal_id 套餐ID|top_refund_id 最近退款ID|"
            "top_pic_path 商品图片的绝对路径|top_tid 订单编号|top_oid 子订单号|top_status 订单状态|top_refund_status 退款状态|"
            "top_chuku_status 出库状态|top_chuku_log 出库日志|top_sku_id 销售属性ID|top_store_code 发货仓|top_weight 重量|"
            "top_volumn 体积|top_collect_time 最晚揽收时间";
        QList<QPair<QString, QString>> out;
        for (const QString &item : QString::fromUtf8(text).split(u'|'))
            out.append({item.section(u' ', 0, 0), item.section(u' ', 1)});
        return out;
    }();
    return list;
}

// Derives everything from the field name, so a field looks the same in the order grids and the
// line grids unless the caller changes it afterwards. A field in none of the groups keeps the
// default width and kind of TDBGridColumn.
TDBGridColumn ColumnsMake(const QString &field, const QString &title)
{
    TDBGridColumn c;
    c.Field = field;
    c.Title = title;
    c.KeyList = ColumnsKeyList(field);
    if (ColumnsIsDate(field)) {
        c.Format = ColumnsDateFormat;
        c.Width = 130;
    }
    if (ColumnsIsCheck(field)) {
        c.Kind = TDBGridColumnKind::CheckBox;
        c.Width = 40;
    }
    if (field == QLatin1String("top_notify")) {
        c.Kind = TDBGridColumnKind::Tags;
        c.Width = 200;
    }
    // The tick column is the only one that can be edited; LineColumns makes its columns read-only
    // in any case.
    c.ReadOnly = field != QLatin1String("top_xuanzhong");
    return c;
}

} // namespace

namespace OrderGridColumns {

// Maps a page to the name of its order grid. The shipping page and the tool centre give an empty
// string, although TradeColumns does have columns for the shipping page.
QString TradeGridName(int pageIndex)
{
    switch (pageIndex) {
    case TMainTabs::PrintIndex: return QStringLiteral("WeiTradeShowDbg");
    case TMainTabs::ExceptionIndex: return QStringLiteral("ExceptionTradeShowDbg");
    case TMainTabs::AllIndex: return QStringLiteral("AllTradeShowDbg");
    case TMainTabs::JinXiaoCunIndex: return QStringLiteral("JxcTradeShowDbg");
    default: return QString();
    }
}

// Uses the same pages as TradeGridName, so a page has either both names or neither.
QString LineGridName(int pageIndex)
{
    switch (pageIndex) {
    case TMainTabs::PrintIndex: return QStringLiteral("WeiOrderShowDbg");
    case TMainTabs::ExceptionIndex: return QStringLiteral("ExceptionOrderShowDbg");
    case TMainTabs::AllIndex: return QStringLiteral("AllOrderShowDbg");
    case TMainTabs::JinXiaoCunIndex: return QStringLiteral("JxcOrderShowDbg");
    default: return QString();
    }
}

// The switch only collects the differences from the to-print table: fields to leave out, titles to
// replace and whether the seller column moves. The loop below applies them. The to-print page has
// none and gets the table as it is.
QList<TDBGridColumn> TradeColumns(int pageIndex)
{
    QStringList without;
    QHash<QString, QString> titles;
    bool sellerThird = false;
    switch (pageIndex) {
    case TMainTabs::PrintIndex:
        break;
    case TMainTabs::FaHuoIndex:
        // The shipping modes list the printed orders of the same data set with the to-print columns; their
        // statement has no tag column, and the ship-by time is the promise the parcel must keep.
        without = {QStringLiteral("top_notify")};
        titles = {{QStringLiteral("top_ship_end_time"), QStringLiteral("承诺发货时间")}};
        break;
    case TMainTabs::ExceptionIndex:
    case TMainTabs::AllIndex:
        // The audit page and the page with all orders share these settings, apart from the title
        // of the audit reason and the one added below.
        without = {QStringLiteral("top_notify"), QStringLiteral("top_weight"), QStringLiteral("top_volumn"), QStringLiteral("top_expect_end_time")};
        sellerThird = true;
        titles = {{QStringLiteral("top_tid"), QStringLiteral("订单号")},
                  {QStringLiteral("top_created"), QStringLiteral("订单创建时间")},
                  {QStringLiteral("top_exception_status"), QStringLiteral("待审核状态")},
                  {QStringLiteral("top_exception_memo"),
                   pageIndex == TMainTabs::ExceptionIndex ? QStringLiteral("等待审核的原因") : QStringLiteral("待审核的原因")},
                  {QStringLiteral("top_ship_end_time"), QStringLiteral("承诺发货时间")}};
        // Only the audit page shortens this title; the page with all orders keeps 卖家发货时间 from the
        // table.
        if (pageIndex == TMainTabs::ExceptionIndex)
            titles.insert(QStringLiteral("top_consign_time"), QStringLiteral("发货时间"));
        break;
    case TMainTabs::JinXiaoCunIndex:
        // Leaves out the ship-by time as well, so unlike the two pages above it needs no title for
        // it.
        without = {QStringLiteral("top_notify"), QStringLiteral("top_weight"), QStringLiteral("top_volumn"),
                   QStringLiteral("top_ship_end_time"), QStringLiteral("top_expect_end_time")};
        titles = {{QStringLiteral("top_tid"), QStringLiteral("订单号")}, {QStringLiteral("top_seller_nick"), QStringLiteral("卖家旺旺")}};
        break;
    default:
        // The tool centre and unknown indexes get no columns at all.
        return {};
    }
    QList<TDBGridColumn> columns;
    for (const auto &[field, title] : ColumnsPrintTrade()) {
        if (without.contains(field))
            continue;
        // A title set for the page wins, otherwise the table's stands: top_tid reads 订单号 on the
        // page with all orders and 订单编号 on the to-print page.
        TDBGridColumn c = ColumnsMake(field, titles.value(field, title));
        // Hidden, but still in the list, unlike the fields in "without", which get no column.
        if (pageIndex == TMainTabs::AllIndex && field == QLatin1String("top_company_code"))
            c.Visible = false;
        // Puts the seller right after the tick and number columns. Both come earlier in the table
        // and no page leaves them out, so position 2 exists by the time the seller is reached; the
        // flag and the columns after it move one place on.
        if (sellerThird && field == QLatin1String("top_seller_nick"))
            columns.insert(2, c);
        else
            columns << c;
    }
    return columns;
}

// Goes by exceptions from the to-print page, which shows the full table. Any other index loses
// four fields and the stock page one more. There is no check for unknown pages, so those get the
// same columns as the shipping page.
QList<TDBGridColumn> LineColumns(int pageIndex)
{
    QStringList without;
    if (pageIndex != TMainTabs::PrintIndex)
        without = {QStringLiteral("top_store_code"), QStringLiteral("top_weight"), QStringLiteral("top_volumn"), QStringLiteral("top_collect_time")};
    if (pageIndex == TMainTabs::JinXiaoCunIndex)
        without << QStringLiteral("top_sku_short_title");
    // The quantity and the line amounts get a total in the footer; the unit price top_price is not
    // among them.
    static const QStringList sums{QStringLiteral("top_num"), QStringLiteral("top_yingfu"), QStringLiteral("top_shifu"),
                                  QStringLiteral("top_youhui"), QStringLiteral("top_part_youfei")};
    QList<TDBGridColumn> columns;
    for (const auto &[field, title] : ColumnsPrintLines()) {
        if (without.contains(field))
            continue;
        TDBGridColumn c = ColumnsMake(field, title);
        if (pageIndex == TMainTabs::ExceptionIndex && field == QLatin1String("top_oid"))
            c.Title = QStringLiteral("子订单编号");
        // The sub-order ID and the picture path are hidden on all pages but stay in the list as
        // columns.
        c.Visible = field != QLatin1String("top_order_id") && field != QLatin1String("top_pic_path");
        c.FooterSum = sums.contains(field);
        // ColumnsMake already gives this result, as the line table has no top_xuanzhong. Setting
        // it here keeps the lines read-only even if a tick column joins the table.
        c.ReadOnly = true;
        columns << c;
    }
    return columns;
}

} // namespace OrderGridColumns
