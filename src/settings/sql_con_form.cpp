/*
 * Builds the connection dialog and keeps its widgets in step with TSqlConController. An edit goes
 * from a widget to the controller, which emits Changed, and Refresh then writes the controller's
 * values back into the widgets. FRefreshing breaks that circle by muting the edit handlers while
 * Refresh runs. The dialog is also the controller's ISqlConPrompts, so messages come back to it as
 * modal boxes.
 */
#include "settings/sql_con_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A combo box that tells before its list drops down.
class TDropDownBox : public QComboBox {
public:
    std::function<void()> aboutToShow;

protected:
    // The callback runs before the base class opens the list, so items it adds are already in the
    // popup.
    void showPopup() override
    {
        if (aboutToShow)
            aboutToShow();
        QComboBox::showPopup();
    }
};

} // namespace

TfrmSqlCon::TfrmSqlCon(TfrmClientDm &dm, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("数据库连接"));
    setObjectName(QStringLiteral("frmSqlCon"));
    // The dialog is passed twice: as the receiver of the prompts and as the QObject parent that
    // deletes the controller.
    FController = new TSqlConController(dm, *this, this);

    FType = new QComboBox(this);
    FType->setObjectName(QStringLiteral("ServerType_cb"));
    FType->addItems(TSqlConController::ServerTypes());
    auto *server = new TDropDownBox;
    server->setObjectName(QStringLiteral("ServerName_cb"));
    server->setEditable(true);
    // Refilling an editable box changes its edit text: clear empties it and the first item added
    // becomes current. The typed text is therefore saved first and put back last; without that,
    // opening the list would replace a typed server name by this computer's.
    server->aboutToShow = [this, server] {
        const QString text = server->currentText();
        server->clear();
        server->addItems(FController->ServerNameChoices());
        server->setEditText(text);
    };
    FServer = server;
    FAuthentication = new QComboBox(this);
    FAuthentication->setObjectName(QStringLiteral("ServerAuthentication_cbb"));
    FAuthentication->addItems({QString::fromUtf8(TSqlConController::WindowsLogin),
                               QString::fromUtf8(TSqlConController::SqlServerLogin)});
    FUser = new QComboBox(this);
    FUser->setObjectName(QStringLiteral("ServerUsername_cb"));
    FUser->setEditable(true);
    FUser->setEditText(QStringLiteral("sa"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("ServerPassword_edt"));
    FPassword->setEchoMode(QLineEdit::Password);
    auto *database = new TDropDownBox;
    database->setObjectName(QStringLiteral("ServerDataBaseName_cbb"));
    database->setEditable(true);
    // The query runs first so that the popup shows its result. If the login is incomplete or the
    // server fails, DatabaseList still holds the former names and the box is filled with those.
    // The typed database name is restored as for the server box.
    database->aboutToShow = [this, database] {
        FController->DropDownDatabases();
        const QString text = database->currentText();
        database->clear();
        database->addItems(FController->DatabaseList());
        database->setEditText(text);
    };
    FDatabase = database;
    FConnect = new QPushButton(QStringLiteral("开 始 连 接"), this);
    FConnect->setObjectName(QStringLiteral("LianJie_btn"));
    FBuild = new QLabel(QStringLiteral("<a href=\"#\">构造数据库(不影响数据)</a>"), this);
    FBuild->setObjectName(QStringLiteral("SqlChuShiHua_lbl"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("数据库类型"), FType);
    auto *note = new QLabel(QStringLiteral("LocalDB：本机数据库文件（单台电脑）；其它类型：PostgreSQL 服务器（多台电脑共用，服务器名称为 主机 或 主机:端口）"), this);
    note->setWordWrap(true);
    form->addRow(QString(), note);
    form->addRow(QStringLiteral("服务器名称"), FServer);
    form->addRow(QStringLiteral("身份验证"), FAuthentication);
    form->addRow(QStringLiteral("登陆名"), FUser);
    form->addRow(QStringLiteral("密码"), FPassword);
    form->addRow(QStringLiteral("数据库"), FDatabase);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(FConnect);
    layout->addWidget(FBuild, 0, Qt::AlignRight);

    // The signals are connected after the boxes have been filled, so the initial items and texts
    // do not reach the controller as edits. The type has its own handler because it goes through
    // SetServerType and not through Edited.
    connect(FType, &QComboBox::currentTextChanged, this, [this](const QString &type) {
        if (!FRefreshing)
            FController->SetServerType(type);
    });
    for (QComboBox *box : {FServer, FUser, FDatabase})
        connect(box, &QComboBox::editTextChanged, this, &TfrmSqlCon::Edited);
    connect(FAuthentication, &QComboBox::currentTextChanged, this, &TfrmSqlCon::Edited);
    connect(FPassword, &QLineEdit::textChanged, this, &TfrmSqlCon::Edited);
    connect(FConnect, &QPushButton::clicked, FController, &TSqlConController::Connect);
    connect(FBuild, &QLabel::linkActivated, FController, &TSqlConController::Build);
    connect(FController, &TSqlConController::Changed, this, &TfrmSqlCon::Refresh);
}

void TfrmSqlCon::Edited()
{
    if (FRefreshing)
        return;
    // Starts from the controller's current values so that the parts without a widget here, and the
    // server type, survive; only the five fields below are replaced.
    TDbConnectionSettings values = FController->Values();
    values.ServerName = FServer->currentText();
    values.Authentication = FAuthentication->currentText();
    values.UserName = FUser->currentText();
    values.Password = FPassword->text();
    values.DatabaseName = FDatabase->currentText();
    FController->SetValues(values);
}

void TfrmSqlCon::Refresh()
{
    // Each setter below can emit a change signal. Without the flag, setting the server name would
    // call Edited, which would read the user name and password still showing the old values and
    // write them over the new ones.
    FRefreshing = true;
    const TDbConnectionSettings values = FController->Values();
    // A type that is not in the list gives -1, which leaves the box without a selection instead of
    // showing a wrong type.
    const int type = FType->findText(values.ServerType);
    FType->setCurrentIndex(type);
    if (type < 0)
        FType->setCurrentText(values.ServerType);
    FServer->setEditText(values.ServerName);
    FAuthentication->setCurrentText(values.Authentication);
    FUser->setEditText(values.UserName);
    FPassword->setText(values.Password);
    FDatabase->setEditText(values.DatabaseName);
    const bool enabled = FController->FieldsEnabled();
    for (QWidget *field : {static_cast<QWidget *>(FServer), static_cast<QWidget *>(FAuthentication),
                           static_cast<QWidget *>(FUser), static_cast<QWidget *>(FPassword),
                           static_cast<QWidget *>(FDatabase)})
        field->setEnabled(enabled);
    // Both actions share one busy flag, so neither can be started while the other runs.
    FConnect->setEnabled(!FController->Busy());
    FBuild->setEnabled(!FController->Busy());
    FRefreshing = false;
}

void TfrmSqlCon::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Every show drops edits that were not stored.
    FController->Show();
}

void TfrmSqlCon::Inform(const QString &text)
{
    // The box is modal: the controller's action continues, and clears its busy flag, only after
    // the user has closed it.
    QMessageBox::information(this, windowTitle(), text);
}

void TfrmSqlCon::ShowError(const QString &text)
{
    QMessageBox::critical(this, windowTitle(), text);
}

void TfrmSqlCon::ShowShared(TfrmClientDm &dm)
{
    // The dialog is created once without a parent and never deleted here. Only the first call's dm
    // is used, so that object has to live as long as the dialog does.
    static TfrmSqlCon *shared = nullptr;
    if (!shared)
        shared = new TfrmSqlCon(dm);
    shared->exec();
}
