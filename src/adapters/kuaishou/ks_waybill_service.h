// ks_waybill_service.h — the Kuaishou platform's print-component service ("KuaiShou", "快手电子面单服务"):
// waybills printed through Kuaishou's local print program, a WebSocket server on 127.0.0.1 under
// "/ks/printer" (port "Waybill.Config.KuaiShou.WSPort", 16888) that takes "getPrinters" and "print" over the
// print-program exchange (data/print/print_program_client.h), which sends nothing before the listener
// proved to be the program (its launcher, or a java process running "kuaishou-print.xjar"). Each order
// goes in a "print" task of its own; an order counts as printed only when the program's
// "notifyPrintResult" said so for every one of its documents (each such message raises
// "Order.Waybill.Printed"); a task whose reply or results were lost is unconfirmed and never sent again.
// It also answers what the print windows ask every provider: papers, options, print kind, feature bits,
// the default custom-area layouts, the custom-area files and the template objects (ks_waybill_objects.h).
#pragma once

#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_service.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

class IWaybillPrintData;

class TKsWaybillPrintConfig : public TBaseWaybillPrintConfig {};

class TKsWaybillService : public TBaseWaybillService, public virtual IWaybillPrintConfirmations {
public:
    static constexpr int WaitLimitMs = TPrintProgramClient::WaitLimitMs;
    // 1 (the parcel-count box) and 4 (the custom area's data as one object of named print fields).
    static constexpr quint8 CompanyFeatures = 18;

    // The platform is not kept alive by its service (the platform holds the service).
    explicit TKsWaybillService(const IShopPlatformServicePtr &platform);
    ~TKsWaybillService() override;

    // --- IWaybillService -------------------------------------------------------------------------------
    bool PrintOrder(const IOrderItemPtr &order) override { return PrintOrders({order}, 0, 0); }
    bool PrintContents(const TJson &) override { return false; }
    // One "print" task per order; true only when the program confirmed every document of every order.
    // Raises with the exchange's text when a task could not be sent or its reply was lost.
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    bool PreviewOrders(const TOrderItems &, int, int) override { return false; }
    // The program's printers, asked once for the life of the service (an empty list when that failed).
    QStringList GetPrinters() override;
    int GetDefaultPrinterIndex() override;
    void SetDefaultPrinterIndex(int index) override;
    // The one configuration, made on first use with the 76 x 130 mm paper.
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) override;
    IWaybillPrintConfigPtr NewConfig() override { return std::make_shared<TKsWaybillPrintConfig>(); }
    // The program listens on its port and proved to be the program.
    bool IsClientRunning() override;
    // Starts the installed program from its fixed installation folders (never a path a setting or the
    // registry names) as the current user and waits up to 5 s for it to listen.
    bool StartClient() override;
    bool IsClientInstalled() override;
    QString GetComponentDownloadUrl() override;
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override;
    quint8 GetCompanyFeatures(const QString &) override { return CompanyFeatures; }
    // The receiver's name, mobile and address may go encrypted.
    IWaybillOptionsPtr GetOptions() override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &) override { return TPrintTypeEnum::KuaiShouHot; }
    bool CanPrintOrder(const IOrderItemPtr &, const QString &) override { return false; }
    // The declaration followed directly by the text, UTF-8 without a byte-order mark.
    void SaveCustomAreaXml(const QString &fileName, const QString &body) override;
    // The file's text in the encoding its byte-order mark names (UTF-8 without one).
    QString LoadCustomAreaXml(const QString &fileName) override;
    // The default layout of a standard (100 x 15 at the foot) or one-part (76 x 35) waybill; nothing for
    // any other kind (size left as it was).
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &waybillTemplate, QPointF &size) override;

    // --- IWaybillPrintConfirmations ----------------------------------------------------------------------
    TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) override;

    // --- further operations ----------------------------------------------------------------------------
    // The "print" command of one order's print data: its items of code 0 as documents, in order (none
    // when it has none); ids gets the documents' ids.
    TJson BuildPrintCommand(const IOrderItemPtr &order, IWaybillPrintData &data, QStringList *ids = nullptr);
    // "yyyyMMddhhmmss-" and the process-wide task counter (1 for the first task of the process).
    static QString NextTaskId();
    qint64 RequestId() const { return FClient->NextRequestId(); }
    TPrintProgramClient &Client() { return *FClient; }
    QString DefaultPrinterName();

protected:
    // One order's task through the one sender; the outcome with the order sorted.
    TWaybillPrintConfirmation SendOrder(const IOrderItemPtr &order);
    void EnsureConnected() const;

private:
    std::unique_ptr<TPrintProgramClient> FClient;
    std::mutex FPrinterLock;  // guards the printers, the default and the configuration
    std::optional<QStringList> FPrinters;
    int FDefaultPrinter = 0;
    IWaybillPrintConfigPtr FConfig;
};
