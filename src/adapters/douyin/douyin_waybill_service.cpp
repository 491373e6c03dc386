/*
 * Prints an order's waybills through the local print client and turns its answers into results per
 * order. PrintOrder goes to PrintOrders and from there to PrintOrdersConfirmed, which sends one
 * task per order through SendPrintTask; BuildPrintTask assembles the command from the print data.
 * An exchange runs inside a turn from BeginExchange, after EnsureConnected has brought the
 * connection in line with the settings. The printer list, the default printer index and the
 * configuration are shared by all callers and guarded by FLock. An item is printable once it
 * carries "platformData", so that has to be fetched beforehand.
 */
#include "adapters/douyin/douyin_waybill_service.h"

#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/douyin/douyin_print_dialect.h"
#include "adapters/douyin/douyin_waybill_objects.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/net_helpers.h"

namespace {

const QString DyPrintLogTag = QStringLiteral("抖音打印");

// The name is needed while the base class is being constructed, so it is built from the argument
// and not from FPlatform, which does not exist yet at that point. Without a platform a fixed shop
// name takes its place.
QString DyServiceName(const IShopPlatformServicePtr &platform)
{
    return (platform ? platform->GetName() : QStringLiteral("抖音小店")) + QStringLiteral("电子面单服务");
}

} // namespace

TDouyinWaybillService::TDouyinWaybillService(const IShopPlatformServicePtr &platform)
    : TBaseShopIdent(0, QStringLiteral("Dou"), DyServiceName(platform)), FPlatform(platform),
      FClient(std::make_unique<TPrintProgramClient>(TPrintProgram::FromLocalSettings(TPrintProgramKind::Douyin))),
      FPapers(TBaseWaybillPaper::GetPapers())
{
    // The first command carries "0"; the client's print results raise "Order.Waybill.Printed".
    FClient->SetNextRequestId(0);
    FClient->SetRaisePrintedSignal(true);
}

TDouyinWaybillService::~TDouyinWaybillService() = default;

// The settings are read again on every call and compared with the program the client holds. The
// method can be const because the client behind the unique_ptr does not share the constness of the
// service.
void TDouyinWaybillService::EnsureConnected() const
{
    // A changed port setting reaches the next exchange; receiver data goes only to the client itself.
    const TPrintProgram program = TPrintProgram::FromLocalSettings(TPrintProgramKind::Douyin);
    const TPrintProgram current = FClient->Program();
    // Owners are compared place by place, so a change of their order alone counts as a change. The
    // size test comes first because it keeps current.owners[i] inside its list.
    bool sameOwners = program.owners.size() == current.owners.size();
    for (qsizetype i = 0; sameOwners && i < program.owners.size(); ++i)
        sameOwners = program.owners[i].executable == current.owners[i].executable &&
                     program.owners[i].commandLineMark == current.owners[i].commandLineMark;
    if (program.port != current.port || !sameOwners) {
        // A connection that is still open leads to the old program, so it is closed and the
        // EnsureConnected below connects by the new one.
        FClient->SetProgram(program);
        FClient->Close();
    }
    FClient->EnsureConnected();
}

// --- printing ---------------------------------------------------------------------------------------------

TDouyinWaybillService::TOrderTask TDouyinWaybillService::BuildPrintTask(IWaybillPrintData &data, const QDateTime &now)
{
    TOrderTask task;
    TPrintTaskSpec spec;
    // The time down to the second, then the number from NextDouyinPrintTask, as in
    // 20240131093000-7: the number is what keeps two tasks of the same second apart.
    spec.taskId = now.toString(QStringLiteral("yyyyMMddHHmmss")) + u'-' + QString::number(NextDouyinPrintTask());
    // Raises when the default index lies outside the printer list, before any document is built.
    spec.printer = GetDefaultPrinterName();
    const IOrderItemPtr order = data.GetOrder();
    // Stays without a value unless the options take the sender from the shop. In that case it is
    // set even when the order has no shop, and its fields are then empty.
    std::optional<TPrintSender> sender;
    if (GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop) {
        TPrintSender from;
        if (const IShopItemPtr shop = order ? order->GetShop() : nullptr) {
            TContactData &seller = shop->GetSeller();
            from.name = seller.Name();
            from.mobile = seller.Mobile();
            if (const TSplitAddress *split = seller.GetAddressEx()) {
                from.province = split->Province();
                from.city = split->City();
                from.district = split->County();
                from.detail = split->Detail();
            }
        }
        sender = from;
    }
    // Held in a local so that the raw pointer given to BuildDocument stays valid through the loop,
    // even if another thread replaces the configuration meanwhile. It is null until
    // GetPrinterConfig or SetPrinterConfig has stored one.
    const IDouyinWaybillConfigPtr config = Config();
    // Every document carries the custom area of the first item.
    const QString customUrl = data.GetCount() > 0 ? data.GetUserTemplateUrl(0) : QString();
    const TJson customData = customUrl.isEmpty() ? TJson::Object() : data.GetUserData(0);
    const QString stamp = QString::number(now.toSecsSinceEpoch());
    for (int i = 0; i < data.GetCount(); ++i) {
        const TJson &item = data.GetData(i);
        if (!item.Find(QStringLiteral("platformData")))
            continue;
        TPrintDocumentInput input;
        // Skipped items still count: when the first and third of three items are printable, the
        // ids end in -1 and -3. PrintOrdersConfirmed relies on this to get from an id back to its
        // item.
        input.DocumentId = stamp + u'-' + QString::number(i + 1);
        input.WaybillCode = data.GetWaybillCode(i);
        input.PrintData = item;
        input.TemplateUrl = data.GetTemplateUrl();
        input.Sender = sender;
        input.CustomTemplateUrl = customUrl;
        input.CustomData = customData;
        spec.documents << TDouyinPrintDialect::Instance().BuildDocument(input, config.get());
        // Both lists grow in the same step, so a waybill code belongs to the document id at the
        // same place.
        task.documentIds << input.DocumentId;
        task.waybillCodes << input.WaybillCode;
    }
    task.command = TPrintTaskSender::Command(*FClient, TDouyinPrintDialect::Instance(), spec);
    return task;
}

void TDouyinWaybillService::CheckOwnerNow()
{
    // Receiver data goes to the port's owner of this moment: a listener that took the port over since
    // the connection was made gets nothing.
    if (const QString refused = FClient->CheckOwner(); !refused.isEmpty()) {
        // Closed before raising, so that the next exchange connects anew instead of going on with
        // the refused listener.
        FClient->Close();
        TLog::Error(DyPrintLogTag, refused);
        RaiseShopError(-2, refused);
    }
}

// Sends one order's task and judges its results. The turn covers the printer query, the connection
// and the send, so that no other exchange comes between them. GetPrinters takes a turn inside this
// one and PrintOrdersConfirmed holds one around it, so turns have to nest on the same thread.
TWaybillPrintConfirmation TDouyinWaybillService::SendPrintTask(IWaybillPrintData &data, bool checkOwner)
{
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    // The printer list is asked before the task is built (the first print of a service asks it).
    GetPrinters();
    const TOrderTask task = BuildPrintTask(data, TClock::Current().Now());
    if (task.documentIds.isEmpty())
        return TWaybillPrintConfirmation();  // nothing of the order is printable: nothing is sent
    EnsureConnected();
    // The check stands directly before the send to keep the time between the two as short as
    // possible.
    if (checkOwner)
        CheckOwnerNow();
    return TPrintTaskSender::Send(*FClient, TDouyinPrintDialect::Instance(), task.command, task.documentIds, WaitLimitMs);
}

// Handles the orders one after another and adds each result to a single outcome. An EShopException
// ends the sending: the order it struck and those after it are reported as failed with its text.
// An order that is null, has no print data, has a failed first item or has no printable item is
// passed over and appears in no list of the outcome.
TWaybillPrintConfirmation TDouyinWaybillService::PrintOrdersConfirmed(const TOrderItems &orders, int, int)
{
    TWaybillPrintConfirmation outcome;
    QString stoppedBy;
    // The whole call is one turn of the exchange, its owner checked once before the first task.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    bool checked = false;
    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        const IWaybillPrintDataPtr data =
            std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
        if (!data || data->GetCount() == 0 || data->GetCode(0) != 0)
            continue;
        // Collected before the send, so that the waybills can be reported as failed even if the
        // send raises.
        QStringList waybills;
        for (int i = 0; i < data->GetCount(); ++i)
            if (data->GetData(i).Find(QStringLiteral("platformData")))
                waybills << data->GetWaybillCode(i);
        if (waybills.isEmpty())
            continue;  // nothing of it is printable: nothing is sent
        TWaybillPrintConfirmation own;
        // When an exception is thrown the assignment to own is not reached and own stays empty,
        // which the test further down recognises. An error returned inside own does not set
        // stoppedBy, so the next order is still tried.
        if (stoppedBy.isEmpty()) {
            try {
                if (!checked) {
                    EnsureConnected();
                    CheckOwnerNow();
                    checked = true;
                }
                own = SendPrintTask(*data, false);
            } catch (const EShopException &error) {
                stoppedBy = error.Message();
            }
        }
        if (!stoppedBy.isEmpty() && own.Tasks == 0 && own.PrintedDocuments.isEmpty() && own.UnconfirmedDocuments.isEmpty()) {
            // Nothing could be sent: this order and the rest are not tried, and may be printed again.
            own = TWaybillPrintConfirmation();
            own.Error = stoppedBy;
            own.FailedDocuments = waybills;
            // One text per failed waybill, so that the texts line up with FailedDocuments.
            for (qsizetype i = 0; i < waybills.size(); ++i)
                own.FailedTexts << stoppedBy;
        } else {
            // A document id ends in its item's place among the order's items: the caller gets waybill numbers.
            const auto rename = [&](QStringList &list) {
                // The id 1700000000-3 yields 3 and so index 2, the third item. An id that does not
                // end in a number converts to 0 and so to index -1, and is left as it is.
                for (QString &id : list) {
                    const int index = id.mid(id.lastIndexOf(u'-') + 1).toInt() - 1;
                    if (index >= 0 && index < data->GetCount())
                        id = data->GetWaybillCode(index);
                }
            };
            rename(own.PrintedDocuments);
            rename(own.FailedDocuments);
            rename(own.UnconfirmedDocuments);
        }
        // Has to follow the renaming: the order is handed over with its waybill numbers, so the
        // lists must hold waybill numbers by now and not document ids.
        own.SortOrders({{order, waybills}});
        // The first error is kept; later ones show in the failed texts of their own orders.
        if (outcome.Error.isEmpty())
            outcome.Error = own.Error;
        outcome.PrintedDocuments << own.PrintedDocuments;
        outcome.FailedDocuments << own.FailedDocuments;
        outcome.FailedTexts << own.FailedTexts;
        outcome.UnconfirmedDocuments << own.UnconfirmedDocuments;
        outcome.Tasks += own.Tasks;
        outcome.PrintedOrders.insert(outcome.PrintedOrders.end(), own.PrintedOrders.begin(), own.PrintedOrders.end());
        outcome.UnprintedOrders.insert(outcome.UnprintedOrders.end(), own.UnprintedOrders.begin(), own.UnprintedOrders.end());
        outcome.UnconfirmedOrders.insert(outcome.UnconfirmedOrders.end(), own.UnconfirmedOrders.begin(), own.UnconfirmedOrders.end());
    }
    return outcome;
}

TWaybillPrintConfirmation TDouyinWaybillService::PrintContentsConfirmed(const TJson &)
{
    // The missing support is reported in the outcome here, whereas PrintContents raises it.
    TWaybillPrintConfirmation outcome;
    outcome.Error = QStringLiteral("Unsupport print method");
    return outcome;
}

bool TDouyinWaybillService::PrintContents(const TJson &)
{
    // RaiseShopError throws, so no return value follows.
    RaiseShopError(ShopErrorCode::MethodUnsupported, QStringLiteral("Unsupport print method"));
}

bool TDouyinWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    const TWaybillPrintConfirmation outcome = PrintOrdersConfirmed(orders, firstPageNo, totalPages);
    // One order's error is enough to raise, even when others were printed. A caller that has to
    // know which ones uses PrintOrdersConfirmed.
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    // PrintedOrders must not be empty, or a call whose orders were all passed over would count as
    // a success.
    return !outcome.PrintedOrders.empty() && outcome.AllPrinted() && outcome.UnprintedOrders.empty();
}

bool TDouyinWaybillService::PrintOrder(const IOrderItemPtr &order)
{
    return PrintOrders({order}, 0, 0);
}

// --- printers ---------------------------------------------------------------------------------------------

QStringList TDouyinWaybillService::GetPrinters()
{
    {
        // FLock is released before the exchange, so that a caller who needs the default index or
        // the configuration does not wait for the client. Two first callers may therefore both
        // ask, and the later list replaces the earlier one.
        std::lock_guard lock(FLock);
        if (FPrinters)
            return *FPrinters;
    }
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    EnsureConnected();
    QStringList names;
    for (const TPrintProgramPrinter &printer : FClient->GetPrinters())
        names << printer.name;
    // Kept only once the client answered: a failed ask is asked again.
    std::lock_guard lock(FLock);
    FPrinters = names;
    return names;
}

int TDouyinWaybillService::GetDefaultPrinter()
{
    std::lock_guard lock(FLock);
    return FDefaultPrinter;
}

void TDouyinWaybillService::SetDefaultPrinter(int index)
{
    std::lock_guard lock(FLock);
    FDefaultPrinter = index;
}

// The index counts from 0 and the message from 1: index 2 with two printers is reported as printer
// 3 of 2. The -1 that SetPrinterConfig stores for an unknown name is refused here as well.
QString TDouyinWaybillService::GetDefaultPrinterName()
{
    const QStringList printers = GetPrinters();
    const int index = GetDefaultPrinter();
    if (index < 0 || index >= printers.size())
        RaiseShopError(-2, QStringLiteral("抖音打印组件没有第 %1 台打印机（共 %2 台）").arg(index + 1).arg(printers.size()));
    return printers[index];
}

IDouyinWaybillConfigPtr TDouyinWaybillService::Config() const
{
    std::lock_guard lock(FLock);
    return FConfig;
}

IWaybillPrintConfigPtr TDouyinWaybillService::NewConfig()
{
    return std::make_shared<TDouyinWaybillPrintConfig>();
}

// Hands out the stored object and not a copy, so what a caller sets on it applies to the documents
// built afterwards.
IWaybillPrintConfigPtr TDouyinWaybillService::GetPrinterConfig(const QString &)
{
    std::lock_guard lock(FLock);
    if (!FConfig) {
        auto config = std::make_shared<TDouyinWaybillPrintConfig>();
        config->SetPaper(TBaseWaybillPaper::FindPaper(76, 130));
        FConfig = config;
    }
    return FConfig;
}

void TDouyinWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    // A null configuration passes and clears the stored one, and GetPrinterConfig then makes a new
    // one when next called. A configuration of another kind is refused before anything has
    // changed.
    const auto own = std::dynamic_pointer_cast<IDouyinWaybillConfig>(config);
    if (config && !own)
        RaiseShopError(-2, QStringLiteral("Interface not supported"));
    {
        std::lock_guard lock(FLock);
        FConfig = own;
    }
    // GetPrinters locks FLock itself and std::mutex is not recursive, so the block above has to
    // end first. If the query raises, the new configuration is already kept while the default
    // printer is still the old one. A name that is not in the list gives -1.
    const int index = int(GetPrinters().indexOf(printer));
    SetDefaultPrinter(index);
}

// --- the print client -------------------------------------------------------------------------------------

bool TDouyinWaybillService::IsClientRunning()
{
    // Looks for the process by its name, whichever port it listens on; CheckClientPort is the test
    // for the port.
    return TShopPlatformServices::CheckProcessExist(FClient->Program().processName);
}

bool TDouyinWaybillService::IsClientInstalled()
{
    return !FindInstalledPrintProgram(FClient->Program()).isEmpty();
}

bool TDouyinWaybillService::CheckClientPort()
{
    // Read afresh from the settings, because the program held by FClient does not follow a change
    // until the next EnsureConnected.
    const TPrintProgram program = TPrintProgram::FromLocalSettings(TPrintProgramKind::Douyin);
    TPortListenProcess owner;
    GetPortListenProcess(0, program.port, owner);
    // Nobody listening is an ordinary answer, on which StartClient goes on to start the program.
    if (owner.ProcessId == 0)
        return false;
    if (CheckPrintProgramOwner(program).isEmpty())
        return true;
    // The port the settings name, whatever it is.
    TLog::Error(DyPrintLogTag, QStringLiteral("端口 %1 被占用，无法正常使用抖音电子面单。进程ID：%2,路径：%3,命令行：%4")
                                   .arg(program.port)
                                   .arg(owner.ProcessId)
                                   .arg(owner.Path, owner.Cmdline));
    // Raised and not returned as false, so that StartClient does not start a client whose port is
    // already taken.
    RaiseShopError(-2, QStringLiteral("端口 %1 被进程 %2 占用，无法正常使用抖音电子面单.").arg(program.port).arg(owner.ProcessId));
}

bool TDouyinWaybillService::StartClient()
{
    if (CheckClientPort())
        return true;
    const TPrintProgram program = TPrintProgram::FromLocalSettings(TPrintProgramKind::Douyin);
    const QString executable = FindInstalledPrintProgram(program);
    if (executable.isEmpty()) {
        TLog::Error(DyPrintLogTag, QStringLiteral("未发现抖店官方打印组件安装目录"));
        return false;
    }
    QString error;
    // The program starts in its own folder; this process's folder stays as it is.
    const bool listening = StartPrintProgram(program, executable, 5000, 50, &error);
    if (!listening)
        TLog::Error(DyPrintLogTag, QStringLiteral("启动抖店官方打印组件失败:%1").arg(error));
    return listening;
}

QString TDouyinWaybillService::GetComponentDownloadUrl()
{
    // The default host also serves when there is no settings object. The path added below begins
    // with a slash, so a configured host is given without one at its end.
    const TLocalSettings *local = TLocalSettings::Current();
    const QString fallback = QStringLiteral("https://logistics.jinritemai.com");
    const QString host = local ? local->ValueByPath(QStringLiteral("Waybill.Config.Douyin.DownloadHost"), fallback) : fallback;
    return host + QStringLiteral("/davinci/CloudPrintClient");
}

// --- the rest of the model ----------------------------------------------------------------------------------

IWaybillBaseObjectPtr TDouyinWaybillService::CreateTemplateObject(const TInterfaceId &iid)
{
    return CreateDouyinTemplateObject(iid);
}

IWaybillOptionsPtr TDouyinWaybillService::GetOptions()
{
    // Built on first use; call_once lets several threads ask at the same time and still share one
    // object.
    std::call_once(FOptionsOnce, [this] {
        FOptions = std::make_shared<TBaseWaybillOptions>(
            true, false, EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    });
    return FOptions;
}

IWaybillPaperPtr TDouyinWaybillService::FindPaper(qint32 width, qint32 height)
{
    return TBaseWaybillPaper::FindPaper(width, height);
}

void TDouyinWaybillService::SaveCustomAreaXml(const QString &fileName, const QString &body)
{
    WriteCustomAreaXml(fileName, body);
}

QString TDouyinWaybillService::LoadCustomAreaXml(const QString &fileName)
{
    return ReadCustomAreaXml(fileName);
}

QString TDouyinWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size)
{
    // The size is written as well, so that the caller is not left with an old value beside the
    // empty layout.
    size = QPointF(0, 0);
    return QString();
}

TWaybillFetchOptions TDouyinWaybillService::GetWaybillFetchOptions() const
{
    return WaybillFetchOptions({TWaybillFetchOption::wfoNeedPackageCount});
}
