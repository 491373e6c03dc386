/*
 * Prints waybills by building JSON tasks and exchanging them with the local print client over one
 * shared connection. A print call checks that it runs on a worker thread, takes the client's turn,
 * connects, turns the orders' stored print data into documents and sends them in tasks of up to
 * ten. Each order task's outcome is merged into the call's result and also kept per document for
 * later status queries. Holding the turn also protects the custom-area lists and the active
 * printer configuration, which have no lock of their own; FLock guards the status table.
 */
#include "adapters/taobao/cainiao_waybill_service.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/cainiao_print_dialect.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/net_helpers.h"

#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <cmath>

namespace {

const QString LogTag = QStringLiteral("菜鸟打印");
// The status stored for a printed document and the value GetTaskStatus compares with; other stored
// text is taken as an error message.
const QString Success = QStringLiteral("success");

// Hundred-thousandths of a day since 2020-06-18 at start, so task ids keep growing across restarts.
std::atomic<qint64> &TaskIdCounter()
{
    // Seeded once, on first use, and shared by all services of the process. One unit is 0.864 s: a
    // value of 44000.5 days gives 0.5 * 100000 = 50000. Ids stay above those of an earlier run as
    // long as that run used up fewer than one id per unit of time on average.
    static std::atomic<qint64> counter{
        qint64(std::trunc((TDateTime::FromQDateTime(QDateTime::currentDateTime()).Value() - 44000) * 100000))};
    return counter;
}

// Raises instead of returning a flag. The printing methods call it before their try block, so a
// call from the interface thread reaches the caller as an exception and not as an outcome with an
// error text.
void RequireWorkerThread()
{
    // The waits of up to 15 s each must never freeze the windows.
    if (IsMainThread())
        RaiseShopError(-1, QStringLiteral("菜鸟打印须在后台任务中进行，不能在界面线程中等待"));
}

} // namespace

// FClient is built from FSettings, so FSettings has to stay declared before it in the class:
// members are initialised in the order of their declaration, not in the order written here.
TCainiaoWaybillService::TCainiaoWaybillService(const IShopPlatformServicePtr &platform, TCaiNiaoPrintSettings settings)
    : TBaseShopIdent(0, QStringLiteral("CaiNiao"), QStringLiteral("菜鸟电子面单服务")), FSettings(std::move(settings)),
      FPlatform(platform), FPapers(TBaseWaybillPaper::GetPapers()),
      FClient(std::make_unique<TPrintProgramClient>(FSettings.Program()))
{
    // The first command carries "0".
    FClient->SetNextRequestId(0);
}

TCainiaoWaybillService::~TCainiaoWaybillService() = default;

qint64 TCainiaoWaybillService::NextTaskId()
{
    // fetch_add returns the value before the addition; adding one gives the new value. The
    // addition is atomic, so two threads cannot receive the same id.
    return TaskIdCounter().fetch_add(1) + 1;
}

QStringList &TCainiaoWaybillService::ClientFolders()
{
    return PrintProgramFolders(TPrintProgramKind::Cainiao);
}

QString TCainiaoWaybillService::MissingClientText()
{
    return QStringLiteral("未发现菜鸟电子面单打印组件安装目录。请先按菜鸟官方说明自行安装菜鸟打印组件，再重新打印"
                          "（本程序不会下载或运行任何安装程序）。");
}

// --- commands ---------------------------------------------------------------------------------------------

TJson TCainiaoWaybillService::NewCommand(const QString &cmd)
{
    return FClient->NewCommand(cmd);
}

void TCainiaoWaybillService::EnsureConnected()
{
    // Every caller here already holds the client's turn. FExeName is filled by FindClient, so
    // until that has found a client the extra owner name passed on is empty. It is set before
    // connecting because the check of who listens on the port is part of connecting.
    RequireWorkerThread();
    // Receiver data goes only to the print client itself (or the installed client found).
    FClient->SetExtraOwner(QFileInfo(FExeName).fileName());
    FClient->EnsureConnected();
}

TJson TCainiaoWaybillService::SendCommand(const TJson &command)
{
    RequireWorkerThread();
    // Held in a local until the method returns, so connecting, sending and waiting for the reply
    // form one uninterrupted exchange.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    return FClient->Send(command);
}

// --- printing ---------------------------------------------------------------------------------------------

TWaybillPrintConfirmation TCainiaoWaybillService::SendTask(const TJson &command, const QString &taskId,
                                                           const QList<TPrintDocumentSpec> &documents)
{
    // Expects the turn to be held and the connection to be open. The ids, in task order, tell the
    // sender which documents to await results for, and they become the list of failures when
    // sending raises.
    QStringList ids;
    for (const TPrintDocumentSpec &document : documents)
        ids << document.documentId;
    TPrintTaskSpec spec;
    spec.taskId = taskId;
    // Empty when the default index lies outside the current list of system printers; the task is
    // then built without a printer name.
    spec.printer = GetDefaultPrinterName();
    spec.documents = documents;
    // The same command serves every task of the call, so the task is put into a copy and the
    // caller's command stays free of it.
    TJson task = command;
    task.Set(QStringLiteral("task"), TCainiaoPrintDialect::Instance().BuildTask(spec));
    TWaybillPrintConfirmation outcome;
    try {
        outcome = TPrintTaskSender::Send(*FClient, TCainiaoPrintDialect::Instance(), task, ids, int(WaitLimitMs));
    } catch (const EShopException &error) {
        // Nothing of the task left: it can be printed again.
        outcome.Error = error.Message();
        // FailedTexts runs parallel to FailedDocuments, and the loop further down pairs them by
        // index; hence one copy of the error text per id.
        outcome.FailedDocuments = ids;
        for (qsizetype i = 0; i < ids.size(); ++i)
            outcome.FailedTexts << outcome.Error;
    }
    // Taken after the exchange has ended, so GetTaskStatus is not held up while this thread waits
    // for the client.
    std::lock_guard lock(FLock);
    QHash<QString, QString> &statuses = FTaskDocuments[taskId];
    for (const QString &id : std::as_const(outcome.PrintedDocuments))
        statuses.insert(id, Success);
    // If there are fewer texts than failed ids, value(i) yields an empty text. That still differs
    // from the success mark, so the document is reported as failed, only without a message.
    for (qsizetype i = 0; i < outcome.FailedDocuments.size(); ++i)
        statuses.insert(outcome.FailedDocuments[i], outcome.FailedTexts.value(i));
    // Unconfirmed documents get a text of their own. GetTaskStatus knows two states and reports
    // them as failed with this text, though they may have printed.
    for (const QString &id : std::as_const(outcome.UnconfirmedDocuments))
        statuses.insert(id, QStringLiteral("未收到打印结果"));
    return outcome;
}

TJson TCainiaoWaybillService::BuildCustomAreaData(IWaybillPrintData &data, int index)
{
    // Reads the item list once per template code and serves later documents of the call from the
    // map. PrintOrdersConfirmed empties the map at both ends, so a changed list takes effect with
    // the next call. The map has no lock: the client's turn must be held.
    const QString code = data.GetTemplateCode();
    auto found = FCustomAreaLists.find(code);
    if (found == FCustomAreaLists.end()) {
        TIniApi ini;
        found = FCustomAreaLists.insert(code, CainiaoCustomArea::LoadItems(ini, code));
    }
    return CainiaoCustomArea::BuildData(*found, data.GetUserData(index));
}

TPrintDocumentSpec TCainiaoWaybillService::BuildDocument(const IOrderItemPtr &order, IWaybillPrintData &data, int index)
{
    TPrintDocumentInput input;
    // The index tells apart items of one order that share a waybill code: code "A1" at index 2
    // gives "A1-2". The client's results are matched to orders by this id.
    input.DocumentId = QStringLiteral("%1-%2").arg(data.GetWaybillCode(index)).arg(index);
    if (const TJson *printData = data.GetData(index).Find(QStringLiteral("printData")))
        input.PrintData = *printData;
    input.TemplateUrl = data.GetTemplateUrl();
    const IShopItemPtr shop = order->GetShop();
    // With any other sender source, or without a shop, Sender stays unset and the document gets no
    // sender from here.
    if (shop && GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop) {
        TContactData &seller = shop->GetSeller();
        TPrintSender sender;
        sender.name = seller.Name();
        sender.phone = seller.Phone();
        sender.mobile = seller.Mobile();
        // Without a split address the name and phone numbers still go out, with the address parts
        // left empty.
        if (const TSplitAddress *split = seller.GetAddressEx()) {
            // The county is the district; the detail goes as it is.
            sender.province = split->Province();
            sender.city = split->City();
            sender.district = split->County();
            sender.detail = split->Detail();
        }
        input.Sender = sender;
    }
    input.CustomTemplateUrl = data.GetUserTemplateUrl(index);
    // The custom-area data is built only when a custom template is to show it, which spares
    // loading the list otherwise.
    if (!input.CustomTemplateUrl.isEmpty())
        input.CustomData = BuildCustomAreaData(data, index);
    return TCainiaoPrintDialect::Instance().BuildDocument(input);
}

// Documents are collected across orders, so a task can mix orders and an order can span tasks:
// three orders of four items each give tasks of ten and two documents. The two page numbers are
// not used. A shop error inside the try block ends up in the outcome's Error and is not thrown.
TWaybillPrintConfirmation TCainiaoWaybillService::PrintOrdersConfirmed(const TOrderItems &orders, int, int)
{
    RequireWorkerThread();
    // The whole call is one exchange: another caller's tasks wait until this one's results are in.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TWaybillPrintConfirmation outcome;
    // Cleared here as well as at the end, because an exception of another type than EShopException
    // leaves the method before the second clearing.
    FCustomAreaLists.clear();
    // The documents of each order, whichever task carries them; the order is judged once at the end.
    std::vector<std::pair<IOrderItemPtr, QStringList>> sent;
    try {
        EnsureConnected();
        // Every task of this call carries the same request id.
        const TJson command = NewCommand(QStringLiteral("print"));
        QList<TPrintDocumentSpec> documents;
        // Sends what has been collected, if anything, and empties the list whether or not the task
        // succeeded. The answer rests on the merged Error text alone.
        const auto send = [&] {
            if (!documents.isEmpty())
                outcome.Merge(SendTask(command, QString::number(NextTaskId()), documents));
            documents.clear();
            // The first task that fails ends the call: the ones before stay sent.
            return outcome.Error.isEmpty();
        };
        bool going = true;
        for (const IOrderItemPtr &order : orders) {
            // Null orders, orders after a failed task and, below, orders without print data are
            // passed over and do not enter "sent".
            if (!order || !going)
                continue;
            const IWaybillPrintDataPtr data =
                std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            if (!data)
                continue;
            for (int i = 0; i < data->GetCount() && going; ++i) {
                // A code other than 0 marks an item that holds a failed request with its hint and
                // no label, so there is nothing to print.
                if (data->GetCode(i) != 0)
                    continue;
                TPrintDocumentSpec document = BuildDocument(order, *data, i);
                // All items of an order are handled in a row, so comparing with the last entry is
                // enough to find the order's own list.
                if (sent.empty() || sent.back().first != order)
                    sent.emplace_back(order, QStringList());
                // The id is noted before the document is moved from, and before its task goes out,
                // so an order whose task fails is still judged at the end.
                sent.back().second << document.documentId;
                documents << std::move(document);
                if (documents.size() == DocumentsPerTask)
                    going = send();
            }
        }
        // Sends the remainder of fewer than ten documents. If the last full task has just emptied
        // the list, nothing is sent.
        if (going)
            send();
    } catch (const EShopException &error) {
        // Nothing could be sent: the connection or its listener.
        outcome.Error = error.Message();
    }
    outcome.SortOrders(sent);
    FCustomAreaLists.clear();
    return outcome;
}

bool TCainiaoWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    // An error text raises even if earlier tasks printed. Without one, the answer is false as soon
    // as a document or an order is left unprinted.
    const TWaybillPrintConfirmation outcome = PrintOrdersConfirmed(orders, firstPageNo, totalPages);
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    return outcome.AllPrinted() && outcome.UnprintedOrders.empty();
}

TWaybillPrintConfirmation TCainiaoWaybillService::PrintContentsConfirmed(const TJson &contents)
{
    RequireWorkerThread();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TWaybillPrintConfirmation outcome;
    try {
        EnsureConnected();
        TJson command = NewCommand(QStringLiteral("print"));
        TPrintDocumentSpec document;
        // A timestamp down to the millisecond, 17 digits, serves as the id, since these contents
        // belong to no waybill.
        document.documentId = TClock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
        const QString taskId = QString::number(NextTaskId());
        TPrintTaskSpec spec;
        spec.taskId = taskId;
        spec.printer = GetDefaultPrinterName();
        // The document carries nothing but its id. It is there so that BuildTask creates the first
        // element of "documents", whose "contents" are then set below.
        spec.documents = {document};
        TJson task = TCainiaoPrintDialect::Instance().BuildTask(spec);
        // The given contents, copied in order, are the document's.
        TJson copies = TJson::Array();
        for (int i = 0; i < contents.Count(); ++i)
            copies.Add(contents[i]);
        task.ForcePath(QStringLiteral("documents[0]")).Set(QStringLiteral("contents"), copies);
        command.Set(QStringLiteral("task"), task);
        // The result goes to the caller only. It is not entered in FTaskDocuments, so
        // GetTaskStatus does not know this task.
        outcome = TPrintTaskSender::Send(*FClient, TCainiaoPrintDialect::Instance(), command, {document.documentId}, int(WaitLimitMs));
    } catch (const EShopException &error) {
        outcome.Error = error.Message();
    }
    return outcome;
}

bool TCainiaoWaybillService::PrintContents(const TJson &contents)
{
    const TWaybillPrintConfirmation outcome = PrintContentsConfirmed(contents);
    // A confirmed print counts before an error text: the method raises only when nothing was
    // confirmed.
    if (!outcome.PrintedDocuments.isEmpty())
        return true;
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    return false;
}

std::vector<IWaybillTaskStatusPtr> TCainiaoWaybillService::GetTaskStatus(const QStringList &taskIds)
{
    std::vector<IWaybillTaskStatusPtr> result;
    std::lock_guard lock(FLock);
    // An empty argument means every task known so far, in no particular order because the keys
    // come from a hash.
    const QStringList ids = taskIds.isEmpty() ? QStringList(FTaskDocuments.keyBegin(), FTaskDocuments.keyEnd()) : taskIds;
    for (const QString &taskId : ids) {
        // constFind leaves the table unchanged for an unknown task id, where operator[] would add
        // an empty entry.
        const auto task = FTaskDocuments.constFind(taskId);
        if (task == FTaskDocuments.constEnd())
            continue;
        for (auto it = task->cbegin(); it != task->cend(); ++it) {
            auto status = std::make_shared<TBaseWaybillTaskStatus>();
            status->SetTaskId(taskId);
            status->SetDocumentId(it.key());
            status->SetStatus(it.value() == Success ? TWaybillTaskState::wtsOk : TWaybillTaskState::wtsFailed);
            if (it.value() != Success)
                status->SetErrorMsg(it.value());
            result.push_back(status);
        }
    }
    return result;
}

// --- printers ---------------------------------------------------------------------------------------------

QStringList TCainiaoWaybillService::GetPrinters()
{
    return TSystemPrinters::Names();
}

void TCainiaoWaybillService::SetDefaultPrinter(int index)
{
    if (index >= 0 && index < GetPrinters().size())
        FDefaultPrinter = index;
}

QString TCainiaoWaybillService::GetDefaultPrinterName()
{
    if (FDefaultPrinter < 0)
        return QString();
    // The system's list is read anew on each call, and an index past its end gives an empty name.
    return GetPrinters().value(FDefaultPrinter);
}

IWaybillPrintConfigPtr TCainiaoWaybillService::NewConfig()
{
    return std::make_shared<TBaseWaybillPrintConfig>();
}

IWaybillPrintConfigPtr TCainiaoWaybillService::GetPrinterConfig(const QString &printer)
{
    RequireWorkerThread();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    // The first known paper replaces whatever paper the reply named. FActiveConfig is changed only
    // while the turn is held.
    if (IWaybillPrintConfigPtr config = FClient->GetPrinterConfig(printer)) {
        if (!FPapers.empty())
            config->SetPaper(FPapers.front());
        FActiveConfig = config;
    }
    // Without a configuration in the reply the one read or written before stays.
    return FActiveConfig;
}

void TCainiaoWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    RequireWorkerThread();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    // Kept before connecting, so it remains the active configuration even if the connection or the
    // write raises.
    FActiveConfig = config;
    EnsureConnected();
    FClient->SetPrinterConfig(printer, config, true);
}

// --- the client program -----------------------------------------------------------------------------------

QString TCainiaoWaybillService::GetClientVersion()
{
    return QString();
}

bool TCainiaoWaybillService::IsClientRunning()
{
    // A running process of the configured name is enough here; whether it also serves the port is
    // what IsClientListening checks.
    return TShopPlatformServices::CheckProcessExist(FSettings.processName);
}

bool TCainiaoWaybillService::FindClient()
{
    // Overwrites the earlier result, also with an empty path when nothing is found. The file name
    // found here is what the port-owner checks accept besides the configured names.
    FExeName = FindInstalledPrintProgram(FSettings.Program());
    if (FExeName.isEmpty())
        TLog::Debug(LogTag, QStringLiteral("未发现菜鸟电子面单打印组件安装目录"));
    else
        TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单打印组件安装目录:%1").arg(FExeName));
    return !FExeName.isEmpty();
}

bool TCainiaoWaybillService::IsClientListening()
{
    TPortListenProcess owner;
    // This lookup only feeds the log line. The answer comes from CheckCaiNiaoPortOwner, which
    // returns a refusal text, empty when the owner is accepted.
    GetPortListenProcess(0, quint16(GetPort()), owner);
    TLog::Debug(LogTag, QStringLiteral("菜鸟打印组件监听端口应用为 %1").arg(owner.Path));
    return CheckCaiNiaoPortOwner(FSettings, QFileInfo(FExeName).fileName()).isEmpty();
}

bool TCainiaoWaybillService::StartClient()
{
    RequireWorkerThread();
    // A client already listening, and proved to be the client, runs: nothing is started.
    if (IsClientListening())
        return true;
    // Has to come before the start, since it fills FExeName with the program to run.
    if (!FindClient()) {
        TLog::Error(LogTag, MissingClientText());
        return false;
    }
    // As the signed-in user, with its own folder as working folder: never elevated; then once a second
    // until it listens.
    QString error;
    // Looks every 1000 ms for at most FConnectTimeout, 15000 ms by default, so about fifteen
    // times.
    const bool listening = StartPrintProgram(FSettings.Program(), FExeName, int(FConnectTimeout), 1000, &error);
    if (!listening)
        TLog::Error(LogTag, QStringLiteral("启动菜鸟打印客户端失败:%1").arg(error));
    return listening;
}

QString TCainiaoWaybillService::GetComponentDownloadUrl()
{
    const TLocalSettings *local = TLocalSettings::Current();
    const QString fallback = QStringLiteral("https://download.velmora.net");
    const QString host = local ? local->ValueByPath(QStringLiteral("Waybill.Config.Cainiao.DownloadHost"), fallback) : fallback;
    return host + QStringLiteral("/waybill-print/cainiao-x-print/prod/win/cainiao-x-print-win-86.exe");
}

// --- the rest of the model ----------------------------------------------------------------------------------

IWaybillOptionsPtr TCainiaoWaybillService::GetOptions()
{
    // Created on first use and then kept, so a sender source set on the returned object is the one
    // BuildDocument reads.
    if (!FOptions)
        FOptions = std::make_shared<TBaseWaybillOptions>(
            true, true,
            EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    return FOptions;
}

IWaybillPaperPtr TCainiaoWaybillService::FindPaper(qint32 width, qint32 height)
{
    return TBaseWaybillPaper::FindPaper(width, height);
}

void TCainiaoWaybillService::SaveCustomAreaXml(const QString &fileName, const QString &itemList)
{
    CainiaoCustomArea::SaveLpmlFile(fileName, itemList);
}

QString TCainiaoWaybillService::LoadCustomAreaXml(const QString &fileName)
{
    return CainiaoCustomArea::LoadLpmlFile(fileName);
}

QString TCainiaoWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size)
{
    size = QPointF(0, 0);
    return QString();
}

TWaybillFetchOptions TCainiaoWaybillService::GetWaybillFetchOptions() const
{
    return WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode, TWaybillFetchOption::wfoNeedPackageCount});
}

qint32 TCainiaoWaybillService::GetMaxPackages(const QString &companyCode, const QString &brandCode)
{
    // 18 & 2 is 2, so with the features this class reports every courier passes; a class that
    // reports no such bit gets one parcel per order.
    if (!(GetCompanyFeatures(companyCode) & 2))
        return 1;
    const IShopPlatformServicePtr platform = GetPlatform();
    // The platform is held weakly and may be gone. Without it, or for an unknown courier, the
    // limit is 64.
    const ILogisticsCompanyPtr company = platform ? platform->GetLogisticsService()->Find(companyCode) : nullptr;
    return company ? company->GetMaxPackages(brandCode) : 64;
}

qint32 TCainiaoWaybillService::GetBatchSize(const QString &companyCode, const QString &)
{
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsCompanyPtr company = platform ? platform->GetLogisticsService()->Find(companyCode) : nullptr;
    return company ? company->GetBatchSize() : 10;
}
