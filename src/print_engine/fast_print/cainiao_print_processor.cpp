/*
 * Obtains and prints Cainiao waybills for the fast-print engine. Recv completes each order with
 * sender, weight, volume, town and services, and has the shop's waybill service apply for the
 * numbers. Print then reads the parcels from the TBaseWaybillPrintData that Recv made sure each
 * order carries, builds one task with a document per parcel and passes it to SendAndJudge. For a
 * template with a custom layout, EncodeUserTemplateData fills the layout's boxes from the order's
 * placeholders. Connect must run before Recv, as it loads the fixed weight and volume.
 */
#include "print_engine/fast_print/cainiao_print_processor.h"

#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/cainiao_print_dialect.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/data/custom_area_values.h"
#include "print_engine/fast_print/custom_area_templates.h"
#include "print_engine/fast_print/pdd_print_processor.h"
#include "print_engine/fast_print/print_provider.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRegularExpression>
#include <QUuid>

#include <pugixml.hpp>

#include <algorithm>

namespace {
const QString CainiaoArea = QStringLiteral("菜鸟打印");

// Null when the order has no such extension or one of another class; Recv then adds one and Print
// leaves the order out.
std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order)
{
    return std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
}

// A zero time gives an empty text, so an unpaid order shows a blank and not a date made from zero.
QString TimeText(const TDateTime &time)
{
    return time.IsZero() ? QString() : time.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
}  // namespace

TCainiaoWaybillPrintProcessor::TCainiaoWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider)
    : TWSWaybillPrintProcessor(provider, TPrintProgramKind::Cainiao)
{
    SetIdent(QStringLiteral("CaiNiao"));
    SetDisplayName(QStringLiteral("菜鸟"));
    SetName(QStringLiteral("菜鸟"));
    SetMinVersion(QString());  // the installed program shows no version here: any installed one serves
    SetPrintType(TPrintTypeEnum::CaiNiaoNewHot);
}

// A null platform leaves the code empty and is refused like any other code.
bool TCainiaoWaybillPrintProcessor::Accept(const IShopPlatformServicePtr &platform)
{
    const QString code = platform ? platform->GetCode() : QString();
    return code == QLatin1String("Top") || code == QLatin1String("Aop");
}

// A fixed weight above 0 replaces the calculated one for every order; 0 or less in the settings
// brings the calculation back.
double TCainiaoWaybillPrintProcessor::GetTotalWeight(const IOrderItemPtr &order)
{
    return FFixedWeight > 0 ? FFixedWeight : TWSWaybillPrintProcessor::GetTotalWeight(order);
}

double TCainiaoWaybillPrintProcessor::GetTotalVolume(const IOrderItemPtr &order)
{
    return FFixedVolume > 0 ? FFixedVolume : TWSWaybillPrintProcessor::GetTotalVolume(order);
}

void TCainiaoWaybillPrintProcessor::Connect()
{
    TWSWaybillPrintProcessor::Connect();
    TIniApi ini;
    // The setting is in thousandths of the unit GetTotalWeight returns. The default 10 becomes
    // 0.01, and Recv multiplies it by 1000 to 10 again. As the default is above 0, a fixed weight
    // applies unless the setting says 0 or less.
    FFixedWeight = ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10) / 1000.0;
    // Works like the weight with a factor of a million: 10 becomes 0.00001 here and 10 again in
    // Recv.
    FFixedVolume = ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Volume"), 10) / 1000000.0;
}

void TCainiaoWaybillPrintProcessor::ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings)
{
    TWSWaybillPrintProcessor::ApplyWaybillSettings(settings);
    try {
        Client().SetPrinterConfig(settings->GetPrinter(), settings, true);
    } catch (const std::exception &e) {
        // The program keeps its previous configuration; printing goes on.
        TLog::Debug(CainiaoArea, QStringLiteral("设置菜鸟打印机参数失败:%1").arg(ExceptionMessage(e)));
    }
}

// Returns the text from the start of the address up to and including its first town suffix, or
// nothing when there is none. "城关镇人民路5号" gives "城关镇".
QString TCainiaoWaybillPrintProcessor::TownOf(const QString &detail)
{
    // "街道办事处" has to stand before "街道": both match at the same place, and the shorter one first
    // would leave "办事处" in the address.
    static const QStringList suffixes = {QStringLiteral("自治旗"), QStringLiteral("自治乡"), QStringLiteral("自治镇"),
                                         QStringLiteral("乡"), QStringLiteral("镇"), QStringLiteral("旗"),
                                         QStringLiteral("街道办事处"), QStringLiteral("街道"), QStringLiteral("办事处"),
                                         QStringLiteral("新区"), QStringLiteral("开发区")};
    // The position runs outside and the suffixes inside, so the leftmost suffix in the address
    // wins, wherever it stands in the list.
    for (int i = 0; i < detail.size(); ++i)
        for (const QString &suffix : suffixes)
            if (QStringView(detail).mid(i).startsWith(suffix))
                return detail.left(i + suffix.size());
    return QString();
}

void TCainiaoWaybillPrintProcessor::Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders)
{
    if (orders.empty())
        return;
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    if (!tpl)
        RaiseShopError(-1, QStringLiteral("没有设定打印模板"));
    // The first order's shop supplies the service and the sender for the whole batch, so all
    // orders passed in must belong to one shop.
    const IShopItemPtr shop = orders.front()->GetShop();
    const IWaybillShopServicePtr service = shop ? shop->GetWaybillService() : nullptr;
    if (!service)
        RaiseShopError(-1, QStringLiteral("店铺 %1 不支持菜鸟电子面单").arg(shop ? shop->GetPlatformAccount() : QString()));
    const QString company = tpl->GetCompanyCode();
    // Only a template with this flag or one of these three company codes has the town worked out
    // from the address; a town the order already has is used for any company.
    const bool decodeTown = tpl->GetExts().BoolByName(QStringLiteral("decode_township")) || company == QLatin1String("XFWL")
                            || company == QLatin1String("BESTQJT") || company == QLatin1String("SURE");
    const TSplitAddress *branch = settings->GetBranchAddr();
    TContactData &seller = shop->GetSeller();
    for (const IOrderItemPtr &order : orders) {
        // The request's sender: the shop's contact at the branch's address.
        TContactData &sender = order->GetSender();
        sender.SetName(seller.Name());
        sender.SetMobile(seller.Mobile());
        sender.SetPhone(seller.Phone());
        // Without a branch the sender keeps the address it had; only name and phones are replaced.
        if (branch)
            sender.SetAddress(branch->Province(), branch->City(), branch->County(), branch->Township(), branch->Village(), branch->Detail());
        // The larger of both counts, but at least 1: an order with 0 and settings with 2 ask for 2
        // parcels.
        order->SetPackageCount(std::max({order->GetPackageCount(), settings->GetPackageCount(), 1}));
        // The service sends grams and the order's parcel volume.
        const double weight = GetTotalWeight(order);
        const double volume = GetTotalVolume(order);
        order->SetWeight(float(weight * 1000));
        TSize3D size = order->GetPackageSize();
        size.FVolume = volume * 1000000;
        order->SetPackageSize(size);
        const QString services = order->GetTags().Values(QStringLiteral("LogisticsService"));
        // Services tagged on the order itself go before those of the settings.
        order->SetLogisticsServices(services.isEmpty() ? settings->GetLogisticsService() : services);
        // Town and address can be changed only on a TBaseOrderItem; another kind of order goes out
        // as it is.
        if (auto *base = dynamic_cast<TBaseOrderItem *>(order.get())) {
            QString town = base->GetTownship();
            if (town.isEmpty() && decodeTown)
                town = TownOf(base->GetAddress());
            if (!town.isEmpty()) {
                QString detail = base->GetAddress();
                // Takes the town off the front as often as it is repeated: "城关镇城关镇人民路5号" leaves
                // "人民路5号". The town is not empty here, otherwise the loop would never end.
                while (!detail.isEmpty() && detail.startsWith(town))
                    detail = detail.mid(town.size());
                base->SetTownship(town);
                // An address that was nothing but the town keeps the town as its detail, so the
                // detail is never left empty.
                base->SetAddress(detail.isEmpty() ? town : detail);
            }
        }
        // Print data already on the order is kept and not replaced.
        if (!PrintDataOf(order))
            order->GetExts()->Add(std::make_shared<TBaseWaybillPrintData>(order));
    }
    // Every package of every order is asked for and kept, its numbers joined after the first.
    service->ApplyWaybills(orders, company, settings->GetBranchNode(), tpl->GetUrl());
}

TJson TCainiaoWaybillPrintProcessor::Placeholders(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings)
{
    return PlaceholdersOf(OrderTexts(), order, settings, GetTotalWeight(order));
}

// Collects the order's own fields in one structure and its joined texts and totals in another, and
// CustomAreaValues makes the placeholders from both. The weight is passed in because the
// processor's fixed weight may replace the calculated one.
TJson TCainiaoWaybillPrintProcessor::PlaceholdersOf(const TWaybillOrderTexts &texts, const IOrderItemPtr &order,
                                                    const IWaybillPrintSettingsPtr &settings, double weight)
{
    const IShopItemPtr shop = order->GetShop();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const ILogisticsCompanyPtr company = tpl ? tpl->GetCompany() : nullptr;
    const TTagList &tags = order->GetTags();
    TCustomAreaOrder of;
    // A group number that is no integer becomes 0.
    of.Group = order->GetGroupNo().toLongLong();
    of.PageNo = tags.Values(QStringLiteral("page_no"));
    of.TotalPages = tags.Values(QStringLiteral("total_page_count"));
    // An order without page tags counts as a single page; its page number stays empty.
    if (of.TotalPages.isEmpty())
        of.TotalPages = QStringLiteral("1");
    of.ShopAccount = shop ? shop->GetPlatformAccount() : QString();
    of.ShopName = shop ? shop->GetName() : QString();
    of.ShopUrl = shop ? shop->GetShopUrl() : QString();
    TWaybillOrderTexts::GetOrderIdList(order, of.OrderId);
    of.Created = TimeText(order->GetCreateTime());
    of.Paid = TimeText(order->GetPayTime());
    of.BuyerNick = order->GetBuyerNick();
    of.DayNo = tags.Values(QStringLiteral("top_day_no"));
    of.WaybillNo = order->GetLogisticsNo();
    of.CompanyName = company ? company->GetShortName() : QString();
    // Only an order of type "fenxiao" names its agent here; for others the shop's account stands
    // in.
    of.Distributor = tags.Values(QStringLiteral("top_type")) == QLatin1String("fenxiao") ? tags.Values(QStringLiteral("top_agent_nick"))
                                                                                         : of.ShopAccount;
    of.CodCode = tags.Values(QStringLiteral("top_cod_code"));
    // The engine reads the texts of the order object itself.
    TCustomAreaTexts group;
    texts.GetOrderList(order, group.GoodsList);
    group.BuyerMessage = order->GetRemark().trimmed();
    group.SellerMemo = order->GetSellerRemark().trimmed();
    TWaybillOrderTexts::GetCustomMemoList(order, group.CustomMemo);
    TWaybillOrderTexts::GetGiftItemList(order, group.Gifts);
    if (order->GetInvoice())
        TWaybillOrderTexts::GetInvoiceText(order, group.Invoice);
    TWaybillOrderTexts::GetSellerFlagText(order, group.SellerFlag);
    group.Quantity = TWaybillOrderTexts::GetTotalQuantity(order);
    group.Weight = Currency::FromDouble(weight);
    // Two decimals with the trailing zeros cut: 1.50 gives "1.5", 2.00 gives "2", 0.01 stays.
    // Since the decimals are always written first, the zero of a whole 10 is not cut: "10.00"
    // becomes "10".
    group.WeightText = QString::number(weight, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    group.PostFee = TWaybillOrderTexts::GetTotalPostFee(order);
    group.Payment = TWaybillOrderTexts::GetTotalPayment(order);
    return CustomAreaValues(of, group);
}

// Finds the boxes named in the layout, takes their entries from the template's list and fills them
// with the order's placeholders. Without a custom template the result is an empty object.
TJson TCainiaoWaybillPrintProcessor::EncodeUserTemplateData(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings)
{
    TJson data = TJson::Object();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    if (!custom)
        return data;
    const std::shared_ptr<pugi::xml_document> xml = custom->GetXmlContent();
    const TJson &list = TCaiNiaoCustomTemplate::CustomList(*tpl);
    // The boxes the layout names, each with its entry of the template's list.
    TJson items = TJson::Array();
    // pugixml visits every node of the tree through for_each; returning false there would stop the
    // walk at that node.
    struct TWalker : pugi::xml_tree_walker {
        std::function<void(pugi::xml_node &)> visit;
        bool for_each(pugi::xml_node &node) override
        {
            visit(node);
            return true;
        }
    } walker;
    walker.visit = [&](pugi::xml_node &node) {
        // A node without the attribute gives an empty text in pugixml, not an error, and is passed
        // over below.
        const QString name = QString::fromUtf8(node.attribute("editor:_printName_").value());
        if (name.isEmpty())
            return;
        // The first entry of that name is taken; a name the list lacks adds nothing.
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].ValueByName(QStringLiteral("name")) == name) {
                items.Add(list[i]);
                break;
            }
    };
    if (xml)
        xml->traverse(walker);
    const TJson filled = CainiaoCustomArea::BuildData(items, Placeholders(order, settings));
    // Each box is set even when its text is empty; line breaks are normalised only where there is
    // text.
    for (int i = 0; i < filled.Count(); ++i) {
        const QString text = filled[i].AsString();
        data.Set(filled.NameAt(i), TJson(text.isEmpty() ? QString() : NormalizeLineBreaks(text)));
    }
    return data;
}

void TCainiaoWaybillPrintProcessor::Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders)
{
    const TCainiaoPrintDialect &dialect = TCainiaoPrintDialect::Instance();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    const QString customUrl = custom ? custom->GetUrl() : QString();
    // All orders go out as one task under a new id, so the printer and the preview choice hold for
    // all of them.
    TPrintTaskSpec spec;
    spec.taskId = QUuid::createUuid().toString(QUuid::WithBraces);
    spec.printer = settings->GetPrinter();
    spec.preview = settings->GetPreview();
    std::vector<std::pair<IOrderItemPtr, QStringList>> documents;
    for (const IOrderItemPtr &order : orders) {
        const auto data = PrintDataOf(order);
        if (!data)
            continue;
        // Collects the order's document ids. With parcel codes 0, 0, 5, 0 it ends up with two: the
        // fourth parcel is left out although its own code is 0.
        QStringList ids;
        // An order's documents end at its first refused parcel.
        for (int i = 0; i < data->GetCount() && data->GetCode(i) == 0; ++i) {
            TPrintDocumentInput input;
            input.DocumentId = data->GetWaybillCode(i);
            // Print data missing from the issued parcel leaves the input's field at its default,
            // and the document is still added.
            if (const TJson *printData = data->GetData(i).Find(QStringLiteral("printData")))
                input.PrintData = *printData;
            input.TemplateUrl = data->GetTemplateUrl();
            input.KeepIssuedTemplateUrl = true;
            input.Encrypted = true;
            // The order's sender, as Recv set it, is sent along only when the settings don't use
            // the node's address. The address part is filled only if the contact has one.
            if (!settings->GetUseNodeAddr()) {
                TContactData &sender = order->GetSender();
                TPrintSender from;
                from.name = sender.Name();
                from.phone = sender.Phone();
                from.mobile = sender.Mobile();
                if (const TSplitAddress *a = sender.GetAddressEx()) {
                    from.province = a->Province();
                    from.city = a->City();
                    from.district = a->County();
                    from.detail = a->Detail();
                }
                input.Sender = from;
            }
            // The values depend on the order and the settings only, so all parcels of one order
            // get the same custom data.
            if (!customUrl.isEmpty()) {
                input.CustomTemplateUrl = customUrl;
                input.CustomData = EncodeUserTemplateData(order, settings);
            }
            ids << input.DocumentId;
            spec.documents << dialect.BuildDocument(input);
        }
        // Orders without a printable parcel are left out, so the pairs name exactly the documents
        // in the task.
        if (!ids.isEmpty())
            documents.push_back({order, ids});
    }
    // With no document at all nothing is sent, and the method ends without an error.
    if (spec.documents.isEmpty())
        return;

    SendAndJudge(dialect, spec, documents);
}

// Registers two factories, not processors: each call of a factory creates a new processor for the
// provider it is given.
void RegisterFastPrintProcessors()
{
    TPrintProvider::RegisterProcessor([](const std::shared_ptr<IPrintProviderInternal> &provider) -> IPrintProcessorPtr {
        return std::make_shared<TPddWaybillPrintProcessor>(provider);
    });
    TPrintProvider::RegisterProcessor([](const std::shared_ptr<IPrintProviderInternal> &provider) -> IPrintProcessorPtr {
        return std::make_shared<TCainiaoWaybillPrintProcessor>(provider);
    });
}
