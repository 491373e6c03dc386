#include "adapters/taobao/cainiao_waybill_service.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "data/trades/trade_api.h"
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
const QString Success = QStringLiteral("success");

// Hundred-thousandths of a day since 2020-06-18 at start, so task ids keep growing across restarts.
std::atomic<qint64> &TaskIdCounter()
{
    static std::atomic<qint64> counter{
        qint64(std::trunc((TDateTime::FromQDateTime(QDateTime::currentDateTime()).Value() - 44000) * 100000))};
    return counter;
}

void RequireWorkerThread()
{
    // The waits of up to 15 s each must never freeze the windows.
    if (IsMainThread())
        RaiseShopError(-1, QStringLiteral("菜鸟打印须在后台任务中进行，不能在界面线程中等待"));
}

} // namespace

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

TCainiaoPrintOutcome TCainiaoWaybillService::LastPrintOutcome() const
{
    std::lock_guard lock(FLock);
    return FOutcome;
}

TWaybillPrintConfirmation TCainiaoWaybillService::LastPrintConfirmation() const
{
    const TCainiaoPrintOutcome outcome = LastPrintOutcome();
    TWaybillPrintConfirmation confirmation{outcome.PrintedOrders, outcome.UnprintedOrders, {}, outcome.UnconfirmedDocuments};
    const QSet<QString> lost(outcome.UnconfirmedDocuments.cbegin(), outcome.UnconfirmedDocuments.cend());
    for (const IOrderItemPtr &order : outcome.UnprintedOrders) {
        const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
        bool unconfirmed = false;
        // The document ids BuildDocument gives.
        for (int i = 0; data && i < data->GetCount() && !unconfirmed; ++i)
            unconfirmed = lost.contains(QStringLiteral("%1-%2").arg(data->GetWaybillCode(i)).arg(i));
        if (unconfirmed)
            confirmation.UnconfirmedOrders.push_back(order);
    }
    return confirmation;
}

void TCainiaoWaybillService::StoreOutcome(const TCainiaoPrintOutcome &outcome)
{
    std::lock_guard lock(FLock);
    FOutcome = outcome;
}

// --- commands ---------------------------------------------------------------------------------------------

TJson TCainiaoWaybillService::NewCommand(const QString &cmd)
{
    return FClient->NewCommand(cmd);
}

void TCainiaoWaybillService::EnsureConnected()
{
    RequireWorkerThread();
    // Receiver data goes only to the print client itself (or the installed client found).
    FClient->SetExtraOwner(QFileInfo(FExeName).fileName());
    FClient->EnsureConnected();
}

TJson TCainiaoWaybillService::SendCommand(const TJson &command)
{
    RequireWorkerThread();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    return FClient->Send(command);
}

// --- printing ---------------------------------------------------------------------------------------------

void TCainiaoWaybillService::Record(const QString &taskId, const IWaybillTaskStatus &status, TCainiaoPrintOutcome &outcome)
{
    const QString documentId = status.GetDocumentId();
    if (documentId.isEmpty())
        return;
    const bool printed = status.GetStatus() == TWaybillTaskState::wtsOk;
    {
        std::lock_guard lock(FLock);
        FTaskDocuments[taskId].insert(documentId, printed ? Success : status.GetErrorMsg());
    }
    (printed ? outcome.PrintedDocuments : outcome.FailedDocuments) << documentId;
}

void TCainiaoWaybillService::SendTask(TJson &command, const QList<TPrintDocumentSpec> &documents,
                                      TCainiaoPrintOutcome &outcome)
{
    EnsureConnected();
    TPrintTaskSpec spec;
    spec.taskId = QString::number(NextTaskId());
    spec.printer = GetDefaultPrinterName();
    spec.documents = documents;
    command.Set(QStringLiteral("task"), TPrintProgramTask::Build(TPrintProgramKind::Cainiao, spec));
    QStringList ids;
    for (const TPrintDocumentSpec &document : documents)
        ids << document.documentId;
    TLog::Debug(LogTag, QStringLiteral("向菜鸟电子面单发送请求：任务 %1，%2 个文档").arg(spec.taskId).arg(ids.size()));
    const TWsReply reply = FClient->Exchange(command, int(WaitLimitMs));
    const QString error = FClient->ReplyError(reply);
    if (!reply.Ok()) {
        // Once the task went out, a lost reply says nothing about the printer: the documents may have
        // printed, and a second send would print them twice.
        const bool mayHavePrinted = reply.result == TWsReply::TResult::Timeout || reply.result == TWsReply::TResult::Disconnected;
        if (mayHavePrinted) {
            outcome.UnconfirmedDocuments << ids;
            std::lock_guard lock(FLock);
            for (const QString &id : std::as_const(ids))
                FTaskDocuments[spec.taskId].insert(id, QStringLiteral("未收到打印结果"));
        }
        TLog::Warning(LogTag, QStringLiteral("菜鸟电子面单未返回有效结果:%1（任务 %2，%3 个文档未确认）")
                                  .arg(error, spec.taskId)
                                  .arg(mayHavePrinted ? ids.size() : 0));
        RaiseShopError(-1, error);
    }
    if (!error.isEmpty()) {
        TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单返回失败:%1").arg(error));
        RaiseShopError(-1, error);
    }
    ++outcome.Tasks;
    // The print results follow, one or more documents each, within the same limit.
    QSet<QString> waiting(ids.cbegin(), ids.cend());
    for (const IWaybillTaskStatusPtr &status : FClient->WaitPrintResults(spec.taskId, ids, int(WaitLimitMs))) {
        if (!waiting.remove(status->GetDocumentId()))
            continue;
        Record(spec.taskId, *status, outcome);
    }
    if (!waiting.isEmpty()) {
        // Sent and answered, but never confirmed: it may have printed, so it is not sent again.
        TLog::Warning(LogTag, QStringLiteral("菜鸟打印任务 %1 有 %2 个文档未收到打印结果").arg(spec.taskId).arg(waiting.size()));
        std::lock_guard lock(FLock);
        for (const QString &id : std::as_const(ids)) {
            if (!waiting.contains(id))
                continue;
            FTaskDocuments[spec.taskId].insert(id, QStringLiteral("未收到打印结果"));
            outcome.UnconfirmedDocuments << id;
        }
    }
}

TJson TCainiaoWaybillService::BuildCustomAreaData(IWaybillPrintData &data, int index)
{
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
    TPrintDocumentSpec document;
    document.documentId = QStringLiteral("%1-%2").arg(data.GetWaybillCode(index)).arg(index);
    const TJson &item = data.GetData(index);
    const TJson *printData = item.Find(QStringLiteral("printData"));
    TJson standard = TJson::Object();
    if (printData && printData->IsObject())
        standard = *printData;
    else if (printData)
        standard.TryParse(printData->AsString().toUtf8());
    if (!standard.IsObject())
        standard = TJson::Object();
    standard.Set(QStringLiteral("templateURL"), data.GetTemplateUrl());
    const IShopItemPtr shop = order->GetShop();
    if (shop && GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop) {
        TContactData &seller = shop->GetSeller();
        TPrintSender sender;
        sender.name = seller.Name();
        sender.phone = seller.Phone();
        sender.mobile = seller.Mobile();
        if (const TSplitAddress *split = seller.GetAddressEx()) {
            // The county is the district; the detail goes as it is.
            sender.province = split->Province();
            sender.city = split->City();
            sender.district = split->County();
            sender.detail = split->Detail();
        }
        standard.Set(QStringLiteral("addData"), TPrintProgramTask::AddData(TPrintProgramKind::Cainiao, sender));
    }
    document.standard = standard;
    document.customTemplateUrl = data.GetUserTemplateUrl(index);
    if (!document.customTemplateUrl.isEmpty())
        document.customData = BuildCustomAreaData(data, index);
    return document;
}

bool TCainiaoWaybillService::PrintOrders(const TOrderItems &orders, int, int)
{
    RequireWorkerThread();
    // The whole call is one exchange: another caller's tasks wait until this one's results are in.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TCainiaoPrintOutcome outcome;
    FCustomAreaLists.clear();
    // Every task of this call carries the same request id.
    TJson command = NewCommand(QStringLiteral("print"));

    // The documents of each order, whichever task carries them; the order is judged once at the end.
    std::vector<std::pair<IOrderItemPtr, QStringList>> sent;
    QList<TPrintDocumentSpec> documents;
    const auto finish = [&] {
        QSet<QString> printed(outcome.PrintedDocuments.cbegin(), outcome.PrintedDocuments.cend());
        for (const auto &[order, ids] : sent) {
            bool all = !ids.isEmpty();
            for (const QString &id : ids)
                all = all && printed.contains(id);
            (all ? outcome.PrintedOrders : outcome.UnprintedOrders).push_back(order);
        }
        FCustomAreaLists.clear();
        StoreOutcome(outcome);
    };
    try {
        for (const IOrderItemPtr &order : orders) {
            if (!order)
                continue;
            const IWaybillPrintDataPtr data =
                std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            if (!data)
                continue;
            bool listed = false;
            for (int i = 0; i < data->GetCount(); ++i) {
                if (data->GetCode(i) != 0)
                    continue;
                TPrintDocumentSpec document = BuildDocument(order, *data, i);
                if (!listed) {
                    sent.emplace_back(order, QStringList());
                    listed = true;
                }
                sent.back().second << document.documentId;
                documents << std::move(document);
                if (documents.size() == DocumentsPerTask) {
                    SendTask(command, documents, outcome);
                    documents.clear();
                }
            }
        }
        if (!documents.isEmpty())
            SendTask(command, documents, outcome);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return outcome.FailedDocuments.isEmpty() && outcome.UnconfirmedDocuments.isEmpty() && outcome.UnprintedOrders.empty();
}

bool TCainiaoWaybillService::PrintContents(const TJson &contents)
{
    RequireWorkerThread();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TCainiaoPrintOutcome outcome;
    TJson command = NewCommand(QStringLiteral("print"));
    TPrintDocumentSpec document;
    document.documentId = TClock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // The given contents, in order, as the document's contents.
    document.standard = contents.Count() > 0 ? contents[0] : TJson::Object();
    TJson task;
    try {
        EnsureConnected();
        TPrintTaskSpec spec;
        spec.taskId = QString::number(NextTaskId());
        spec.printer = GetDefaultPrinterName();
        spec.documents = {document};
        task = TPrintProgramTask::Build(TPrintProgramKind::Cainiao, spec);
        TJson copies = TJson::Array();
        for (int i = 0; i < contents.Count(); ++i)
            copies.Add(contents[i]);
        task.ForcePath(QStringLiteral("documents[0]")).Set(QStringLiteral("contents"), copies);
        command.Set(QStringLiteral("task"), task);
        const TWsReply reply = FClient->Exchange(command, int(WaitLimitMs));
        const QString error = FClient->ReplyError(reply);
        if (!reply.Ok() && (reply.result == TWsReply::TResult::Timeout || reply.result == TWsReply::TResult::Disconnected))
            outcome.UnconfirmedDocuments << document.documentId;
        if (!error.isEmpty())
            RaiseShopError(-1, error);
        ++outcome.Tasks;
        for (const IWaybillTaskStatusPtr &status : FClient->WaitPrintResults(spec.taskId, {document.documentId}, int(WaitLimitMs)))
            Record(spec.taskId, *status, outcome);
        if (!outcome.PrintedDocuments.contains(document.documentId) && !outcome.FailedDocuments.contains(document.documentId))
            outcome.UnconfirmedDocuments << document.documentId;
    } catch (...) {
        StoreOutcome(outcome);
        throw;
    }
    StoreOutcome(outcome);
    return outcome.PrintedDocuments.contains(document.documentId);
}

std::vector<IWaybillTaskStatusPtr> TCainiaoWaybillService::GetTaskStatus(const QStringList &taskIds)
{
    std::vector<IWaybillTaskStatusPtr> result;
    std::lock_guard lock(FLock);
    const QStringList ids = taskIds.isEmpty() ? QStringList(FTaskDocuments.keyBegin(), FTaskDocuments.keyEnd()) : taskIds;
    for (const QString &taskId : ids) {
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
    return TShopPlatformServices::CheckProcessExist(FSettings.processName);
}

bool TCainiaoWaybillService::FindClient()
{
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
    if (!FindClient()) {
        TLog::Error(LogTag, MissingClientText());
        return false;
    }
    // As the signed-in user, with its own folder as working folder: never elevated; then once a second
    // until it listens.
    QString error;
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
    if (!(GetCompanyFeatures(companyCode) & 2))
        return 1;
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsCompanyPtr company = platform ? platform->GetLogisticsService()->Find(companyCode) : nullptr;
    return company ? company->GetMaxPackages(brandCode) : 64;
}

qint32 TCainiaoWaybillService::GetBatchSize(const QString &companyCode, const QString &)
{
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsCompanyPtr company = platform ? platform->GetLogisticsService()->Find(companyCode) : nullptr;
    return company ? company->GetBatchSize() : 10;
}

int MarkConfirmedOrdersPrinted(TTradeApi &trades, const TCainiaoPrintOutcome &outcome, const TDateTime &when)
{
    int marked = 0;
    for (const IOrderItemPtr &order : outcome.PrintedOrders) {
        const QString group = order->GetGroupNo();
        if (group.isEmpty())
            continue;
        trades.MarkPrintLogisticsStatusByXuhao(group, QStringLiteral("1"));
        trades.MarkPrintLogisticsTimeByXuhao(group, when.ToString());
        ++marked;
    }
    return marked;
}
