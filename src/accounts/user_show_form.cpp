/*
 * Puts the staff list and the staff editor on screen and passes what the user does to their
 * controllers, which own the rules and the server calls. A tick goes through the model straight
 * into the controller's table. Menu actions and a double click first move the table's cursor to
 * the grid's current row, then run the controller, then reset the model so that the view reads the
 * table anew. The editor copies its controller's fields into the widgets before it opens and back
 * when save is pressed. Boxes of both windows go through one prompts class, which turns to the log
 * and scripted answers where no dialog can be shown.
 */
#include "accounts/user_show_form.h"

#include "accounts/account_form_prompts.h"
#include "accounts/account_text.h"
#include "data/client_dm.h"
#include "data/query/mem_table.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QAction>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The editor's controller logs a refused save under the same text, so both sources meet in the log
// under one tag.
const QString StaffFormTag = QStringLiteral("员工权限");

} // namespace

void TStaffFormPrompts::Inform(const QString &text)
{
    // Logged before the box opens, so the text is on record while the modal box still waits for
    // the user.
    TLog::Info(StaffFormTag, text);
    if (CanShowDialogs())
        QMessageBox::information(FParent, QStringLiteral("提示"), text);
}

void TStaffFormPrompts::Error(const QString &text)
{
    // The editor's Prepare leaves the logging of a refused load to this call, so the line is
    // needed even though Save logs its own refusals.
    TLog::Error(StaffFormTag, text);
    if (CanShowDialogs())
        QMessageBox::critical(FParent, QStringLiteral("错误"), text);
}

bool TStaffFormPrompts::Ask(const QString &text)
{
    TLog::Info(StaffFormTag, text);
    // Without dialogs a missing scripted answer counts as No, and only the exact text "是" is a
    // Yes, so an unattended run confirms nothing by default.
    if (!CanShowDialogs()) {
        QString answer;
        return TakeScriptedAnswer(QStringLiteral("确认"), text, answer) && answer == QStringLiteral("是");
    }
    // Closing the box with Esc gives No, the same as the button.
    return QMessageBox::question(FParent, QStringLiteral("确认"), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

bool TStaffFormPrompts::InputSecret(const QString &title, const QString &prompt, QString &value)
{
    if (!CanShowDialogs()) {
        const bool answered = TakeScriptedAnswer(title, prompt, value);
        // Logs whether an answer came, not what it was, since value holds a password at this
        // point.
        TLog::Info(StaffFormTag, QStringLiteral("%1：%2").arg(title, answered ? QStringLiteral("（已输入）") : QStringLiteral("（取消）")));
        return answered;
    }
    bool ok = false;
    // The entry goes to a local first, so a cancelled box leaves the caller's value untouched. An
    // empty entry confirmed with OK still returns true.
    const QString entry = QInputDialog::getText(FParent, title, prompt, QLineEdit::Password, QString(), &ok);
    if (ok)
        value = entry;
    return ok;
}

// Pending clicks are handled here too, not just repaints, which is why a long action needs its
// buttons switched off through SetButtonsEnabled while it runs.
void TStaffFormPrompts::ProcessEvents() { QCoreApplication::processEvents(); }

// ---- the grid

TUserShowModel::TUserShowModel(TUserShowController &controller, QObject *parent)
    : QAbstractTableModel(parent), FController(controller)
{
}

// The controller changes the table without telling the model, so rows may have come, gone or
// changed; a full reset covers all of these. It also clears the view's current cell and selection,
// so the current row has to be read before this call.
void TUserShowModel::Reset()
{
    beginResetModel();
    endResetModel();
}

int TUserShowModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent asks for the children of a cell; a flat table has to answer 0 there.
    return parent.isValid() ? 0 : FController.Table().RecordCount();
}

int TUserShowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(TUserShowController::GridColumns().size());
}

QVariant TUserShowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const TStaffColumn &column = TUserShowController::GridColumns().at(index.column());
    const QVariant value = FController.Table().Value(index.row(), column.Field);
    // Right columns answer the check state role alone, so their cells show a bare tick box and no
    // "true" or "false" beside it.
    if (column.Right)
        return role == Qt::CheckStateRole ? QVariant(value.toBool() ? Qt::Checked : Qt::Unchecked) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    // The repeat-print password is a secret: the grid shows that one is set, never the text.
    if (column.Field == QStringLiteral("top_repeat_key"))
        return value.toString().isEmpty() ? QString() : QStringLiteral("******");
    return value.toString();
}

bool TUserShowModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The account is tested here as well as in flags(), because setData can be called directly,
    // without the view looking at the flags first.
    if (!index.isValid() || role != Qt::CheckStateRole || FController.ReadOnly())
        return false;
    const TStaffColumn &column = TUserShowController::GridColumns().at(index.column());
    if (!column.Right)
        return false;
    TMemTable &table = FController.Table();
    // Edit works on the table's current record, so the cursor has to move first, or the tick would
    // land on whichever row was current. It stays on the ticked row afterwards.
    table.MoveTo(index.row());
    // The view sends the check state as a number: 2 (Qt::Checked) stores true, 0 (Qt::Unchecked)
    // stores false.
    table.Edit({{column.Field, value.toInt() == Qt::Checked}});
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TUserShowModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Without the checkable flag the view ignores clicks on a tick box, so a staff account sees
    // the rights but cannot toggle them. The base flags still let it select the row.
    if (index.isValid() && TUserShowController::GridColumns().at(index.column()).Right && !FController.ReadOnly())
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TUserShowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return TUserShowController::GridColumns().value(section).Title;
    return QAbstractTableModel::headerData(section, orientation, role);
}

// ---- the staff editor

TfrmUserZiAddEdt::TfrmUserZiAddEdt(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TfrmUserZiAddEdt"));
    setWindowTitle(QStringLiteral("员工账号"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *idRow = new QHBoxLayout;
    FMainId = new QLineEdit(this);
    FMainId->setObjectName(QStringLiteral("TopUid_edt"));
    // Shown for information only: PressSave does not read this field back, so the main part of the
    // full id stays the one Prepare set.
    FMainId->setReadOnly(true);
    FStaffName = new QLineEdit(this);
    FStaffName->setObjectName(QStringLiteral("TopZiUid_edt"));
    FStaffName->setPlaceholderText(QStringLiteral("输入员工姓名"));
    idRow->addWidget(FMainId);
    idRow->addWidget(new QLabel(QStringLiteral(":"), this));
    idRow->addWidget(FStaffName);
    form->addRow(QStringLiteral("员工账号"), idRow);
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("TopPwd_edt"));
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText(QStringLiteral("请输入子账号的登录密码"));
    form->addRow(QStringLiteral("登录密码"), FPassword);
    FStrength = new QLabel(this);
    form->addRow(QString(), FStrength);
    form->addRow(QString(), new QLabel(QStringLiteral("密码为至少6位大小写字母+数字+特殊字符组合"), this));
    FMobile = new QLineEdit(this);
    FMobile->setObjectName(QStringLiteral("TopMobile_edt"));
    form->addRow(QStringLiteral("员工手机"), FMobile);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("TopUserMemo_mmo"));
    FMemo->setMaximumHeight(80);
    form->addRow(QStringLiteral("备注信息"), FMemo);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    FSave = new QPushButton(QStringLiteral("增 加 员 工"), this);
    FSave->setObjectName(QStringLiteral("btnSave"));
    FQuit = new QPushButton(QStringLiteral("退  出"), this);
    FQuit->setObjectName(QStringLiteral("btnQuit"));
    buttons->addStretch();
    buttons->addWidget(FSave);
    buttons->addWidget(FQuit);
    layout->addLayout(buttons);
    // Fires for Load's setText as well as for typing, so the strength label also follows a
    // password text put in by the controller.
    connect(FPassword, &QLineEdit::textChanged, this, [this](const QString &text) {
        const TAccountText::TLevelLook look = TAccountText::LevelLook(TAccountText::PasswordLevel(text));
        ShowStrength(FStrength, look.text, look.background, look.font);
    });
    // Not tied to accept(): PressSave closes the window itself, and only after a successful save.
    connect(FSave, &QPushButton::clicked, this, [this] { PressSave(); });
    connect(FQuit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmUserZiAddEdt::Load()
{
    FMainId->setText(FController.mainId);
    FStaffName->setText(FController.staffName);
    // On edit the name is part of the id the update is sent to, so a changed name would address
    // another account. It can be typed only when adding.
    FStaffName->setReadOnly(!FController.IsAdd());
    FPassword->setText(FController.password);
    FMobile->setText(FController.mobile);
    FMemo->setPlainText(FController.memo);
    FSave->setText(FController.SaveCaption());
}

bool TfrmUserZiAddEdt::Edit(const QString &mode, const QString &staffUid)
{
    // The dialog is reused, so Prepare has to run before Load: it clears the done flag and the
    // fields left from the previous account. When the server refuses the account, the window does
    // not open.
    if (!FController.Prepare(mode, staffUid))
        return false;
    Load();
    exec();
    // The flag is set only by a successful save, so leaving with the quit button or Esc gives
    // false.
    return FController.Done();
}

void TfrmUserZiAddEdt::PressSave()
{
    // The controller saves its own fields, not the widgets, so everything typed has to be copied
    // over before Save.
    FController.staffName = FStaffName->text();
    FController.password = FPassword->text();
    FController.mobile = FMobile->text();
    FController.memo = FMemo->toPlainText();
    // Save waits for the server and shows message boxes; with both buttons off, no second press
    // can start another save or close the window meanwhile.
    FSave->setEnabled(false);
    FQuit->setEnabled(false);
    const bool saved = FController.Save();
    FSave->setEnabled(true);
    FQuit->setEnabled(true);
    // After a refusal the window stays open with everything typed, ready for another try.
    if (saved)
        accept();
}

// ---- the staff list

TfrmUserShow::TfrmUserShow(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FController(dm.UserShowFmt(), FPrompts), FModel(FController, this)
{
    // The initialisers rely on the declaration order in the class: FPrompts, then FController,
    // then FModel, because each later one is built on a reference to the one before it.
    setObjectName(QStringLiteral("TfrmUserShow"));
    setWindowTitle(QStringLiteral("用户权限"));
    resize(1200, 560);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    FAdd = new QPushButton(QStringLiteral("( 1 ) 增加员工账号"), this);
    FAdd->setObjectName(QStringLiteral("Add_btn"));
    FRefresh = new QPushButton(QStringLiteral("刷新员工列表"), this);
    FRefresh->setObjectName(QStringLiteral("Refresh_btn"));
    FSubmit = new QPushButton(QStringLiteral("( 2 ) 提交权限"), this);
    FSubmit->setObjectName(QStringLiteral("Submit_btn"));
    // Enter presses this button unless another button has the focus.
    FSubmit->setDefault(true);
    buttons->addWidget(FAdd);
    buttons->addWidget(FRefresh);
    buttons->addWidget(FSubmit);
    buttons->addStretch();
    layout->addLayout(buttons);
    auto *note = new QLabel(QStringLiteral("提示：设置好权限后，一定要记得点提交权限，否则设置的权限不生效。"), this);
    note->setStyleSheet(QStringLiteral("color: #c00000;"));
    layout->addWidget(note);
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("UserShow_grid"));
    // The view does not take ownership; the model is a member of this window.
    FGrid->setModel(&FModel);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setWordWrap(false);
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid);
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("UserShowPm"));
    // For a scroll area the signal's point is relative to the viewport. Mapping it through the
    // grid itself would shift the menu by the size of the headers.
    connect(FGrid, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &at) { menu->popup(FGrid->viewport()->mapToGlobal(at)); });

    // Gives every menu entry the same frame around its own step: sync the cursor, run, reset the
    // model.
    const auto addAction = [this, menu](const QString &caption, std::function<void()> run) {
        QAction *action = menu->addAction(caption);
        connect(action, &QAction::triggered, this, [this, run = std::move(run)] {
            // The controller works on the table's current row and knows nothing of the grid, so
            // without this step it would act on a row other than the selected one.
            SyncCurrent();
            run();
            FModel.Reset();
        });
    };
    addAction(QStringLiteral("全选权限(&A)"), [this] { FController.SetAllRights(true); });
    addAction(QStringLiteral("全不选权限(&W)"), [this] { FController.SetAllRights(false); });
    addAction(QStringLiteral("修改此用户(&X)"), [this] { FController.AddOrEdit(false); });
    addAction(QStringLiteral("删除此用户(&S)"), [this] { FController.DeleteCurrent(); });
    addAction(QStringLiteral("设置此用户重复打印密码(&T)"), [this] { FController.SetRepeatKey(); });

    // This hook and the next capture the window; the controller holding them is one of its
    // members, so they do not outlive it.
    FController.SetButtonsEnabled = [this](bool enabled) {
        FAdd->setEnabled(enabled);
        FRefresh->setEnabled(enabled);
        FSubmit->setEnabled(enabled);
    };
    // The editor is made at the first add or edit and then kept as a child of this window, so
    // later calls reuse it.
    FController.OpenEditor = [this](const QString &mode, const QString &staffUid) {
        if (!FEditor)
            FEditor = new TfrmUserZiAddEdt(this);
        return FEditor->Edit(mode, staffUid);
    };
    // Adding does not depend on a selected row, so the cursor is not synced here.
    connect(FAdd, &QPushButton::clicked, this, [this] {
        FController.AddOrEdit(true);
        FModel.Reset();
    });
    // Calls the window's Reload, not the controller's, so that the model is reset and the first
    // row selected too.
    connect(FRefresh, &QPushButton::clicked, this, [this] { Reload(); });
    connect(FSubmit, &QPushButton::clicked, this, [this] { FController.Submit(); });
    // The clicked index is not needed, since the click has already made that cell the current one.
    connect(FGrid, &QTableView::doubleClicked, this, [this](const QModelIndex &) {
        SyncCurrent();
        FController.AddOrEdit(false);
        FModel.Reset();
    });
}

void TfrmUserShow::SyncCurrent()
{
    const QModelIndex current = FGrid->currentIndex();
    // With no current cell, as after a model reset, the table's cursor stays where it is.
    if (current.isValid())
        FController.Table().MoveTo(current.row());
}

void TfrmUserShow::Reload()
{
    FController.Reload();
    // The reset has to come before the selection, because it clears the current cell. It runs
    // whatever the controller returned, so the grid matches the table after a refusal as well.
    FModel.Reset();
    if (FModel.rowCount() > 0)
        FGrid->setCurrentIndex(FModel.index(0, 0));
}

int TfrmUserShow::exec()
{
    // Fills the list before the window appears. As exec is virtual, this also happens when the
    // window is shown through a QDialog pointer.
    Reload();
    return QDialog::exec();
}

void TfrmUserShow::ShowShared(TfrmClientDm &dm, QWidget *parent)
{
    // The window is made with the dm and parent of the first call, and later calls reuse it. The
    // QPointer turns null when the parent deletes the window, so the next call makes a new one
    // instead of using a dead pointer.
    static QPointer<TfrmUserShow> shared;
    if (!shared)
        shared = new TfrmUserShow(dm, parent);
    shared->exec();
}
