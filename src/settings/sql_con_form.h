// sql_con_form.h — the database connection dialog "数据库连接": type, server, authentication, login,
// password and database, "开 始 连 接" and "构造数据库(不影响数据)"; a thin view over TSqlConController.
#pragma once

#include "settings/sql_con_controller.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmSqlCon : public QDialog, public ISqlConPrompts {
    Q_OBJECT
public:
    explicit TfrmSqlCon(TfrmClientDm &dm, QWidget *parent = nullptr);

    TSqlConController &Controller() { return *FController; }
    void Inform(const QString &text) override;
    void ShowError(const QString &text) override;

    // The dialog of the program: created on first use and kept; shown modally.
    static void ShowShared(TfrmClientDm &dm);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();
    void Edited();

    TSqlConController *FController = nullptr;
    QComboBox *FType = nullptr;
    QComboBox *FServer = nullptr;
    QComboBox *FAuthentication = nullptr;
    QComboBox *FUser = nullptr;
    QLineEdit *FPassword = nullptr;
    QComboBox *FDatabase = nullptr;
    QPushButton *FConnect = nullptr;
    QLabel *FBuild = nullptr;
    bool FRefreshing = false;
};
