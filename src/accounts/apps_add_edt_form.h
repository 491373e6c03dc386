// apps_add_edt_form.h — the authorisation wizard window "店铺授权": the shop kind, the login page's two
// ways (the button, and the label that copies the address), the confirmation and the step log; a thin
// view over TAppsAddEdtController.
#pragma once

#include "accounts/apps_add_edt_controller.h"
#include "accounts/shop_prompts.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmAppsAddEdt : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAppsAddEdt(QWidget *parent = nullptr);
    TAppsAddEdtController &Controller() { return *FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Refresh();
    // A step whose error goes to the program's error window, the wizard staying open.
    void Guarded(const std::function<void()> &step);

    TShopFormPrompts FPrompts{this};
    TAppsAddEdtController *FController = nullptr;
    QComboBox *FKind = nullptr;
    QLabel *FLoginLabel = nullptr;
    QPushButton *FOpen = nullptr, *FConfirm = nullptr;
    QProgressBar *FOpenLoading = nullptr, *FConfirmLoading = nullptr;
    QPlainTextEdit *FLog = nullptr;
    bool FRefreshing = false;
};
