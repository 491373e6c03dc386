// jd_waybill_service.h — JD's electronic waybills: the client of JD's print program ("JD打印组件"), which
// listens on a local WebSocket and takes "PRINT" messages of at most ten waybills carrying JD's encrypted
// print data, the standard and the custom-area template addresses and the sender; and the waybill service
// of one JD shop, which checks delivery ranges, obtains the waybills of a batch of orders in parallel (JD
// Express or a partner courier), lists and caches JD's standard templates, lists subscriptions, cancels
// numbers and asks for a parcel's trace. JD's program answers nothing: a waybill counts printed once its
// message was written whole to the program's socket; an order whose print data failed is listed unprinted
// with JD's reason, never dropped silently.
#pragma once

#include "data/print/print_dialect.h"
#include "data/print/print_program_client.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/waybill/waybill_service.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class TBaseWaybillPrintData;

// JD's program takes the issued print data as text; each waybill's custom-area values carry the seller's
// memo as "remark".
class TJdPrintDialect : public TPrintDialect {
public:
    TJdPrintDialect() : TPrintDialect(TPrintProgramKind::Jd) {}
    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;
    static const TJdPrintDialect &Instance();
};

class TJdWaybillService : public TBaseWaybillService, public virtual IWaybillPrintConfirmations {
public:
    static constexpr int DocumentsPerMessage = 10;
    static constexpr int StartWaitMs = 5000;
    static constexpr int StartPollMs = 50;

    explicit TJdWaybillService(const IShopPlatformServicePtr &platform);
    ~TJdWaybillService() override;

    // --- IWaybillService -------------------------------------------------------------------------------
    bool PrintOrder(const IOrderItemPtr &order) override;
    // JD's program prints only the print data JD issued: "Unsupport function style".
    bool Print(const IWaybillPrintDataPtr &data) override;
    bool PrintContents(const TJson &contents) override;
    // Raises what ended the call (the connection); true when every order's waybills went out whole.
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    bool PreviewOrders(const TOrderItems &, int, int) override { return false; }
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    QString GetClientVersion() override { return QStringLiteral("2024-04-27 18:08:03"); }
    // The program listens on its configured port and is the program by the owner check.
    bool IsClientRunning() override;
    // Starts the installed program from its fixed folders (never from a shortcut or a path of the
    // settings) and waits for it on the configured port.
    bool StartClient() override;
    QString GetComponentDownloadUrl() override;
    bool IsClientInstalled() override;
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override;
    // "SF" 16, "JD" 50, any other courier 18 (codes compared without case).
    quint8 GetCompanyFeatures(const QString &companyCode) override;
    IWaybillOptionsPtr GetOptions() override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &ident) override;
    // JD Express ("JD", "Jop…") prints only for a shop with its contract number.
    bool CanPrintOrder(const IOrderItemPtr &order, const QString &companyCode) override;
    QString GetTemplateFileExt() const override { return QStringLiteral(".json"); }
    // The custom area's JSON page stored as Base64 (lines of 76), UTF-8 without byte-order mark.
    void SaveCustomAreaXml(const QString &fileName, const QString &text) override;
    // Plain JSON (first character "{") as it is, else Base64-decoded.
    QString LoadCustomAreaXml(const QString &fileName) override;
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size) override;
    TWaybillFetchOptions GetWaybillFetchOptions() const override;
    qint32 GetMaxPackages(const QString &companyCode, const QString &brandCode) override;
    qint32 GetBatchSize(const QString &, const QString &) override { return DocumentsPerMessage; }

    // --- IWaybillPrintConfirmations ----------------------------------------------------------------------
    // The orders' waybills, ten a message, one shop's sender and one standard template per message. The
    // first message that cannot be written ends the call (a connection lost between two messages too):
    // the orders not sent are unprinted and listed, those sent before stay printed.
    TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) override;

    QString GetDefaultPrinterName() { return DefaultPrinter(); }
    TPrintProgram Program() const;
    // The "key" the next message takes.
    qint64 NextKey() const { return FClient->NextRequestId(); }
    // Whether the connection to the program is up (it closes when the program goes away).
    bool IsConnected() const { return FClient->IsConnected(); }

private:
    std::unique_ptr<TPrintProgramClient> FClient;
    IWaybillOptionsPtr FOptions;
};

class TJdWaybillShopService : public TJdWaybillService, public virtual IWaybillShopService,
                              public virtual ILogisticsTraceProvider {
public:
    // The shop is not kept alive by its service (the shop holds the service).
    explicit TJdWaybillShopService(const IShopItemPtr &shop);

    // --- IWaybillShopService ---------------------------------------------------------------------------
    // The courier's range check; "暂不支持指定的快递打单" for a code JD's list lacks.
    TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) override;
    // One job per order on the worker pool: its courier's waybill and print data (failures are the
    // order's print items). The template address defaults to the courier's first standard template.
    std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                    const IWaybillSubscribeItemPtr &subscribe,
                                                    const QString &templateUrl) override;
    IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &, const QString &, const QString &, const QString &) override
    {
        return nullptr;
    }
    IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) override;
    // JD's standard templates of the courier ("JD" for the JopPay… and JopCod… codes), kept once read.
    IWaybillTemplatesPtr GetTemplates(const QString &companyCode) override;
    IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &url) override;
    IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &url) override;
    IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) override;
    IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) override;
    // The number through its JD courier; false for a courier JD's list lacks.
    bool CancelWaybill(const QString &companyCode, const QString &waybillCode) override;
    bool CancelWaybill(const IOrderItemPtr &order);
    ILogisticsTracePtr GetLogisticsTrace(const QString &companyCode, const QString &waybillCode) override;
    // JD's trace of the order's number (collected once JD lists a step).
    TWaybillState GetWaybillState(const IOrderItemPtr &order) override;
    IShopItemPtr GetShop() const override { return FShop.lock(); }

    // --- ILogisticsTraceProvider -------------------------------------------------------------------------
    ILogisticsTracePtr Trace(const IOrderItemPtr &order) override;
    ILogisticsTracePtr Trace(const QString &, const QString &, const QString &) override { return nullptr; }

private:
    ILogisticsCompanyPtr Courier(const QString &companyCode) const;
    TJson TraceReply(const QString &waybillCode);

    std::weak_ptr<IShopItem> FShop;
    std::mutex FTemplatesLock;
    QHash<QString, IWaybillTemplatesPtr> FTemplates;
};
