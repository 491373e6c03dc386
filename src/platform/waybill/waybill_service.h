// waybill_service.h — the electronic-waybill contracts: a print component's service (printers, print
// settings, papers, printing and previewing orders, custom-area files) and a shop's waybill service
// (obtaining, updating and cancelling waybill numbers, templates and subscriptions), with the base whose
// defaults let an adapter override only what its component supports.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/privacy/privacy_values.h"
#include "platform/model/shop_exception.h"
#include "platform/model/shop_ident.h"
#include "platform/waybill/waybill_paper.h"

#include <QPointF>
#include <QStringList>

#include <vector>

class TJson;
class IOrderItem;
using IOrderItemPtr = std::shared_ptr<IOrderItem>;
using TOrderItems = std::vector<IOrderItemPtr>;
class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class IShopPlatformService;
using IShopPlatformServicePtr = std::shared_ptr<IShopPlatformService>;
class ILogisticsTrace;
using ILogisticsTracePtr = std::shared_ptr<ILogisticsTrace>;
class IWaybillPrintData;
using IWaybillPrintDataPtr = std::shared_ptr<IWaybillPrintData>;
class IWaybillBaseObject;
using IWaybillBaseObjectPtr = std::shared_ptr<IWaybillBaseObject>;
class IWaybillTemplate;
using IWaybillTemplatePtr = std::shared_ptr<IWaybillTemplate>;
class IWaybillTemplates;
using IWaybillTemplatesPtr = std::shared_ptr<IWaybillTemplates>;
class IWaybillSubscribes;
using IWaybillSubscribesPtr = std::shared_ptr<IWaybillSubscribes>;
class IWaybillSubscribeItem;
using IWaybillSubscribeItemPtr = std::shared_ptr<IWaybillSubscribeItem>;

// How a waybill is printed: by a report template, or through which print component.
enum class TPrintTypeEnum : quint8 {
    PuTongDan,
    CaiNiaoOldHot,
    CaiNiaoNewHot,
    KuaiDiHot,
    JopHot,
    NoneHot,
    JingDongRemin,
    PddHot,
    Jdwl,
    DouyinHot,
    KuaiShouHot
};

// Where the sender address comes from: the shop, or the courier outlet of the subscription.
enum class TWaybillSenderSource : quint8 { wssShop, wssNode };
enum class TWaybillTaskState : quint8 { wtsPending, wtsOk, wtsFailed };

// Per-courier bits of GetCompanyFeatures that callers test.
namespace WaybillCompanyFeature {
inline constexpr quint8 OwnShopOrdersOnly = 4;
inline constexpr quint8 PrintContentsMode = 16;
inline constexpr quint8 SenderFromSubscription = 32;
}

class IWaybillOptions : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillOptions, "{6DA0F813-EE04-44D9-92A4-2EF20F0DEDB1}")

    virtual TWaybillSenderSource GetSenderSource() const = 0;
    virtual void SetSenderSource(TWaybillSenderSource value) = 0;
    virtual bool GetSupportMultiPackage() const = 0;
    virtual bool GetCanFetchPrintData() const = 0;
    // The receiver parts that may reach the courier still encrypted.
    virtual TOrderEncryptParts GetAcceptEncryptParts() const = 0;
};
using IWaybillOptionsPtr = std::shared_ptr<IWaybillOptions>;

class TBaseWaybillOptions : public virtual IWaybillOptions {
public:
    TBaseWaybillOptions(bool supportMultiPackage, bool canFetchPrintData, TOrderEncryptParts encryptParts);

    TWaybillSenderSource GetSenderSource() const override { return FSenderSource; }
    void SetSenderSource(TWaybillSenderSource value) override { FSenderSource = value; }
    bool GetSupportMultiPackage() const override { return (FFlags & 1) != 0; }
    bool GetCanFetchPrintData() const override { return (FFlags & 2) != 0; }
    TOrderEncryptParts GetAcceptEncryptParts() const override { return FAcceptEncryptParts; }
    void SetAcceptEncryptParts(TOrderEncryptParts value) { FAcceptEncryptParts = value; }

private:
    TWaybillSenderSource FSenderSource = TWaybillSenderSource::wssShop;
    TOrderEncryptParts FAcceptEncryptParts;
    qint32 FFlags = 0;
};

class IWaybillTaskStatus : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillTaskStatus, "{D5DFCA65-8971-495E-9826-4AF317E05FD7}")

    virtual QString GetTaskId() const = 0;
    virtual QString GetDocumentId() const = 0;
    virtual TWaybillTaskState GetStatus() const = 0;
    virtual QString GetPrinter() const = 0;
    virtual QString GetErrorMsg() const = 0;
};
using IWaybillTaskStatusPtr = std::shared_ptr<IWaybillTaskStatus>;

class TBaseWaybillTaskStatus : public virtual IWaybillTaskStatus {
public:
    QString GetTaskId() const override { return FTaskId; }
    void SetTaskId(const QString &value) { FTaskId = value; }
    QString GetDocumentId() const override { return FDocumentId; }
    void SetDocumentId(const QString &value) { FDocumentId = value; }
    TWaybillTaskState GetStatus() const override { return FStatus; }
    void SetStatus(TWaybillTaskState value) { FStatus = value; }
    QString GetPrinter() const override { return FPrinter; }
    void SetPrinter(const QString &value) { FPrinter = value; }
    QString GetErrorMsg() const override { return FErrorMsg; }
    void SetErrorMsg(const QString &value) { FErrorMsg = value; }

private:
    QString FTaskId;
    QString FDocumentId;
    TWaybillTaskState FStatus = TWaybillTaskState::wtsPending;
    QString FPrinter;
    QString FErrorMsg;
};

class IBaseWaybillService : public virtual IShopIdent {
public:
    VELMORA_INTERFACE_ID(IBaseWaybillService, "{BA28E467-CF1D-4F4D-8F90-054EEB749B2C}")
};

class IWaybillService : public virtual IBaseWaybillService {
public:
    VELMORA_INTERFACE_ID(IWaybillService, "{0826A957-0960-4F4E-BCB1-9C3D8CE3D237}")

    virtual std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &taskIds) = 0;
    // Prints the order's print data with the order's tags in its custom area; false when it has none.
    virtual bool PrintOrder(const IOrderItemPtr &order) = 0;
    virtual bool Print(const IWaybillPrintDataPtr &data) = 0;
    // A JSON array of ready document contents.
    virtual bool PrintContents(const TJson &contents) = 0;
    // Every order is attempted; false when any of them failed.
    virtual bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) = 0;
    virtual bool PreviewOrder(const IOrderItemPtr &order) = 0;
    virtual bool PreviewOrders(const TOrderItems &orders, int firstPageNo, int totalPages) = 0;
    virtual QStringList GetPrinters() = 0;
    // The current printer as an index into GetPrinters.
    virtual int GetDefaultPrinter() = 0;
    virtual void SetDefaultPrinter(int index) = 0;
    // nullptr: the component could not tell (the printer set-up then fails with the system's message).
    virtual IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) = 0;
    virtual void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) = 0;
    virtual IWaybillPrintConfigPtr NewConfig() = 0;
    virtual bool GetTaskFailedNotify() const = 0;
    virtual void SetTaskFailedNotify(bool value) = 0;
    virtual QString GetClientVersion() = 0;
    virtual bool IsClientRunning() = 0;
    // Whether the component runs when it returns.
    virtual bool StartClient() = 0;
    virtual QString GetComponentDownloadUrl() = 0;
    virtual bool IsClientInstalled() = 0;
    virtual IShopPlatformServicePtr GetPlatform() const = 0;
    // nullptr for an interface the service does not build.
    virtual IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) = 0;
    // Bits per courier; see WaybillCompanyFeature.
    virtual quint8 GetCompanyFeatures(const QString &companyCode) = 0;
    virtual TWaybillPapers GetPapers() = 0;
    // Made on first use and kept.
    virtual IWaybillOptionsPtr GetOptions() = 0;
    virtual IWaybillPaperPtr FindPaper(qint32 width, qint32 height) = 0;
    virtual TPrintTypeEnum GetPrintType(const IShopIdentPtr &ident) = 0;
    // Whether the order carries what the courier requires.
    virtual bool CanPrintOrder(const IOrderItemPtr &order, const QString &companyCode) = 0;
    // Appended to "<template code>.custom" when the editor saves a custom area.
    virtual QString GetTemplateFileExt() const = 0;
    // Writes the XML declaration line followed by the body.
    virtual void SaveCustomAreaXml(const QString &fileName, const QString &body) = 0;
    virtual QString LoadCustomAreaXml(const QString &fileName) = 0;
    virtual QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &waybillTemplate, QPointF &size) = 0;
    virtual TWaybillFetchOptions GetWaybillFetchOptions() const = 0;
    // Bounds the parcel count a user may enter.
    virtual qint32 GetMaxPackages(const QString &companyCode, const QString &brandCode) = 0;
    // Bounds the orders sent in one waybill request.
    virtual qint32 GetBatchSize(const QString &companyCode, const QString &brandCode) = 0;
};
using IWaybillServicePtr = std::shared_ptr<IWaybillService>;

// What one print call achieved, by the print program's own word. A document is printed when the program's
// print result said so (JD's program, which answers nothing, when the message was written whole), failed
// when the program refused it or it never left, and unconfirmed when it was sent but the program never
// told: the reply or the result was lost, it may have printed, so it is never sent again by itself. An
// order (or a group) is printed only when every document of it was; unconfirmed when one of them may
// have printed. Each call hands back its own confirmation: nothing is kept for the next caller.
enum class TWaybillPrintState : quint8 { wpsPrinted, wpsFailed, wpsUnconfirmed };

struct TWaybillPrintConfirmation {
    QStringList PrintedDocuments;   // in the order the program told
    QStringList FailedDocuments;
    QStringList FailedTexts;        // the program's text for each failed document, in the same order
    QStringList UnconfirmedDocuments;
    // What ended a task without the program's answer (the wait's text, the reply's "msg"); empty when every
    // task was answered.
    QString Error;
    int Tasks = 0;  // tasks the program answered
    // Of the orders handed over (PrintOrders): printed, the rest, and of the rest those that may have printed.
    std::vector<IOrderItemPtr> PrintedOrders;
    std::vector<IOrderItemPtr> UnprintedOrders;
    std::vector<IOrderItemPtr> UnconfirmedOrders;

    // The state of a set of documents (an order's, a group's); none counts as failed. failure: the text of
    // the first failed one.
    TWaybillPrintState StateOf(const QStringList &documentIds, QString *failure = nullptr) const;
    // The next task's outcome appended.
    void Merge(const TWaybillPrintConfirmation &next);
    // Each order of sent (with the ids of its documents) into PrintedOrders or UnprintedOrders, and also
    // UnconfirmedOrders when it may have printed, by the states of its documents.
    void SortOrders(const std::vector<std::pair<IOrderItemPtr, QStringList>> &sent);
    // Every document printed, none lost, no error.
    bool AllPrinted() const { return FailedDocuments.isEmpty() && UnconfirmedDocuments.isEmpty() && Error.isEmpty(); }
};

// A print component that tells which of the documents it sent printed.
class IWaybillPrintConfirmations : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintConfirmations, "{4C7A2E19-8B3D-4F61-9E0A-D25B7C3F1A84}")

    // PrintOrders, telling what became of each order of this call; it does not raise for a task the
    // program refused or whose reply was lost (Error says why), only for what failed before anything
    // was sent.
    virtual TWaybillPrintConfirmation PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages) = 0;
    // PrintContents, the same way (its one document's state).
    virtual TWaybillPrintConfirmation PrintContentsConfirmed(const TJson &contents) = 0;
};
using IWaybillPrintConfirmationsPtr = std::shared_ptr<IWaybillPrintConfirmations>;

// The state of an order's waybill at the courier, as the marketplace's trace tells it.
struct TWaybillState {
    QString WaybillCode;
    bool Collected = false;  // the courier has picked the parcel up
};

// Only the marketplace adapters implement it.
class IWaybillShopService : public virtual IWaybillService {
public:
    VELMORA_INTERFACE_ID(IWaybillShopService, "{1EB3F195-90D8-4665-9D3C-AB5DF329E6E4}")

    // Code 0: the courier may take the order.
    virtual TShopErrorData CheckDelivery(const IOrderItemPtr &order, const QString &companyCode) = 0;
    // One print data per order, also attached to the order as an extension.
    virtual std::vector<IWaybillPrintDataPtr> ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                            const IWaybillSubscribeItemPtr &subscribe,
                                                            const QString &templateUrl) = 0;
    // Updates an issued waybill (sender, receiver, template).
    virtual IWaybillPrintDataPtr UpdateWaybill(const IOrderItemPtr &order, const QString &companyCode,
                                               const QString &waybillCode, const QString &templateUrl) = 0;
    virtual IWaybillTemplatesPtr GetTemplates(const ILogisticsCompanyPtr &company) = 0;
    virtual IWaybillTemplatesPtr GetTemplates(const QString &companyCode) = 0;
    // The template code compares ignoring case; nullptr when none.
    virtual IWaybillTemplatePtr FindTemplate(const QString &companyCode, const QString &templateCode) = 0;
    virtual IWaybillTemplatePtr FindTemplate(const ILogisticsCompanyPtr &company, const QString &templateCode) = 0;
    virtual IWaybillSubscribesPtr GetSubscribes(const ILogisticsCompanyPtr &company) = 0;
    virtual IWaybillSubscribesPtr GetSubscribes(const QString &companyCode) = 0;
    // Recycles an issued waybill number.
    virtual bool CancelWaybill(const QString &companyCode, const QString &waybillCode) = 0;
    virtual ILogisticsTracePtr GetLogisticsTrace(const QString &companyCode, const QString &waybillCode) = 0;
    // Raises the marketplace's refusal.
    virtual TWaybillState GetWaybillState(const IOrderItemPtr &order) = 0;
    virtual IShopItemPtr GetShop() const = 0;
};
using IWaybillShopServicePtr = std::shared_ptr<IWaybillShopService>;

// The base of the print components' services. The platform is not kept alive by its service (the platform
// holds the service).
class TBaseWaybillService : public TBaseShopIdent, public virtual IWaybillService {
public:
    explicit TBaseWaybillService(const IShopPlatformServicePtr &platform);

    std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &taskIds) override;
    virtual int BeginPrint();
    virtual int EndPrint();
    bool PrintOrder(const IOrderItemPtr &order) override;
    bool Print(const IWaybillPrintDataPtr &data) override;
    bool PrintContents(const TJson &contents) override;
    bool PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    bool PreviewOrder(const IOrderItemPtr &) override { return false; }
    bool PreviewOrders(const TOrderItems &orders, int firstPageNo, int totalPages) override;
    QStringList GetPrinters() override;
    int GetDefaultPrinter() override { return GetDefaultPrinterIndex(); }
    void SetDefaultPrinter(int index) override { SetDefaultPrinterIndex(index); }
    virtual int GetDefaultPrinterIndex();
    // Makes that printer current and keeps its configuration.
    virtual void SetDefaultPrinterIndex(int index);
    // The current printer by name; a name not in the list passes -1 on.
    QString DefaultPrinter();
    void SetDefaultPrinter(const QString &printer);
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer) override;
    // Kept only for the current printer.
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config) override;
    IWaybillPrintConfigPtr NewConfig() override;
    bool GetTaskFailedNotify() const override { return FTaskFailedNotify; }
    void SetTaskFailedNotify(bool value) override { FTaskFailedNotify = value; }
    QString GetClientVersion() override { return QStringLiteral("1.0"); }
    bool IsClientRunning() override { return true; }
    bool StartClient() override { return true; }
    QString GetComponentDownloadUrl() override { return QString(); }
    bool IsClientInstalled() override { return true; }
    IShopPlatformServicePtr GetPlatform() const override { return FPlatform.lock(); }
    IWaybillBaseObjectPtr CreateTemplateObject(const TInterfaceId &iid) override;
    quint8 GetCompanyFeatures(const QString &) override { return 0; }
    TWaybillPapers GetPapers() override { return FPapers; }
    IWaybillOptionsPtr GetOptions() override;
    IWaybillPaperPtr FindPaper(qint32 width, qint32 height) override;
    TPrintTypeEnum GetPrintType(const IShopIdentPtr &) override { return TPrintTypeEnum::NoneHot; }
    bool CanPrintOrder(const IOrderItemPtr &, const QString &) override { return false; }
    QString GetTemplateFileExt() const override { return QStringLiteral(".xml"); }
    QString GetCustomAreaLayoutXml(const IWaybillTemplatePtr &waybillTemplate, QPointF &size) override;
    TWaybillFetchOptions GetWaybillFetchOptions() const override;
    qint32 GetMaxPackages(const QString &, const QString &) override { return 64; }
    qint32 GetBatchSize(const QString &, const QString &) override { return 10; }

    // The configuration of the printer last made current.
    IWaybillPrintConfigPtr Config() const { return FConfig; }
    int PrintRefCount() const { return FPrintRefCount; }

private:
    std::weak_ptr<IShopPlatformService> FPlatform;
    bool FTaskFailedNotify = false;
    qint32 FPrintRefCount = 0;
    TWaybillPapers FPapers;
    IWaybillOptionsPtr FOptions;
    IWaybillPrintConfigPtr FConfig;
};

// The custom-area file as the print components read it: the XML declaration line, then the body.
void WriteCustomAreaXml(const QString &fileName, const QString &body);
// The file's text; empty when it cannot be read.
QString ReadCustomAreaXml(const QString &fileName);
// The same in the encoding the file's byte-order mark names (UTF-16 either way, UTF-8; UTF-8 without
// one), the mark itself left out.
QString ReadCustomAreaXmlOfItsEncoding(const QString &fileName);
