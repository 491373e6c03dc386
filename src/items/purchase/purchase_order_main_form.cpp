/*
 * Puts the pick-up list controller into a window with column switches, a progress bar, printing
 * and export. Each show restores the switches and templates, locks the buttons and queues
 * BuildList, which runs from the event loop, has the list built and unlocks the buttons again.
 * Closing locks them too, so the next show starts from the same state. The table view displays the
 * controller's own model, so a rebuilt grid appears without being handed over; only the column
 * widths have to be set again through ShowGrid.
 */
#include "items/purchase/purchase_order_main_form.h"

#include "data/client_dm.h"
#include "report/report_engine.h"
#include "report/report_preview.h"
#include "ui/grid_export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Widths go by the title because the set of columns changes with the switches, so a position says
// nothing. Titles not named here get 100.
int PurchaseColumnWidth(const QString &title)
{
    static const QStringList wide{QStringLiteral("商品简称"), QStringLiteral("二级简称"), QStringLiteral("销售属性")};
    static const QStringList middle = QStringLiteral("商家编码,二级商家编码,货位号,供应商,供应商货号,商品主图,商品子图,卖出店铺").split(u',');
    if (title == QLatin1String("商品标题"))
        return 385;
    if (wide.contains(title))
        return 180;
    if (middle.contains(title))
        return 150;
    if (title == QStringLiteral("数量统计") || title == QStringLiteral("实付金额"))
        return 120;
    return 100;
}

}  // namespace

TfrmPurchaseOrderMain::TfrmPurchaseOrderMain(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(dm.MainConnection(), FPrompts)
{
    setObjectName(QStringLiteral("TfrmPurchaseOrderMain"));
    setWindowTitle(TPurchaseOrderController::Caption);
    resize(1180, 680);
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("统计项"), this);
    auto *grid = new QGridLayout(group);
    const QList<TPurchaseSwitch> &switches = TPurchaseOrderApi::Switches();
    for (int i = 0; i < switches.size(); ++i) {
        auto *box = new QCheckBox(switches.at(i).Caption, group);
        box->setObjectName(switches.at(i).Key + QStringLiteral("_chk"));
        // Eleven boxes to a row: switch 13 lands in row 1, column 2, all counted from 0.
        grid->addWidget(box, i / 11, i % 11);
        // Connected to clicked and not toggled, because setChecked in showEvent emits only the
        // latter. Restoring the stored states therefore neither writes them back nor rebuilds the
        // grid once per box.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
            FController.SetSwitch(i, on);
            ShowGrid();
        });
        FSwitches << box;
    }
    layout->addWidget(group);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("拿货单模板:"), this));
    FTemplates = new QComboBox(this);
    FTemplates->setObjectName(QStringLiteral("TopPurchaseName_cbb"));
    FTemplates->setMaxVisibleItems(500);
    FTemplates->setMinimumWidth(220);
    bar->addWidget(FTemplates);
    FPrint = new QPushButton(QStringLiteral("打印拿货单"), this);
    FPrint->setObjectName(QStringLiteral("PrintNaHuo_btn"));
    bar->addWidget(FPrint);
    FExport = new QPushButton(QStringLiteral("导出Excel"), this);
    FExport->setObjectName(QStringLiteral("ExportExcel_btn"));
    bar->addWidget(FExport);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("PurchaseOrder_pb"));
    FProgress->hide();
    bar->addWidget(FProgress, 1);
    bar->addStretch(1);
    layout->addLayout(bar);
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("PurchaseOrderShowDbg"));
    FGrid->setModel(&FController.Grid());
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->setSortingEnabled(true);
    FGrid->setWordWrap(false);
    layout->addWidget(FGrid, 1);
    connect(FPrint, &QPushButton::clicked, this, [this] { Print(); });
    connect(FExport, &QPushButton::clicked, this, [this] {
        TGridExportController exporter;
        exporter.UseDialogs(this);
        FController.Export(exporter);
    });
    NoDefaultButtons(*this);
}

void TfrmPurchaseOrderMain::showEvent(QShowEvent *event)
{
    const QList<bool> on = FController.Switches();
    for (int i = 0; i < FSwitches.size() && i < on.size(); ++i)
        FSwitches.at(i)->setChecked(on.at(i));
    FillTemplates();
    SetBusy(true);
    QDialog::showEvent(event);
    // The list is built once the window is up, so the seller sees it being built.
    QTimer::singleShot(0, this, [this] { BuildList(); });
}

// QDialog brings accept, reject and the window's close button through here, so the switches and
// buttons are locked whichever way the window is closed.
void TfrmPurchaseOrderMain::done(int result)
{
    SetBusy(true);
    QDialog::done(result);
}

void TfrmPurchaseOrderMain::SetBusy(bool busy)
{
    for (QCheckBox *box : FSwitches)
        box->setEnabled(!busy);
    FPrint->setEnabled(!busy);
    FExport->setEnabled(!busy);
}

void TfrmPurchaseOrderMain::FillTemplates()
{
    // Refilling the box would lose the choice, so the name is remembered and selected again if the
    // new list still has it. Otherwise the box keeps the selection addItems leaves, the first
    // entry.
    const QString current = FTemplates->currentText();
    FTemplates->clear();
    FTemplates->addItems(FController.TemplateNames());
    if (!current.isEmpty() && FTemplates->findText(current) >= 0)
        FTemplates->setCurrentText(current);
}

void TfrmPurchaseOrderMain::BuildList()
{
    FProgress->setValue(0);
    FProgress->show();
    FProgress->setFormat(TPurchaseOrderController::Building);
    FController.Build([this](int done, int total) {
        // A range of 0 to 0 would turn the bar into Qt's endless busy indicator, so an empty list
        // counts as one line.
        FProgress->setRange(0, std::max(1, total));
        FProgress->setValue(done);
    });
    // The controller clears the model while building, which drops its columns along with their
    // widths, so they are applied again before the buttons are released.
    ShowGrid();
    SetBusy(false);
    FProgress->hide();
}

void TfrmPurchaseOrderMain::ShowGrid()
{
    for (int column = 0; column < FController.Grid().columnCount(); ++column)
        FGrid->setColumnWidth(column, PurchaseColumnWidth(FController.Grid().headerData(column, Qt::Horizontal).toString()));
    FGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TfrmPurchaseOrderMain::Print()
{
    // The engine lives only as long as this call, so the preview must be finished with it when
    // ShowReportPreview returns.
    TReportEngine engine;
    if (!FController.PrepareReport(engine, FTemplates->currentText()))
        return;
    ShowReportPreview(engine, this);
}
