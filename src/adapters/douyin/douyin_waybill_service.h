// douyin_waybill_service.h — the Douyin platform's print-client service ("Dou"): waybills printed through
// the Douyin shop platform's local print client "CloudPrintClient.exe", a WebSocket server on 127.0.0.1
// (port "Waybill.Config.Douyin.WSPort", 13888) that takes JSON commands ("getPrinters", "getAgentInfo",
// "print") over the print-program exchange (data/print/print_program_client.h), which sends nothing before
// the listener proved to be the client. Each order goes in a "print" task of its own (its documents
// numbered "<unix seconds>-<item>"); an order counts as printed only when the client's "notifyPrintResult"
// said so for every one of its documents, and each such message raises "Order.Waybill.Printed". A task
// whose reply or results were lost is unconfirmed and never sent again. The printer list comes from the
// client, the printer settings (logos, offsets, margins, page size and orientation) ride on every document.
#pragma once

#include "data/print/print_program_client.h"
#include "platform/waybill/waybill_paper.h"
#include "platform/waybill/waybill_service.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class IWaybillPrintData;

enum class TPrinterOrientation : quint8 { poPortrait, poLandscape };

class IDouyinWaybillConfig : public virtual IWaybillPrintConfig {
public:
    VELMORA_INTERFACE_ID(IDouyinWaybillConfig, "{0F969E54-5CE2-4D2C-8928-3C6365F5C36D}")

    virtual bool GetForceNoMargins() const = 0;
    virtual void SetForceNoMargins(bool value) = 0;
    virtual bool GetAutoPageSize() const = 0;
    virtual void SetAutoPageSize(bool value) = 0;
    virtual bool GetAutoOrientation() const = 0;
    virtual void SetAutoOrientation(bool value) = 0;
    virtual TPrinterOrientation GetOrientation() const = 0;
    virtual void SetOrientation(TPrinterOrientation value) = 0;
};
using IDouyinWaybillConfigPtr = std::shared_ptr<IDouyinWaybillConfig>;

class TDouyinWaybillPrintConfig : public TBaseWaybillPrintConfig, public virtual IDouyinWaybillConfig {
public:
    bool GetForceNoMargins() const override { return FForceNoMargins; }
    void SetForceNoMargins(bool value) override { FForceNoMargins = value; }
    bool GetAutoPageSize() const override { return FAutoPageSize; }
    void SetAutoPageSize(bool value) override { FAutoPageSize = value; }
    bool GetAutoOrientation() const override { return FAutoOrientation; }
    void SetAutoOrientation(bool value) override { FAutoOrientation = value; }
    TPrinterOrientation GetOrientation() const override { return FOrientation; }
    void SetOrientation(TPrinterOrientation value) override { FOrientation = value; }

private:
    bool FForceNoMargins = false;
    bool FAutoPageSize = false;
    bool FAutoOrientation = false;
    TPrinterOrientation FOrientation = TPrinterOrientation::poPortrait;
};

class TDouyinWaybillService : public TBaseShopIdent, public virtual IWaybillService,
                              public virtual IWaybillPrintConfirmations {
public:
    static constexpr int WaitLimitMs = TPrintProgramClient::WaitLimitMs;
    // Bits 1 (the package-count box) and 4 (the custom area's data as one object of named fields).
    static constexpr quint8 CompanyFeatures = 18;

    // The platform is not kept alive by its service (the platform holds the service).
    explicit TDouyinWaybillService(const IShopPlatformServicePtr &platform);
    ~TDouyinWaybillService() override;

    // --- IWaybillService -------------------------------------------------------------------------------
    // The client keeps no task states: none.
    std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &) override { return {}; }
    bool PrintOrder(const IOrderItemPtr &order) override;
    // The platform's own service prints nothing: false.
    bool Print(const IWaybillPrintDataPtr &) override { return false; }
    // Raises "Unsupport print method".
    bool PrintContents(const TJson &contents) override;
    // One task per order; true only when every document was confirmed printed. Raises with the exchange's
    // text when nothing could be sent.
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    // The client has no preview: nothing is sent.
    bool PreviewOrder(const IOrderItemPtr &) override { return false; }
    bool PreviewOrders(const TOrderItems &, int, int) override { return false; }
    // The client's printers, asked once; a failed ask raises and is asked again next time.
    QStringList GetPrinters() override;
    int GetDefaultPrinter() override;
    // Not checked against the list: a print with an index outside it raises before anything is sent.
    void SetDefaultPrinter(int index) override;
    // The one configuration, made on first use with the 76 x 130 mm paper; the name is not used.
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    // Keeps the configuration (which must be a Douyin one) and makes the named printer current.
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) override;
    IWaybillPrintConfigPtr NewConfig() override;
    bool GetTaskFailedNotify() const override { return false; }
    void SetTaskFailedNotify(bool) override {}
    // "1.0" for the platform's service; a shop's asks the client.
    QString GetClientVersion() override { return QStringLiteral("1.0"); }
    // A process "CloudPrintClient.exe" runs.
    bool IsClientRunning() override;
    // The client running and owning the port, else started from its fixed installation folders (never a
    // path a setting or the registry names) and waited for up to 5 s. Raises -2 when another program holds
    // the port.
    bool StartClient() override;
    QString GetComponentDownloadUrl() override;
    bool IsClientInstalled() override;
    IShopPlatformServicePtr GetPlatform() const override { return FPlatform.lock(); }
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override;
    quint8 GetCompanyFeatures(const QString &) override { return CompanyFeatures; }
    TWaybillPapers GetPapers() override { return FPapers; }
    // Receiver name, mobile and address may reach the courier encrypted.
    IWaybillOptionsPtr GetOptions() override;
    IWaybillPaperPtr FindPaper(qint32 width, qint32 height) override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &) override { return TPrintTypeEnum::DouyinHot; }
    bool CanPrintOrder(const IOrderItemPtr &, const QString &) override { return true; }
    QString GetTemplateFileExt() const override { return QStringLiteral(".xml"); }
    // The declaration followed directly by the text, UTF-8 without a byte-order mark.
    void SaveCustomAreaXml(const QString &fileName, const QString &body) override;
    QString LoadCustomAreaXml(const QString &fileName) override;
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size) override;
    TWaybillFetchOptions GetWaybillFetchOptions() const override;
    qint32 GetMaxPackages(const QString &, const QString &) override { return 64; }
    qint32 GetBatchSize(const QString &, const QString &) override { return 10; }

    // --- IWaybillPrintConfirmations ----------------------------------------------------------------------
    // Each order's task in turn; the documents of the outcome are named by their waybill numbers.
    TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) override;

    // --- further operations ----------------------------------------------------------------------------
    // The current printer's name; raises when the index is outside the client's list.
    QString GetDefaultPrinterName();
    // True when the client owns the port, false when nobody listens; raises -2 (naming the configured
    // port) when another program holds it.
    bool CheckClientPort();
    // The request id the next command takes ("0" for a new service).
    qint64 RequestId() const { return FClient->NextRequestId(); }
    // The "print" command of one order's print data (none when no item carries platform data), with the
    // waybill number of each document by its id.
    struct TOrderTask {
        TJson command;
        QStringList documentIds;
        QStringList waybillCodes;
    };
    TOrderTask BuildPrintTask(IWaybillPrintData &data, const QDateTime &now);
    // One order's task sent and judged, its documents named by their ids; the port's owner is checked
    // first unless the caller just did.
    TWaybillPrintConfirmation SendPrintTask(IWaybillPrintData &data, bool checkOwner = true);
    TPrintProgramClient &Client() { return *FClient; }
    IDouyinWaybillConfigPtr Config() const;

private:
    void EnsureConnected() const;
    // Raises -2 (and closes the connection) when the port's listener is not the print client.
    void CheckOwnerNow();

    std::weak_ptr<IShopPlatformService> FPlatform;
    std::unique_ptr<TPrintProgramClient> FClient;
    mutable std::mutex FLock;  // guards the printers, the default printer and the configuration
    std::optional<QStringList> FPrinters;
    int FDefaultPrinter = 0;
    IDouyinWaybillConfigPtr FConfig;
    TWaybillPapers FPapers;
    std::once_flag FOptionsOnce;
    IWaybillOptionsPtr FOptions;
};
