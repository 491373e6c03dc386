// jd_print_windows.h — JD's own print windows: "京 东 热 敏" (JD Express thermal waybills, a thin view over
// TJopHotPrintController), "京东快递签约编号" (the JD Express contract number of each JD shop) and
// "京东电子面单使用情况" (the partner-courier branches of a JD shop and their balance) and the partner-courier
// window (JD e-waybills of couriers such as SF, ZTO or YUNDA, a thin view over TJingDongSocketController).
// Each is created once and kept. RegisterJdPrintOpeners makes the JD Express window and the partner-courier
// window the print dispatcher's windows for JopHot and JingDongRemin templates.
#pragma once

#include "print_windows/jd/jd_print_controllers.h"
#include "print_windows/jd/jing_dong_socket_controller.h"
#include "print_windows/jd/jop_hot_print_controller.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

class TfrmJopHotPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJopHotPrint(QWidget *parent = nullptr);
    ~TfrmJopHotPrint() override;
    static TfrmJopHotPrint &Instance();

    TJopHotPrintController &Controller() { return FController; }
    void Settop_template_name(const QString &name);
    void ShowRoutine();
    void DirectPrint();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ReadFields();
    void ShowFields();
    void ShowState();

    TPrintMessageBoxes FPrompts;
    TJopHotPrintController FController;
    QComboBox *FShops = nullptr, *FPromise = nullptr, *FGoodsType = nullptr;
    QButtonGroup *FPick = nullptr;
    QLineEdit *FWeight = nullptr, *FVolume = nullptr, *FBaoJia = nullptr, *FPackages = nullptr;
    QCheckBox *FBreakOnline = nullptr, *FAir = nullptr, *FNoCache = nullptr, *FOrderShopAddress = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    bool FLoading = false;
};

class TfrmJopCodShop : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJopCodShop(QWidget *parent = nullptr);
    static TfrmJopCodShop &Instance();
    TJopCodShopController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Fill();
    TPrintMessageBoxes FPrompts;
    TJopCodShopController FController;
    QTableWidget *FGrid = nullptr;
};

class TfrmWlbJingDongSearch : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWlbJingDongSearch(QWidget *parent = nullptr);
    static TfrmWlbJingDongSearch &Instance();
    TWlbJingDongSearchController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TPrintMessageBoxes FPrompts;
    TWlbJingDongSearchController FController;
    QComboBox *FShop = nullptr, *FCompany = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QPushButton *FQuery = nullptr;
};

class TfrmJingDongSocket : public QDialog {
    Q_OBJECT
public:
    explicit TfrmJingDongSocket(QWidget *parent = nullptr);
    ~TfrmJingDongSocket() override;
    static TfrmJingDongSocket &Instance();
    TJingDongSocketController &Controller() { return FController; }
    void ShowRoutine();
    void DirectPrint();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void ShowFields();
    void ShowState();

    TPrintMessageBoxes FPrompts;
    TJingDongSocketController FController;
    QComboBox *FShop = nullptr, *FAddress = nullptr, *FGoods = nullptr, *FPackage = nullptr;
    QCheckBox *FTip = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    bool FLoading = false;
};

void RegisterJdPrintOpeners();
