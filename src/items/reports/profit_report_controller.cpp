/*
 * Turns a range of days into profit figures with two statements: one fills the grid's model, whose
 * rows also supply the bars, and the other supplies the points per day. Presets only move the
 * range; Run reads it and replaces both chart lists. Callers therefore set the range first, run,
 * and then read the results.
 */
#include "items/reports/profit_report_controller.h"

#include "data/client_dm.h"
#include "data/connection/sql_dialect.h"
#include "data/stock/stock_reports.h"

TProfitReportController::TProfitReportController(TfrmClientDm &dm)
    : FDm(dm), FQuery(QString()), FModel(FQuery, dm.MainConnection(), QString(), 0)
{
    ApplyPreset(TPreset::Today);
}

QDateTime TProfitReportController::Now() const
{
    return FHooks.Now ? FHooks.Now() : QDateTime::currentDateTime();
}

// End is today for each preset. LastWeek on 10 March gives 3 March to 10 March, which is eight
// dates with both ends counted.
void TProfitReportController::ApplyPreset(TPreset preset)
{
    Preset = preset;
    const QDate today = Now().date();
    End = today;
    switch (preset) {
    case TPreset::Today: Start = today; break;
    case TPreset::SinceYesterday: Start = today.addDays(-1); break;
    case TPreset::LastWeek: Start = today.addDays(-7); break;
    case TPreset::LastMonth: Start = today.addDays(-30); break;
    }
}

void TProfitReportController::Activated()
{
    if (!FActivated) {
        FActivated = true;
        ApplyPreset(TPreset::Today);
    }
    Run();
}

void TProfitReportController::Run()
{
    const QString start = Start.toString(QStringLiteral("yyyy-MM-dd"));
    // The end day is included: the bound is the day after it.
    const QString end = End.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
    const TItemStatement grid = TStockReports::ProfitBySku(start, end);
    FModel.Open(grid.Sql, grid.Params);
    // The bars are read back from the model just opened, so they have the grid's rows in the
    // model's order and need no query of their own.
    FBars.clear();
    for (int row = 0; row < FModel.rowCount(); ++row)
        FBars.append({BarLabel(FModel.Value(row, QStringLiteral("top_outer_iid")).toString(),
                               FModel.Value(row, QStringLiteral("top_outer_sid")).toString()),
                      TSqlDialect::CurrencyFromDb(FModel.Value(row, QStringLiteral("top_pure_profit_sum"))).ToDouble()});
    const TItemStatement days = TStockReports::ProfitByDay(start, end);
    TDataSetPtr rows = FDm.NewDataSet(days.Sql, days.Params);
    FDays.clear();
    for (; !rows->Eof(); rows->Next())
        FDays.append({rows->FieldByName(QStringLiteral("top_out_date")).AsString(),
                      TSqlDialect::CurrencyFromDb(rows->FieldByName(QStringLiteral("top_pure_profit_sum")).Value()).ToDouble()});
}
