// api_down_tid_form.h — the order download console's window "VelmoraAPI接口平台": the time range, the
// platform tabs with their filters, the shop choice and start button, the run log and error log, and the
// progress frame with its cancel. A thin view over TDownloadConsole; closing or minimising only hides it.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TColumnComboBox;
class TDateTimePicker;
class TDownloadConsole;
struct TDownloadFilters;
class TfmProgress;
class TfrmComnFilter;

class TfrmApiDownTid : public QWidget {
    Q_OBJECT
public:
    explicit TfrmApiDownTid(TDownloadConsole &console, QWidget *parent = nullptr);
    ~TfrmApiDownTid() override;

    TDownloadConsole &Console() { return FConsole; }
    // The main window's "下载订单": shown without blocking, the progress frame too while a run is on.
    void ShowConsole();
    // Fills the shop list (also before the main window drives a run).
    void LoadShopList();

    QPushButton *StartXiaZai_btn = nullptr;
    TColumnComboBox *TopSellerNick_ccb = nullptr;
    QComboBox *cbxTimeTypes = nullptr;
    QTabWidget *Platforms = nullptr;
    QPlainTextEdit *mmLogs = nullptr;
    QPlainTextEdit *mmErrors = nullptr;
    TfmProgress *fmProgress = nullptr;
    QLabel *lblComnFilter = nullptr;  // "查看更多平台公有可筛选项"
    // The window of the shared filters, made once.
    TfrmComnFilter &ComnFilter();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // A list whose text or item is one of the tab choices.
    void BindText(QComboBox *box, QString TDownloadFilters::*choice);
    void BindIndex(QComboBox *box, int TDownloadFilters::*choice);
    QWidget *BuildTaobaoTab();
    QWidget *BuildJdTab();
    QWidget *BuildAopTab();
    QWidget *BuildSuningTab();
    QWidget *BuildPddTab();
    QWidget *BuildDouyinTab();
    QWidget *BuildKsTab();
    void PushPickers();
    void Refresh();
    void RefreshFilters();
    void StartClick();

    TDownloadConsole &FConsole;
    bool FRefreshing = false;
    TDateTimePicker *StartCreatedDate_dtp = nullptr;
    TDateTimePicker *StartCreatedTime_dtp = nullptr;
    TDateTimePicker *EndCreatedDate_dtp = nullptr;
    TDateTimePicker *EndCreatedTime_dtp = nullptr;
    QCheckBox *chkHideAfterStart = nullptr;
    QComboBox *TopType_cbb = nullptr;
    QComboBox *TopStatus_cbb = nullptr;
    QCheckBox *TopSellerFlag_chk[6] = {};
    QComboBox *JopOrderState_cbb = nullptr;
    QCheckBox *JdFlag_chk[6] = {};
    QLineEdit *AopBuyerLoginId_edt = nullptr;
    QComboBox *AopOrderStatus_cbb = nullptr;
    QComboBox *AopTradeType_cbb = nullptr;
    QCheckBox *AopFlag_chk[5] = {};
    QCheckBox *AopNeedOuter_chk = nullptr;
    QCheckBox *chkIgnoreAliStore = nullptr;
    QComboBox *cbxSunOrderStatus = nullptr;
    QComboBox *cbxPddOrderState = nullptr;
    QCheckBox *chkPddSmartDown = nullptr;
    QCheckBox *chkPddDownRiskOrders = nullptr;
    QCheckBox *PddFlag_chk[6] = {};
    QComboBox *cbxDouyinOrderStatus = nullptr;
    QComboBox *cbxDouyinTradeType = nullptr;
    QComboBox *cbxKsTradeType = nullptr;
    QComboBox *cbxKsTradeStatus = nullptr;
    QWidget *FLogTab = nullptr;
    TfrmComnFilter *FComnFilter = nullptr;
};
