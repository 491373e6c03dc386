// trade_rate_form.h — the windows of the rating tools over their controllers: "批量评价模块"
// (TfrmTraderateAddMain) and "中差评客户信息下载" (TfrmZhongChaPing). Both run the marketplace calls on a
// worker, so the window keeps painting its log and progress and its stop link can be clicked.
#pragma once

#include "settings/trade_rate.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class TDateTimePicker;
class TWidgetPipelinePrompts;

class TfrmTraderateAddMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTraderateAddMain(QWidget *parent = nullptr);
    ~TfrmTraderateAddMain() override;

    TTradeRateAddController &Controller() { return *FController; }
    // The main window's command: the window, created once, modally.
    static void ShowRating(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void StartRating();

    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TTradeRateAddController> FController;
    QComboBox *FShops = nullptr;
    QPlainTextEdit *FText = nullptr;
    QLabel *FCounter = nullptr;
    QRadioButton *FGood = nullptr, *FNeutral = nullptr, *FBad = nullptr;
    QComboBox *FRateStatus = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    QPlainTextEdit *FLog = nullptr;
    bool FRunning = false;
};

class TfrmZhongChaPing : public QDialog {
    Q_OBJECT
public:
    explicit TfrmZhongChaPing(QWidget *parent = nullptr);
    ~TfrmZhongChaPing() override;

    TZhongChaPingController &Controller() { return *FController; }
    static void ShowDownload(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void StartDownload();

    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TZhongChaPingController> FController;
    QComboBox *FShops = nullptr;
    TDateTimePicker *FStartDate = nullptr, *FStartTime = nullptr, *FEndDate = nullptr, *FEndTime = nullptr;
    QRadioButton *FGood = nullptr, *FNeutral = nullptr, *FBad = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    QProgressBar *FProgress = nullptr;
    QLineEdit *FKeyword = nullptr;
    QTableView *FGrid = nullptr;
    bool FRunning = false;
};
