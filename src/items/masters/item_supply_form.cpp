/*
 * Builds two master lists, suppliers and warehouses, each a dialog with add, edit and delete
 * buttons over a read-only grid, plus the edit dialog that belongs to it. Showing a list opens its
 * controller, whose model the grid displays. The current row of that model is the shared state:
 * clicks set it, and the edit dialog and the delete button work through the controller without
 * naming a row. An edit dialog is created once with its list, is filled from the controller's
 * Start at each Run, and hands its texts to Save when confirmed.
 */
#include "items/masters/item_supply_form.h"

#include "data/grids/grid_model.h"
#include "ui/db_grid.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Takes the shared item column and adds only the visibility. Both lists pass false for their id
// column, which keeps the key among the grid's columns without showing it.
TDBGridColumn MasterColumn(const char *field, const char *title, int width, bool visible = true)
{
    TDBGridColumn c = ItemGridColumn(field, title, width);
    c.Visible = visible;
    return c;
}

// "增加", "修改", "删除" above a grid of the list.
QHBoxLayout *MasterButtons(QDialog *dialog, QPushButton *(&buttons)[3])
{
    auto *row = new QHBoxLayout;
    const char *names[] = {"Add_btn", "Edit_btn", "Delete_btn"};
    const char *captions[] = {"增加", "修改", "删除"};
    // The index ties object name, caption and the caller's array together: 0 adds, 1 edits, 2
    // deletes. MasterList connects the buttons by these positions, so a new order here means
    // changing its connections too.
    for (int i = 0; i < 3; ++i) {
        buttons[i] = new QPushButton(QString::fromUtf8(captions[i]), dialog);
        buttons[i]->setObjectName(QString::fromLatin1(names[i]));
        row->addWidget(buttons[i]);
    }
    row->addStretch(1);
    return row;
}

// The list's buttons over its read-only grid: "增加" and "修改" (or a double click) open the edit form
// made here, "删除" asks the controller; a click makes the row current.
template <typename TController, typename TEditForm>
TDBGrid *MasterList(QDialog *list, const QString &gridName, const QList<TDBGridColumn> &columns, TController &controller,
                    TEditForm *&form)
{
    auto *layout = new QVBoxLayout(list);
    QPushButton *buttons[3];
    layout->addLayout(MasterButtons(list, buttons));
    auto *grid = new TDBGrid(list);
    grid->setObjectName(gridName);
    grid->SetColumns(columns);
    grid->SetDataModel(&controller.Model());
    grid->SetReadOnly(true);
    layout->addWidget(grid, 1);
    // One dialog serves both adding and editing. It is a child of the list, which therefore
    // deletes it, and the caller gets the pointer back through form.
    TEditForm *edit = new TEditForm(controller, list);
    form = edit;
    QObject::connect(buttons[0], &QPushButton::clicked, list, [edit] { edit->Run(true); });
    QObject::connect(buttons[1], &QPushButton::clicked, list, [edit] { edit->Run(false); });
    // Run(false) takes no row, so the double-clicked one has to be current before the dialog
    // opens.
    QObject::connect(grid, &TDBGrid::CellDoubleClicked, list, [&controller, edit](int row, int) {
        controller.Model().SetCurrentRow(row);
        edit->Run(false);
    });
    // The index comes from the view, so its row goes through SourceRow before it becomes the
    // model's current row.
    QObject::connect(grid->View(), &QAbstractItemView::clicked, list,
                     [&controller, grid](const QModelIndex &at) { controller.Model().SetCurrentRow(grid->SourceRow(at.row())); });
    QObject::connect(buttons[2], &QPushButton::clicked, list, [&controller] { controller.Delete(); });
    NoDefaultButtons(*list);
    return grid;
}

} // namespace

TfrmAddEdtItemSupply::TfrmAddEdtItemSupply(TItemSupplyController &controller, QWidget *parent) : QDialog(parent), FController(controller)
{
    setObjectName(QStringLiteral("TfrmAddEdtItemSupply"));
    setWindowTitle(TItemSupplyController::DialogCaption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // The position in this table becomes the box's index in FBoxes, and both Run and the Ok
    // handler rely on it. The postcode box, for instance, is the seventh entry, so it is filled
    // from values[6] and saved as v(6). A box inserted here needs the same place in both of those
    // lists.
    const struct {
        const char *name;
        const char *label;
    } boxes[] = {{"TopCompany_edt", "公司名称"}, {"TopName_edt", "联系人"}, {"TopPhone_edt", "电话"}, {"TopMobile_edt", "手机"},
                 {"TopFax_edt", "传真"},         {"TopAddress_edt", "地址"}, {"TopZip_edt", "邮编"},   {"TopNick_edt", "旺旺"},
                 {"TopQq_edt", "QQ"},            {"TopEmail_edt", "邮箱"},   {"TopBank_edt", "银行账号"}};
    for (const auto &b : boxes) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(b.name));
        form->addRow(QString::fromUtf8(b.label), e);
        FBoxes << e;
    }
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("TopAdminMemo_mmo"));
    FMemo->setMaximumHeight(70);
    form->addRow(QStringLiteral("备注"), FMemo);
    layout->addLayout(form);
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Ok_btn"));
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("Exit_btn"));
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(quit);
    layout->addLayout(row);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    // Save gets the eleven boxes in order with the memo as the twelfth value, and the dialog
    // closes only after it has returned. The exit button rejects without calling the controller,
    // so typed changes are dropped.
    connect(ok, &QPushButton::clicked, this, [this] {
        const auto v = [this](int i) { return FBoxes[i]->text(); };
        FController.Save({v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9), v(10), FMemo->toPlainText()});
        accept();
    });
    NoDefaultButtons(*this);
}

// Every box is overwritten on each call, because the dialog object is reused and would otherwise
// still show the texts of its last use. The result of exec() is not needed: the Ok handler has
// already saved by then.
void TfrmAddEdtItemSupply::Run(bool add)
{
    const TItemSupplyRecord r = FController.Start(add);
    const QString values[] = {r.Company, r.Name, r.Phone, r.Mobile, r.Fax, r.Address, r.Zip, r.Nick, r.Qq, r.Email, r.Bank};
    // The loop is bounded by the boxes, not by the array, so values must hold at least as many
    // entries as FBoxes; both have eleven.
    for (int i = 0; i < FBoxes.size(); ++i)
        FBoxes[i]->setText(values[i]);
    FMemo->setPlainText(r.AdminMemo);
    exec();
}

// FController is given FPrompts, so the prompts must be constructed first; the declaration order
// in the header decides that, not the order written here. FDialog is still null when it is passed
// and is set by MasterList through its reference parameter.
TfrmItemSupplyShow::TfrmItemSupplyShow(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmItemSupplyShow"));
    setWindowTitle(TItemSupplyController::Caption);
    resize(900, 460);
    FGrid = MasterList(this, QStringLiteral("ItemSupplyShowDbg"),
                       {MasterColumn("top_item_supply_id", "编号", 50, false), MasterColumn("top_company", "公司名称", 160),
                       MasterColumn("top_name", "联系人", 80), MasterColumn("top_phone", "电话", 100), MasterColumn("top_mobile", "手机", 100),
                       MasterColumn("top_fax", "传真", 90), MasterColumn("top_address", "地址", 180), MasterColumn("top_zip", "邮编", 60),
                       MasterColumn("top_nick", "旺旺", 90), MasterColumn("top_qq", "QQ号", 80), MasterColumn("top_email", "邮件", 120),
                       MasterColumn("top_bank", "银行账号", 140), MasterColumn("top_admin_memo", "备注", 140)}, FController, FDialog);
}

void TfrmItemSupplyShow::showEvent(QShowEvent *event)
{
    // Opened on each show and not once in the constructor, so showing the same window again opens
    // the data anew.
    FController.Open();
    FGrid->WordWrapOff();
    QDialog::showEvent(event);
}

TfrmAddEditItemHouse::TfrmAddEditItemHouse(TItemHouseController &controller, QWidget *parent) : QDialog(parent), FController(controller)
{
    setObjectName(QStringLiteral("TfrmAddEditItemHouse"));
    setWindowTitle(TItemHouseController::DialogCaption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FHouse = new QLineEdit(this);
    FHouse->setObjectName(QStringLiteral("TopHouse_edt"));
    FMemo = new QLineEdit(this);
    FMemo->setObjectName(QStringLiteral("TopAdminMemo_edt"));
    form->addRow(QStringLiteral("仓库名称"), FHouse);
    form->addRow(QStringLiteral("仓库备注"), FMemo);
    layout->addLayout(form);
    auto *row = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("Ok_btn"));
    auto *quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("Exit_btn"));
    row->addStretch(1);
    row->addWidget(ok);
    row->addWidget(quit);
    layout->addLayout(row);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] {
        FController.Save(FHouse->text(), FMemo->text());
        accept();
    });
    NoDefaultButtons(*this);
}

void TfrmAddEditItemHouse::Run(bool add)
{
    // The pair comes as name, then memo, the same order in which the Ok handler passes the two
    // boxes to Save.
    const QPair<QString, QString> values = FController.Start(add);
    FHouse->setText(values.first);
    FMemo->setText(values.second);
    exec();
}

TfrmItemHouseShow::TfrmItemHouseShow(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmItemHouseShow"));
    setWindowTitle(TItemHouseController::Caption);
    resize(520, 400);
    FGrid = MasterList(this, QStringLiteral("ItemHouseShowDbg"),
                       {MasterColumn("top_item_house_id", "编号", 50, false), MasterColumn("top_house", "仓库名称", 180),
                       MasterColumn("top_admin_memo", "备注", 260)}, FController, FDialog);
}

void TfrmItemHouseShow::showEvent(QShowEvent *event)
{
    FController.Open();
    FGrid->WordWrapOff();
    QDialog::showEvent(event);
}
