/*
 * Runs one sales count at a time and shows it as a grid, a line of sums and three bar charts. On
 * show, the boxes are filled from the controller and a count is queued. A count goes the other
 * way: ReadBoxes copies the boxes into the controller, Run computes, and ShowResult draws what the
 * controller then holds. Printing reads the boxes again, while exporting takes the grid's model as
 * the last run left it. FShops mirrors the rows of the shop box, so an index in that box is also
 * an index in FShops.
 */
#include "orders/workspace/statistics/simple_sale_count_form.h"

#include "orders/workspace/main/main_prompts.h"
#include "report/report_engine.h"
#include "report/report_preview.h"
#include "ui/column_combo_box.h"
#include "ui/date_time_picker.h"
#include "ui/grid_export.h"
#include "ui/grid_layout.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The bars' colour as the statistics always had it (1495449).
const QColor SaleCountBarColour(0x99, 0xD1, 0x16);

// Gives the starting width in pixels by the column's shown caption. The match is on the exact
// text, so a result column whose title changes falls back to 150.
int SaleCountColumnWidth(const QString &column)
{
    if (column == QStringLiteral("商品标题"))
        return 385;
    if (column == QStringLiteral("商品简称") || column == QStringLiteral("销售属性"))
        return 180;
    if (column == QStringLiteral("商品单价"))
        return 100;
    if (column == QStringLiteral("数量统计"))
        return 120;
    if (column == QStringLiteral("实付金额") || column == QStringLiteral("分摊邮费"))
        return 200;
    return 150;
}

} // namespace

// Builds the widgets and connects them, but computes nothing; the boxes get their values in
// showEvent. The controller reports back through its Loading callback, set at the end.
TfrmSimpleSaleCount::TfrmSimpleSaleCount(IMainPrompts &prompts, QWidget *parent) : QDialog(parent), FController(prompts)
{
    setObjectName(QStringLiteral("frmSimpleSaleCount"));
    setWindowTitle(TSimpleSaleCountController::Caption);
    resize(1200, 760);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("统计类型"), this), 0, 0);
    TopCountType_cbb = new QComboBox(this);
    TopCountType_cbb->setObjectName(QStringLiteral("TopCountType_cbb"));
    // Only the names go into the box. ReadBoxes hands the chosen text back, not the index, so the
    // names must stay distinct.
    for (const auto &[name, type] : TSaleCount::Types())
        TopCountType_cbb->addItem(name);
    top->addWidget(TopCountType_cbb, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("商品销售统计模板"), this), 0, 2);
    TopSaleName_cbb = new QComboBox(this);
    TopSaleName_cbb->setObjectName(QStringLiteral("TopSaleName_cbb"));
    top->addWidget(TopSaleName_cbb, 0, 3);
    PrintItemXiaoShou_btn = new QPushButton(QStringLiteral("打印商品销售统计表"), this);
    PrintItemXiaoShou_btn->setObjectName(QStringLiteral("PrintItemXiaoShou_btn"));
    top->addWidget(PrintItemXiaoShou_btn, 0, 4);
    StartCount_btn = new QPushButton(QStringLiteral("开始统计"), this);
    StartCount_btn->setObjectName(QStringLiteral("StartCount_btn"));
    top->addWidget(StartCount_btn, 0, 5);
    ExportExcel_btn = new QPushButton(QStringLiteral("导出Excel"), this);
    ExportExcel_btn->setObjectName(QStringLiteral("ExportExcel_btn"));
    top->addWidget(ExportExcel_btn, 0, 6);
    top->addWidget(new QLabel(QStringLiteral("卖出店铺"), this), 1, 0);
    TopSellerNick_cbb = new TColumnComboBox(this);
    TopSellerNick_cbb->setObjectName(QStringLiteral("TopSellerNick_cbb"));
    TopSellerNick_cbb->SetColumns({QStringLiteral("店铺旺旺"), QStringLiteral("店铺类型"), QStringLiteral("店铺名称")});
    top->addWidget(TopSellerNick_cbb, 1, 1);
    TopTimeType_cbb = new QComboBox(this);
    TopTimeType_cbb->setObjectName(QStringLiteral("TopTimeType_cbb"));
    for (const auto &[name, column] : TSaleCount::TimeTypes())
        TopTimeType_cbb->addItem(name);
    top->addWidget(TopTimeType_cbb, 1, 2);
    StartDate = new TDateTimePicker(TDateTimePicker::TKind::DateTime, this);
    StartDate->setObjectName(QStringLiteral("StartDate"));
    EndDate = new TDateTimePicker(TDateTimePicker::TKind::DateTime, this);
    EndDate->setObjectName(QStringLiteral("EndDate"));
    top->addWidget(StartDate, 1, 3);
    top->addWidget(EndDate, 1, 4);
    layout->addLayout(top);

    auto *options = new QGroupBox(QStringLiteral("统计选项（仅对【商品销售统计表】生效）"), this);
    auto *optionRow = new QHBoxLayout(options);
    // The loop index serves as the position in OptionBoxes(), the position in the member array and
    // the TSaleCountOption value, so the table has to keep the enum's order.
    for (int i = 0; i < SaleCountOptionCount; ++i) {
        const TSaleCount::TOptionBox &box = TSaleCount::OptionBoxes()[size_t(i)];
        OptionBoxes[size_t(i)] = new QCheckBox(QString::fromUtf8(box.Caption), options);
        OptionBoxes[size_t(i)]->setObjectName(QString::fromLatin1(box.Box));
        optionRow->addWidget(OptionBoxes[size_t(i)]);
        // Qt emits clicked for the user's clicks but not for setChecked, so filling the boxes from
        // the controller does not call SetOption again.
        connect(OptionBoxes[size_t(i)], &QCheckBox::clicked, this, [this, i](bool on) { FController.SetOption(TSaleCountOption(i), on); });
    }
    layout->addWidget(options);

    auto *split = new QSplitter(Qt::Vertical, this);
    auto *gridPanel = new QWidget(split);
    auto *gridLayout = new QVBoxLayout(gridPanel);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    SimpleSaleCountShowDbg = new QTableView(gridPanel);
    SimpleSaleCountShowDbg->setObjectName(QStringLiteral("SimpleSaleCountShowDbg"));
    // The view does not take over the model; it stays a part of the controller.
    SimpleSaleCountShowDbg->setModel(&FController.Model());
    SimpleSaleCountShowDbg->setWordWrap(false);
    SimpleSaleCountShowDbg->setContextMenuPolicy(Qt::CustomContextMenu);
    gridLayout->addWidget(SimpleSaleCountShowDbg, 1);
    Footer = new QLabel(gridPanel);
    Footer->setObjectName(QStringLiteral("Footer"));
    QFont bold = Footer->font();
    bold.setBold(true);
    Footer->setFont(bold);
    gridLayout->addWidget(Footer);
    FLayout = new TTableViewLayout(SimpleSaleCountShowDbg, QStringLiteral("TfrmSimpleSaleCount"));
    auto *charts = new QWidget(split);
    auto *chartRow = new QHBoxLayout(charts);
    // The order matters: ShowResult puts entry i of the controller's Charts() into view i.
    const char *const names[] = {"CompanyNamesCount_cht", "SellerNicksSumPayment_cht", "ReceiverStatesCount_cht"};
    for (size_t i = 0; i < Charts.size(); ++i) {
        Charts[i] = new QChartView(charts);
        Charts[i]->setObjectName(QString::fromLatin1(names[i]));
        Charts[i]->setMinimumHeight(220);
        chartRow->addWidget(Charts[i]);
    }
    layout->addWidget(split, 1);

    connect(StartCount_btn, &QPushButton::clicked, this, [this] { StartCount(); });
    connect(PrintItemXiaoShou_btn, &QPushButton::clicked, this, [this] { Print(); });
    connect(ExportExcel_btn, &QPushButton::clicked, this, [this] { Export(); });
    // Reacts to the user's choice only; setCurrentIndex in FillShops does not emit activated. The
    // seller option is read back after ChooseShop so that its check box shows what the controller
    // holds by then.
    connect(TopSellerNick_cbb, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < int(FShops.size())) {
            FController.ChooseShop(FShops[size_t(index)]);
            OptionBoxes[size_t(TSaleCountOption::SellerNick)]->setChecked(FController.Option(TSaleCountOption::SellerNick));
        }
    });
    connect(SimpleSaleCountShowDbg, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // The menu can live on the stack because exec returns only once it is closed. The position
        // of the request is in viewport coordinates, hence the mapping through the viewport and
        // not the table.
        QMenu menu(this);
        connect(menu.addAction(QStringLiteral("保存表格布局")), &QAction::triggered, this, [this] { SaveLayout(); });
        connect(menu.addAction(QStringLiteral("恢复默认布局")), &QAction::triggered, this, [this] { ResetLayout(); });
        menu.exec(SimpleSaleCountShowDbg->viewport()->mapToGlobal(at));
    });
    // The footer serves two purposes: the loading text during a query and the sums afterwards. The
    // end of loading empties it, and ShowResult writes the sums once Run has returned true.
    FController.Loading = [this](bool loading) {
        StartCount_btn->setEnabled(!loading);
        Footer->setText(loading ? QStringLiteral("数据查询加载中...") : QString());
    };
}

// Keeps the entries in the order of the rows added, which lets a row index pick its entry. No row
// is selected at the end, so a count without a choice covers no particular shop.
void TfrmSimpleSaleCount::FillShops()
{
    FShops = FController.ShopEntries();
    TopSellerNick_cbb->ClearRows();
    for (const auto &entry : FShops)
        TopSellerNick_cbb->AddRow({entry.Text, entry.KindName, entry.ShopName});
    TopSellerNick_cbb->setCurrentIndex(-1);
}

// Loads the boxes from the controller on each show event, so the controller's values replace what
// the boxes held. The count is posted to the event loop with a zero timer and so starts after this
// handler has returned, with the boxes already filled.
void TfrmSimpleSaleCount::showEvent(QShowEvent *event)
{
    FShowing = true;
    // Has to come first, as everything filled in below is read from the controller after it.
    FController.FormShow();
    TopCountType_cbb->setCurrentText(FController.TypeName);
    TopTimeType_cbb->setCurrentText(FController.TimeType);
    StartDate->setDateTime(FController.Start.ToQDateTime());
    EndDate->setDateTime(FController.End.ToQDateTime());
    TopSaleName_cbb->clear();
    // The empty first entry becomes the current one, so TemplateName stays empty until a template
    // is picked.
    TopSaleName_cbb->addItem(QString());
    TopSaleName_cbb->addItems(FController.TemplateNames());
    FillShops();
    for (int i = 0; i < SaleCountOptionCount; ++i)
        OptionBoxes[size_t(i)]->setChecked(FController.Option(TSaleCountOption(i)));
    FShowing = false;
    QDialog::showEvent(event);
    // FormActivate: the window computes as it comes to the front.
    QTimer::singleShot(0, this, [this] { StartCount(); });
}

// Copies the boxes into the controller; StartCount and Print call it first so that they work with
// what the window shows. The option boxes are missing here because each click has already set its
// option.
void TfrmSimpleSaleCount::ReadBoxes()
{
    FController.TypeName = TopCountType_cbb->currentText();
    FController.TimeType = TopTimeType_cbb->currentText();
    FController.Start = TDateTime::FromQDateTime(StartDate->dateTime());
    FController.End = TDateTime::FromQDateTime(EndDate->dateTime());
    FController.TemplateName = TopSaleName_cbb->currentText();
    const int shop = TopSellerNick_cbb->currentIndex();
    // Both the text and the index must name a shop. With five shops, index 2 and a text give
    // FShops[2]; index -1, as FillShops leaves it, or a blank text clears the shop.
    if (TopSellerNick_cbb->currentText().trimmed().isEmpty() || shop < 0 || shop >= int(FShops.size()))
        FController.Shop.reset();
    else
        FController.Shop = FShops[size_t(shop)];
}

// A false from Run ends the count without touching widths, sums or charts. Standard exceptions are
// reported here and do not travel on into Qt's event handling.
void TfrmSimpleSaleCount::StartCount()
{
    ReadBoxes();
    try {
        if (!FController.Run())
            return;
    } catch (const std::exception &e) {
        ReportOperationFailure(TSimpleSaleCountController::Caption, e);
        return;
    }
    ShowResult();
}

void TfrmSimpleSaleCount::ShowResult()
{
    const TSaleCountResult &result = FController.Result();
    // The standard widths come first, since a saved layout restored further down may replace them.
    for (int c = 0; c < result.Columns.size(); ++c)
        SimpleSaleCountShowDbg->setColumnWidth(c, SaleCountColumnWidth(result.Columns.at(c)));
    QStringList sums;
    // Quantities and parcel counts are written without decimals, other sums with two: 12 gives
    // "数量统计：12", 12.5 gives "实付金额：12.50".
    for (const auto &[column, sum] : FController.Sums())
        sums << column + QStringLiteral("：") + QString::number(sum, 'f', column == QStringLiteral("数量统计") || column == QStringLiteral("快递票数") ? 0 : 2);
    Footer->setText(sums.join(QStringLiteral("    ")));
    // Without a current store the standard widths simply stay. The alias is registered before each
    // store call, here as in SaveLayout and ResetLayout, so that the store works under the
    // controller's current alias.
    if (TGridLayoutStore *store = TGridLayoutStore::Current()) {
        store->RegisterGridAlias(*FLayout, FController.LayoutAlias());
        store->RestoreGridLayout(*FLayout, true);
    }
    for (size_t i = 0; i < Charts.size(); ++i) {
        const TSimpleSaleCountController::TChart &data = FController.Charts()[i];
        auto *chart = new QChart;
        chart->setTitle(data.Title);
        chart->legend()->hide();
        auto *set = new QBarSet(data.Title);
        set->setColor(SaleCountBarColour);
        QStringList categories;
        // Finds the tallest bar for the axis. With no bars, or none above zero, it stays 0 and
        // ValueAxis has to cope with that.
        double top = 0;
        for (const auto &[name, value] : data.Bars) {
            *set << value;
            categories << name;
            top = std::max(top, value);
        }
        // The series takes ownership of the set, and the chart takes the series and both axes, so
        // deleting the chart later frees them all.
        auto *series = new QBarSeries;
        series->append(set);
        chart->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append(categories);
        // Names side by side get cut to "…" once there are more than a few bars: upright, they stay whole.
        if (categories.size() > 3)
            x->setLabelsAngle(-90);
        // An axis must belong to the chart before a series can be attached to it; the value axis
        // below follows the same order.
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto *y = new QValueAxis;
        const TSimpleSaleCountController::TChartAxis axis = TSimpleSaleCountController::ValueAxis(top, data.Counts);
        y->setRange(0, axis.Max);
        y->setTickCount(axis.TickCount);
        y->setLabelFormat(axis.LabelFormat);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
        // A bar tells its name and value under the pointer.
        const bool counts = data.Counts;
        // Names and number format are captured by value, because the pointer can reach a bar long
        // after this method has ended. A value of 12 shows as "12" for counts and as "12.00" for
        // amounts.
        connect(series, &QBarSeries::hovered, Charts[i], [categories, counts](bool status, int index, QBarSet *bars) {
            if (!status || index < 0 || index >= categories.size()) {
                QToolTip::hideText();
                return;
            }
            QToolTip::showText(QCursor::pos(), QStringLiteral("%1：%2").arg(categories.at(index))
                                                   .arg(bars->at(index), 0, 'f', counts ? 0 : 2));
        });
        // setChart releases the previous chart to the caller, so it is fetched beforehand and
        // deleted afterwards. On the first result this is the empty chart the view was created
        // with.
        QChart *old = Charts[i]->chart();
        Charts[i]->setChart(chart);
        delete old;
    }
}

// Prints by the boxes as they stand now, even if they changed since the last count. When
// PreparePrint returns false no preview opens.
void TfrmSimpleSaleCount::Print()
{
    ReadBoxes();
    TReportEngine engine;
    try {
        if (FController.PreparePrint(engine))
            ShowReportPreview(engine, this);
    } catch (const std::exception &e) {
        ReportOperationFailure(TSimpleSaleCountController::Caption, e);
    }
}

// Works on the model and does not read the boxes, so a choice changed since the last count has no
// effect on the export.
void TfrmSimpleSaleCount::Export()
{
    TGridExportController exporter;
    exporter.UseDialogs(this);
    exporter.Export(FController.Model(), ModelColumns(FController.Model()));
}

void TfrmSimpleSaleCount::SaveLayout()
{
    if (TGridLayoutStore *store = TGridLayoutStore::Current()) {
        store->RegisterGridAlias(*FLayout, FController.LayoutAlias());
        store->SaveGridLayout(*FLayout);
    }
}

// Once the saved layout is cleared, a new count lets ShowResult set the standard widths again.
// That count runs even when there is no store.
void TfrmSimpleSaleCount::ResetLayout()
{
    if (TGridLayoutStore *store = TGridLayoutStore::Current()) {
        store->RegisterGridAlias(*FLayout, FController.LayoutAlias());
        store->ClearGridLayout(*FLayout);
    }
    StartCount();
}
