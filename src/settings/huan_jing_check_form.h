// huan_jing_check_form.h — the environment check window "软件环境监测": its three stages with their
// status, closing itself when the checks end; a thin view over THuanJingCheckController.
#pragma once

#include "settings/huan_jing_check_controller.h"

#include <QDialog>

class QLabel;

class TfrmHuanJingCheck : public QDialog, public IHuanJingPrompts {
    Q_OBJECT
public:
    explicit TfrmHuanJingCheck(QWidget *parent = nullptr);
    THuanJingCheckController &Controller() { return *FController; }

    void Warn(const QString &title, const QString &text) override;
    bool Ask(const QString &title, const QString &text) override;

    // The login sequence's step: the window shown modally once.
    static void RunAfterSignIn();

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void Refresh();

    THuanJingCheckController *FController = nullptr;
    QList<QLabel *> FStatus;
};
