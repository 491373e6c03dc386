// guo_guo_send_form.h — the dialog "打印裹裹快递单": the booking's hint, one card per courier with its
// printer and template, the log, "打印(&P)" and "取消(&C)"; a thin view over TGuoGuoSendController.
#pragma once

#include "print_windows/cainiao/guo_guo_send_controller.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

class TfrmGuoGuoSend : public QDialog {
public:
    explicit TfrmGuoGuoSend(QWidget *parent = nullptr);

    TGuoGuoSendController &Controller() { return FController; }
    void SetOrders(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service);
    // The booking's orders: marked, and shown modally when the seller prints the labels.
    static void ShowGuoGuoSend(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service, QWidget *parent = nullptr);

private:
    void BuildCards();
    void ShowState();

    TGuoGuoSendController FController;
    QLabel *lblHint = nullptr;
    QVBoxLayout *FCards = nullptr;
    QList<QWidget *> FCardWidgets;
    QPlainTextEdit *mmLog = nullptr;
    QPushButton *pbPrint = nullptr;
};
