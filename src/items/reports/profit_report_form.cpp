/*
 * Shows the profit report as a grid and two charts over a date range. Activating the window or
 * pressing the run button makes the controller compute; the form then rebuilds both charts from
 * the controller's lists, while the grid reads the controller's model. The pickers and radio
 * buttons mirror the controller's range and preset, and a preset changes only the range until the
 * next run. Hand-picked dates reach the controller only through the run button.
 */
#include "items/reports/profit_report_form.h"

#include "items/item_prompts.h"

#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"

#include <algorithm>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QValueAxis>
#include <QVBoxLayout>

namespace {

// $0016D199: blue 0x16, green 0xD1, red 0x99.
const QColor ProfitColour(0x99, 0xD1, 0x16);

// The view takes ownership of the new chart, and the parent owns the view, so neither is deleted
// by hand.
QChartView *ProfitChart(QWidget *parent, const char *name)
{
    auto *view = new QChartView(new QChart, parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

} // namespace

TfrmProfitReport::TfrmProfitReport(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FController(dm)
{
    setObjectName(QStringLiteral("TfrmProfitReport"));
    setWindowTitle(TProfitReportController::Caption);
    resize(1100, 720);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    FStart = new QDateEdit(this);
    FStart->setObjectName(QStringLiteral("DateStart_dtp"));
    FStart->setCalendarPopup(true);
    FStart->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    FEnd = new QDateEdit(this);
    FEnd->setObjectName(QStringLiteral("DateEnd_dtp"));
    FEnd->setCalendarPopup(true);
    FEnd->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    bar->addWidget(FStart);
    bar->addWidget(new QLabel(QStringLiteral("至"), this));
    bar->addWidget(FEnd);
    using P = TProfitReportController::TPreset;
    // The rows must keep the order of TPreset: the buttons go into FPresets in this order and
    // ShowRange picks one by the enum's value, so LastWeek, value 2, has to be the third row.
    const struct {
        const char *name;
        const char *caption;
        P preset;
    } presets[] = {{"Today_rb", "今天", P::Today},
                   {"Yesterday_rb", "昨天0点到现在", P::SinceYesterday},
                   {"Week_rb", "最近一周", P::LastWeek},
                   {"Month_rb", "最近一月", P::LastMonth}};
    for (const auto &p : presets) {
        auto *radio = new QRadioButton(QString::fromUtf8(p.caption), this);
        radio->setObjectName(QString::fromLatin1(p.name));
        bar->addWidget(radio);
        FPresets << radio;
        // clicked does not fire for setChecked, so ShowRange can tick a button without applying
        // its preset again. The preset is copied into the handler because the table is local to
        // the constructor.
        connect(radio, &QRadioButton::clicked, this, [this, preset = p.preset] {
            FController.ApplyPreset(preset);
            ShowRange();
        });
    }
    FPresets.first()->setChecked(true);
    auto *run = new QPushButton(QStringLiteral("开始统计"), this);
    run->setObjectName(QStringLiteral("Run_btn"));
    auto *exportButton = new QPushButton(QStringLiteral("导出Excel"), this);
    exportButton->setObjectName(QStringLiteral("Export_btn"));
    bar->addWidget(run);
    bar->addWidget(exportButton);
    bar->addStretch(1);
    layout->addLayout(bar);

    auto *split = new QSplitter(Qt::Horizontal, this);
    FGrid = new TDBGrid(split);
    FGrid->setObjectName(QStringLiteral("ItemOutLogShowDbg"));
    TDBGridColumn iid, sid, profit;
    iid.Field = QStringLiteral("top_outer_iid");
    iid.Title = QStringLiteral("商家编码");
    iid.Width = 120;
    sid.Field = QStringLiteral("top_outer_sid");
    sid.Title = QStringLiteral("二级商家编码");
    sid.Width = 120;
    profit.Field = QStringLiteral("top_pure_profit_sum");
    profit.Title = QStringLiteral("销售利润");
    profit.Width = 100;
    profit.FooterSum = true;
    profit.Format = QStringLiteral("0.00");
    FGrid->SetColumns({iid, sid, profit});
    FGrid->SetDataModel(&FController.Model());
    FGrid->SetReadOnly(true);
    auto *charts = new QWidget(split);
    auto *chartLayout = new QVBoxLayout(charts);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    FBars = ProfitChart(charts, "Chart1");
    FDays = ProfitChart(charts, "Chart2");
    chartLayout->addWidget(FBars);
    chartLayout->addWidget(FDays);
    split->addWidget(FGrid);
    split->addWidget(charts);
    split->setSizes({380, 720});
    layout->addWidget(split, 1);

    connect(run, &QPushButton::clicked, this, [this] {
        // The picked dates have to be read before Run, which works from the controller's range.
        // The preset is not changed by this, so its button stays ticked.
        ReadRange();
        FController.Run();
        ShowReport();
    });
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportDBGridWithDialog(this, *FGrid); });
    // The controller applied Today when it was constructed, so the pickers can be filled now; the
    // report itself waits for the window to be activated.
    ShowRange();
    NoDefaultButtons(*this);
}

// Computes the report when the window becomes active, and also when it is shown without being
// active, where no activation may follow. The event still goes on to QDialog, which does the
// normal handling.
bool TfrmProfitReport::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate || (event->type() == QEvent::Show && !isActiveWindow())) {
        // Lets pending events, such as painting, through before the queries hold up the interface.
        QCoreApplication::processEvents();
        FController.Activated();
        // The pickers are written, not read: on activation the controller's range counts, and the
        // first activation sets it to today.
        ShowRange();
        ShowReport();
    }
    return QDialog::event(event);
}

void TfrmProfitReport::ReadRange()
{
    FController.Start = FStart->date();
    FController.End = FEnd->date();
}

// Setting the dates triggers nothing, as no handler listens to the pickers. The radio buttons
// share one parent and exclude each other, so ticking one clears the rest.
void TfrmProfitReport::ShowRange()
{
    FStart->setDate(FController.Start);
    FEnd->setDate(FController.End);
    FPresets.value(int(FController.Preset))->setChecked(true);
}

// Rebuilds both charts from nothing on each call. Removing the series leaves the axes behind, so
// they are taken out too; otherwise each run would add another pair beside the old ones. The loops
// walk the list that axes() returned, which removing an axis does not alter.
void TfrmProfitReport::ShowReport()
{
    FGrid->WordWrapOff();
    QChart *bars = FBars->chart();
    bars->removeAllSeries();
    for (QAbstractAxis *axis : bars->axes())
        bars->removeAxis(axis);
    bars->setTitle(TProfitReportController::BarTitle);
    bars->legend()->hide();
    QChart *days = FDays->chart();
    days->removeAllSeries();
    for (QAbstractAxis *axis : days->axes())
        days->removeAxis(axis);
    days->setTitle(TProfitReportController::LineTitle);
    days->legend()->hide();
    // With no rows the chart is left with its title alone, without axes.
    if (!FController.Bars().isEmpty()) {
        auto *set = new QBarSet(QStringLiteral("销售利润"));
        set->setColor(ProfitColour);
        QStringList labels;
        // Values and labels are appended in step, because the category axis matches them by
        // position: the third label stands under the third bar.
        for (const auto &[label, value] : FController.Bars()) {
            *set << value;
            labels << label;
        }
        auto *series = new QBarSeries;
        series->append(set);
        series->setLabelsVisible(true);
        // The series has to be in the chart before an axis is attached to it, and so does the
        // axis; the chart then owns both.
        bars->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append(labels);
        bars->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto *y = new QValueAxis;
        bars->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    }
    if (!FController.Days().isEmpty()) {
        auto *series = new QLineSeries;
        series->setColor(ProfitColour);
        series->setPointsVisible(true);
        series->setMarkerSize(8);
        // The values are written by a second, unseen series: a series sets its labels off the point by
        // half its pen's width, so a wide clear pen lifts them above the markers instead of across them.
        auto *values = new QLineSeries;
        values->setPen(QPen(Qt::transparent, 24));
        values->setPointLabelsVisible(true);
        // Without clipping, a label near the edge may run past the plot area instead of being cut
        // off.
        values->setPointLabelsClipping(false);
        values->setPointLabelsFormat(QStringLiteral("@yPoint"));
        QStringList labels;
        int i = 0;
        // Both start at 0, so the zero line is always within the range: days of 5 and 8 give low 0
        // and high 8, days of -5 and -8 give low -8 and high 0.
        double low = 0, high = 0;
        for (const auto &[label, value] : FController.Days()) {
            // The x value is the day's index, since category i is centred on i. Only the second
            // append advances i, so both series get the same point.
            series->append(i, value);
            values->append(i++, value);
            labels << label;
            low = std::min(low, value);
            high = std::max(high, value);
        }
        days->addSeries(series);
        days->addSeries(values);
        auto *x = new QBarCategoryAxis;
        x->append(labels);
        days->addAxis(x, Qt::AlignBottom);
        // Both series are attached to the same two axes; with a scale of its own the unseen one
        // would put the values away from their markers.
        series->attachAxis(x);
        values->attachAxis(x);
        auto *y = new QValueAxis;
        // Head room above the highest day and below a loss, so a point on
        // the edge (a single day is always there) and its label show.
        const double room = std::max((high - low) * 0.15, 1.0);
        // Days of 100 and -20 give a room of 18 and an axis from -38 to 118. Without a loss the
        // axis starts at exactly 0, and when all values are 0 the minimum room of 1 keeps the
        // range from being empty.
        y->setRange(low < 0 ? low - room : 0, high + room);
        days->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        values->attachAxis(y);
    }
}
