/*
 * Prints waybills by turning orders into one JSON task for the local print program and sorting its
 * answers back to the orders. The path runs from an order's print data through the dialect's
 * documents and the task sender's command to an outcome, which the boolean print and preview calls
 * reduce to true, false or a raised error. What talks to the program first takes a turn of the
 * shared client and then connects, in that order. The default printer index has its own lock,
 * apart from that turn. Papers, options and custom-area files are answered without the program.
 */
#include "adapters/pdd/pdd_waybill_service.h"

#include "adapters/pdd/pdd_print_dialect.h"
#include "adapters/pdd/pdd_waybill_objects.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/log.h"

#include <QElapsedTimer>
#include <QFile>

#include <atomic>

namespace {

const QString PddPrintLogTag = QStringLiteral("拼多多打印");
const QString PddUseTimestampSetting = QStringLiteral("Waybill.Print.Pdd.UseTimestampPackageId");

qint64 PddTickCount()
{
    // The timer starts with the first call, so the first value is about 86400000 (one day in
    // milliseconds). It is monotonic: a change of the system clock can't make it step back.
    static QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    // Milliseconds since the process began, past a day so that ids keep their width.
    return 86400000 + started.elapsed();
}

bool PddLocalBool(const QString &path)
{
    // Without local settings the answer is false, the same as for a setting that is absent.
    const TLocalSettings *local = TLocalSettings::Current();
    return local && local->BoolByPath(path, false);
}

} // namespace

TPinDuoDuoWaybillService::TPinDuoDuoWaybillService(const IShopPlatformServicePtr &platform)
    : TBaseShopIdent(0, QStringLiteral("Pdd"), QStringLiteral("拼多多金虹桥电子面单服务")), FPlatform(platform),
      FClient(std::make_unique<TPrintProgramClient>(TPrintProgram::FromLocalSettings(TPrintProgramKind::Pinduoduo))),
      FPapers(TBaseWaybillPaper::GetPapers())
{
    // The first command carries "0"; the program's print results raise "Order.Waybill.Printed".
    FClient->SetNextRequestId(0);
    FClient->SetRaisePrintedSignal(true);
    // Read here once and again by each GetPrinterConfig, so a value given to
    // SetUseTimestampPackageId lasts only until the next such call.
    FUseTimestampPackageId.store(PddLocalBool(PddUseTimestampSetting));
}

TPinDuoDuoWaybillService::~TPinDuoDuoWaybillService() = default;

QString TPinDuoDuoWaybillService::NextTaskId()
{
    // Shared by all instances, so two services in one process can't hand out the same id. The
    // larger of the tick and the last id plus one is taken: with last at 86400500 and the tick
    // still 86400500, the next id is 86400501. When another thread stores first, the exchange
    // fails and reloads "previous", and the loop computes anew from that value.
    static std::atomic<qint64> last{0};
    qint64 previous = last.load();
    qint64 next = 0;
    do
        next = std::max(PddTickCount(), previous + 1);
    while (!last.compare_exchange_weak(previous, next));
    return QString::number(next);
}

void TPinDuoDuoWaybillService::EnsureConnected() const
{
    // A changed port setting reaches the next exchange; receiver data goes only to the program itself.
    const TPrintProgram program = TPrintProgram::FromLocalSettings(TPrintProgramKind::Pinduoduo);
    // The settings are read on every call, but the client's program is replaced only on a
    // difference, so an unchanged setup goes straight to the connection. Callers hold a turn of
    // the exchange here, which keeps the program from being swapped in the middle of another
    // caller's task.
    if (program.port != FClient->Program().port || program.owners.size() != FClient->Program().owners.size())
        FClient->SetProgram(program);
    FClient->EnsureConnected();
}

// --- printing ---------------------------------------------------------------------------------------------

QList<TPrintDocumentSpec> TPinDuoDuoWaybillService::OrderDocuments(const IOrderItemPtr &order, IWaybillPrintData &data)
{
    QList<TPrintDocumentSpec> documents;
    // Stays empty unless the options name the shop as sender source and the order has a shop; each
    // document then goes to the dialect without a sender.
    std::optional<TPrintSender> sender;
    if (GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop)
        if (const IShopItemPtr shop = order->GetShop()) {
            TPrintSender from;
            if (const TSplitAddress *split = shop->GetSeller().GetAddressEx()) {
                from.province = split->Province();
                from.city = split->City();
                from.district = split->County();
                from.town = split->Township();
                from.detail = split->Detail();
            }
            // Set even when the seller has no split address: the sender is then present with empty
            // fields, which differs from no sender at all.
            sender = from;
        }
    for (int i = 0; i < data.GetCount(); ++i) {
        // Only items of code 0 become documents. With codes 0, 5, 0 the result holds the first and
        // third item, so a position in the list is not an item index.
        if (data.GetCode(i) != 0)
            continue;
        TPrintDocumentInput input;
        input.DocumentId = data.GetWaybillCode(i);
        input.PrintData = data.GetData(i);
        input.Sender = sender;
        input.CustomTemplateUrl = data.GetUserTemplateUrl(i);
        // Custom data goes along only with a custom template to fill; without the template's URL
        // it stays unset.
        if (!input.CustomTemplateUrl.isEmpty())
            input.CustomData = data.GetUserData(i);
        documents << TPinDuoDuoPrintDialect::Instance().BuildDocument(input);
    }
    return documents;
}

TJson TPinDuoDuoWaybillService::BuildPrintCommand(const TOrderItems &orders, int firstPageNo, int totalPages, bool preview,
                                                  std::vector<std::pair<IOrderItemPtr, QStringList>> *sent)
{
    TPrintTaskSpec spec;
    // Taken before the orders are looked at, so a call that finds nothing to print still uses up
    // an id. Gaps between ids are normal.
    spec.taskId = NextTaskId();
    spec.printer = GetDefaultPrinterName();
    spec.preview = preview;
    spec.firstDocumentNumber = firstPageNo;
    spec.totalDocumentCount = totalPages;
    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        // The print data hangs on the order as an extension. A null order, one without this data
        // and one without documents are passed over silently and don't appear in "sent" either.
        const IWaybillPrintDataPtr data =
            std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
        if (!data)
            continue;
        const QList<TPrintDocumentSpec> documents = OrderDocuments(order, *data);
        if (documents.isEmpty())
            continue;
        QStringList ids;
        for (const TPrintDocumentSpec &document : documents)
            ids << document.documentId;
        // The ids are kept per order because the program answers per document: this pairing is
        // what later tells which orders were printed in full.
        if (sent)
            sent->emplace_back(order, ids);
        spec.documents << documents;
    }
    // A null command is the sign for "nothing to print", which SendPrint tests before it connects.
    if (spec.documents.isEmpty())
        return TJson();
    return TPrintTaskSender::Command(*FClient, TPinDuoDuoPrintDialect::Instance(), spec);
}

TWaybillPrintConfirmation TPinDuoDuoWaybillService::SendPrint(const TOrderItems &orders, int firstPageNo, int totalPages,
                                                              bool preview)
{
    // The whole call is one turn of the exchange: another caller's task waits until these results are in.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TWaybillPrintConfirmation outcome;
    std::vector<std::pair<IOrderItemPtr, QStringList>> sent;
    const TJson command = BuildPrintCommand(orders, firstPageNo, totalPages, preview, &sent);
    if (command.IsNull())
        return outcome;  // no order has a printable waybill: nothing is sent
    // The flat list of all documents in task order, such as two orders with ids A, B and C giving
    // A, B, C. The sender waits on these, and they become the failed list when the task can't go
    // out.
    QStringList ids;
    for (const auto &[order, documents] : sent)
        ids << documents;
    try {
        EnsureConnected();
        outcome = TPrintTaskSender::Send(*FClient, TPinDuoDuoPrintDialect::Instance(), command, ids, WaitLimitMs);
    } catch (const EShopException &error) {
        // Nothing of the task left: the documents may be printed again.
        outcome.Error = error.Message();
        // FailedDocuments and FailedTexts run in parallel: three ids get the same error text three
        // times, so each document has its reason at its own index.
        outcome.FailedDocuments = ids;
        for (qsizetype i = 0; i < ids.size(); ++i)
            outcome.FailedTexts << outcome.Error;
    }
    // Runs after success and failure alike, since it derives the per-order lists from the
    // per-document ones; it has to come after the failed documents are filled in.
    outcome.SortOrders(sent);
    return outcome;
}

TWaybillPrintConfirmation TPinDuoDuoWaybillService::PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    return SendPrint(orders, firstPageNo, totalPages, false);
}

TWaybillPrintConfirmation TPinDuoDuoWaybillService::PrintContentsConfirmed(const TJson &)
{
    TWaybillPrintConfirmation outcome;
    // The same text that PrintContents raises, here handed back in the outcome: the confirmed
    // calls report errors in the result.
    outcome.Error = QStringLiteral("Unsupport print method");
    return outcome;
}

bool TPinDuoDuoWaybillService::PrintContents(const TJson &)
{
    RaiseShopError(ShopErrorCode::MethodUnsupported, QStringLiteral("Unsupport print method"));
}

bool TPinDuoDuoWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    const TWaybillPrintConfirmation outcome = PrintOrdersConfirmed(orders, firstPageNo, totalPages);
    // An error raises, while a partial result only returns false. Orders with nothing printable
    // give an empty outcome without error, which the test for printed orders turns into false.
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    return !outcome.PrintedOrders.empty() && outcome.AllPrinted() && outcome.UnprintedOrders.empty();
}

bool TPinDuoDuoWaybillService::PrintOrder(const IOrderItemPtr &order)
{
    // Both page numbers are 0 for a single order; they reach the task as its first document number
    // and total count.
    return PrintOrders({order}, 0, 0);
}

bool TPinDuoDuoWaybillService::PreviewOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    const TWaybillPrintConfirmation outcome = SendPrint(orders, firstPageNo, totalPages, true);
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    // A preview produces no paper, so the number of tasks decides and the printed and unprinted
    // orders are not looked at.
    return outcome.Tasks > 0;
}

bool TPinDuoDuoWaybillService::PreviewOrder(const IOrderItemPtr &order)
{
    return PreviewOrders({order}, 0, 0);
}

std::vector<IWaybillTaskStatusPtr> TPinDuoDuoWaybillService::GetTaskStatus(const QStringList &taskIds)
{
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    return FClient->GetTaskStatus(taskIds);
}

// --- printers ---------------------------------------------------------------------------------------------

QStringList TPinDuoDuoWaybillService::GetPrinters()
{
    // The system is asked on each call, before the lock is taken. Besides returning the names, the
    // call puts the default index in order: an index of 4 with three printers left falls back to
    // the system's own printer index.
    const QStringList printers = TSystemPrinters::Names();
    std::lock_guard lock(FPrinterLock);
    const QString remembered = FDefaultPrinter >= 0 && FDefaultPrinter < printers.size() ? printers[FDefaultPrinter] : QString();
    const int at = remembered.isEmpty() ? -1 : int(printers.indexOf(remembered));
    FDefaultPrinter = at >= 0 ? at : TSystemPrinters::PrinterIndex();
    return printers;
}

int TPinDuoDuoWaybillService::GetDefaultPrinter()
{
    // Called for its effect on the index and before the lock: GetPrinters locks the same mutex,
    // which is not recursive, so calling it with the lock held would hang.
    GetPrinters();
    std::lock_guard lock(FPrinterLock);
    return FDefaultPrinter;
}

void TPinDuoDuoWaybillService::SetDefaultPrinter(int index)
{
    const qsizetype count = TSystemPrinters::Names().size();
    std::lock_guard lock(FPrinterLock);
    if (index >= 0 && index < count)
        FDefaultPrinter = index;
}

QString TPinDuoDuoWaybillService::GetDefaultPrinterName()
{
    const QStringList printers = GetPrinters();
    std::lock_guard lock(FPrinterLock);
    // Checked against the list fetched above, as SetDefaultPrinter on another thread may have
    // changed the index since. An empty name means that no printer fits.
    return FDefaultPrinter >= 0 && FDefaultPrinter < printers.size() ? printers[FDefaultPrinter] : QString();
}

IWaybillPrintConfigPtr TPinDuoDuoWaybillService::NewConfig()
{
    return std::make_shared<TBaseWaybillPrintConfig>();
}

IWaybillPrintConfigPtr TPinDuoDuoWaybillService::GetPrinterConfig(const QString &printer)
{
    // Comes before the connection, so the setting is refreshed even when the program can't be
    // reached and the call raises.
    FUseTimestampPackageId.store(PddLocalBool(PddUseTimestampSetting));
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    IWaybillPrintConfigPtr config = FClient->GetPrinterConfig(printer);
    // The program's own paper size is not read: the first built-in paper.
    if (config && !FPapers.empty())
        config->SetPaper(FPapers.front());
    return config;
}

void TPinDuoDuoWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    FClient->SetPrinterConfig(printer, config, false);
}

bool TPinDuoDuoWaybillService::GetTaskFailedNotify() const
{
    // Reading turns a failed exchange into a debug log entry and false, so a window can still open
    // without the program. SetTaskFailedNotify lets the error through, because a change that was
    // not stored must be noticed.
    try {
        const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
        EnsureConnected();
        return FClient->GetGlobalConfig();
    } catch (const EShopException &error) {
        TLog::Debug(PddPrintLogTag, QStringLiteral("读取拼多多打印组件全局设置失败:%1").arg(error.Message()));
        return false;
    }
}

void TPinDuoDuoWaybillService::SetTaskFailedNotify(bool value)
{
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    FClient->SetGlobalConfig(value);
}

// --- the print program ------------------------------------------------------------------------------------

QString TPinDuoDuoWaybillService::GetClientVersion()
{
    try {
        const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
        EnsureConnected();
        return FClient->GetAppInfo();
    } catch (const EShopException &error) {
        TLog::Debug(PddPrintLogTag, QStringLiteral("读取拼多多打印组件版本失败:%1").arg(error.Message()));
        return QString();
    }
}

bool TPinDuoDuoWaybillService::IsClientRunning()
{
    // Looks for the process by name and needs no connection, so it also answers while the program
    // is not listening yet.
    return TShopPlatformServices::CheckProcessExist(FClient->Program().processName);
}

bool TPinDuoDuoWaybillService::IsClientInstalled()
{
    return !FindInstalledPrintProgram(FClient->Program()).isEmpty();
}

bool TPinDuoDuoWaybillService::StartClient()
{
    return EnsurePrintProgramStarted(TPrintProgramKind::Pinduoduo, PddPrintLogTag);
}

QString TPinDuoDuoWaybillService::GetComponentDownloadUrl()
{
    const TLocalSettings *local = TLocalSettings::Current();
    const QString fallback = QStringLiteral("https://api.pinduoduo.com");
    // The setting replaces only the host part. It needs its scheme and no slash at the end, since
    // the path appended below begins with one.
    const QString host = local ? local->ValueByPath(QStringLiteral("Waybill.Config.Pdd.DownloadHost"), fallback) : fallback;
    return host + QStringLiteral("/api/app/v1/latest/com.xunmeng.pddprint/windows");
}

// --- the rest of the model ----------------------------------------------------------------------------------

IWaybillBaseObjectPtr TPinDuoDuoWaybillService::CreateTemplateObject(const TInterfaceId &iid)
{
    return CreatePddTemplateObject(iid);
}

IWaybillOptionsPtr TPinDuoDuoWaybillService::GetOptions()
{
    // Built on first use, once even when several threads ask together. Everyone gets the same
    // object, so a sender source changed through it applies to the next OrderDocuments call.
    std::call_once(FOptionsOnce, [this] {
        FOptions = std::make_shared<TBaseWaybillOptions>(
            true, false, EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    });
    return FOptions;
}

IWaybillPaperPtr TPinDuoDuoWaybillService::FindPaper(qint32 width, qint32 height)
{
    return TBaseWaybillPaper::FindPaper(width, height);
}

void TPinDuoDuoWaybillService::SaveCustomAreaXml(const QString &fileName, const QString &body)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-16, QStringLiteral("无法写入拼多多自定义区模板文件 %1：%2").arg(fileName, file.errorString()));
    // The body must not bring a declaration of its own, since one is written here right after the
    // byte-order mark and XML allows only one, at the start.
    file.write(QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + body.toUtf8());
}

QString TPinDuoDuoWaybillService::LoadCustomAreaXml(const QString &fileName)
{
    return ReadCustomAreaXmlOfItsEncoding(fileName);
}

QString TPinDuoDuoWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size)
{
    // Clears the caller's size along with returning no text, so that no earlier value is taken for
    // a layout's size.
    size = QPointF(0, 0);
    return QString();
}

TWaybillFetchOptions TPinDuoDuoWaybillService::GetWaybillFetchOptions() const
{
    return WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode, TWaybillFetchOption::wfoNeedPackageCount});
}
