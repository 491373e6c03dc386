/*
 * Supplies the stock log, summary and stock-taking pages with their captions, column sets and
 * queries. The pages share one date range and one keyword, which the Show methods reset and the
 * query methods read when they ask TStockReports for a statement. The two logs run in grid models
 * owned by the client data module, while the summaries and the stock-taking use models of this
 * controller. The summary's columns depend on the boxes ticked at its last run, so RunSummary has
 * to succeed before SummaryColumns describes the result.
 */
#include "items/reports/item_log_controller.h"

#include "data/client_dm.h"
#include "data/stock/jin_xiao_cun_api.h"
#include "items/item_prompts.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"

namespace {

// All columns made here are read-only. sum asks for a footer total, and right, where given, is the
// name of the user right passed on to ItemGridColumn for that column.
TDBGridColumn LogColumn(const char *field, const char *title, int width, bool sum = false, const char *right = nullptr)
{
    TDBGridColumn c = ItemGridColumn(field, title, width, right);
    c.FooterSum = sum;
    c.ReadOnly = true;
    return c;
}

} // namespace

QString TItemLogController::PageCaption(TPage page)
{
    switch (page) {
    case TPage::InLogs: return QStringLiteral("入库记录查询");
    case TPage::OutLogs: return QStringLiteral("出库记录查询");
    case TPage::InSummary: return QStringLiteral("入库汇总表");
    case TPage::OutSummary: return QStringLiteral("出库汇总表");
    case TPage::StockTaking: return QStringLiteral("库存盘点表");
    }
    return QString();
}

// The summary and stock-taking queries start with empty text, because their SQL depends on the
// options, dates and keyword and is only handed over by Open at each run.
TItemLogController::TItemLogController(TfrmClientDm &dm, IItemPrompts &prompts)
    : FDm(dm), FPrompts(prompts), FInSummaryQuery(QString()), FOutSummaryQuery(QString()),
      FTakingQuery(QString(), QStringLiteral("top_item_sku_id")),
      FInSummary(FInSummaryQuery, dm.MainConnection(), QString(), 0), FOutSummary(FOutSummaryQuery, dm.MainConnection(), QString(), 0),
      FTaking(FTakingQuery, dm.MainConnection(), QStringLiteral("top_item_sku_id"))
{
}

// A hook, when set, replaces the global rights check entirely; the two are not combined.
bool TItemLogController::HasRight(TRight right) const
{
    return FHooks.HasRight ? FHooks.HasRight(right) : TGlobalApi::HasRight(right);
}

bool TItemLogController::HasRightNamed(const QString &right) const
{
    // The leading :: is needed: inside the class the member of the same name hides the free
    // function, and the call would not reach it.
    return ::HasRightNamed(right, FHooks.HasRight);
}

QDate TItemLogController::Today() const
{
    return FHooks.Today ? FHooks.Today() : QDate::currentDate();
}

// Returns the data module's shared model, so opening or reloading a log here also changes it for
// whoever else displays that model.
TGridModel &TItemLogController::Logs(TStockLog log) const
{
    return *FDm.GridModel(log == TStockLog::In ? TTableNameEnum::top_item_inlog : TTableNameEnum::top_item_outlog);
}

QList<TDBGridColumn> TItemLogController::LogColumns(TStockLog log)
{
    if (log == TStockLog::In) {
        TDBGridColumn id = LogColumn("top_item_inlog_id", "编号", 50);
        id.Visible = false;
        return {id,
                LogColumn("top_in_date", "入库日期", 90),
                LogColumn("top_outer_iid", "商家编码", 110),
                LogColumn("top_outer_sid", "二级商家编码", 110),
                LogColumn("top_in_num", "入库数量", 70, true),
                LogColumn("top_in_price", "入库单价", 70, false, "itemInprice"),
                LogColumn("top_in_payment", "入库金额", 80, true, "itemInprice"),
                LogColumn("top_properties_name", "销售属性", 140),
                LogColumn("top_short_title", "商品简称", 100),
                LogColumn("top_title", "商品标题", 220),
                LogColumn("top_item_kind", "商品大类", 80),
                LogColumn("top_item_sub_kind", "商品子类", 80),
                LogColumn("top_location_code", "货位号", 70),
                LogColumn("top_supply_company", "供应商", 100),
                LogColumn("top_item_house", "商品仓库", 80),
                LogColumn("top_bar_code", "条形码", 110),
                LogColumn("top_do_user", "操作人", 80),
                LogColumn("top_admin_memo", "操作备注", 140)};
    }
    TDBGridColumn id = LogColumn("top_item_outlog_id", "编号", 50);
    id.Visible = false;
    return {id,
            LogColumn("top_out_date", "出库日期", 90),
            LogColumn("top_outer_iid", "商家编码", 110),
            LogColumn("top_outer_sid", "二级商家编码", 110),
            LogColumn("top_out_num", "出库数量", 70, true),
            LogColumn("top_out_price", "出库单价", 70),
            LogColumn("top_out_payment", "出库金额", 80, true),
            LogColumn("top_pure_profit", "收入利润", 80, true, "itemProfit"),
            LogColumn("top_avg_inprice", "出时进价", 80, true, "itemInprice"),
            LogColumn("top_properties_name", "销售属性", 140),
            LogColumn("top_short_title", "商品简称", 100),
            LogColumn("top_title", "商品标题", 220),
            LogColumn("top_item_kind", "商品大类", 80),
            LogColumn("top_item_sub_kind", "商品子类", 80),
            LogColumn("top_location_code", "货位号", 70),
            LogColumn("top_supply_company", "供应商", 100),
            LogColumn("top_item_house", "商品仓库", 80),
            LogColumn("top_bar_code", "条形码", 110),
            LogColumn("top_seller_nick", "销售店铺", 110),
            LogColumn("top_tid", "订单号", 140),
            LogColumn("top_oid", "子订单号", 110),
            LogColumn("top_buyer_nick", "买家旺旺", 100),
            LogColumn("top_receiver_name", "买家姓名", 80),
            LogColumn("top_do_user", "操作人", 80),
            LogColumn("top_admin_memo", "出库备注", 140)};
}

QList<TDBGridColumn> TItemLogController::StockTakingColumns()
{
    return {LogColumn("top_outer_iid", "商家编码", 110),
            LogColumn("top_outer_sid", "二级商家编码", 110),
            LogColumn("top_real_num", "库存数量", 70, true),
            LogColumn("top_properties_name", "销售属性", 140),
            LogColumn("top_avg_inprice", "平均进价", 70, false, "itemInprice"),
            LogColumn("top_last_inprice", "最近进价", 70, false, "itemInprice"),
            LogColumn("top_avg_outprice", "平均售价", 70),
            LogColumn("top_last_outprice", "最近售价", 70),
            LogColumn("top_inprice_sum", "库存金额", 90, true),
            LogColumn("top_short_title", "商品简称", 100),
            LogColumn("top_title", "商品标题", 220),
            LogColumn("top_sku_short_title", "二级简称", 90),
            LogColumn("top_location_code", "货位号", 70),
            LogColumn("top_supply_company", "供应商", 100),
            LogColumn("top_bar_code", "条形码", 110)};
}

QList<TDBGridColumn> TItemLogController::SummaryColumns(TStockLog log) const
{
    QList<TDBGridColumn> columns;
    // The options of the last run decide, not the boxes as ticked now; otherwise a box changed
    // after the run would add a column the open result does not have, or hide one it has.
    const QStringList &ran = log == TStockLog::In ? FInSummaryRun : FOutSummaryRun;
    // The alias serves as both field name and title, so the aliases must be the names of the
    // result's fields.
    const auto column = [](const QString &alias, int width, bool sum, bool left) {
        TDBGridColumn c;
        c.Field = alias;
        c.Title = alias;
        c.Width = width;
        c.FooterSum = sum;
        c.ReadOnly = true;
        c.ToolTips = true;
        c.Alignment = left ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
        return c;
    };
    // Columns follow the order of SummaryOptions, whatever order the boxes were ticked in. The
    // full title gets width 380 and the short title 250, both left-aligned; the others get 150,
    // centred.
    for (const TStockSummaryOption &option : TStockReports::SummaryOptions(log)) {
        if (!ran.contains(option.Box))
            continue;
        const bool title = option.Alias == QLatin1String("商品标题"), shortTitle = option.Alias == QLatin1String("商品简称");
        columns << column(option.Alias, title ? 380 : shortTitle ? 250 : 150, false, title || shortTitle);
    }
    // The totals stand last, two for stock received and three for stock issued, which also shows
    // the quantity left. Their titles are field names too and must match the summary's SQL.
    if (log == TStockLog::In)
        columns << column(QStringLiteral("总入库数量"), 120, true, false) << column(QStringLiteral("总入库金额"), 150, true, false);
    else
        columns << column(QStringLiteral("总出库数量"), 120, true, false) << column(QStringLiteral("总出库金额"), 150, true, false)
                << column(QStringLiteral("剩余库存数量"), 150, true, false);
    return columns;
}

// The range only prepares the date boxes, for example 1 March to 31 March when opened on 31 March.
// The statement opened here is the full log and takes no dates; they count from the next
// QueryLogs.
void TItemLogController::ShowLogs(TStockLog log)
{
    Keyword.clear();
    End = Today();
    Start = End.addDays(-30);
    FReceiverMasked = false;
    const TItemStatement all = TStockReports::AllLogs(log);
    Logs(log).Open(all.Sql, all.Params);
}

void TItemLogController::QueryLogs(TStockLog log)
{
    const TItemStatement s = TStockReports(FDm.Dialect()).Logs(log, Start.toString(QStringLiteral("yyyy-MM-dd")),
                                                               End.toString(QStringLiteral("yyyy-MM-dd")), Keyword);
    // Set only for the outgoing log searched with a keyword. One made of spaces alone counts as
    // none here, though the statement above receives it untrimmed.
    FReceiverMasked = log == TStockLog::Out && !Keyword.trimmed().isEmpty();
    Logs(log).Open(s.Sql, s.Params);
}

// Goes back to the full log by date. Keyword, Start and End keep their values, so a following
// QueryLogs searches with them again.
void TItemLogController::RefreshLogs(TStockLog log)
{
    FReceiverMasked = false;
    const TItemStatement all = TStockReports::AllLogsByDate(log);
    Logs(log).Open(all.Sql, all.Params);
}

// Deletes the row current in the shared log model, then reloads so the grid drops it, and only
// then reports success. With no current key it throws instead of prompting, so the caller has to
// handle EDatabaseError; an exception from the delete likewise skips reload and message.
void TItemLogController::DeleteCurrent(TStockLog log)
{
    TGridModel &logs = Logs(log);
    const QVariant key = logs.CurrentKey();
    if (key.isNull())
        throw EDatabaseError(QStringLiteral("没有可删除的记录"));
    if (log == TStockLog::In) {
        TItemInlogApi().DeleteRuKuJiLu(key.toLongLong());
        logs.Reload();
        FPrompts.Inform(QStringLiteral("平均进价和库存数量自动重新计算成功,操作成功"));
    } else {
        TItemOutlogApi().DeleteChuKuJiLu(key.toLongLong());
        logs.Reload();
        FPrompts.Inform(QStringLiteral("平均售价和库存数量自动重新计算成功,操作成功"));
    }
}

// Both summaries start with today as a one-day range, so the log argument is not used. Unlike
// ShowLogs this opens no query; the result waits for RunSummary.
void TItemLogController::ShowSummary(TStockLog)
{
    Start = End = Today();
    Keyword.clear();
}

bool TItemLogController::Option(const QString &box) const
{
    TLocalSettings *settings = TLocalSettings::Current();
    // Without loaded settings, or for a box never stored, the option counts as off.
    return settings && settings->BoolByPath(SettingPrefix + box, false);
}

// Saved at once, so a tick lasts without a later save step. When there are no current settings the
// change is silently dropped.
void TItemLogController::SetOption(const QString &box, bool on)
{
    TLocalSettings *settings = TLocalSettings::Current();
    if (!settings)
        return;
    settings->SetByPath(SettingPrefix + box, TJson(on));
    settings->SaveLocalSettings();
}

QStringList TItemLogController::CheckedOptions(TStockLog log) const
{
    QStringList checked;
    for (const TStockSummaryOption &option : TStockReports::SummaryOptions(log))
        if (Option(option.Box))
            checked << option.Box;
    return checked;
}

bool TItemLogController::RunSummary(TStockLog log)
{
    const QStringList checked = CheckedOptions(log);
    const std::optional<TItemStatement> s = TStockReports(FDm.Dialect())
                                                .Summary(log, checked, Start.toString(QStringLiteral("yyyy-MM-dd")),
                                                         End.toString(QStringLiteral("yyyy-MM-dd")), Keyword);
    // No statement comes back when there is nothing to group by. Returning here keeps the previous
    // result open and its remembered options unchanged, so the two still match.
    if (!s) {
        FPrompts.Inform(QStringLiteral("请先选择要统计的项"));
        return false;
    }
    (log == TStockLog::In ? FInSummaryRun : FOutSummaryRun) = checked;
    Summary(log).Open(s->Sql, s->Params);
    return true;
}

void TItemLogController::RunStockTaking()
{
    // Stock-taking filters by the keyword alone; the date range does not enter it.
    const TItemStatement s = TStockReports(FDm.Dialect()).StockTaking(Keyword);
    FTaking.Open(s.Sql, s.Params);
}

// Deleting log entries can change stock figures, so an open SKU grid is reloaded when the pages
// close. One that was not opened is left alone, which avoids a needless query.
void TItemLogController::Close()
{
    TGridModel *skus = FDm.GridModel(TTableNameEnum::top_item_sku);
    if (skus && skus->Active())
        skus->Reload();
}
