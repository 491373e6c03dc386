/*
 * Prints Kuaishou waybills through the local print program: the print data stored in an order's
 * extensions becomes one task command, is sent, and comes back as a confirmation. PrintOrders
 * wraps PrintOrdersConfirmed, which writes page numbers into the order tags and passes the orders
 * one by one to SendOrder; the command built there reads the numbers back from the tags.
 * EnsureConnected runs before the client is asked for printers or sent a task, as it also brings a
 * changed setting to the client. The printer list, the chosen index and the print config are
 * shared between callers and guarded by FPrinterLock. The remaining methods give the base service
 * its options, template objects and ready-made custom areas.
 */
#include "adapters/kuaishou/ks_waybill_service.h"

#include "adapters/kuaishou/ks_order_service.h"
#include "adapters/kuaishou/ks_print_dialect.h"
#include "adapters/kuaishou/ks_waybill_objects.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/waybill/waybill_paper.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/log.h"

#include <QDateTime>
#include <QFile>

#include <atomic>

namespace {

const QString KsPrintLogTag = QStringLiteral("快手打印");

// Numbers the print tasks of the whole process; the first task is 1.
std::atomic<qint64> KsTaskCounter{1};

// The tag read as a whole number; fallback when it is missing or no number.
int KsTagNumber(const IOrderItemPtr &order, const QString &tag, int fallback)
{
    // Spaces around the number are allowed, so " 3 " gives 3, while an empty tag or "3a" gives the
    // fallback. A readable 0 or negative number is returned as it is.
    bool ok = false;
    const int value = order->GetTags().Values(tag).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The placeholders contain "<", which XML text may not hold, so the values have to stay inside
// CDATA. The names after "_data." are the keys looked up in the custom data; renaming one here
// needs the same change where that data is filled.
const char *const KsStandardLayout =
    R"(<layout width="100" height="15" id="CUSTOM_AREA" left="0" top="150"><text name="text_1" width="95" height="12.5" left="1.25" top="1.25" style="fontFamily:Arial;fontSize:10;fontColor:#000000;align:left"><![CDATA[订单编号:<%=_data.订单编号%><%=_data.物品明细%><%=_data.买家留言%><%=_data.卖家备注%>]]></text></layout>)";
// The two texts are stacked without a gap: text_1 covers 0 to 25 and text_2 starts at 25 with
// height 10, which together fill the layout height of 35. Changing one height means moving the
// other text or resizing the layout.
const char *const KsOnePartLayout =
    R"(<layout id="CUSTOM_AREA" width="76" height="35" left="0" top="80" style=""><text name="text_1" width="68.75" height="25" left="0" top="0" style="fontFamily:黑体;fontSize:10;fontColor:#000000;align:left"><![CDATA[订单编号:<%=_data.订单编号%><%=_data.物品明细%><%=_data.买家留言%><%=_data.卖家备注%>]]> </text><text name="text_2" width="68.75" height="10" left="0" top="25" style="fontFamily:黑体;fontSize:8;fontColor:#000000;align:left"><![CDATA[总数量：共<%=_data.总数量%>件  <%=_data.页码%>/<%=_data.总页数%>  打印时间:<%=_data.打印时间%>]]></text> </layout>)";

} // namespace

TKsWaybillService::TKsWaybillService(const IShopPlatformServicePtr &platform)
    : TBaseWaybillService(platform),
      FClient(std::make_unique<TPrintProgramClient>(TPrintProgram::FromLocalSettings(TPrintProgramKind::Kuaishou)))
{
    SetIdent(QStringLiteral("KuaiShou"));
    // The first command carries "0"; the program's print results raise "Order.Waybill.Printed".
    FClient->SetNextRequestId(0);
    FClient->SetRaisePrintedSignal(true);
}

TKsWaybillService::~TKsWaybillService() = default;

QString TKsWaybillService::NextTaskId()
{
    // The seconds alone would repeat when two tasks start within the same second; the counter
    // keeps them apart, ending in "-1", then "-2". fetch_add hands each number out once, also
    // between threads. The counter restarts with the process, where the time part takes over.
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) + u'-' + QString::number(KsTaskCounter.fetch_add(1));
}

void TKsWaybillService::EnsureConnected() const
{
    // A changed port setting reaches the next exchange; receiver data goes only to the program itself.
    const TPrintProgram program = TPrintProgram::FromLocalSettings(TPrintProgramKind::Kuaishou);
    // Settings are read anew at each call, but the client gets the new program only when the port
    // or the number of owners differs from what it holds.
    if (program.port != FClient->Program().port || program.owners.size() != FClient->Program().owners.size())
        FClient->SetProgram(program);
    FClient->EnsureConnected();
}

// --- printing ---------------------------------------------------------------------------------------------

TJson TKsWaybillService::BuildPrintCommand(const IOrderItemPtr &order, IWaybillPrintData &data, QStringList *ids)
{
    // Builds one task for one order, with a document for each print data entry whose code is 0.
    // The page numbers come from the order's tags and fall back to page 1 of 1, so they must be
    // set before this runs.
    TPrintTaskSpec spec;
    spec.taskId = NextTaskId();
    spec.printer = DefaultPrinterName();
    spec.totalDocumentCount = KsTagNumber(order, QStringLiteral("TotalPages"), 1);
    spec.firstDocumentNumber = KsTagNumber(order, QStringLiteral("PageNo"), 1);
    // Read once, so the documents of a task share the same prefix and differ only in the number
    // after the dash.
    const qint64 when = QDateTime::currentSecsSinceEpoch();
    // Stays unset when the options name another sender source or the order has no shop.
    std::optional<TPrintSender> sender;
    if (GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop)
        if (const IShopItemPtr shop = order->GetShop()) {
            TContactData &seller = shop->GetSeller();
            TPrintSender from;
            from.name = seller.Name();
            from.mobile = seller.Mobile();
            // A seller without a split address still becomes the sender, with name and mobile
            // only.
            if (const TSplitAddress *split = seller.GetAddressEx()) {
                from.province = split->Province();
                from.city = split->City();
                from.district = split->County();
                from.detail = split->Detail();
            }
            sender = from;
        }
    const bool ksOrder = dynamic_cast<const TKsOrderItem *>(order.get()) != nullptr;
    // Every document carries the custom area of the first item.
    const QString customUrl = data.GetCount() > 0 ? data.GetUserTemplateUrl(0) : QString();
    // Entry 0 is read only when its template URL is not empty, which also proves that the entry
    // exists. Without a URL the documents get an empty object.
    const TJson customData = customUrl.isEmpty() ? TJson::Object() : data.GetUserData(0);
    for (int i = 0; i < data.GetCount(); ++i) {
        // Skipped entries keep their place in the numbering: if the first of three has a nonzero
        // code, the ids end in "-2" and "-3". The list in ids therefore matches exactly the
        // documents in the command.
        if (data.GetCode(i) != 0)
            continue;
        TPrintDocumentInput input;
        input.DocumentId = QStringLiteral("%1-%2").arg(when).arg(i + 1);
        input.PrintData = data.GetData(i);
        input.WaybillCode = data.GetData(i).ValueByName(QStringLiteral("waybillCode"));
        input.KsOrder = ksOrder;
        input.TemplateUrl = data.GetTemplateUrl();
        input.Sender = sender;
        input.CustomTemplateUrl = customUrl;
        input.CustomData = customData;
        spec.documents << TKsPrintDialect::Instance().BuildDocument(input);
        if (ids)
            *ids << input.DocumentId;
    }
    return TPrintTaskSender::Command(*FClient, TKsPrintDialect::Instance(), spec);
}

TWaybillPrintConfirmation TKsWaybillService::SendOrder(const IOrderItemPtr &order)
{
    TWaybillPrintConfirmation outcome;
    const IWaybillPrintDataPtr data = order
        ? std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()))
        : nullptr;
    // An order without print data, or a null order, returns an untouched outcome with no error
    // text, so one such order does not stop a batch.
    if (!data)
        return outcome;
    QStringList ids;
    const TJson command = BuildPrintCommand(order, *data, &ids);
    if (ids.isEmpty())
        return outcome;  // nothing of the order can print: nothing is sent
    try {
        EnsureConnected();
        outcome = TPrintTaskSender::Send(*FClient, TKsPrintDialect::Instance(), command, ids, WaitLimitMs);
    } catch (const EShopException &error) {
        // Nothing of the task left: the documents may be printed again.
        outcome.Error = error.Message();
        outcome.FailedDocuments = ids;
        // One text per failed document, so FailedTexts runs parallel to FailedDocuments.
        for (qsizetype i = 0; i < ids.size(); ++i)
            outcome.FailedTexts << outcome.Error;
    }
    // Runs after a finished send and after a caught failure alike, so a failed order is sorted by
    // the same ids that were put into its command.
    outcome.SortOrders({{order, ids}});
    return outcome;
}

TWaybillPrintConfirmation TKsWaybillService::PrintOrdersConfirmed(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    // The whole call is one turn of the exchange: another caller's task waits until these results are in.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    TWaybillPrintConfirmation outcome;
    for (size_t i = 0; i < orders.size(); ++i) {
        const IOrderItemPtr &order = orders[i];
        if (!order)
            continue;
        // The page follows the position in the list: with firstPageNo 3 the third order gets 5,
        // and a null order leaves its number unused. A value of 0 or less keeps the tag the order
        // already has. The tags remain on the order after printing.
        if (firstPageNo > 0)
            order->GetTags().SetValue(QStringLiteral("PageNo"), QString::number(qint64(i) + firstPageNo));
        if (totalPages > 0)
            order->GetTags().SetValue(QStringLiteral("TotalPages"), QString::number(totalPages));
        // A shop exception is turned into a result inside SendOrder, so the loop goes on with the
        // next order.
        const TWaybillPrintConfirmation one = SendOrder(order);
        outcome.Merge(one);
        outcome.PrintedOrders.insert(outcome.PrintedOrders.end(), one.PrintedOrders.begin(), one.PrintedOrders.end());
        outcome.UnprintedOrders.insert(outcome.UnprintedOrders.end(), one.UnprintedOrders.begin(), one.UnprintedOrders.end());
        outcome.UnconfirmedOrders.insert(outcome.UnconfirmedOrders.end(), one.UnconfirmedOrders.begin(), one.UnconfirmedOrders.end());
    }
    return outcome;
}

TWaybillPrintConfirmation TKsWaybillService::PrintContentsConfirmed(const TJson &)
{
    // Printing of free contents is refused with an error text; nothing is sent and no exception is
    // raised.
    TWaybillPrintConfirmation outcome;
    outcome.Error = QStringLiteral("Unsupport print method");
    return outcome;
}

bool TKsWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    // Reduces the detailed outcome to yes or no. An error text is raised as a shop error even if
    // some orders did print; an empty list gives false, since at least one printed order is
    // required.
    const TWaybillPrintConfirmation outcome = PrintOrdersConfirmed(orders, firstPageNo, totalPages);
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    return !outcome.PrintedOrders.empty() && outcome.AllPrinted() && outcome.UnprintedOrders.empty();
}

// --- printers ---------------------------------------------------------------------------------------------

QStringList TKsWaybillService::GetPrinters()
{
    std::lock_guard lock(FPrinterLock);
    if (FPrinters)
        return *FPrinters;
    // Asked once: a failed ask leaves the list empty for the life of the service.
    FPrinters = QStringList();
    try {
        // The turn is taken before connecting, so the connection and the question about printers
        // belong to the same exchange.
        const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
        EnsureConnected();
        for (const TPrintProgramPrinter &printer : FClient->GetPrinters())
            FPrinters->append(printer.name);
    } catch (const EShopException &error) {
        TLog::Error(KsPrintLogTag, QStringLiteral("读取快手打印组件打印机失败:%1").arg(error.Message()));
    }
    return *FPrinters;
}

int TKsWaybillService::GetDefaultPrinterIndex()
{
    std::lock_guard lock(FPrinterLock);
    return FDefaultPrinter;
}

void TKsWaybillService::SetDefaultPrinterIndex(int index)
{
    std::lock_guard lock(FPrinterLock);
    FDefaultPrinter = index;
}

QString TKsWaybillService::DefaultPrinterName()
{
    const QStringList printers = GetPrinters();
    const int index = GetDefaultPrinterIndex();
    // List and index are set independently, so the index is checked against the list: -1, or 5
    // with three printers, gives an empty name.
    return index >= 0 && index < printers.size() ? printers[index] : QString();
}

IWaybillPrintConfigPtr TKsWaybillService::GetPrinterConfig(const QString &)
{
    std::lock_guard lock(FPrinterLock);
    // One config serves all printers, as the name is ignored. It is made at the first request with
    // the 76 by 130 paper, and made again if a null config was set.
    if (!FConfig) {
        auto config = std::make_shared<TKsWaybillPrintConfig>();
        config->SetPaper(FindPaper(76, 130));
        FConfig = config;
    }
    return FConfig;
}

void TKsWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    {
        // The inner block releases the lock before the calls below, because GetPrinters and
        // SetDefaultPrinterIndex take the same lock themselves.
        std::lock_guard lock(FPrinterLock);
        FConfig = config;
    }
    // An unknown printer gives -1, which clears the choice: tasks then carry an empty printer
    // name. The config is kept all the same.
    const int index = int(GetPrinters().indexOf(printer));
    SetDefaultPrinterIndex(index);
}

// --- the print program ------------------------------------------------------------------------------------

bool TKsWaybillService::IsClientRunning()
{
    // Only a listener proved to be the program counts: a java process runs it only with its own jar.
    return CheckPrintProgramOwner(TPrintProgram::FromLocalSettings(TPrintProgramKind::Kuaishou)).isEmpty();
}

bool TKsWaybillService::IsClientInstalled()
{
    // Looks for the program the client currently holds, so a changed setting counts here only
    // after EnsureConnected has passed it on.
    return !FindInstalledPrintProgram(FClient->Program()).isEmpty();
}

bool TKsWaybillService::StartClient()
{
    return EnsurePrintProgramStarted(TPrintProgramKind::Kuaishou, KsPrintLogTag);
}

QString TKsWaybillService::GetComponentDownloadUrl()
{
    return QStringLiteral("https://s2-111422.kwimgs.com/kos/nlav11586/kuaishou-print-installer.exe");
}

// --- the rest of the model ----------------------------------------------------------------------------------

IWaybillBaseObjectPtr TKsWaybillService::CreateTemplateObject(const TInterfaceId &iid)
{
    return CreateKsTemplateObject(iid);
}

IWaybillOptionsPtr TKsWaybillService::GetOptions()
{
    const IWaybillOptionsPtr options = TBaseWaybillService::GetOptions();
    // Applied again at each call, so the accepted encrypted parts are name, mobile and address
    // whatever was set on the options before. Options of another class are returned unchanged.
    if (auto *base = dynamic_cast<TBaseWaybillOptions *>(options.get()))
        base->SetAcceptEncryptParts(EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    return options;
}

void TKsWaybillService::SaveCustomAreaXml(const QString &fileName, const QString &body)
{
    WriteCustomAreaXml(fileName, body);
}

QString TKsWaybillService::LoadCustomAreaXml(const QString &fileName)
{
    return ReadCustomAreaXmlOfItsEncoding(fileName);
}

QString TKsWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &waybillTemplate, QPointF &size)
{
    // A missing template is treated as a custom one and gets an empty text. In that case size is
    // not written, so the caller's value stays.
    const TWaybillType type = waybillTemplate ? waybillTemplate->GetBillType() : TWaybillType::wtCustom;
    if (type == TWaybillType::wtStandard) {
        size = QPointF(320, 50);
        return QString::fromUtf8(KsStandardLayout);
    }
    if (type == TWaybillType::wtStandard_1) {
        size = QPointF(243, 112);
        return QString::fromUtf8(KsOnePartLayout);
    }
    return QString();
}
