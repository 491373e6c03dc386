/*
 * Lays the sender-address list out as a grid with a pop-up menu and passes the user's actions on
 * to the controller. Rows are loaded when the window is shown, not when it is built. An edited
 * cell travels from the grid through the poster to the controller's Post, and its error text goes
 * back to the grid. The menu is brought up to date from the current row just before it opens,
 * after an open edit has been posted.
 */
#include "print_windows/waybill/wlb_add_show_form.h"

#include "data/grids/grid_model.h"
#include "ui/db_grid.h"

#include <QKeyEvent>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Pairs each table column with its title. The field name is also what the grid hands to the
// poster, so a name outside TWlbAddApi::Columns() would be shown but refused on editing.
QList<TDBGridColumn> Columns()
{
    const QList<QPair<QString, QString>> fields{
        {QStringLiteral("top_seller_nick"), QStringLiteral("店铺")},
        {QStringLiteral("top_shop_kind"), QStringLiteral("平台")},
        {QStringLiteral("top_company_code"), QStringLiteral("快递编码")},
        {QStringLiteral("top_company_name"), QStringLiteral("快递公司")},
        {QStringLiteral("top_branch_code"), QStringLiteral("网点编码")},
        {QStringLiteral("top_name"), QStringLiteral("网点名称")},
        {QStringLiteral("top_show_priority"), QStringLiteral("优先级")},
        {QStringLiteral("top_seller_state"), QStringLiteral("省")},
        {QStringLiteral("top_seller_city"), QStringLiteral("市")},
        {QStringLiteral("top_seller_district"), QStringLiteral("区")},
        {QStringLiteral("top_seller_town"), QStringLiteral("镇")},
        {QStringLiteral("top_seller_address"), QStringLiteral("详细地址")},
        {QStringLiteral("top_address_id"), QStringLiteral("地址编号")},
        {QStringLiteral("top_brand_code"), QStringLiteral("品牌编码")},
    };
    QList<TDBGridColumn> columns;
    for (const auto &[field, title] : fields) {
        TDBGridColumn column;
        column.Field = field;
        column.Title = title;
        column.Width = field == QLatin1String("top_seller_address") ? 240 : 90;
        columns << column;
    }
    return columns;
}

} // namespace

TfrmWlbAddShow::TfrmWlbAddShow(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FController(dm)
{
    setWindowTitle(QStringLiteral("电子面单地址库列表"));
    resize(960, 480);
    auto *layout = new QVBoxLayout(this);
    FGrid = new TDBGrid(this);
    layout->addWidget(FGrid);
    FGrid->SetDataModel(FController.Model());
    FGrid->SetColumns(Columns());
    FGrid->SetReadOnly(false);
    FGrid->SetPoster([this](int row, const QString &field, const QVariant &value) { return FController.Post(row, field, value); });
    // A switched-off address is drawn in grey.
    FGrid->SetCellRule([](const TDBGridCell &cell, TDBGridCellStyle &style) {
        if (TWlbAddShowController::IsSwitchedOff(cell.Field(QStringLiteral("top_show_priority"))))
            style.Font = QColor(Qt::gray);
    });
    FMenu = new QMenu(this);
    FToggle = FMenu->addAction(QStringLiteral("禁用"), this, [this] { FController.ToggleCurrent(); });
    FDelete = FMenu->addAction(QStringLiteral("删除"), this, [this] { FController.DeleteCurrent(); });
    // With this policy the view emits customContextMenuRequested, which the handler below relies
    // on, instead of handling the request itself.
    FGrid->View()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FGrid->View(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // An edit still open is saved before the menu acts on the row.
        FGrid->PostEditor();
        // For a scrolling view the position is given in viewport coordinates, so it is mapped from
        // the viewport; mapping from the view would shift the menu by the headers.
        PopupMenu()->popup(FGrid->View()->viewport()->mapToGlobal(pos));
    });
}

// An empty list hides the toggle entry but only greys out the delete entry.
void TfrmWlbAddShow::UpdateMenu()
{
    const TWlbAddShowController::TMenuState state = FController.MenuState();
    FToggle->setVisible(state.toggleVisible);
    FToggle->setText(state.toggleCaption);
    FDelete->setEnabled(state.deleteEnabled);
}

QMenu *TfrmWlbAddShow::PopupMenu()
{
    UpdateMenu();
    return FMenu;
}

// The query runs again at each showing, so the list starts from what the table holds then.
void TfrmWlbAddShow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController.Show();
    FGrid->WordWrapOff();
}

void TfrmWlbAddShow::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the list as done, not as cancelled.
    if (event->key() == Qt::Key_Escape) {
        // The open edit is posted while the window is still up, as accept() closes it.
        FGrid->PostEditor();
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// exec() blocks until the window is closed, so the window can live on the stack; dm must stay
// valid for that long, as the controller keeps a reference to it.
void TfrmWlbAddShow::ShowList(TfrmClientDm &dm, QWidget *parent)
{
    TfrmWlbAddShow window(dm, parent);
    window.exec();
}
