// hot_print_controller.h — what the SF thermal print window "顺丰热敏" does without a screen
// (THotPrintController): the SF account settings of setup.ini "SfHotPrint" (the check word stored
// enciphered), the template's parcel rules, and a run over the user's selected shipment groups: each group
// numbered by the SF order service (a group that already has its SF number is reprinted after a look-up),
// sub-waybill numbers for multi-parcel shipments, up to four attempts of a call before the run ends, one
// label per parcel through the template's report file (the QR content's 'k5' rewritten for every parcel
// after the first), the group marked printed; a stop between groups, and a broken run continued with the
// groups not yet printed. A repeated order id is answered with the waybill the courier already issued for
// the parcel, never with a second one.
#pragma once

#include "print_engine/data/print_api.h"
#include "print_windows/dispatcher/print_prompts.h"
#include "print_windows/sf/sf_api.h"
#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TPrintDataSets;
class TReportEngine;
class TTradeApi;

// What the window offers the controller.
struct THotPrintHost {
    IPrintPrompts &Prompts;
    // The printer of a run's first label: the dialog's choice; false when the seller cancelled it. Null: the
    // waybill printer of the print window's settings, asked nothing.
    std::function<bool(QString &printer)> ChoosePrinter{};
    // The log or the state of the run changed (the window shows them).
    std::function<void()> Changed{};
    std::function<void(int position, int maximum)> Progress{};
    // Lets the window handle its events between attempts and groups.
    std::function<void()> ProcessEvents{};
};

class THotPrintController {
public:
    static inline const QString Caption = QStringLiteral("顺丰热敏");
    static inline const QString Section = QStringLiteral("SfHotPrint");
    static inline const QString SelectionGoneText =
        QStringLiteral("操作失败：\r\n上一批次订单已经预览打印,为避免重复预览打印,操作终止");
    static inline const QString RetryText = QStringLiteral("-------顺丰对接获取单号失败,将自动重试3次------");
    static inline const QString RetriesFailedText =
        QStringLiteral("-------顺丰对接获取单号已重试3次仍然失败,打印终止。请检查服务器名、顾客编码、校验字段和月结卡号等账号设置------");
    static constexpr int MaxAttempts = 4;
    static constexpr int MaxPackages = 64;
    // The scan-to-print features: logistics options (4) and package count (8).
    static constexpr int Features = 12;

    // The product list of the window, "number|name" in list order.
    static const QStringList &ExpressTypes();
    // The first item whose number (the text before "|") equals number; -1 when none.
    static int ExpressTypeIndex(const QString &number);
    // The QR content "MMM={'k1':'…',…}" with the value of 'k5' replaced, the other pairs as they were.
    static QString RewriteK5(const QString &qr, const QString &number);
    // Templates whose code ends with "Cluster" (any case) print multi-parcel shipments.
    static bool IsClusterTemplate(const QString &templateCode);

    // The window's fields.
    struct TFields {
        QString Server;
        QString SfUid, SfPwd, SfCustid;
        QString SfExpressType = QStringLiteral("1");
        QString SfPayMethod = QStringLiteral("1");
        bool SfInsure = false, SfCod = false, SfFresh = false;
        QString InsureValue;
        QString PackageCount = QStringLiteral("1");
        QString Weight = QStringLiteral("1");
        bool ReplaceOnDupRequest = false;
    };

    explicit THotPrintController(THotPrintHost host);
    ~THotPrintController();

    // The hint text: the template the dispatcher or the scan window chose.
    void SetTemplateCode(const QString &code);
    const QString &TemplateCode() const { return FTemplateCode; }
    bool IsCluster() const { return IsClusterTemplate(FTemplateCode); }
    // "子母件包裹数必需大于1" for a multi-parcel template, else "非子母件必需为1".
    QString PackageHint() const;

    // The show routine: the settings loaded, the parcel count back to "1".
    void Show();
    TFields &Fields() { return FFields; }
    const TFields &Fields() const { return FFields; }
    QStringList Servers() const;
    // The account fields saved (as leaving each field does): code, check word (enciphered), monthly
    // account, product, payment, insurance and cash on delivery.
    void SaveSettings();

    // --- the run ------------------------------------------------------------------------------------
    // "开 始 打 印": one run over the user's selection.
    void StartPrint();
    // As the dispatcher's direct print: the show routine when the window is not shown, then a run.
    void DirectPrint(bool shown);
    // "停止": the run stops before its next group.
    void SetIsStop(bool stop) { FIsStop = stop; }
    bool Running() const { return FRunning; }
    const QString &LogText() const { return FLog; }
    // The groups printed by the last run, in print order.
    const QList<qint64> &PrintedGroups() const { return FPrinted; }
    // Labels handed to the spooler by the last run.
    int PrintedLabels() const { return FLabels; }
    // Pages go to this PDF file's folder, one file per label, instead of the printer (tests, "打印到文件").
    void SetPdfFolder(const QString &folder) { FPdfFolder = folder; }

    // --- scan-to-print --------------------------------------------------------------------------------
    QString GetShopAccount() const { return FFields.SfUid; }
    int GetPackageCount() const;
    void SetPackageCount(int count) { FFields.PackageCount = QString::number(count); }
    // One group printed without the completion message, the success lines or the printer dialog: the
    // user's selection becomes the group, and the run's log lines come back.
    QStringList PrintGroup(qint64 group);

    // The options drop-down of scan-to-print: the account and services of the window in one panel.
    struct TOptions {
        QString SfUid, SfPwd, SfCustid;
        QString SfExpressType;
        QString SfPayMethod;
        bool SfCod = false, SfInsure = false;
        QString InsureValue;
    };
    TOptions Options() const;
    // The panel's (or the window's) values into the fields; SaveSettings keeps them.
    void SetOptions(const TOptions &options);

private:
    struct TRunState;
    void Log(const QString &line);
    void Progress(int position, int maximum);
    void ProcessEvents();
    void SfHotPrint(TRunState &run);
    // The group's numbers ("main,sub,…") recorded on its orders with the reply as the job's extended
    // attributes; empty when the group is skipped. Raises ERunEnded when the run must end.
    QString ObtainNumber(TRunState &run, qint64 group);
    QString Reprint(TRunState &run, qint64 group, const QString &existing);
    QString RecoverRepeatedOrder(TRunState &run, qint64 group, const TJson &refusal);
    void Record(TRunState &run, qint64 group, const TJson &reply, const QString &numbers);
    void PrintParcels(TRunState &run, qint64 group, const QString &numbers);
    void ReportSend();

    THotPrintHost FHost;
    TFields FFields;
    QString FTemplateCode;
    bool FIsStop = false;
    bool FSilenceMode = false;
    bool FReplaceOnDupRequest = false;
    bool FRunning = false;
    QString FLog;
    QList<qint64> FPrinted;
    int FLabels = 0;
    QString FPdfFolder;
};
