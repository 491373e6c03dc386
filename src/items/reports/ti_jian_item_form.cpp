/*
 * Builds the window in code and wires it to the controller, which holds the model the grid shows.
 * Button clicks and the show event run a search there, and the grid then redraws from that shared
 * model. Edits take the other way: the grid hands a cell to the poster, Post writes it, and a
 * refusal text comes back through PostRefused to the prompts.
 */
#include "items/reports/ti_jian_item_form.h"

#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"
#include "ui/grid_print.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// FController keeps a reference to FPrompts, so FPrompts must stay declared before it in the
// class.
TfrmTiJianItem::TfrmTiJianItem(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmTiJianItem"));
    setWindowTitle(TTiJianItemController::Caption);
    resize(1100, 600);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("真实库存  <="), this));
    FThreshold = new QLineEdit(TTiJianItemController::DefaultThreshold, this);
    FThreshold->setObjectName(QStringLiteral("TopRealNumEdt"));
    FThreshold->setFixedWidth(80);
    bar->addWidget(FThreshold);
    // Adds each button to the bar at once, so the order of the calls below is the order on screen.
    const auto button = [this, bar](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        bar->addWidget(b);
        return b;
    };
    QPushButton *query = button("Query_btn", QStringLiteral("查询产品"));
    QPushButton *low = button("LowStock_btn", QStringLiteral("库存不足商品"));
    QPushButton *exportButton = button("Export_btn", QStringLiteral("导出Excel"));
    QPushButton *print = button("Print_btn", QStringLiteral("打印报表"));
    bar->addStretch(1);
    layout->addLayout(bar);
    FGrid = new TDBGrid(this);
    FGrid->setObjectName(QStringLiteral("TiJianItem_dbgeh"));
    FGrid->SetColumns(TTiJianItemController::Columns());
    FGrid->SetRightChecker([this](const QString &right) { return FController.HasRightNamed(right); });
    FGrid->SetDataModel(&FController.Model());
    FGrid->SetReadOnly(false);
    // The text Post returns decides the outcome: empty means no error, anything else is an error
    // text for the user.
    FGrid->SetPoster([this](int row, const QString &field, const QVariant &value) { return FController.Post(row, field, value); });
    layout->addWidget(FGrid, 1);
    connect(query, &QPushButton::clicked, this, [this] {
        // The result is not needed here: after a bad number the message has been shown and the old
        // rows remain.
        FController.Query(FThreshold->text());
        FGrid->WordWrapOff();
    });
    connect(low, &QPushButton::clicked, this, [this] {
        FController.LowStock();
        FGrid->WordWrapOff();
    });
    connect(exportButton, &QPushButton::clicked, this, [this] { ExportDBGridWithDialog(this, *FGrid); });
    connect(print, &QPushButton::clicked, this, [this] { ShowGridPrintPreview(this, *FGrid->View(), TTiJianItemController::Caption); });
    connect(FGrid, &TDBGrid::PostRefused, this, [this](const QString &text) { FPrompts.Inform(text); });
    NoDefaultButtons(*this);
}

// Searches each time the window is shown, with whatever the box holds then; on the first show that
// is the default "5" unless it was changed before. The search runs before the base handler, so the
// rows are loaded first.
void TfrmTiJianItem::showEvent(QShowEvent *event)
{
    FController.Query(FThreshold->text());
    FGrid->WordWrapOff();
    QDialog::showEvent(event);
}
