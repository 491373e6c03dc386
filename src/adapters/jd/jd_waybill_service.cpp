// jd_waybill_service.cpp — JD's print program client and the waybill service of a JD shop.
#include "adapters/jd/jd_waybill_service.h"

#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_waybill_template.h"
#include "data/print/print_task_sender.h"
#include "platform/orders/order_service.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/date_time.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QFile>

namespace {

const QString JdPrintLogTag = QStringLiteral("京东电子面单");
const QString UnsupportedStyle = QStringLiteral("Unsupport function style");

// The two tests differ in strictness: "JD" must be the whole code but in either case, while "Jop"
// is a case-sensitive prefix. So "jd" and "JopPay" count as JD's own express, and "JDX" and
// "jopPay" do not.
bool IsJdExpressCode(const QString &code)
{
    return code.compare(QLatin1String("JD"), Qt::CaseInsensitive) == 0 || code.startsWith(QLatin1String("Jop"));
}

// The sender the message carries: the seller of the order's shop.
TPrintSender ShopSender(const IShopItemPtr &shop)
{
    TPrintSender sender;
    // An order without a shop yields a blank sender rather than an error, so its message can still
    // be built.
    if (!shop)
        return sender;
    TContactData &seller = shop->GetSeller();
    sender.name = seller.Name();
    sender.phone = seller.Phone();
    sender.mobile = seller.Mobile();
    // The address goes out in parts when the seller has a split one. Otherwise the whole text
    // lands in detail, and province, city, district and town stay empty.
    if (const TSplitAddress *split = seller.GetAddressEx()) {
        sender.province = split->Province();
        sender.city = split->City();
        sender.district = split->County();
        sender.town = split->Township();
        sender.detail = split->Detail();
    } else {
        sender.detail = seller.GetAddress();
    }
    return sender;
}

} // namespace

// --- the dialect ----------------------------------------------------------------------------------------------

TPrintDocumentSpec TJdPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    TPrintDocumentSpec document = TPrintDialect::BuildDocument(input);
    // Custom data that is no JSON object is swapped for an empty one, so that the remark below
    // always has an object to be set on.
    TJson custom = input.CustomData.IsObject() ? input.CustomData : TJson::Object();
    // The seller's note is copied under a second key; the entry under its own key stays in the
    // object.
    custom.Set(QStringLiteral("remark"), custom.ValueByName(QStringLiteral("卖家备注")));
    document.customData = std::move(custom);
    return document;
}

const TJdPrintDialect &TJdPrintDialect::Instance()
{
    // Built on the first call and kept until the program ends, so the reference handed out stays
    // valid for every message.
    static const TJdPrintDialect dialect;
    return dialect;
}

// --- the print program's client ---------------------------------------------------------------------------------

TJdWaybillService::TJdWaybillService(const IShopPlatformServicePtr &platform)
    : TBaseWaybillService(platform), FClient(std::make_unique<TPrintProgramClient>(TPrintProgram::FromLocalSettings(TPrintProgramKind::Jd)))
{
    // The cast drops the time of day: day 45292 gives 452920000 whether it is morning or evening.
    // Two services created on the same day therefore start from the same number, and 10000 numbers
    // fit before the next day's range begins.
    SetIdent(QStringLiteral("Jdwl"));
    SetDisplayName(QStringLiteral("京东电子面单服务"));
    // The keys count on from the day: whole days since 1899-12-30 times 10000.
    FClient->SetNextRequestId(qint64(TDateTime::Now().Value()) * 10000);
}

TJdWaybillService::~TJdWaybillService() = default;

// Reads the settings anew on each call, whereas the client keeps the program it was last given.
// PrintOrdersConfirmed compares the two to notice a changed port.
TPrintProgram TJdWaybillService::Program() const
{
    return TPrintProgram::FromLocalSettings(TPrintProgramKind::Jd);
}

bool TJdWaybillService::PrintOrder(const IOrderItemPtr &order)
{
    return PrintOrders({order}, 0, 0);
}

// This call and the two after it take ready-made data, which this service refuses with error -98.
// Printing goes through the order-based methods, since the messages are built from the orders' own
// waybill data.
bool TJdWaybillService::Print(const IWaybillPrintDataPtr &)
{
    RaiseShopError(-98, UnsupportedStyle);
}

bool TJdWaybillService::PrintContents(const TJson &)
{
    RaiseShopError(-98, UnsupportedStyle);
}

TWaybillPrintConfirmation TJdWaybillService::PrintContentsConfirmed(const TJson &)
{
    RaiseShopError(-98, UnsupportedStyle);
}

// Turns the detailed outcome into a yes or no. A message-level error is raised even when some
// orders were already printed, so a caller that must know which ones went out needs
// PrintOrdersConfirmed. Orders refused for lack of usable data set no such error and merely give
// false; an empty list gives true.
bool TJdWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    const TWaybillPrintConfirmation outcome = PrintOrdersConfirmed(orders, firstPageNo, totalPages);
    if (!outcome.Error.isEmpty())
        RaiseShopError(-1, outcome.Error);
    return outcome.UnprintedOrders.empty();
}

// Walks the orders in their given sequence, collects documents in one spec and sends it whenever
// the template or sender changes or the message is full. Orders are not regrouped, so with the
// shop as sender, shops A, A, B, A make at least three messages. The verdict per order is reached
// only at the end, because one order may be spread over several messages. The two page arguments
// are ignored.
TWaybillPrintConfirmation TJdWaybillService::PrintOrdersConfirmed(const TOrderItems &orders, int, int)
{
    TWaybillPrintConfirmation outcome;
    if (orders.empty())
        return outcome;
    // A changed port setting reaches the next connection.
    if (const TPrintProgram program = Program(); program.port != FClient->Program().port)
        FClient->SetProgram(program);
    // Held until the function returns, so one turn spans all messages of this call. The program is
    // replaced before it begins, not in the middle of the exchange.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();

    // One spec serves all messages. Sending empties only its documents, so printer, offset,
    // template and sender carry over until they are set again.
    TPrintTaskSpec spec;
    spec.printer = GetDefaultPrinterName();
    if (const IWaybillPrintConfigPtr config = Config())
        spec.jdOffsetMm = config->GetOffset();
    // When the sender does not come from the shop, jdSender keeps its initial value and orders of
    // different shops may share a message.
    const bool withSender = GetOptions()->GetSenderSource() == TWaybillSenderSource::wssShop;
    IShopItemPtr senderShop;
    // A separate flag is needed because a null shop is a possible sender too: senderShop alone
    // could not tell "none chosen yet" from "chosen, but the order has no shop".
    bool senderSet = false;
    std::vector<std::pair<IOrderItemPtr, QStringList>> pending;  // the orders of the message being built
    std::vector<std::pair<IOrderItemPtr, QStringList>> sent;
    std::vector<std::pair<IOrderItemPtr, QString>> refused;  // orders without print data to send
    bool going = true;
    bool wrote = false;

    // Closes the current message. With no documents it does nothing, which lets the callers below
    // invoke it freely, for instance before the first template is set. After an error it clears
    // going, and every caller must test that flag before adding more.
    const auto send = [&] {
        if (spec.documents.isEmpty())
            return;
        if (wrote && !FClient->IsConnected()) {
            // The program went away after the last message: what follows is not sent behind its back.
            outcome.Error = FClient->ConnectFailedText();
        } else {
            try {
                const TJson command = TPrintTaskSender::Command(*FClient, TJdPrintDialect::Instance(), spec);
                const TWaybillPrintConfirmation part =
                    TPrintTaskSender::Send(*FClient, TJdPrintDialect::Instance(), command, TPrintTaskSender::DocumentIds(spec));
                outcome.Merge(part);
                // Becomes true with the first message that came back without an error. Until then
                // the connection check above is skipped, as there is no earlier exchange whose
                // connection could have been lost.
                wrote = wrote || part.Error.isEmpty();
            } catch (const EShopException &error) {
                outcome.Error = error.Message();
            }
        }
        if (!outcome.Error.isEmpty()) {
            // After an error, documents with no verdict yet are marked failed with its text, while
            // those already reported as printed or failed keep their result. Ids and texts are
            // parallel lists, so both must grow together.
            for (const TPrintDocumentSpec &document : spec.documents)
                if (!outcome.PrintedDocuments.contains(document.documentId) && !outcome.FailedDocuments.contains(document.documentId)) {
                    outcome.FailedDocuments << document.documentId;
                    outcome.FailedTexts << outcome.Error;
                }
            going = false;
        }
        // The orders move on even when the message failed; whether they printed is decided later
        // from their document ids. Clearing both lists together keeps pending in step with the
        // documents of the next message.
        sent.insert(sent.end(), pending.begin(), pending.end());
        pending.clear();
        spec.documents.clear();
    };

    for (const IOrderItemPtr &order : orders) {
        // A null entry is dropped and appears in neither the printed nor the unprinted orders.
        if (!order)
            continue;
        // Once a message has failed, the remaining orders are still listed, with the same error as
        // their reason, instead of vanishing from the outcome.
        if (!going) {
            refused.emplace_back(order, outcome.Error);
            continue;
        }
        const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
        if (!data || data->GetCount() == 0) {
            refused.emplace_back(order, QStringLiteral("订单 %1 没有电子面单打印数据").arg(order->GetSerialNo()));
            continue;
        }
        if (data->GetCode(0) != 0) {
            // Its first waybill failed: listed with JD's reason rather than skipped without a word.
            refused.emplace_back(order, data->GetErrorMsg(0));
            continue;
        }
        // One standard template per message: a different one starts a new message.
        if (spec.templateUrl != data->GetTemplateUrl()) {
            // Must run before the new URL is stored, or the documents already collected would go
            // out under the wrong template. This order is not yet in pending, so a failure here
            // refuses it separately.
            send();
            if (!going) {
                refused.emplace_back(order, outcome.Error);
                continue;
            }
            spec.templateUrl = data->GetTemplateUrl();
            spec.customTemplateUrl = data->GetUserTemplateUrl(0);
        }
        if (withSender) {
            const IShopItemPtr shop = order->GetShop();
            // A message has one sender, so a change of shop closes it. Shops are compared by
            // pointer, and the sender is rebuilt below only after the flush.
            if (senderSet && senderShop != shop) {
                send();
                senderSet = false;
                if (!going) {
                    refused.emplace_back(order, outcome.Error);
                    continue;
                }
            }
            if (!senderSet) {
                spec.jdSender = ShopSender(shop);
                senderShop = shop;
                senderSet = true;
            }
        }
        // Added only after the flushes above, so that the order is tied to the message that really
        // holds its documents.
        pending.emplace_back(order, QStringList());
        for (int i = 0; i < data->GetCount() && going; ++i) {
            if (data->GetCode(i) != 0)
                continue;
            TPrintDocumentInput input;
            // The number is the waybill's position in the order's data, counting skipped ones: for
            // order 1001 with good waybills at 0 and 2 the ids are "1001-0" and "1001-2".
            input.DocumentId = order->GetSerialNo() + u'-' + QString::number(i);
            input.PrintData = TJson(data->GetData(i).ValueByName(QStringLiteral("printData")));
            input.WaybillCode = data->GetWaybillCode(i);
            input.CustomData = data->GetUserData(i);
            // Recorded before the size check, because a flush moves pending away and this id
            // belongs to the message being closed.
            pending.back().second << input.DocumentId;
            spec.documents << TJdPrintDialect::Instance().BuildDocument(input);
            if (spec.documents.size() == DocumentsPerMessage) {
                // A copy, not a reference: send clears pending, and the pointer is needed
                // afterwards to enter the order again. If the limit were 10, an order with 12 good
                // waybills would go out as 10 and 2 and stand twice in sent.
                const IOrderItemPtr current = pending.back().first;
                send();
                // The order's remaining waybills follow in the next message.
                if (going && i + 1 < data->GetCount())
                    pending.emplace_back(current, QStringList());
            }
        }
    }
    // Sends the last, partly filled message. After a failure the documents are already cleared, so
    // this call does nothing.
    send();

    // An order printed only when each of its documents of every message went out.
    std::vector<std::pair<IOrderItemPtr, QStringList>> byOrder;
    // Joins the parts of an order split across messages. Comparing with the last entry is enough,
    // since such parts follow one another directly in sent.
    for (const auto &[order, ids] : sent) {
        if (!byOrder.empty() && byOrder.back().first == order)
            byOrder.back().second << ids;
        else
            byOrder.emplace_back(order, ids);
    }
    for (const auto &[order, ids] : byOrder) {
        if (outcome.StateOf(ids) == TWaybillPrintState::wpsPrinted)
            outcome.PrintedOrders.push_back(order);
        else
            outcome.UnprintedOrders.push_back(order);
    }
    // Refused orders never became documents, so each gets the id of its first waybill, such as
    // "1001-0", to carry the reason in the failure lists.
    for (const auto &[order, reason] : refused) {
        outcome.UnprintedOrders.push_back(order);
        const QString id = order->GetSerialNo() + QStringLiteral("-0");
        outcome.FailedDocuments << id;
        outcome.FailedTexts << reason;
        TLog::Warning(JdPrintLogTag, QStringLiteral("订单 %1 未打印：%2").arg(order->GetSerialNo(), reason));
    }
    return outcome;
}

// The printer name is not consulted; the caller gets a new configuration.
IWaybillPrintConfigPtr TJdWaybillService::GetPrinterConfig(const QString &)
{
    return NewConfig();
}

// The owner check answers with a text, and an empty one means the program is running.
bool TJdWaybillService::IsClientRunning()
{
    return CheckPrintProgramOwner(Program()).isEmpty();
}

// Returns true at once when the program already runs, so repeated calls do not launch it again. A
// missing installation is logged and gives false rather than an exception.
bool TJdWaybillService::StartClient()
{
    if (IsClientRunning())
        return true;
    const TPrintProgram program = Program();
    const QString executable = FindInstalledPrintProgram(program);
    if (executable.isEmpty()) {
        TLog::Error(JdPrintLogTag, QStringLiteral("未发现京东打印组件安装目录，请先安装京东打印组件"));
        return false;
    }
    // Waits on the port the settings name, the one the client will connect to.
    QString error;
    if (!StartPrintProgram(program, executable, StartWaitMs, StartPollMs, &error)) {
        TLog::Error(JdPrintLogTag, QStringLiteral("启动京东打印组件失败:%1").arg(error));
        // A failed start is not final: the program may have come up by other means or just after
        // the wait ended, so the answer is what a fresh check finds.
        return IsClientRunning();
    }
    return true;
}

QString TJdWaybillService::GetComponentDownloadUrl()
{
    const TLocalSettings *local = TLocalSettings::Current();
    const QString fallback = QStringLiteral("https://download.velmora.net");
    // The configured host must not end in a slash, because the path appended below starts with
    // one.
    const QString host = local ? local->ValueByPath(QStringLiteral("Waybill.Config.Jd.DownloadHost"), fallback) : fallback;
    return host + QStringLiteral("/OpenCloudPrint/setup.exe");
}

bool TJdWaybillService::IsClientInstalled()
{
    return !FindInstalledPrintProgram(Program()).isEmpty();
}

// Template elements of other kinds have no JD version here and give null.
IWaybillBaseObjectPtr TJdWaybillService::CreateTemplateObject(const TInterfaceId &iid)
{
    if (iid == IWaybillText::Iid())
        return std::make_shared<TJdWaybillText>();
    if (iid == IWaybillPageObject::Iid())
        return std::make_shared<TJdWaybillPage>();
    return nullptr;
}

// The result is a set of bits: 16 is 16 alone, 18 is 16 + 2, and 50 is 32 + 16 + 2. GetMaxPackages
// tests the bit of value 2, so changing these numbers also changes the package limit.
quint8 TJdWaybillService::GetCompanyFeatures(const QString &companyCode)
{
    if (companyCode.compare(QLatin1String("SF"), Qt::CaseInsensitive) == 0)
        return 16;
    if (companyCode.compare(QLatin1String("JD"), Qt::CaseInsensitive) == 0)
        return 50;
    return 18;
}

// Created on first use and then shared: a sender source changed through the returned object takes
// effect at the next printing.
IWaybillOptionsPtr TJdWaybillService::GetOptions()
{
    if (!FOptions)
        FOptions = std::make_shared<TBaseWaybillOptions>(
            true, true, EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    return FOptions;
}

TPrintTypeEnum TJdWaybillService::GetPrintType(const IShopIdentPtr &ident)
{
    // The match is exact and case-sensitive; a null ident falls to the second type.
    return ident && ident->GetIdent() == QLatin1String("Jop") ? TPrintTypeEnum::JopHot : TPrintTypeEnum::JingDongRemin;
}

// Couriers other than JD's own pass without a look at the order, even a null one. JD's own express
// needs a waybill shop that carries at least one CustomerCode tag.
bool TJdWaybillService::CanPrintOrder(const IOrderItemPtr &order, const QString &companyCode)
{
    if (!IsJdExpressCode(companyCode))
        return true;
    const IShopItemPtr shop = order ? TJdBaseLogisticsCompany::WaybillShopOf(order) : nullptr;
    return shop && !shop->GetTags().Values(QStringLiteral("CustomerCode")).isEmpty();
}

void TJdWaybillService::SaveCustomAreaXml(const QString &fileName, const QString &text)
{
    // The text is stored as Base64 in lines of 76 characters with CR LF between them and none at
    // the end. A text of 100 bytes becomes 136 characters, hence lines of 76 and 60.
    const QByteArray base64 = text.toUtf8().toBase64();
    QByteArray lines;
    for (qsizetype i = 0; i < base64.size(); i += 76) {
        if (i > 0)
            lines += "\r\n";
        lines += base64.mid(i, 76);
    }
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1").arg(fileName));
    file.write(lines);
}

QString TJdWaybillService::LoadCustomAreaXml(const QString &fileName)
{
    QFile file(fileName);
    // A file that cannot be opened reads as an empty text, unlike saving, which raises an error.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    // The mark has to go first, or the test for an opening brace below would miss a plain text
    // saved with it.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);
    // Plain text is accepted beside the Base64 form. The brace tells them apart, as it is not in
    // the Base64 alphabet.
    if (text.startsWith(u'{'))
        return text;
    // Qt's default decoding skips characters outside the alphabet, so the line breaks written on
    // saving do no harm.
    return QString::fromUtf8(QByteArray::fromBase64(bytes));
}

QString TJdWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size)
{
    size = QPointF(0, 0);
    return QString();
}

TWaybillFetchOptions TJdWaybillService::GetWaybillFetchOptions() const
{
    return WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode});
}

qint32 TJdWaybillService::GetMaxPackages(const QString &companyCode, const QString &)
{
    // JD has 50, where bit 2 is set, so 64 packages are allowed; SF has 16, where it is not, so 1.
    // Other codes have 18 and get 64.
    return (GetCompanyFeatures(companyCode) & 2) != 0 ? 64 : 1;
}

// --- the waybill service of a JD shop ------------------------------------------------------------------------------

TJdWaybillShopService::TJdWaybillShopService(const IShopItemPtr &shop)
    : TJdWaybillService(PlatformOfShop(shop)), FShop(shop)
{
}

// Gives null when the platform, its logistics service or the code itself is not found, so callers
// must test the result.
ILogisticsCompanyPtr TJdWaybillShopService::Courier(const QString &companyCode) const
{
    const IShopPlatformServicePtr platform = GetPlatform();
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    return couriers ? couriers->ByCode(companyCode) : nullptr;
}

// An unknown courier is reported as a refusal with a text, not raised; otherwise the courier's own
// verdict is passed on.
TShopErrorData TJdWaybillShopService::CheckDelivery(const IOrderItemPtr &order, const QString &companyCode)
{
    const ILogisticsCompanyPtr courier = Courier(companyCode);
    if (!courier)
        return {int(TOrderRangeCheckResult::rtrNo), QStringLiteral("暂不支持指定的快递打单"), QString()};
    const TOrderRecvTestResult result = courier->CanRecv(order);
    return {int(result.RangeResult), result.Message, result.Help};
}

// Prepares print data for each order, then lets the courier fetch the numbers in parallel jobs.
// Results follow the sequence of the orders, with null orders left out. Failures are stored in the
// order's data, so callers must look at the item codes rather than expect an exception.
std::vector<IWaybillPrintDataPtr> TJdWaybillShopService::ApplyWaybills(const TOrderItems &orders, const QString &companyCode,
                                                                       const IWaybillSubscribeItemPtr &subscribe,
                                                                       const QString &templateUrl)
{
    QString url = templateUrl;
    // Without a given URL, the first non-custom template that has one is used; if there is none,
    // it stays empty.
    if (url.isEmpty())
        if (const IWaybillTemplatesPtr templates = GetTemplates(companyCode))
            for (int i = 0; i < templates->GetCount() && url.isEmpty(); ++i)
                if (const IWaybillTemplatePtr t = templates->GetWaybillTemplates(i); t && t->GetBillType() != TWaybillType::wtCustom)
                    url = t->GetUrl();
    const ILogisticsCompanyPtr courier = Courier(companyCode);
    std::vector<IWaybillPrintDataPtr> results;
    TJobGroup group;
    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        const auto data = TJdBaseLogisticsCompany::PrintDataOf(order);
        // Company, template and subscription are set before the job is added, because Recv is
        // handed only the order.
        data->SetCompanyCode(companyCode);
        data->SetTemplateUrl(url);
        data->SetSubscribe(subscribe);
        results.push_back(data);
        // Captured by value, so each job holds its own pointers to the order and data.
        group.Add([courier, order, data, companyCode](TJob &) {
            try {
                // Tested inside the job, so that an unknown courier becomes a -16 entry on each
                // order instead of ending the whole call.
                if (!courier)
                    RaiseShopError(-16, QStringLiteral("暂不支持指定的快递打单：%1").arg(companyCode));
                courier->Recv(order);
            } catch (const std::exception &e) {
                // What the courier raises before its calls (not a JD shop, no print data) is the order's.
                data->Data().Add(TJdBaseLogisticsCompany::FailureItem(-16, ExceptionMessage(e)));
            }
        });
    }
    group.Run();
    // The results may be returned only after this wait, since the jobs are still filling them
    // until then.
    group.WaitFor();
    return results;
}

IWaybillTemplatesPtr TJdWaybillShopService::GetTemplates(const ILogisticsCompanyPtr &company)
{
    return company ? GetTemplates(company->GetCode()) : nullptr;
}

// Loaded once per company code and then served from memory. A missing shop or a reply without the
// list gives null and is not stored, so the next call asks again; an empty list is stored.
IWaybillTemplatesPtr TJdWaybillShopService::GetTemplates(const QString &companyCode)
{
    {
        // The lock covers just the lookup and is released before the request, so a slow reply does
        // not block other readers. Two threads may then load the same code, and the later insert
        // replaces the earlier one.
        std::lock_guard lock(FTemplatesLock);
        if (const auto found = FTemplates.constFind(companyCode); found != FTemplates.constEnd())
            return *found;
    }
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return nullptr;
    // JopPay and JopCod variants share JD's templates, so both are requested as "JD". The cache
    // and the template objects keep the original code, which gives each variant its own entry.
    const QString cpCode = companyCode.startsWith(QLatin1String("JopPay")) || companyCode.startsWith(QLatin1String("JopCod"))
                               ? QStringLiteral("JD")
                               : companyCode;
    TJson param1 = TJson::Object();
    param1.Add(QStringLiteral("cpCode"), cpCode);
    TJson params = TJson::Object();
    params.Add(QStringLiteral("param1"), std::move(param1));
    const TJson reply = shop->Rest(QStringLiteral("JingdongPrintingTemplateGetTemplateList"), params);
    const TJson *list = reply.ItemByPath(QStringLiteral("returnType.datas.sDatas"));
    if (!list)
        return nullptr;
    auto templates = std::make_shared<TBaseWaybillTemplates>();
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        const TJson *standard = entry.Find(QStringLiteral("standardTemplates"));
        // Groups of other couriers in the reply are passed over, as are groups without standard
        // templates.
        if (!standard || entry.ValueByName(QStringLiteral("cpCode")).compare(cpCode, Qt::CaseInsensitive) != 0)
            continue;
        for (int t = 0; t < standard->Count(); ++t)
            templates->Add(std::make_shared<TJdWaybillTemplate>(companyCode, (*standard)[t]));
    }
    std::lock_guard lock(FTemplatesLock);
    FTemplates.insert(companyCode, templates);
    return templates;
}

// The URL is compared without regard to case, and the first match wins; null means no list or no
// match.
IWaybillTemplatePtr TJdWaybillShopService::FindTemplate(const QString &companyCode, const QString &url)
{
    if (const IWaybillTemplatesPtr templates = GetTemplates(companyCode))
        for (int i = 0; i < templates->GetCount(); ++i)
            if (const IWaybillTemplatePtr t = templates->GetWaybillTemplates(i); t && t->GetUrl().compare(url, Qt::CaseInsensitive) == 0)
                return t;
    return nullptr;
}

IWaybillTemplatePtr TJdWaybillShopService::FindTemplate(const ILogisticsCompanyPtr &company, const QString &url)
{
    return company ? FindTemplate(company->GetCode(), url) : nullptr;
}

IWaybillSubscribesPtr TJdWaybillShopService::GetSubscribes(const ILogisticsCompanyPtr &company)
{
    // The cast yields null for a null company and for one without this interface, so both end in a
    // null result.
    const auto jd = std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(company);
    return jd ? jd->GetSubscribes(GetShop(), QString()) : nullptr;
}

IWaybillSubscribesPtr TJdWaybillShopService::GetSubscribes(const QString &companyCode)
{
    return GetSubscribes(Courier(companyCode));
}

// False covers an order without a courier and a courier that cannot cancel, as well as a
// cancellation that did not succeed.
bool TJdWaybillShopService::CancelWaybill(const IOrderItemPtr &order)
{
    const auto jd = std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(order ? order->GetLogisticsCompany() : nullptr);
    return jd && jd->Cancel(GetShop(), order);
}

bool TJdWaybillShopService::CancelWaybill(const QString &companyCode, const QString &waybillCode)
{
    const auto jd = std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(Courier(companyCode));
    const IShopItemPtr shop = GetShop();
    if (!jd || !shop || waybillCode.isEmpty())
        return false;
    // The courier cancels an order's number: an order of this shop that carries it.
    const IOrderItemPtr order = shop->GetOrderService() ? shop->GetOrderService()->CreateOrder(QString()) : nullptr;
    if (!order)
        return false;
    // The new order needs courier and number before Cancel is called, as it stands in for the
    // order that first received the waybill.
    order->SetLogisticsId(QString::number(jd->GetId()));
    order->SetLogisticsCompany(jd);
    order->SetLogisticsNo(waybillCode);
    return jd->Cancel(shop, order);
}

// Shared by the trace and state queries. The customer code is obtained from the shop before the
// request is made, and the callers rule out an empty number beforehand.
TJson TJdWaybillShopService::TraceReply(const QString &waybillCode)
{
    const IShopItemPtr shop = GetShop();
    TJson params = TJson::Object();
    params.Add(QStringLiteral("customerCode"), TJdBaseLogisticsCompany::RequireCustomerCode(shop));
    params.Add(QStringLiteral("waybillCode"), waybillCode);
    return shop->Rest(QStringLiteral("JingdongLdopReceiveTraceGet"), params);
}

// Null means either that the order has no number, in which case no request is made, or that the
// reply holds no trace data.
ILogisticsTracePtr TJdWaybillShopService::Trace(const IOrderItemPtr &order)
{
    if (!order || order->GetLogisticsNo().isEmpty())
        return nullptr;
    const TJson reply = TraceReply(order->GetLogisticsNo());
    return reply.ItemByPath(QStringLiteral("querytraceResult.data")) ? std::make_shared<TBaseLogisticsTrace>(order) : nullptr;
}

ILogisticsTracePtr TJdWaybillShopService::GetLogisticsTrace(const QString &, const QString &waybillCode)
{
    if (waybillCode.isEmpty())
        return nullptr;
    const TJson reply = TraceReply(waybillCode);
    // There is only a number to go by, so the trace is created without an order.
    return reply.ItemByPath(QStringLiteral("querytraceResult.data")) ? std::make_shared<TBaseLogisticsTrace>(nullptr) : nullptr;
}

TWaybillState TJdWaybillShopService::GetWaybillState(const IOrderItemPtr &order)
{
    TWaybillState state;
    if (!order || order->GetLogisticsNo().isEmpty())
        return state;
    state.WaybillCode = order->GetLogisticsNo();
    const TJson reply = TraceReply(state.WaybillCode);
    const TJson *steps = reply.ItemByPath(QStringLiteral("querytraceResult.data"));
    // One trace step is enough to count as collected; a missing or empty list means it is not.
    state.Collected = steps && steps->Count() > 0;
    return state;
}
