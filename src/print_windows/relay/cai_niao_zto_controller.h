// cai_niao_zto_controller.h — what the window "快递网点【菜鸟电子面单】方便结算" does without a screen: a
// courier network point prints Cainiao waybills for the selected orders with its own Cainiao account and
// records every number on the vendor's relay server, so that it can settle with its customers
// ("1.获取单号--->2.打印快递单--->3.标记已打印"). One run prepares the Cainiao print program (the custom
// area's layout file, the template's printer), registers the outlet with the vendor, finds the standard
// template, then for each selected group in print order gets a number, records it at the relay, prints it
// through the Cainiao print-component service and marks the group printed once the program confirmed it.
// Every step writes a line to the log; any failure ends the run with its message, and the selection is
// always released at the end. The network waits run off the user-interface thread while it keeps
// handling events, so "停止" works between groups. Also the outlet's balance ("查看余额").
#pragma once

#include "platform/waybill/waybill_service.h"
#include "print_windows/relay/cn_zto_relay.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>

class IPrintPrompts;
class TDbConnection;
class TPrintApi;

class TCaiNiaoZtoController {
public:
    static inline const QString Caption = QStringLiteral("快递网点【菜鸟电子面单】方便结算");
    static inline const QString Section = QStringLiteral("CnZTO");
    // Where the page on the printer error "无效的打印机" is (local setting), with its default.
    static inline const QString PrinterHelpSetting = QStringLiteral("Waybill.Help.CaiNiaoPrinterUrl");
    static inline const QString PrinterHelpUrl = QStringLiteral("https://help.velmora.net/print/cainiao-printer.html");
    // The network point whose waybills carry the delivery station in a box of their own.
    static inline const QString StationWangDian = QStringLiteral("rorezor");

    // What the window offers besides messages: the environment check (modal), the Cainiao printer
    // assignment of a template (modal; the run reads the template's printer again afterwards).
    struct THooks {
        std::function<void()> EnvironmentCheck;
        std::function<void(const QString &templateCode, const QString &templateName)> AssignPrinter;
    };

    // db nullptr: the data module's main connection; service nullptr: the Taobao platform's print-component
    // service.
    TCaiNiaoZtoController(IPrintPrompts &prompts, THooks hooks = {}, TDbConnection *db = nullptr,
                          IWaybillServicePtr service = nullptr);

    // --- the inputs ---------------------------------------------------------------------------------------
    QString WangDianName() const { return FWangDianName; }
    void SetWangDianName(const QString &value) { FWangDianName = value; }
    QString TemplateName() const { return FTemplateName; }
    void SetTemplateName(const QString &value) { FTemplateName = value; }
    QString Uid() const { return FUid; }
    void SetUid(const QString &value) { FUid = value; }
    QString Password() const { return FPassword; }
    void SetPassword(const QString &value) { FPassword = value; }

    // The window is shown: the inputs from setup.ini [CnZTO] (the password read back from its scrambled
    // form), an empty log and progress, and the count of selected groups.
    void Show();
    // "共 N 单".
    QString CountText() const { return FCountText; }
    // The Cainiao templates of ZTO, FAST and HTKY.
    QStringList TemplateNames();
    // The exts of a template code (an empty object when they do not parse).
    void SetTemplateCode(const QString &code);
    const TJson &TemplateExts() const { return FTemplateExts; }

    // "查看余额": the lines shown (also shown to the user); empty when an input is missing or the query failed.
    QString Balance();
    // "停止": the run stops before its next group.
    void Stop() { FIsStop = true; }
    // "开 始 走 流 程": true when every selected group was handled.
    bool Start();
    bool Running() const { return FRunning; }

    const QString &LogText() const { return FLog; }
    int Progress() const { return FProgress; }
    int ProgressMaximum() const { return FMaximum; }
    // Called on the user-interface thread with each log line, and when the progress or state changes.
    std::function<void(const QString &line)> OnLog;
    std::function<void()> OnChanged;

    // --- what a run builds (tests) ------------------------------------------------------------------------
    // The custom-area fields of an item list: the ones without a name are dropped, of a repeated name the
    // first is kept.
    static TJson CustomFields(const TJson &items);
    // The layout file of the custom area (the root 140 mm down; the station box for StationWangDian).
    static QString CustomAreaXml(const TJson &fields, const QString &wangDianName);
    // The standard template's address: the first "standardTemplateId" equal to id, depth first, gives its
    // sibling "standardTemplateUrl"; empty when none is.
    static QString FindStandardTemplateUrl(const TJson &reply, const QString &id);
    // The receiver's detail without a leading copy of its town (and the blanks after it); the town when
    // nothing is left.
    static QString DetailWithoutTown(const QString &detail, const QString &town);

private:
    bool Run();
    bool PreparePrinter(const QString &templateCode, int width, int height);
    bool PrintGroup(qint64 group, int handled, int totalPages, TPrintApi &print);
    void Log(const QString &line);
    // Logs, shows and ends the run.
    bool Fail(const QString &text);
    void Changed();
    TCnZtoAccount Account() const;
    IWaybillServicePtr Service();

    IPrintPrompts &FPrompts;
    THooks FHooks;
    TDbConnection *FDb;
    IWaybillServicePtr FService;
    QString FWangDianName, FTemplateName, FUid, FPassword;
    QString FCountText;
    TJson FTemplateExts = TJson::Object();
    QString FLog;
    int FProgress = 0;
    int FMaximum = 0;
    bool FRunning = false;
    bool FIsStop = false;

    // The run's state.
    QString FCaiNiaoStdTemplateId, FCaiNiaoStdTemplateUrl, FCaiNiaoCustomAreaUrl;
    QString FCompanyCode, FCompanyName, FTemplateCode;
    QString FRelayNick;  // the relay shop account: the outlet's Cainiao account among the seller's shops
    qint64 FRelayShopId = 0;
    QList<qint64> FPrinted;  // the run's groups the print program confirmed
    TJson FSender = TJson::Object();  // the outlet's contact: name, phone, mobile, prov, city, county, town, address
    TJson FFields = TJson::Array();
    int FWeight = 10, FVolume = 10;
};
