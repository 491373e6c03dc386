// update_form.h — the update window "在线升级": the two versions, the notes and progress lines, "开 始 升 级"
// and the force box; a thin view over TUpdateController. Created once and kept.
#pragma once

#include "settings/update_controller.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class IProgressView;

class TfrmUpdate : public QDialog, public IUpdatePrompts {
    Q_OBJECT
public:
    explicit TfrmUpdate(TfrmClientDm &dm, QWidget *parent = nullptr);
    TUpdateController &Controller() { return *FController; }

    void Message(const QString &title, const QString &text, TIcon icon) override;
    bool Ask(const QString &title, const QString &text) override;

    // The program's window, created on first use.
    static TfrmUpdate &Shared(TfrmClientDm &dm);
    // Shown modally before sign-in (the sign-in window's update check and its "在线升级").
    static void ShowBeforeSignIn(TfrmClientDm &dm);
    // "System.Database.NoIndex" and "System.Upgrade.Needed".
    static void RegisterSignals(TfrmClientDm &dm);
    // Where the connection dialog comes from when the database check cannot connect.
    static void SetConnectionDialog(std::function<void()> show);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Refresh();

    TUpdateController *FController = nullptr;
    QLabel *FClient = nullptr, *FServer = nullptr;
    std::shared_ptr<IProgressView> FView;
    QPlainTextEdit *FMemo = nullptr;
    QPushButton *FStart = nullptr;
    QCheckBox *FForce = nullptr;
};
