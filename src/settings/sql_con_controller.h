// sql_con_controller.h — the database connection dialog's state and behaviour: the six connection values
// (the two LocalDB types are the embedded SQLite file, the others a PostgreSQL server several office PCs
// share), the field rules, the server's database list, "test and store" and "build or repair". The dialog
// (TfrmSqlCon) shows this state; tests drive it directly.
#pragma once

#include "data/schema/sql_api.h"

#include <QObject>
#include <QStringList>

#include <functional>

class TfrmClientDm;

// The dialog's messages as the controller asks for them.
class ISqlConPrompts {
public:
    virtual ~ISqlConPrompts() = default;
    virtual void Inform(const QString &text) = 0;
    // The application's error handler: the failure's message.
    virtual void ShowError(const QString &text) = 0;
};

class TSqlConController : public QObject {
    Q_OBJECT
public:
    TSqlConController(TfrmClientDm &dm, ISqlConPrompts &prompts, QObject *parent = nullptr);

    // The five server types in list order.
    static QStringList ServerTypes();
    static constexpr const char *WindowsLogin = "Windows 身份验证";
    static constexpr const char *SqlServerLogin = "SQL Server 身份验证";

    // The stored values (an empty server name gives this computer's; an empty authentication Windows).
    void Show();
    void SetServerType(const QString &type);
    // What the server-name drop-down offers: this computer's host name and local IP address.
    QStringList ServerNameChoices() const;
    // The server's user databases when a login is complete; errors are shown, the list kept.
    void DropDownDatabases();
    // "开 始 连 接": test the values and store them.
    void Connect();
    // "构造数据库(不影响数据)": the database created when missing, its tables brought to the definitions,
    // the values stored; other PCs working on it meanwhile keep their sessions.
    void Build();

    TDbConnectionSettings Values() const;
    void SetValues(const TDbConnectionSettings &values);
    // The five fields other than the type are enabled for a server type, disabled for LocalDB.
    bool FieldsEnabled() const;
    QStringList DatabaseList() const { return FDatabaseList; }
    bool Busy() const { return FBusy; }

    // Held back while a build runs and released afterwards, also after an error (the main window's
    // background pushes); where the host name and the local address come from.
    std::function<void()> disableBackgroundPush;
    std::function<void()> enableBackgroundPush;
    std::function<QString()> hostName;
    std::function<QString()> localIp;

signals:
    void Changed();

private:
    TfrmClientDm &FDm;
    ISqlConPrompts &FPrompts;
    TDbConnectionSettings FValues;
    QStringList FDatabaseList;
    bool FBusy = false;
};
