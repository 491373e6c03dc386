// pdd_waybill_service.h — the Pinduoduo platform's print-component service ("Pdd", "拼多多金虹桥电子面单服务"):
// waybills printed through Pinduoduo's local print program, a WebSocket server on 127.0.0.1 (port
// "Waybill.Config.Pdd.WSPort", 5000) that takes JSON commands ("print", "getTaskStatus", "getPrinterConfig",
// "setPrinterConfig", "getGlobalConfig", "setGlobalConfig", "getAppInfo") over the print-program exchange
// (data/print/print_program_client.h), which sends nothing before the listener proved to be the program.
// All documents of one call go in one "print" task; an order counts as printed only when the program's
// "PrintResultNotify" said so for every one of its documents (and each such message raises
// "Order.Waybill.Printed"); a task whose reply or results were lost is unconfirmed and never sent again.
// It also answers what the print windows ask every provider: papers, options, print kind, feature bits,
// batch size and the custom-area template objects (pdd_waybill_objects.h).
#pragma once

#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_service.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class IWaybillPrintData;
class TPinDuoDuoPrintDialect;

class TPinDuoDuoWaybillService : public TBaseShopIdent, public virtual IWaybillService,
                                 public virtual IWaybillPrintConfirmations {
public:
    static constexpr int WaitLimitMs = TPrintProgramClient::WaitLimitMs;
    // 1 (several parcels per order, the parcel-count box) and 3.
    static constexpr quint8 CompanyFeatures = 10;

    // The platform is not kept alive by its service (the platform holds the service).
    explicit TPinDuoDuoWaybillService(const IShopPlatformServicePtr &platform);
    ~TPinDuoDuoWaybillService() override;

    // --- IWaybillService -------------------------------------------------------------------------------
    std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &taskIds) override;
    // The order's issued waybills; true only when the program confirmed every document printed.
    bool PrintOrder(const IOrderItemPtr &order) override;
    // Not supported: false, nothing is sent.
    bool Print(const IWaybillPrintDataPtr &) override { return false; }
    // Raises "Unsupport print method".
    bool PrintContents(const TJson &contents) override;
    // One "print" task for all documents of the orders; true only when every one was confirmed printed.
    // Raises with the exchange's text when the task could not be sent or its reply was lost.
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    // The same task with "preview": true; true when the program took it.
    bool PreviewOrder(const IOrderItemPtr &order) override;
    bool PreviewOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    // The system's printers (not the program's); the default index follows its printer by name.
    QStringList GetPrinters() override;
    int GetDefaultPrinter() override;
    // Ignored outside 0..printer count - 1.
    void SetDefaultPrinter(int index) override;
    // Also re-reads "Waybill.Print.Pdd.UseTimestampPackageId". The paper is always the first built-in one.
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) override;
    IWaybillPrintConfigPtr NewConfig() override;
    // "getGlobalConfig"'s "TaskFailedNotify"; false when the program cannot tell.
    bool GetTaskFailedNotify() const override;
    void SetTaskFailedNotify(bool value) override;
    // "getAppInfo"'s "AppVersion"; empty when the program cannot tell.
    QString GetClientVersion() override;
    bool IsClientRunning() override;
    // Starts the installed program from its fixed installation folders (never a path a setting, the
    // registry or a shortcut names) as the current user and waits for it to listen.
    bool StartClient() override;
    QString GetComponentDownloadUrl() override;
    bool IsClientInstalled() override;
    IShopPlatformServicePtr GetPlatform() const override { return FPlatform.lock(); }
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override;
    quint8 GetCompanyFeatures(const QString &) override { return CompanyFeatures; }
    TWaybillPapers GetPapers() override { return FPapers; }
    IWaybillOptionsPtr GetOptions() override;
    IWaybillPaperPtr FindPaper(qint32 width, qint32 height) override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &) override { return TPrintTypeEnum::PddHot; }
    bool CanPrintOrder(const IOrderItemPtr &, const QString &) override { return true; }
    QString GetTemplateFileExt() const override { return QStringLiteral(".xml"); }
    // The declaration followed directly by the text, UTF-8 with its byte-order mark.
    void SaveCustomAreaXml(const QString &fileName, const QString &body) override;
    QString LoadCustomAreaXml(const QString &fileName) override;
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size) override;
    TWaybillFetchOptions GetWaybillFetchOptions() const override;
    qint32 GetMaxPackages(const QString &, const QString &) override { return 64; }
    qint32 GetBatchSize(const QString &, const QString &) override { return 10; }

    // --- IWaybillPrintConfirmations ----------------------------------------------------------------------
    TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) override;

    // --- further operations ----------------------------------------------------------------------------
    QString GetDefaultPrinterName();
    bool UseTimestampPackageId() const { return FUseTimestampPackageId.load(); }
    void SetUseTimestampPackageId(bool value) { FUseTimestampPackageId.store(value); }
    // The request id the next command takes ("0" for a new service).
    qint64 RequestId() const { return FClient->NextRequestId(); }
    // The "print" command of the orders' documents (none when no order has a printable item), with the
    // ids of each order's documents.
    TJson BuildPrintCommand(const TOrderItems &orders, int firstPageNo, int totalPages, bool preview,
                            std::vector<std::pair<IOrderItemPtr, QStringList>> *sent = nullptr);
    // The documents of one order's print data: its items of code 0, in order.
    QList<TPrintDocumentSpec> OrderDocuments(const IOrderItemPtr &order, IWaybillPrintData &data);
    // Task ids grow with the tick count, never twice the same.
    static QString NextTaskId();
    TPrintProgramClient &Client() { return *FClient; }

private:
    void EnsureConnected() const;
    TWaybillPrintConfirmation SendPrint(const TOrderItems &orders, int firstPageNo, int totalPages, bool preview);

    std::weak_ptr<IShopPlatformService> FPlatform;
    std::unique_ptr<TPrintProgramClient> FClient;
    std::mutex FPrinterLock;  // guards the default printer
    int FDefaultPrinter = 0;
    TWaybillPapers FPapers;
    std::once_flag FOptionsOnce;
    IWaybillOptionsPtr FOptions;
    std::atomic<bool> FUseTimestampPackageId{false};
};
