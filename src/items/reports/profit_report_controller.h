// profit_report_controller.h — the profit report "利润统计报表" without its widgets: the profits the
// stock-out postings recorded, summed over a range of days per SKU (grid and bar chart) and per day (line
// chart). The range is set by the four presets or the pickers and is kept when the window is activated
// again; coming back only computes the report anew. TfrmProfitReport shows it; tests drive it.
#pragma once

#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class TfrmClientDm;

class TProfitReportController {
public:
    static inline const QString Caption = QStringLiteral("利润统计报表");
    static inline const QString BarTitle = QStringLiteral("商 品 利 润 统 计 图");
    static inline const QString LineTitle = QStringLiteral("日 期 利 润 走 势 图");
    enum class TPreset { Today, SinceYesterday, LastWeek, LastMonth };

    struct THooks {
        std::function<QDateTime()> Now;
    };

    explicit TProfitReportController(TfrmClientDm &dm);
    THooks &Hooks() { return FHooks; }
    TGridModel &Model() { return FModel; }

    QDate Start, End;
    TPreset Preset = TPreset::Today;
    void ApplyPreset(TPreset preset);
    // The window becomes active: the first time "今天" and the report; later only the report, for the
    // range the user chose.
    void Activated();
    // "开始统计".
    void Run();

    // What the charts show after a run: label and summed profit.
    const QList<QPair<QString, double>> &Bars() const { return FBars; }
    const QList<QPair<QString, double>> &Days() const { return FDays; }
    static QString BarLabel(const QString &outerIid, const QString &outerSid) { return outerIid + u'(' + outerSid + u')'; }

private:
    QDateTime Now() const;

    TfrmClientDm &FDm;
    THooks FHooks;
    TGridQuery FQuery;
    TGridModel FModel;
    QList<QPair<QString, double>> FBars, FDays;
    bool FActivated = false;
};
