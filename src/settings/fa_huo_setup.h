// fa_huo_setup.h — the settings centre's pages "订单发货设置" (how orders are shipped, waybill numbers while
// printing, refund blocking, closing the shipping window, which locally made orders are only marked
// shipped) and "自动出库" (the event after which goods leave stock, the flag colours exempt), under the keys
// the shipping centre, the print window and the stock-out read.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IPipelinePrompts;
class TIniFile;
class TLocalSettings;

struct TFaHuoSetup {
    bool OnlineSend = false;              // "LogisticsSendType" "online" (else "offline")
    bool OnlineFalseToOffline = false;    // "LogisticsOnlineSendFalseAutoSwitchOfflineEnabled"
    bool PrintCreateOutSid = false;       // "PrintCreateOutSidEnabled"
    int CreateOutSidWhen = 0;             // 0 before printing, 1 after ("PrintHouCreateOutSidEnabled"); -1 none
    bool RefundNotSend = true;            // "FaHuo"/"RefundTidNotFaHuoEnabled"
    bool CompleteAutoClose = true;        // "FaHuo"/"CompleteAutoCloseEnabled"
    bool AutoSendAdmin = false, AutoSendCopy = false, AutoSendImport = false;  // "AutoSend"
};

class TFaHuoSetupController {
public:
    TFaHuoSetupController(IPipelinePrompts &prompts, TIniFile *ini = nullptr);
    ~TFaHuoSetupController();

    // Page shown; the two "FaHuo" switches are written true when absent.
    void Load();
    TFaHuoSetup &Values() { return FValues; }
    // Written on every click.
    void SetRefundNotSend(bool on);
    void SetCompleteAutoClose(bool on);
    void Save();

private:
    IPipelinePrompts &FPrompts;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    TFaHuoSetup FValues;
};

struct TChuKuSetup {
    int After = -1;                // -1 none selected, 0 "不进行自动出库设置", 1 packing list, 2 waybill, 3 shipped
    bool ManuOutByFlags = false;   // "不自动出库以下旗帜颜色的订单"; the colour list is enabled exactly then
    QList<bool> Flags = QList<bool>(6, false);  // grey … purple
};

class TChuKuSetupController {
public:
    static const QStringList &AfterValues();   // "", "PrintFaHuoDan", "PrintKuaiDiDan", "LogisticsSendTrue"

    TChuKuSetupController(IPipelinePrompts &prompts, TIniFile *ini = nullptr, TLocalSettings *settings = nullptr);
    ~TChuKuSetupController();

    void Load();
    TChuKuSetup &Values() { return FValues; }
    // "Store.ManuOutFlags" in the in-memory document (it takes effect at once, and reaches the file with
    // the document's next save) and "ChuKuByAfter".
    void Save();

private:
    IPipelinePrompts &FPrompts;
    TIniFile *FIni;
    TIniFile *FOwnIni = nullptr;
    TLocalSettings *FSettings;
    TChuKuSetup FValues;
};
