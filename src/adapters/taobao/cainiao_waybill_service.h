// cainiao_waybill_service.h — the Taobao platform's print-component service: waybills printed through the
// Cainiao print client, the courier network's own program that listens on a local WebSocket and takes
// JSON commands ("getPrinterConfig", "setPrinterConfig", "print") over the print-program exchange
// (data/print/print_program_client.h). An order counts as printed only when the client's
// "notifyPrintResult" said so for every one of its documents; a task whose reply was lost is reported
// unconfirmed and never sent again (it may have printed). One caller at a time holds the service's exchange;
// every wait runs on the runtime clock, on the caller's (worker) thread.
#pragma once

#include "data/print/cainiao_print.h"
#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class IWaybillPrintData;
using IWaybillPrintDataPtr = std::shared_ptr<IWaybillPrintData>;

class TCainiaoWaybillService : public TBaseShopIdent, public virtual IWaybillService,
                               public virtual IWaybillPrintConfirmations {
public:
    // How long a connection, a reply and the notifications of a task may take (runtime clock).
    static constexpr qint64 WaitLimitMs = 15000;
    static constexpr int DocumentsPerTask = 10;

    // The platform is not kept alive by its service (the platform holds the service).
    explicit TCainiaoWaybillService(const IShopPlatformServicePtr &platform,
                                    TCaiNiaoPrintSettings settings = TCaiNiaoPrintSettings::FromLocalSettings());
    ~TCainiaoWaybillService() override;

    // The process-wide task counter, seeded from the start time; unique and growing across restarts.
    static qint64 NextTaskId();

    // --- IWaybillService -------------------------------------------------------------------------------
    // The documents' statuses the client's notifications gave for those tasks (all known tasks for none).
    std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &taskIds) override;
    bool PrintOrder(const IOrderItemPtr &) override { return false; }
    bool Print(const IWaybillPrintDataPtr &) override { return false; }
    // One document of copies of the array's elements; true when the client confirmed it printed.
    bool PrintContents(const TJson &contents) override;
    // The waybills already issued for the orders, ten documents per task; true when every document was
    // confirmed printed. Stops at the first task that fails and raises with the client's or the wait's
    // text ("等待菜鸟响应超时"); what was confirmed before stays confirmed, and a task whose reply was lost
    // is not sent again. PrintOrdersConfirmed tells which orders printed.
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    bool PreviewOrder(const IOrderItemPtr &) override { return false; }
    bool PreviewOrders(const TOrderItems &, int, int) override { return false; }
    // The system's printers, not the client's.
    QStringList GetPrinters() override;
    int GetDefaultPrinter() override { return FDefaultPrinter; }
    // Ignored outside 0..printer count - 1.
    void SetDefaultPrinter(int index) override;
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) override;
    IWaybillPrintConfigPtr NewConfig() override;
    bool GetTaskFailedNotify() const override { return false; }
    void SetTaskFailedNotify(bool) override {}
    // Empty: the installed program carries no version this service can read without running it.
    QString GetClientVersion() override;
    bool IsClientRunning() override;
    // Finds and starts the installed client as the current user and waits for it to listen. Nothing is
    // downloaded or installed: without an installed client it answers false (MissingClientText).
    bool StartClient() override;
    QString GetComponentDownloadUrl() override;
    // FindClient.
    bool IsClientInstalled() override { return FindClient(); }
    IShopPlatformServicePtr GetPlatform() const override { return FPlatform.lock(); }
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &) override { return nullptr; }
    // 18 for every courier: several parcels per order, and the contents print mode.
    quint8 GetCompanyFeatures(const QString &) override { return 18; }
    TWaybillPapers GetPapers() override { return FPapers; }
    IWaybillOptionsPtr GetOptions() override;
    IWaybillPaperPtr FindPaper(qint32 width, qint32 height) override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &) override { return TPrintTypeEnum::CaiNiaoNewHot; }
    bool CanPrintOrder(const IOrderItemPtr &, const QString &) override { return true; }
    QString GetTemplateFileExt() const override { return QStringLiteral(".xml"); }
    // The custom area's layout file from its item list (the second argument), see cainiao_custom_area.h.
    void SaveCustomAreaXml(const QString &fileName, const QString &itemList) override;
    QString LoadCustomAreaXml(const QString &fileName) override;
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size) override;
    TWaybillFetchOptions GetWaybillFetchOptions() const override;
    qint32 GetMaxPackages(const QString &companyCode, const QString &brandCode) override;
    qint32 GetBatchSize(const QString &companyCode, const QString &brandCode) override;

    // --- further operations ----------------------------------------------------------------------------
    int GetPort() const { return FSettings.port; }
    QString GetDefaultPrinterName();
    // Locates the installed client in the fixed installation folders (never a path from the settings).
    virtual bool FindClient();
    QString ExeName() const { return FExeName; }
    // --- IWaybillPrintConfirmations: each call's own outcome ------------------------------------------------
    TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) override;
    // The request id the next command takes.
    qint32 RequestId() const { return qint32(FClient->NextRequestId()); }

    // The text the user gets when the client is not installed.
    static QString MissingClientText();
    // Where FindClient looks; tests and packagers may name other fixed folders (never from settings).
    static QStringList &ClientFolders();

protected:
    // {"cmd", "requestID", "version"}; the request id grows by one with every command built.
    TJson NewCommand(const QString &cmd);
    // One command, one reply: raises "等待连接菜鸟失败", "等待菜鸟响应超时", the reply's "msg" for a
    // "failed" status, or the socket's error text. Returns the reply.
    TJson SendCommand(const TJson &command);
    // IsClientListening: the port's owner is the installed client (or one of the configured names).
    bool IsClientListening();
    // The custom-area data of print item index of data (custom-area list loaded once per PrintOrders call).
    TJson BuildCustomAreaData(IWaybillPrintData &data, int index);
    // The document of print item index of an order's print data.
    TPrintDocumentSpec BuildDocument(const IOrderItemPtr &order, IWaybillPrintData &data, int index);

    TCaiNiaoPrintSettings FSettings;

private:
    // Connects when not connected and checks who listens; raises "等待连接菜鸟失败" or the owner's refusal.
    void EnsureConnected();
    // Sends one task of documents (command carries the call's request id) through the one sender and
    // keeps the documents' statuses for GetTaskStatus.
    TWaybillPrintConfirmation SendTask(const TJson &command, const QString &taskId, const QList<TPrintDocumentSpec> &documents);

    std::weak_ptr<IShopPlatformService> FPlatform;
    QString FExeName;
    QStringList FPrinters;
    IWaybillPrintConfigPtr FActiveConfig;
    IWaybillOptionsPtr FOptions;
    qint32 FDefaultPrinter = 0;
    TWaybillPapers FPapers;
    qint64 FConnectTimeout = WaitLimitMs;

    // The one exchange with the client; a caller holds it for the whole of its call.
    std::unique_ptr<TPrintProgramClient> FClient;
    // The custom-area item lists of one PrintOrders call, by template code (used inside a turn only).
    QHash<QString, TJson> FCustomAreaLists;
    mutable std::mutex FLock;  // guards the statuses below
    // Document statuses by task id from the notifications: "success", else the client's message.
    QHash<QString, QHash<QString, QString>> FTaskDocuments;
};
using TCainiaoWaybillServicePtr = std::shared_ptr<TCainiaoWaybillService>;
