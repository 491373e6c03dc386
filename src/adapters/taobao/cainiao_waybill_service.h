// cainiao_waybill_service.h — the Taobao platform's print-component service: waybills printed through the
// Cainiao print client, the courier network's own program that listens on a local WebSocket and takes
// JSON commands ("getPrinterConfig", "setPrinterConfig", "print"). An order counts as printed only when the
// client's "notifyPrintResult" says so. Every wait runs on the runtime clock, on the caller's (worker) thread.
#pragma once

#include "data/print/cainiao_print.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

class TTradeApi;
class TWsExchange;
class IWaybillPrintData;
using IWaybillPrintDataPtr = std::shared_ptr<IWaybillPrintData>;

// State of one exchange with the print client.
enum class TRequestState : quint8 { rsConnected, rsWaitReply, rsReplyReady, rsError };
using TRequestStates = quint8;  // bits by TRequestState

// The command whose reply is awaited.
struct TWebSocketRequest {
    qint32 Id = 0;
    TJson Response;
    QString Error;
};

// What one PrintOrders call achieved, by the client's notifications: a document is printed when its
// "notifyPrintResult" said "success"; an order when every document sent for it was.
struct TCainiaoPrintOutcome {
    QStringList PrintedDocuments;  // in the order the notifications came
    QStringList FailedDocuments;   // refused by the client, or never confirmed
    std::vector<IOrderItemPtr> PrintedOrders;
    std::vector<IOrderItemPtr> UnprintedOrders;  // had documents, not all of them confirmed
    int Tasks = 0;                               // "print" commands the client answered
    int Retries = 0;                             // tasks sent again after a lost connection or silence
};

class TCainiaoWaybillService : public TBaseShopIdent, public virtual IWaybillService {
public:
    // How long a connection, a reply and the notifications of a task may take (runtime clock).
    static constexpr qint64 WaitLimitMs = 15000;
    static constexpr int DocumentsPerTask = 10;
    // A task whose connection was lost or whose reply never came is sent again this often (only the
    // documents the client had not confirmed).
    static constexpr int TaskRetries = 2;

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
    // confirmed printed. LastPrintOutcome tells which orders were. Raises with the client's or the wait's
    // text when a task cannot be delivered after its retries; what was confirmed before stays confirmed.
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
    const TCainiaoPrintOutcome &LastPrintOutcome() const { return FOutcome; }
    qint32 RequestId() const { return FRequestId; }

    // The text the user gets when the client is not installed.
    static QString MissingClientText();
    // Where FindClient looks; tests and packagers may name other fixed folders (never from settings).
    static QStringList &ClientFolders();

protected:
    // {"cmd", "requestID", "version"}; the request id grows by one with every command built.
    TJson NewCommand(const QString &cmd);
    // A "print" command with its task (task id and documents filled at each send).
    TJson NewPrintCommand();
    // One command, one reply: raises "等待连接菜鸟失败", "等待菜鸟响应超时", the reply's "msg" for a
    // "failed" status, or the socket's error text. Returns the reply.
    TJson SendCommand(const TJson &command);
    // IsClientListening: the port's owner is the installed client (or one of the configured names).
    bool IsClientListening();
    // The custom-area data of print item index of data (custom-area list loaded once per PrintOrders call).
    TJson BuildCustomAreaData(IWaybillPrintData &data, int index);
    // The document of print item index of an order's print data.
    TJson BuildDocument(const IOrderItemPtr &order, IWaybillPrintData &data, int index);

    TCaiNiaoPrintSettings FSettings;

private:
    // Connects when not connected and checks who listens; raises "等待连接菜鸟失败" or the owner's refusal.
    void EnsureConnected();
    // Sends one task of documents, again on a fresh connection (unconfirmed documents only) when the
    // connection was lost or the reply never came; raises when the tries run out.
    void SendTask(TJson &command, const TJson &documents);
    // One try: false when it may be tried again (error says why); raises for a "failed" answer.
    bool DeliverTask(TJson &command, const TJson &documents, QString &error);
    void RecordNotification(const TJson &message);
    bool IsSettled(const QString &documentId) const;

    std::weak_ptr<IShopPlatformService> FPlatform;
    QString FExeName;
    QStringList FPrinters;
    IWaybillPrintConfigPtr FActiveConfig;
    IWaybillOptionsPtr FOptions;
    qint32 FRequestId = 0;
    qint32 FDefaultPrinter = 0;
    TRequestStates FWebSocketFlags = 0;
    TWebSocketRequest *FLastRequest = nullptr;
    quint32 FLastPrintersTick = 0;
    TWaybillPapers FPapers;
    qint64 FConnectTimeout = WaitLimitMs;
    bool FUseTimestampPackageId = false;

    std::unique_ptr<TWsExchange> FSocket;
    TCainiaoPrintOutcome FOutcome;
    // The custom-area item lists of one PrintOrders call, by template code.
    QHash<QString, TJson> FCustomAreaLists;
    // Document statuses by task id from the notifications: "success", else the client's message.
    mutable std::mutex FLock;
    QHash<QString, QHash<QString, QString>> FTaskDocuments;
    QHash<QString, QString> FDocumentStatus;  // document id → its last status
};
using TCainiaoWaybillServicePtr = std::shared_ptr<TCainiaoWaybillService>;

// Marks the orders the client confirmed printed (their groups, with the time); the others stay as they
// were. Returns how many orders were marked.
int MarkConfirmedOrdersPrinted(TTradeApi &trades, const TCainiaoPrintOutcome &outcome, const TDateTime &when);
