/*
 * Opens a report template for design together with sample data that suits its kind.
 * PrepareTemplateDesign loads the template, clears what the engine held, and attaches datasets,
 * functions and variables before preparing the report. OpenTemplateDesign hands the design to the
 * registered designer, or prepares it itself and shows the preview when none is registered. The
 * designer in turn comes back to PrepareTemplateDesign through its host, with the edited template
 * in place of the file. The objects the datasets read from live in a holder that the caller has to
 * keep.
 */
#include "settings/template_design.h"

#include "data/query/aq_api.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/print_data_sets.h"
#include "print_engine/templates/report_designer_form.h"
#include "report/report_engine.h"
#include "report/report_preview.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QDate>

namespace {

// A function-local static is built on first use, so registering a designer does not depend on the
// initialization order of other source files. It is empty until SetTemplateDesigner is called.
TTemplateDesigner &Designer()
{
    static TTemplateDesigner designer;
    return designer;
}

// Makes a quoted literal for a report variable. Inner quotes are doubled so that they do not end
// the literal: it's becomes 'it''s'.
QString Quoted(const QString &text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

// The waybill designer's variables: what a printed waybill gets from its print program, as samples.
void WaybillVariables(TReportEngine &engine, TPrintApi &api, qint64 group, const QString &outSid)
{
    // The group number identifies the order for the api functions below. It is set without quotes,
    // as a number, whereas text values carry quotes.
    const QString xuhao = QString::number(group);
    engine.SetVariable(QStringLiteral("xuhao"), xuhao);
    engine.SetVariable(QStringLiteral("保价金额"), QStringLiteral("0"));
    engine.SetVariable(QStringLiteral("CnDaTouBi"), Quoted(api.MyUserFunAddFrx(QStringLiteral("MyDaTouBi"), {xuhao, 0}).toString()));
    // These names have no sample value but are still defined, as empty literals, so that a
    // template using them finds a variable.
    for (const char *name : {"CnJiBaoDiCode", "CnJiBaoDiName", "CnFaJianWangDianCode", "CnFaJianWangDianName",
                             "CnShouJianWangDianCode", "CnShouJianWangDianName", "始发分拣中心名称", "始发分拣中心编码", "始发道口号",
                             "始发笼车号", "目的分拣中心编码", "目的分拣中心名称", "目的道口号", "目的笼车号", "路区", "时效", "时效名称",
                             "配送业务类型", "航空件", "产品类型", "运营模式"})
        engine.SetVariable(QString::fromUtf8(name), QStringLiteral("''"));
    // Follows the pattern number-1-1-: an outSid of 123 gives '123-1-1-'. Without a waybill number
    // only '-1-1-' remains.
    engine.SetVariable(QStringLiteral("JopCodHao"), Quoted(outSid + QStringLiteral("-1-1-")));
    engine.SetVariable(QStringLiteral("JopCodNum"), Quoted(QStringLiteral("1/1")));
    engine.SetVariable(QStringLiteral("寄件网点编码"), QStringLiteral("'寄件网点编码'"));
    engine.SetVariable(QStringLiteral("寄件网点名称"), QStringLiteral("'寄件网点名称'"));
    // The variables from here on are set for this one print type only. 产品类型 is among them and is
    // set a second time, after the empty literal above.
    if (api.PrintType() != TPrintTypeEnum::JingDongRemin)
        return;
    const auto function = [&](const char *name, const QVariantList &arguments) {
        return api.MyUserFunAddFrx(QString::fromLatin1(name), arguments).toString();
    };
    engine.SetVariable(QStringLiteral("序号"), Quoted(xuhao));
    engine.SetVariable(QStringLiteral("产品类型"), Quoted(QStringLiteral("在线支付")));
    engine.SetVariable(QStringLiteral("打印日期"), Quoted(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));
    engine.SetVariable(QStringLiteral("打印时间"), Quoted(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    engine.SetVariable(QStringLiteral("页码"), Quoted(QStringLiteral("1")));
    engine.SetVariable(QStringLiteral("总页数"), Quoted(QStringLiteral("1")));
    // Each of these shows its own name as the sample, so the designer sees which field stands
    // where.
    for (const char *name : {"自定义区", "发票信息", "大头笔名称", "大头笔编码", "二段码", "三段码", "集包地名称", "集包地编码"})
        engine.SetVariable(QString::fromUtf8(name), Quoted(QString::fromUtf8(name)));
    engine.SetVariable(QStringLiteral("总数量"), Quoted(function("MyNumSum", {xuhao})));
    engine.SetVariable(QStringLiteral("代收金额"), Quoted(function("MyDaiShouSum", {xuhao})));
    engine.SetVariable(QStringLiteral("物品明细"), Quoted(function("MyOrderList", {xuhao, 0})));
    // Trimmed before quoting, because afterwards the outer quotes would shield the spaces.
    engine.SetVariable(QStringLiteral("买家留言"), Quoted(function("MyBuyerMessage", {xuhao, 1}).trimmed()));
    engine.SetVariable(QStringLiteral("卖家备注"), Quoted(function("MySellerMemo", {xuhao, 1}).trimmed()));
    engine.SetVariable(QStringLiteral("物品内容"), QStringLiteral("'商品'"));
    engine.SetVariable(QStringLiteral("包装方式"), QStringLiteral("'纸箱'"));
    engine.SetVariable(QStringLiteral("包裹号"), QStringLiteral("'000000000-1-1-'"));
    engine.SetVariable(QStringLiteral("订单标识"), QStringLiteral("'订单标志'"));
    engine.SetVariable(QStringLiteral("目的站点"), QStringLiteral("'目的站点'"));
}

// The aliases become the column names of the dataset, so renaming one breaks templates that use
// it. Each column that is not summed must also stand in GROUP BY: the same goods at two prices
// give two rows, each with its own quantity.
const char *PurchasePreviewSql =
    "SELECT top_title AS 商品标题,top_short_title AS 商品简称,top_sku_properties_name AS 销售属性,top_outer_iid AS 商家编码,"
    "top_outer_sid AS 二级商家编码,top_sku_short_title AS 二级简称,top_price AS 商品单价,top_location_code AS 货位号,"
    "top_supply_company AS 供应商,top_supply_isd AS 供应商货号,top_avg_inprice AS 平均进价,top_last_inprice AS 最近进价,"
    "top_avg_outprice AS 平均售价,top_last_outprice AS 最近售价,top_real_num AS 目前库存,top_item_weight AS 商品重量,"
    "top_item_size AS 商品体积,SUM(top_shifu) AS 实付金额,top_pic_name AS 商品主图,top_sku_pic_name AS 商品子图,"
    "SUM(top_num) AS 数量统计,top_seller_nick AS 卖出店铺 FROM top_purchase_order GROUP BY top_title,top_short_title,"
    "top_sku_properties_name,top_outer_iid,top_outer_sid,top_price,top_location_code,top_supply_company,top_supply_isd,"
    "top_avg_inprice,top_last_inprice,top_avg_outprice,top_last_outprice,top_real_num,top_item_weight,top_item_size,"
    "top_pic_name,top_sku_pic_name,top_seller_nick,top_sku_short_title";
// Joins order lines to their trade by top_tid. The shop comes from the trade, the goods and the
// sums from the lines, so one trade with two different goods contributes to two rows.
const char *SalePreviewSql =
    "SELECT a.top_seller_nick AS 卖出店铺,b.top_title AS 商品标题,b.top_short_title AS 商品简称,b.top_sku_properties_name AS 销售属性,"
    "b.top_outer_iid AS 商家编码,b.top_outer_sid AS 二级商家编码,b.top_price AS 商品单价,SUM(b.top_shifu) AS 实付金额,"
    "SUM(b.top_part_youfei) AS 分摊邮费,SUM(b.top_num) AS 数量统计 FROM top_trade a,top_order b WHERE a.top_tid = b.top_tid "
    "GROUP BY a.top_seller_nick,b.top_title,b.top_short_title,b.top_sku_properties_name,b.top_outer_iid,b.top_outer_sid,b.top_price";

// The first ten rows of a statement, with its aliases as columns; none when the staging table cannot
// give them (the designer then starts without sample rows).
TReportRows FirstRows(TPrintApi &api, const char *sql)
{
    TReportRows rows;
    try {
        rows = api.OpenRows({QString::fromUtf8(sql), {}});
    } catch (const std::exception &e) {
        TLog::Warning(QStringLiteral("报表模板"), QStringLiteral("读取模板预览数据失败：%1").arg(QString::fromUtf8(e.what())));
    }
    // The statement itself has no limit, so the whole result is read and cut here: of 25 rows the
    // last 15 go. Without an ORDER BY the database decides which ten remain.
    while (rows.Values.size() > 10)
        rows.Values.removeLast();
    return rows;
}

} // namespace

namespace {

// The order of the members matters. Sets is built on a reference to Api, and members are destroyed
// in reverse order, so Sets goes before the Api it reads from.
struct TDesignData {
    TPrintApi Api;
    std::unique_ptr<TPrintDataSets> Sets;
};

} // namespace

std::shared_ptr<void> PrepareTemplateDesign(TReportEngine &engine, const TTemplateDesign &design, const TReportTemplate *edited)
{
    auto data = std::make_shared<TDesignData>();
    TPrintApi *api = &data->Api;
    if (edited)
        engine.Template() = *edited;
    else
        engine.LoadFromFile(design.File);  // a missing file leaves an empty report
    // The designer can prepare the same engine repeatedly; without clearing, variables and
    // datasets of the previous run would still be there.
    engine.ClearVariables();
    engine.ClearDataSets();
    switch (design.Kind) {
    case TTemplateDesignKind::Waybill:
    case TTemplateDesignKind::Invoice: {
        if (design.Kind == TTemplateDesignKind::Waybill) {
            // The print type has to be set before WaybillVariables runs, since that decides by it
            // which variables to add. Packing lists skip both settings.
            api->SetPrintType(api->GetPrintTypeByTemplateCode(design.TemplateCode));
            api->SetMyCompanyCode(design.CompanyCode);
        }
        data->Sets = std::make_unique<TPrintDataSets>(*api);
        TPrintDataSets &sets = *data->Sets;
        sets.SetLineSortField(api->Settings().InvoiceOrderByField);
        sets.Attach(engine, design.Kind == TTemplateDesignKind::Invoice);
        if (design.Kind == TTemplateDesignKind::Waybill) {
            const TReportRows trade = api->OpenRows(api->MyTradeSql(design.Group, QString()));
            // A missing column gives -1 and a missing order gives no rows; either way the waybill
            // number is empty and the design still opens.
            const int column = int(trade.Columns.indexOf(QStringLiteral("top_out_sid")));
            const QString outSid = !trade.Values.isEmpty() && column >= 0 ? trade.Values.first().value(column).toString() : QString();
            WaybillVariables(engine, *api, design.Group, outSid);
        }
        // This branch prepares the report for one order group and returns, so it does not reach
        // the engine.Prepare call that serves the two list kinds.
        sets.PrepareGroup(engine, design.Group);
        return data;
    }
    case TTemplateDesignKind::Purchase:
        api->RegisterFunctions(engine);
        engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("拿货单"), FirstRows(*api, PurchasePreviewSql)));
        break;
    case TTemplateDesignKind::Sale:
        api->RegisterFunctions(engine);
        engine.AddDataSet(std::make_shared<TReportTableDataSet>(QStringLiteral("销售统计"), FirstRows(*api, SalePreviewSql)));
        break;
    }
    engine.Prepare(false);
    // A shared_ptr<void> made from a typed one still remembers how to destroy TDesignData, so
    // callers can hold it without knowing the type.
    return data;
}

void SetTemplateDesigner(TTemplateDesigner designer)
{
    // Replaces any earlier designer. Passing an empty function brings back the plain preview.
    Designer() = std::move(designer);
}

TReportDesignerHost TemplateDesignHost(const TTemplateDesign &design, QWidget *parent)
{
    TReportDesignerHost host;
    // The design is captured by value because the host outlives this call. The edited template is
    // passed by address, which is enough as it is needed only while Prepare runs.
    host.Prepare = [design](TReportEngine &engine, const TReportTemplate &edited) { return PrepareTemplateDesign(engine, design, &edited); };
    host.ShowPreview = [parent](TReportEngine &engine) { ShowReportPreview(engine, parent); };
    return host;
}

TTemplateDesigner ReportTemplateDesigner()
{
    // Only returns the function; it takes effect once it is given to SetTemplateDesigner.
    return [](const TTemplateDesign &design, QWidget *parent) { ShowReportDesigner(design.File, TemplateDesignHost(design, parent), parent); };
}

void OpenTemplateDesign(const TTemplateDesign &design, QWidget *parent)
{
    if (Designer()) {
        Designer()(design, parent);
        return;
    }
    TReportEngine engine;
    // The holder needs a name here: as a discarded temporary it would be destroyed before the
    // preview reads its datasets.
    const std::shared_ptr<void> data = PrepareTemplateDesign(engine, design);
    // Where dialogs are not allowed the template is still loaded and prepared, so its errors still
    // surface, but no window opens.
    if (CanShowDialogs())
        ShowReportPreview(engine, parent);
}
