/*
 * Shows the controller's shop rows in a grid and turns clicks and buttons into controller calls,
 * so the window itself keeps no shop data. The model reads the controller's table each time the
 * view asks. When the controller emits Changed, Refresh resets the model, puts the cursor back and
 * sets which buttons are enabled. The way back is the grid's row change, which sets the
 * controller's current row unless a refresh is running. The wizard and the editor are created on
 * first use and reused, so the code that opens them sets their mode beforehand.
 */
#include "accounts/shop_show_form.h"

#include "accounts/advert_strip.h"
#include "accounts/apps_add_edt_form.h"
#include "accounts/shop_add_edt_form.h"
#include "data/client_dm.h"
#include "data/query/mem_table.h"

#include <QBrush>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString StatusField = QStringLiteral("top_shop_status");

// Returns the field's position in the controller's column list, or -1 for an unknown field. No
// valid index has column -1, so comparisons with the result then simply fail.
int ColumnOf(const QString &field)
{
    const auto &columns = TShopShowController::Columns();
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].first == field)
            return int(i);
    return -1;
}

} // namespace

// ---- the grid's model

TShopShowModel::TShopShowModel(TShopShowController &controller, QObject *parent)
    : QAbstractTableModel(parent), FController(controller)
{
}

int TShopShowModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : FController.Rows().RecordCount();
}

int TShopShowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(TShopShowController::Columns().size());
}

QVariant TShopShowModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the live table, which may have shrunk since the index was made.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const QString &field = TShopShowController::Columns()[size_t(index.column())].first;
    const QVariant value = FController.Rows().Value(index.row(), field);
    const bool flag = field == QLatin1String("top_xuanzhong") || field == QLatin1String("top_trace_on");
    // Flag columns answer only the check-state role, so the cell shows a box without the raw value
    // as text beside it.
    if (flag)
        return role == Qt::CheckStateRole ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role == Qt::DisplayRole) {
        if (field == QLatin1String("top_shop_kind"))
            return TShopShowController::KindName(value.toString());
        if (field == StatusField)
            return TShopShowController::StatusText(value.toString());
        return value.toString();
    }
    if (field == StatusField && role == Qt::FontRole) {
        QFont font;
        font.setBold(true);
        return font;
    }
    if (field == StatusField && role == Qt::ForegroundRole) {
        // Colours are chosen by the stored code, not by the translated text. Codes other than
        // these three keep the view's default colour.
        const QString status = value.toString();
        if (status == QLatin1String(ShopStatusRunning))
            return QBrush(Qt::darkGreen);
        if (status == QLatin1String("LoginExpire") || status == QLatin1String(ShopStatusExpired))
            return QBrush(Qt::red);
    }
    return QVariant();
}

bool TShopShowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only the top_xuanzhong box can be changed. top_trace_on is drawn as a box too, but it is
    // refused here and flags() does not make it checkable.
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != ColumnOf(QStringLiteral("top_xuanzhong")))
        return false;
    // Qt::Checked is 2, so 2 selects the row, while 0 and the partial state 1 clear it.
    FController.SetSelected(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags TShopShowModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == ColumnOf(QStringLiteral("top_xuanzhong")))
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TShopShowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return TShopShowController::Columns()[size_t(section)].second;
    // Row headers end up here, and Qt's default numbers them from one: section 0 shows 1.
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TShopShowModel::Reload()
{
    // A full reset makes the view forget its current cell and selection, which is why Refresh sets
    // the current row again afterwards.
    beginResetModel();
    endResetModel();
}

// ---- the window

TfrmShopShow::TfrmShopShow(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FDm(dm)
{
    setObjectName(QStringLiteral("frmShopShow"));
    setWindowTitle(TShopShowController::Caption);
    FController = new TShopShowController(dm, FPrompts, this);
    FModel = new TShopShowModel(*FController, this);

    auto *layout = new QVBoxLayout(this);
    auto *commands = new QHBoxLayout;
    // Creates one command button and adds it to FCommands, the group that Refresh switches on and
    // off together. The move buttons stay out of that group because they also depend on the
    // cursor's position.
    const auto command = [this, commands](const char *name, const QString &text, std::function<void()> run) {
        auto *button = new QPushButton(text, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QPushButton::clicked, this, std::move(run));
        commands->addWidget(button);
        FCommands << button;
    };
    // The lambdas below capture this reference and so reach the controller object itself. They
    // stay valid after the constructor returns, for as long as the controller lives.
    TShopShowController &c = *FController;
    command("AddShop_btn", QStringLiteral("增加授权店铺"), [&c] { c.AddShop(); });
    command("EdtShop_btn", QStringLiteral("编辑店铺信息"), [&c] { c.EditShop(); });
    command("SelectAll_btn", QStringLiteral("全选"), [&c] { c.SelectAll(true); });
    command("SelectNone_btn", QStringLiteral("全不选"), [&c] { c.SelectAll(false); });
    command("DeleteShop_btn", QStringLiteral("单个删除当前店铺"), [&c] { c.DeleteCurrent(); });
    command("DeleteShops_btn", QStringLiteral("批量删除选中店铺"), [&c] { c.DeleteSelected(); });
    command("JcodUid_btn", QStringLiteral("单个设置京东快递签约编号"), [&c] { c.SetJcodUid(); });
    command("SellerId_btn", QStringLiteral("修改店铺主键"), [&c] { c.ChangeSellerId(); });
    command("ResetSync_btn", QStringLiteral("重置同步时间(&R)"), [&c] { c.ResetSyncTime(); });
    commands->addStretch();
    layout->addLayout(commands);

    auto *middle = new QHBoxLayout;
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("ShopShow_grid"));
    FGrid->setModel(FModel);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setWordWrap(false);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    middle->addWidget(FGrid, 1);
    // The polling-order strip.
    auto *strip = new QVBoxLayout;
    FMoveUp = new QPushButton(QStringLiteral("上移"), this);
    FMoveUp->setObjectName(QStringLiteral("pbMoveUp"));
    FMoveDown = new QPushButton(QStringLiteral("下移"), this);
    FMoveDown->setObjectName(QStringLiteral("pbMoveDown"));
    strip->addWidget(FMoveUp);
    strip->addWidget(FMoveDown);
    strip->addStretch();
    middle->addLayout(strip);
    layout->addLayout(middle, 1);
    FAdverts = new TAdvertStrip(QStringLiteral("shopshow"), 5000, QStringLiteral("Velmora"), this);
    FAdverts->setFixedHeight(162);
    layout->addWidget(FAdverts);

    connect(FMoveUp, &QPushButton::clicked, this, [&c] { c.MoveUp(); });
    connect(FMoveDown, &QPushButton::clicked, this, [&c] { c.MoveDown(); });
    connect(FGrid, &QTableView::doubleClicked, this, [&c](const QModelIndex &index) {
        // The row is made current first, because the controller's EditShop takes no row and works
        // on the current one.
        c.SetCurrent(index.row());
        c.EditShop();
    });
    connect(FGrid, &QTableView::clicked, this, [&c](const QModelIndex &index) {
        if (index.column() == ColumnOf(StatusField))
            c.StatusClicked(index.row());
    });
    // This must come after setModel, which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
        if (!FRefreshing && current.isValid())
            FController->SetCurrent(current.row());
    });
    connect(FController, &TShopShowController::Changed, this, &TfrmShopShow::Refresh);
    // The data module reports whether the row can move up or down, and the controller can still
    // veto it. With up true while controls are disabled, the button stays off.
    FDm.SetShopMoveButtons([this](bool up, bool down) {
        FMoveUp->setEnabled(up && FController->ControlsEnabled());
        FMoveDown->setEnabled(down && FController->ControlsEnabled());
    });

    // Renewing opens the wizard in edit mode, otherwise in add mode. The mode is set on every call
    // because the kept wizard would still have the last one.
    c.Hooks().showWizard = [this](bool renew) {
        TfrmAppsAddEdt &wizard = Wizard();
        wizard.Controller().SetMyDoType(renew ? TDoTypeEnum::IsEdtBtn : TDoTypeEnum::IsAddBtn);
        wizard.exec();
    };
    c.Hooks().showEditor = [this] {
        TfrmShopAddEdt &editor = Editor();
        editor.Controller().SetMyDoType(TDoTypeEnum::IsEdtBtn);
        editor.Controller().SetIsVClShow(true);
        editor.exec();
    };
    resize(1100, 640);
}

TfrmShopShow::~TfrmShopShow()
{
    // The callback captures this window, so it is taken back before the buttons it uses are
    // destroyed.
    FDm.SetShopMoveButtons(nullptr);
}

TfrmAppsAddEdt &TfrmShopShow::Wizard()
{
    // FWizard is a QPointer, which becomes null if the dialog is deleted, so the next call builds
    // a new one and sets its hooks again.
    if (!FWizard) {
        FWizard = new TfrmAppsAddEdt(this);
        TAppsAddEdtController::THooks &hooks = FWizard->Controller().Hooks();
        // Gives the wizard the kind and nick of the table's current row, or an empty pair when the
        // list has no rows.
        hooks.listedShop = [this] {
            const TMemTable &rows = FController->Rows();
            if (rows.IsEmpty())
                return TAppsAddEdtController::TListedShop();
            return TAppsAddEdtController::TListedShop{rows.Value(QStringLiteral("top_shop_kind")).toString(),
                                                      rows.Value(QStringLiteral("top_seller_nick")).toString()};
        };
        // Lets the wizard open the same editor in add mode with its own values. The fields are
        // assigned last, so the setters before them cannot overwrite them. The result is true only
        // when the editor was accepted.
        hooks.showEditor = [this](const QString &sellerId, const TShopEditorFields &fields) {
            TfrmShopAddEdt &editor = Editor();
            TShopAddEdtController &edit = editor.Controller();
            edit.SetMyDoType(TDoTypeEnum::IsAddBtn);
            edit.SetIsVClShow(true);
            edit.SetMySellerId(sellerId);
            edit.Fields() = fields;
            return editor.exec() == QDialog::Accepted;
        };
    }
    return *FWizard;
}

TfrmShopAddEdt &TfrmShopShow::Editor()
{
    if (!FEditor)
        FEditor = new TfrmShopAddEdt(FDm, this);
    return *FEditor;
}

// Loads the shop by kind and nick instead of using the grid's current row, so it does not depend
// on the list's cursor.
void TfrmShopShow::EditShop(const QString &kind, const QString &nick)
{
    TfrmShopAddEdt &editor = Editor();
    TShopAddEdtController &edit = editor.Controller();
    edit.SetMyDoType(TDoTypeEnum::IsEdtBtn);
    edit.SetIsVClShow(false);
    // The editor is reused, so values left from an earlier shop are cleared before loading. If
    // LoadShop fails, no dialog opens.
    edit.ClearFields();
    if (!edit.LoadShop(kind, nick))
        return;
    editor.exec();
}

void TfrmShopShow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs at each show event, so a window that was hidden and shown again rebuilds its rows.
    FController->ReloadShops();
}

void TfrmShopShow::closeEvent(QCloseEvent *event)
{
    FAdverts->HideNavigation();
    QDialog::closeEvent(event);
}

void TfrmShopShow::Refresh()
{
    // While this is set, the currentRowChanged handler ignores the cursor change made below.
    // Otherwise restoring the cursor would call SetCurrent on the controller in the middle of a
    // refresh.
    FRefreshing = true;
    FModel->Reload();
    const int current = FController->Current();
    // A negative row means there is nothing to restore, and the grid is left without a current
    // cell after the reset.
    if (current >= 0)
        FGrid->setCurrentIndex(FModel->index(current, 1));
    const bool enabled = FController->ControlsEnabled();
    for (QPushButton *button : FCommands)
        button->setEnabled(enabled);
    const TMemTable &rows = FController->Rows();
    // Up needs a row above the cursor and down one below. With a single row, which is both first
    // and last, both buttons are off.
    FMoveUp->setEnabled(enabled && !rows.IsEmpty() && !rows.IsFirst());
    FMoveDown->setEnabled(enabled && !rows.IsEmpty() && !rows.IsLast());
    FRefreshing = false;
}
