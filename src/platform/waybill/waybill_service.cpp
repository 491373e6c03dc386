/*
 * Gives waybill services their default behaviour: printing orders from the print data they carry,
 * choosing the printer, reading and writing custom-area XML and sorting orders by print outcome.
 * PrintOrders stamps page tags and calls PrintOrder, which copies an order's tags into its user
 * data and passes it to Print; the Print defined here prints nothing and returns false. The
 * printer choice lives in TSystemPrinters and is therefore shared by the services, while FConfig
 * belongs to one service.
 */
#include "platform/waybill/waybill_service.h"

#include "platform/model/extendable_object.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_print_data.h"
#include "runtime/json.h"

#include <QFile>
#include <QStringDecoder>

// The two booleans are packed as bits 1 and 2, so both set gives 3.
TBaseWaybillOptions::TBaseWaybillOptions(bool supportMultiPackage, bool canFetchPrintData,
                                         TOrderEncryptParts encryptParts)
    : FAcceptEncryptParts(encryptParts), FFlags((supportMultiPackage ? 1 : 0) | (canFetchPrintData ? 2 : 0))
{
}

// A null platform is accepted: the code is then empty and the name is just the suffix.
TBaseWaybillService::TBaseWaybillService(const IShopPlatformServicePtr &platform)
    : TBaseShopIdent(platform ? platform->GetCode() : QString(),
                     (platform ? platform->GetName() : QString()) + QStringLiteral("电子面单服务"), false),
      FPlatform(platform), FPapers(TBaseWaybillPaper::GetPapers())
{
}

std::vector<IWaybillTaskStatusPtr> TBaseWaybillService::GetTaskStatus(const QStringList &)
{
    return {};
}

// Returns the new depth of nested print runs, so each call needs its own EndPrint.
int TBaseWaybillService::BeginPrint()
{
    return ++FPrintRefCount;
}

int TBaseWaybillService::EndPrint()
{
    return --FPrintRefCount;
}

bool TBaseWaybillService::PrintOrder(const IOrderItemPtr &order)
{
    if (!order)
        return false;
    const IWaybillPrintDataPtr data =
        std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
    if (!data)
        return false;
    // Only the first waybill receives the tags. Print data without items raises std::out_of_range
    // here instead of returning false.
    TJson &userData = data->GetUserData(0);
    const TTagList &tags = order->GetTags();
    // The value is everything after the first equals sign: "Memo=a=b" yields "a=b", and a line
    // without one yields an empty value.
    for (int i = 0; i < tags.Count(); ++i)
        userData.Set(tags.Names(i), TJson(tags.Lines()[i].section(u'=', 1)));
    return Print(data);
}

bool TBaseWaybillService::Print(const IWaybillPrintDataPtr &)
{
    return false;
}

bool TBaseWaybillService::PrintContents(const TJson &)
{
    return false;
}

bool TBaseWaybillService::PrintOrders(const TOrderItems &orders, int firstPageNo, int totalPages)
{
    bool result = true;
    BeginPrint();
    try {
        for (size_t i = 0; i < orders.size(); ++i) {
            const IOrderItemPtr &order = orders[i];
            // Numbering continues from firstPageNo: starting at 5, the third order gets 7. Zero or
            // less leaves the tag as it was.
            if (firstPageNo > 0)
                order->GetTags().SetValue(QStringLiteral("PageNo"), QString::number(qint64(i) + firstPageNo));
            if (totalPages > 0)
                order->GetTags().SetValue(QStringLiteral("TotalPages"), QString::number(totalPages));
            // A failed order does not stop the run; the rest are still tried and the result turns
            // false.
            if (!PrintOrder(order))
                result = false;
        }
    } catch (...) {
        // An exception does stop the run, and without this call the print count would stay one too
        // high.
        EndPrint();
        throw;
    }
    EndPrint();
    return result;
}

bool TBaseWaybillService::PreviewOrders(const TOrderItems &, int, int)
{
    return false;
}

QStringList TBaseWaybillService::GetPrinters()
{
    return TSystemPrinters::Names();
}

int TBaseWaybillService::GetDefaultPrinterIndex()
{
    return TSystemPrinters::PrinterIndex();
}

void TBaseWaybillService::SetDefaultPrinterIndex(int index)
{
    TSystemPrinters::SetPrinterIndex(index);
    // The name is read back after the choice, because an index outside the list has selected the
    // default printer instead.
    FConfig = GetPrinterConfig(TSystemPrinters::CurrentName());
}

QString TBaseWaybillService::DefaultPrinter()
{
    const QStringList printers = GetPrinters();
    const int index = GetDefaultPrinterIndex();
    return index >= 0 && index < printers.size() ? printers[index] : QString();
}

void TBaseWaybillService::SetDefaultPrinter(const QString &printer)
{
    // An unknown name becomes -1, which selects the default printer.
    SetDefaultPrinterIndex(int(GetPrinters().indexOf(printer)));
}

IWaybillPrintConfigPtr TBaseWaybillService::GetPrinterConfig(const QString &)
{
    return NewConfig();
}

void TBaseWaybillService::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config)
{
    // A config for a printer other than the current one is not kept.
    if (printer == TSystemPrinters::CurrentName())
        FConfig = config;
}

IWaybillPrintConfigPtr TBaseWaybillService::NewConfig()
{
    return std::make_shared<TBaseWaybillPrintConfig>();
}

IWaybillBaseObjectPtr TBaseWaybillService::CreateTemplateObject(const TInterfaceId &)
{
    return nullptr;
}

IWaybillOptionsPtr TBaseWaybillService::GetOptions()
{
    if (!FOptions)
        FOptions = std::make_shared<TBaseWaybillOptions>(false, false, 0);
    return FOptions;
}

IWaybillPaperPtr TBaseWaybillService::FindPaper(qint32 width, qint32 height)
{
    return TBaseWaybillPaper::FindPaper(width, height);
}

QString TBaseWaybillService::GetCustomAreaLayoutXml(const IWaybillTemplatePtr &, QPointF &size)
{
    size = QPointF(0, 0);
    return QString();
}

TWaybillFetchOptions TBaseWaybillService::GetWaybillFetchOptions() const
{
    return WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode, TWaybillFetchOption::wfoNeedPackageCount});
}

void WriteCustomAreaXml(const QString &fileName, const QString &body)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        RaiseShopError(-1, QStringLiteral("无法写入文件 %1：%2").arg(fileName, file.errorString()));
    // The body must come without an XML declaration of its own, since a second one inside the file
    // would make it malformed.
    file.write(QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + body.toUtf8());
}

QString ReadCustomAreaXml(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString ReadCustomAreaXmlOfItsEncoding(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    // Called without an expected first character, this recognises only a byte order mark; a file
    // lacking one is decoded as UTF-8.
    const auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    QString text = decoder(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// Judges an owner by all its documents together. With A printed, B unconfirmed and C failed, the
// state is wpsUnconfirmed and failure receives C's text. An empty list counts as failed and leaves
// failure untouched.
TWaybillPrintState TWaybillPrintConfirmation::StateOf(const QStringList &documentIds, QString *failure) const
{
    if (documentIds.isEmpty())
        return TWaybillPrintState::wpsFailed;
    bool all = true;
    bool lost = false;
    QString first;
    for (const QString &id : documentIds) {
        // Checked first, so a document listed both as printed and as failed, as can happen after
        // Merge, counts as printed.
        if (PrintedDocuments.contains(id))
            continue;
        all = false;
        if (UnconfirmedDocuments.contains(id)) {
            lost = true;
            continue;
        }
        // FailedTexts is parallel to FailedDocuments. A document found in none of the lists takes
        // the general Error.
        const qsizetype failed = FailedDocuments.indexOf(id);
        if (first.isEmpty())
            first = failed >= 0 ? FailedTexts.value(failed) : Error;
    }
    if (all)
        return TWaybillPrintState::wpsPrinted;
    if (failure)
        *failure = first.isEmpty() ? Error : first;
    // A document that may have printed makes its owner one to check, never one to print again.
    return lost ? TWaybillPrintState::wpsUnconfirmed : TWaybillPrintState::wpsFailed;
}

// Both failed lists are appended in step to keep their indexes matching, and the earliest
// non-empty error wins. The order lists are not merged, so SortOrders belongs after the last
// Merge.
void TWaybillPrintConfirmation::Merge(const TWaybillPrintConfirmation &next)
{
    PrintedDocuments << next.PrintedDocuments;
    FailedDocuments << next.FailedDocuments;
    FailedTexts << next.FailedTexts;
    UnconfirmedDocuments << next.UnconfirmedDocuments;
    if (Error.isEmpty())
        Error = next.Error;
    Tasks += next.Tasks;
}

void TWaybillPrintConfirmation::SortOrders(const std::vector<std::pair<IOrderItemPtr, QStringList>> &sent)
{
    for (const auto &[order, ids] : sent) {
        switch (StateOf(ids)) {
        case TWaybillPrintState::wpsPrinted:
            PrintedOrders.push_back(order);
            break;
        case TWaybillPrintState::wpsUnconfirmed:
            // An unconfirmed order goes into both lists, so UnprintedOrders holds every sorted
            // order not known to be printed. Sorting appends, so a second call with the same
            // orders would list them twice.
            UnconfirmedOrders.push_back(order);
            UnprintedOrders.push_back(order);
            break;
        case TWaybillPrintState::wpsFailed:
            UnprintedOrders.push_back(order);
            break;
        }
    }
}
