// waybill_print_form.h — the window "打印电子面单": shops, branches and sender addresses, the logistics
// options, package count, goods name and packaging, the pickup reservation, "开 始 打 印" / "打 印 预 览"
// and the two logs, with "重新打印未确认" for the groups the print program never confirmed; a thin view over
// TWaybillPrintController. RegisterWaybillPrintOpener makes it the print dispatcher's thermal-waybill window.
#pragma once

#include "print_windows/waybill/waybill_print_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

class TfrmWaybillPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaybillPrint(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    ~TfrmWaybillPrint() override;

    TWaybillPrintController &Controller() { return FController; }
    void SetTemplateCode(const QString &code);
    void SetShopService(const IShopServicePtr &shops);
    // Starts a run as "开 始 打 印" does.
    void DirectPrint();
    // The controls brought up to the controller's state.
    void ShowState();

    QComboBox *ShopBox() const { return FShops; }
    QComboBox *AddressBox() const { return FAddresses; }
    QPushButton *PrintButton() const { return FPrint; }
    QPushButton *ReprintButton() const { return FReprint; }
    QPlainTextEdit *SuccessLog() const { return FSuccess; }
    QPlainTextEdit *FailedLog() const { return FFailed; }
    QLabel *HintLabel() const { return FHint; }

protected:
    void done(int result) override;

private:
    void RunClicked(bool preview);
    void BuildOptions();
    void ReadOptions();

    TWaybillPrintController FController;
    QComboBox *FShops = nullptr;
    QComboBox *FAddresses = nullptr;
    QCheckBox *FAskPrinter = nullptr;
    QCheckBox *FUseNode = nullptr;
    QComboBox *FPackageBy = nullptr;
    QLineEdit *FPackageCount = nullptr;
    QWidget *FPackageGroup = nullptr;
    QComboBox *FGoodsName = nullptr;
    QComboBox *FSettlement = nullptr;
    QCheckBox *FReservation = nullptr;
    QWidget *FOptionsPanel = nullptr;
    QVBoxLayout *FOptionsLayout = nullptr;
    QLabel *FOptionsHeader = nullptr;
    QPushButton *FPrint = nullptr;
    QPushButton *FPreview = nullptr;
    QPushButton *FReprint = nullptr;
    QLabel *FProgress = nullptr;
    QLabel *FHint = nullptr;
    QPlainTextEdit *FSuccess = nullptr;
    QPlainTextEdit *FFailed = nullptr;
    struct TOptionControls {
        QCheckBox *check = nullptr;
        QList<QWidget *> values;
    };
    QList<TOptionControls> FOptionControls;
    bool FShowing = false;
};

// Makes the window the dispatcher's opener for thermal-waybill templates (print_windows/dispatcher/waybill_print_handoff.h):
// the template code, the platform's shop service (a platform without a waybill service of its own is told
// so), then a direct print or the window shown modally.
void RegisterWaybillPrintOpener();
