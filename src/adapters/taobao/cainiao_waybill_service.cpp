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
#include "runtime/ws_exchange.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace {

const QString LogTag = QStringLiteral("菜鸟打印");
const QString NotifyCommand = QStringLiteral("notifyPrintResult");
const QString Success = QStringLiteral("success");

// Hundred-thousandths of a day since 2020-06-18 at start, so task ids keep growing across restarts.
std::atomic<qint64> &TaskIdCounter()
{
    static std::atomic<qint64> counter{
        qint64(std::trunc((TDateTime::FromQDateTime(QDateTime::currentDateTime()).Value() - 44000) * 100000))};
    return counter;
}

// The installed client's executable names; fixed, like the folders: nothing the user's settings hold
// decides what this program starts.
const QStringList ClientNames{QStringLiteral("CNPrintClient"), QStringLiteral("CNPrintClient.exe"),
                              QStringLiteral("cainiao-x-print")};

// An executable only its owner (the administrator or this user) can change, in a folder of the same kind.
bool IsTrustedExecutable(const QFileInfo &file)
{
    if (!file.isFile() || !file.isExecutable())
        return false;
    const uint me = ::getuid();
    const auto trusted = [me](const QFileInfo &info) {
        const QFile::Permissions p = info.permissions();
        return (info.ownerId() == 0 || info.ownerId() == me) && !(p & QFile::WriteGroup) && !(p & QFile::WriteOther);
    };
    return trusted(file) && trusted(QFileInfo(file.absolutePath()));
}

// Only an answer that says "success" is one: a missing status confirms nothing.
void RaiseUnlessSuccess(const TWsReply &reply)
{
    TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单返回结果:%1").arg(QString::fromUtf8(reply.text)));
    if (reply.message.ValueByName(QStringLiteral("status")) == Success)
        return;
    QString error = reply.message.ValueByName(QStringLiteral("msg"));
    if (error.isEmpty())
        error = QStringLiteral("发送请求到菜鸟电子面单组件失败：\r\n") + QString::fromUtf8(reply.text);
    TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单返回失败:%1").arg(error));
    RaiseShopError(-1, error);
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
      FPlatform(platform), FPapers(TBaseWaybillPaper::GetPapers()), FSocket(std::make_unique<TWsExchange>())
{
    FSocket->SetIdMember(QStringLiteral("requestID"));
    // A print result carries the task's request id too; it is never the reply.
    FSocket->SetNotificationCommands({NotifyCommand});
    FSocket->SetUseRuntimeClock(true);
    FSocket->SetNotificationHandler([](const TJson &message) {
        if (message.ValueByName(QStringLiteral("cmd")) != NotifyCommand)
            TLog::Error(LogTag, QStringLiteral("接收到未知的消息:%1").arg(message.ToString()));
    });
}

TCainiaoWaybillService::~TCainiaoWaybillService() = default;

qint64 TCainiaoWaybillService::NextTaskId()
{
    return TaskIdCounter().fetch_add(1) + 1;
}

QStringList &TCainiaoWaybillService::ClientFolders()
{
    static QStringList folders{QStringLiteral("/opt/CNPrintClient"), QStringLiteral("/opt/cainiao-x-print"),
                               QStringLiteral("/usr/bin")};
    return folders;
}

QString TCainiaoWaybillService::MissingClientText()
{
    return QStringLiteral("未发现菜鸟电子面单打印组件安装目录。请先按菜鸟官方说明自行安装菜鸟打印组件，再重新打印"
                          "（本程序不会下载或运行任何安装程序）。");
}

// --- commands ---------------------------------------------------------------------------------------------

TJson TCainiaoWaybillService::NewCommand(const QString &cmd)
{
    TJson command = TJson::Object();
    command.Add(QStringLiteral("cmd"), cmd);
    command.Add(QStringLiteral("requestID"), QString::number(FRequestId));
    command.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    ++FRequestId;
    return command;
}

TJson TCainiaoWaybillService::NewPrintCommand()
{
    TJson command = NewCommand(QStringLiteral("print"));
    TJson task = TJson::Object();
    task.Add(QStringLiteral("taskID"), QString());
    task.Add(QStringLiteral("preview"), false);
    task.Add(QStringLiteral("printer"), GetDefaultPrinterName());
    task.Add(QStringLiteral("notifyMode"), QStringLiteral("allInOne"));
    task.Add(QStringLiteral("documents"), TJson::Array());
    command.Add(QStringLiteral("task"), task);
    return command;
}

void TCainiaoWaybillService::EnsureConnected()
{
    RequireWorkerThread();
    if (FSocket->IsConnected())
        return;
    const QString url = QStringLiteral("ws://127.0.0.1:%1/").arg(GetPort());
    if (!FSocket->Connect(url, int(FConnectTimeout))) {
        TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单未返回有效结果:%1").arg(FSocket->LastError()));
        RaiseShopError(-1, QStringLiteral("等待连接菜鸟失败"));
    }
    // Receiver data goes only to the print client itself.
    const QString refused = CheckCaiNiaoPortOwner(FSettings, QFileInfo(FExeName).fileName());
    if (!refused.isEmpty()) {
        FSocket->Close();
        TLog::Warning(LogTag, refused);
        RaiseShopError(-1, refused);
    }
}

TJson TCainiaoWaybillService::SendCommand(const TJson &command)
{
    EnsureConnected();
    TLog::Debug(LogTag, QStringLiteral("向菜鸟电子面单发送请求：\r\n%1").arg(command.ToString(true)));
    FWebSocketFlags = 1 << int(TRequestState::rsConnected);
    const TWsReply reply = FSocket->Exchange(command, int(WaitLimitMs));
    if (reply.result == TWsReply::TResult::Timeout) {
        // A late answer must not be taken for the next command's.
        FSocket->Close();
        FWebSocketFlags = 0;
        RaiseShopError(-1, QStringLiteral("等待菜鸟响应超时"));
    }
    if (!reply.Ok()) {
        FSocket->Close();
        FWebSocketFlags = 1 << int(TRequestState::rsError);
        const QString error = reply.error.isEmpty() ? QStringLiteral("connection closed") : reply.error;
        TLog::Debug(LogTag, QStringLiteral("菜鸟电子面单未返回有效结果:%1").arg(error));
        RaiseShopError(-1, error);
    }
    FWebSocketFlags |= 1 << int(TRequestState::rsReplyReady);
    RaiseUnlessSuccess(reply);
    return reply.message;
}

// --- printing ---------------------------------------------------------------------------------------------

void TCainiaoWaybillService::RecordNotification(const TJson &message)
{
    const QString taskId = message.ValueByName(QStringLiteral("taskID"));
    const bool taskFailed = message.ValueByName(QStringLiteral("taskStatus")) == QLatin1String("failed");
    const TJson &statuses = message[QStringLiteral("printStatus")];
    std::lock_guard lock(FLock);
    for (int i = 0; i < statuses.Count(); ++i) {
        const QString documentId = statuses[i].ValueByName(QStringLiteral("documentID"));
        if (documentId.isEmpty())
            continue;
        QString status = statuses[i].ValueByName(QStringLiteral("status"));
        if (status != Success || taskFailed) {
            status = statuses[i].ValueByName(QStringLiteral("msg"));
            if (status.isEmpty() || status == Success)
                status = QStringLiteral("打印失败");
        }
        FTaskDocuments[taskId].insert(documentId, status);
        FDocumentStatus.insert(documentId, status);
        if (status == Success)
            FOutcome.PrintedDocuments << documentId;
        else
            FOutcome.FailedDocuments << documentId;
    }
}

bool TCainiaoWaybillService::IsSettled(const QString &documentId) const
{
    std::lock_guard lock(FLock);
    return FDocumentStatus.contains(documentId);
}

bool TCainiaoWaybillService::DeliverTask(TJson &command, const TJson &documents, QString &error)
{
    EnsureConnected();
    const QString taskId = QString::number(NextTaskId());
    TJson &task = command.ForcePath(QStringLiteral("task"));
    task.Set(QStringLiteral("taskID"), taskId);
    task.Set(QStringLiteral("documents"), documents);
    TLog::Debug(LogTag, QStringLiteral("向菜鸟电子面单发送请求：任务 %1，%2 个文档").arg(taskId).arg(documents.Count()));
    const TWsReply reply = FSocket->Exchange(command, int(WaitLimitMs));
    if (!reply.Ok()) {
        // Nothing was confirmed for this task: a fresh connection gets it again.
        FSocket->Close();
        error = reply.result == TWsReply::TResult::Timeout ? QStringLiteral("等待菜鸟响应超时") : reply.error;
        TLog::Warning(LogTag, QStringLiteral("菜鸟电子面单未返回有效结果:%1").arg(error));
        return false;
    }
    RaiseUnlessSuccess(reply);
    ++FOutcome.Tasks;
    // The print results follow, one or more documents each, within the same limit.
    QSet<QString> waiting;
    for (int i = 0; i < documents.Count(); ++i)
        waiting.insert(documents[i].ValueByName(QStringLiteral("documentID")));
    const qint64 start = TClock::Current().Ticks();
    while (!waiting.isEmpty()) {
        const qint64 left = WaitLimitMs - (TClock::Current().Ticks() - start);
        TJson message;
        const bool found = left >= 0 && FSocket->WaitNotification(
            [&taskId](const TJson &m) {
                return m.ValueByName(QStringLiteral("cmd")) == NotifyCommand && m.ValueByName(QStringLiteral("taskID")) == taskId;
            },
            int(left), &message);
        if (!found)
            break;
        RecordNotification(message);
        for (auto it = waiting.begin(); it != waiting.end();)
            it = IsSettled(*it) ? waiting.erase(it) : std::next(it);
    }
    if (!waiting.isEmpty()) {
        // Sent and answered, but never confirmed: it may have printed, so it is not sent again.
        TLog::Warning(LogTag, QStringLiteral("菜鸟打印任务 %1 有 %2 个文档未收到打印结果").arg(taskId).arg(waiting.size()));
        std::lock_guard lock(FLock);
        for (const QString &documentId : std::as_const(waiting)) {
            FDocumentStatus.insert(documentId, QStringLiteral("未收到打印结果"));
            FTaskDocuments[taskId].insert(documentId, QStringLiteral("未收到打印结果"));
            FOutcome.FailedDocuments << documentId;
        }
    }
    return true;
}

void TCainiaoWaybillService::SendTask(TJson &command, const TJson &documents)
{
    QString error;
    for (int attempt = 0; attempt <= TaskRetries; ++attempt) {
        TJson pending = TJson::Array();
        for (int i = 0; i < documents.Count(); ++i)
            if (!IsSettled(documents[i].ValueByName(QStringLiteral("documentID"))))
                pending.Add(documents[i]);
        if (pending.Count() == 0)
            return;
        if (attempt > 0)
            ++FOutcome.Retries;
        if (DeliverTask(command, pending, error))
            return;
    }
    RaiseShopError(-1, error);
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

TJson TCainiaoWaybillService::BuildDocument(const IOrderItemPtr &order, IWaybillPrintData &data, int index)
{
    TJson document = TJson::Object();
    document.Add(QStringLiteral("documentID"), QStringLiteral("%1-%2").arg(data.GetWaybillCode(index)).arg(index));
    TJson contents = TJson::Array();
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
        TJson sender = TJson::Object();
        sender.Add(QStringLiteral("name"), seller.Name());
        sender.Add(QStringLiteral("phone"), seller.Phone());
        sender.Add(QStringLiteral("mobile"), seller.Mobile());
        TJson address = TJson::Object();
        if (const TSplitAddress *split = seller.GetAddressEx()) {
            address.Add(QStringLiteral("province"), split->Province());
            address.Add(QStringLiteral("city"), split->City());
            address.Add(QStringLiteral("district"), split->County());
            address.Add(QStringLiteral("detail"), split->Detail());
        }
        sender.Add(QStringLiteral("address"), address);
        standard.ForcePath(QStringLiteral("addData")).Set(QStringLiteral("sender"), sender);
    }
    contents.Add(standard);
    const QString userUrl = data.GetUserTemplateUrl(index);
    if (!userUrl.isEmpty()) {
        TJson custom = TJson::Object();
        custom.Add(QStringLiteral("templateURL"), userUrl);
        custom.Add(QStringLiteral("data"), BuildCustomAreaData(data, index));
        contents.Add(custom);
    }
    document.Add(QStringLiteral("contents"), contents);
    return document;
}

bool TCainiaoWaybillService::PrintOrders(const TOrderItems &orders, int, int)
{
    FOutcome = TCainiaoPrintOutcome();
    {
        std::lock_guard lock(FLock);
        FDocumentStatus.clear();
    }
    FCustomAreaLists.clear();
    // Every task of this call carries the same request id.
    TJson command = NewPrintCommand();

    std::vector<std::pair<IOrderItemPtr, QStringList>> sent;
    TJson documents = TJson::Array();
    const auto finish = [&] {
        QSet<QString> printed(FOutcome.PrintedDocuments.cbegin(), FOutcome.PrintedDocuments.cend());
        for (const auto &[order, ids] : sent) {
            bool all = true;
            for (const QString &id : ids)
                all = all && printed.contains(id);
            (all ? FOutcome.PrintedOrders : FOutcome.UnprintedOrders).push_back(order);
        }
        FCustomAreaLists.clear();
    };
    try {
        for (const IOrderItemPtr &order : orders) {
            if (!order)
                continue;
            const IWaybillPrintDataPtr data =
                std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            if (!data)
                continue;
            QStringList ids;
            for (int i = 0; i < data->GetCount(); ++i) {
                if (data->GetCode(i) != 0)
                    continue;
                TJson document = BuildDocument(order, *data, i);
                ids << document.ValueByName(QStringLiteral("documentID"));
                documents.Add(std::move(document));
                if (documents.Count() == DocumentsPerTask) {
                    sent.emplace_back(order, ids);
                    ids.clear();
                    SendTask(command, documents);
                    documents = TJson::Array();
                }
            }
            if (!ids.isEmpty())
                sent.emplace_back(order, ids);
        }
        if (documents.Count() > 0)
            SendTask(command, documents);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    return FOutcome.FailedDocuments.isEmpty() && FOutcome.UnprintedOrders.empty();
}

bool TCainiaoWaybillService::PrintContents(const TJson &contents)
{
    FOutcome = TCainiaoPrintOutcome();
    TJson command = NewPrintCommand();
    TJson document = TJson::Object();
    const QString documentId = TClock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    document.Add(QStringLiteral("documentID"), documentId);
    TJson copies = TJson::Array();
    for (int i = 0; i < contents.Count(); ++i)
        copies.Add(contents[i]);
    document.Add(QStringLiteral("contents"), copies);
    TJson documents = TJson::Array();
    documents.Add(document);
    SendTask(command, documents);
    return FOutcome.PrintedDocuments.contains(documentId);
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
    TJson command = NewCommand(QStringLiteral("getPrinterConfig"));
    command.Add(QStringLiteral("printer"), printer);
    const TJson reply = SendCommand(command);
    const TJson *answer = reply.Find(QStringLiteral("printer"));
    if (answer && answer->IsObject()) {
        auto config = std::make_shared<TBaseWaybillPrintConfig>();
        config->SetName(answer->ValueByName(QStringLiteral("name")));
        TWaybillLogos logos = 0;
        if (answer->BoolByName(QStringLiteral("needTopLogo")))
            logos |= 1 << int(TWaybillLogo::wlTop);
        if (answer->BoolByName(QStringLiteral("needBottomLogo")))
            logos |= 1 << int(TWaybillLogo::wlBottom);
        config->SetPrintLogos(logos);
        config->SetOffset(QPointF(answer->FloatByName(QStringLiteral("horizontalOffset")),
                                  answer->FloatByName(QStringLiteral("verticalOffset"))));
        if (!FPapers.empty())
            config->SetPaper(FPapers.front());
        FActiveConfig = config;
    }
    return FActiveConfig;
}

void TCainiaoWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    FActiveConfig = config;
    TJson command = NewCommand(QStringLiteral("setPrinterConfig"));
    TJson settings = TJson::Object();
    settings.Add(QStringLiteral("name"), printer);
    const TWaybillLogos logos = config ? config->GetPrintLogos() : 0;
    settings.Add(QStringLiteral("needTopLogo"), (logos & (1 << int(TWaybillLogo::wlTop))) != 0);
    settings.Add(QStringLiteral("needBottomLogo"), (logos & (1 << int(TWaybillLogo::wlBottom))) != 0);
    const QPointF offset = config ? config->GetOffset() : QPointF();
    settings.Add(QStringLiteral("horizontalOffset"), double(float(offset.x())));
    settings.Add(QStringLiteral("verticalOffset"), double(float(offset.y())));
    settings.Add(QStringLiteral("splitable"), true);
    if (config && config->GetPaper()) {
        TJson paper = TJson::Object();
        paper.Add(QStringLiteral("width"), config->GetPaper()->GetWidth());
        paper.Add(QStringLiteral("height"), config->GetPaper()->GetHeight());
        settings.Add(QStringLiteral("paperSize"), paper);
    }
    command.Add(QStringLiteral("printer"), settings);
    SendCommand(command);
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
    FExeName.clear();
    for (const QString &folder : ClientFolders()) {
        for (const QString &name : ClientNames) {
            const QFileInfo file(QDir(folder).filePath(name));
            if (IsTrustedExecutable(file)) {
                FExeName = file.absoluteFilePath();
                break;
            }
        }
        if (!FExeName.isEmpty())
            break;
    }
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
    if (!FindClient()) {
        TLog::Error(LogTag, MissingClientText());
        return false;
    }
    if (IsClientListening())
        return true;
    // As the signed-in user, with its own folder as working folder: never elevated.
    qint64 pid = 0;
    if (!QProcess::startDetached(FExeName, {}, QFileInfo(FExeName).absolutePath(), &pid)) {
        TLog::Error(LogTag, QStringLiteral("启动菜鸟打印客户端失败:%1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    const qint64 start = TClock::Current().Ticks();
    bool listening = IsClientListening();
    while (!listening && TClock::Current().Ticks() - start <= FConnectTimeout) {
        TClock::Current().Sleep(1000);
        listening = IsClientListening();
    }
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
