/*
 * Prepares Pinduoduo orders for their waybill numbers and then prints the labels, in two separate
 * stages. Recv writes sender, parcel count, weight, volume and services into the orders and passes
 * them to the shop's waybill service. Print relies on the waybill data attached to each order, so
 * it belongs after a successful Recv; it makes one document per accepted parcel and sends them all
 * as a single task. The custom-area file of the template feeds both the address and the data of
 * each document, and both stay empty when that file has no content.
 */
#include "print_engine/fast_print/pdd_print_processor.h"

#include "adapters/pdd/pdd_print_dialect.h"
#include "data/print/print_task_sender.h"
#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/fast_print/cainiao_print_processor.h"
#include "runtime/log.h"

#include <pugixml.hpp>

#include <QUuid>

#include <algorithm>
#include <functional>

namespace {
const QString PddProcessorArea = QStringLiteral("拼多多打印");

// Finds the extension by interface id and casts it to the concrete class. The result is null when
// the order has no waybill data or when it is of another class, so callers must test it.
std::shared_ptr<TBaseWaybillPrintData> PddPrintDataOf(const IOrderItemPtr &order)
{
    return std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
}
} // namespace

TPddWaybillPrintProcessor::TPddWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider)
    : TWSWaybillPrintProcessor(provider, TPrintProgramKind::Pinduoduo)
{
    SetIdent(QStringLiteral("Pdd"));
    SetDisplayName(QStringLiteral("拼多多"));
    SetName(QStringLiteral("拼多多"));
    SetMinVersion(QString());  // any installed program serves
    SetDownloadUrl(QStringLiteral("https://api.pinduoduo.com/api/app/v1/latest/com.xunmeng.pddprint/windows"));
    SetPrintType(TPrintTypeEnum::PddHot);
    Client().SetRaisePrintedSignal(true);
}

bool TPddWaybillPrintProcessor::Accept(const IShopPlatformServicePtr &platform)
{
    // A null platform is refused, and the code must match exactly, including case.
    return platform && platform->GetCode() == QLatin1String("Pdd");
}

void TPddWaybillPrintProcessor::ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings)
{
    // The base goes first and outside the try: what it throws reaches the caller, while a failure
    // to configure the printer is only logged.
    TWSWaybillPrintProcessor::ApplyWaybillSettings(settings);
    try {
        Client().SetPrinterConfig(settings->GetPrinter(), settings, false);
    } catch (const std::exception &e) {
        // The program keeps its previous configuration; printing goes on.
        TLog::Debug(PddProcessorArea, QStringLiteral("设置拼多多打印机参数失败:%1").arg(ExceptionMessage(e)));
    }
}

void TPddWaybillPrintProcessor::Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders)
{
    // Keeps orders.front() below valid.
    if (orders.empty())
        return;
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    if (!tpl)
        RaiseShopError(-1, QStringLiteral("没有设定打印模板"));
    // The first order's shop stands for the whole batch: its service applies for every number and
    // its seller becomes every sender. Callers must therefore pass orders of one shop only.
    const IShopItemPtr shop = orders.front()->GetShop();
    const IWaybillShopServicePtr service = shop ? shop->GetWaybillService() : nullptr;
    if (!service)
        RaiseShopError(-1, QStringLiteral("店铺 %1 不支持拼多多电子面单").arg(shop ? shop->GetPlatformAccount() : QString()));
    // May be null. The senders then keep the address they had, and only name, mobile and phone are
    // replaced.
    const TSplitAddress *branch = settings->GetBranchAddr();
    TContactData &seller = shop->GetSeller();
    for (const IOrderItemPtr &order : orders) {
        // The request's sender: the shop's contact at the branch's address.
        TContactData &sender = order->GetSender();
        sender.SetName(seller.Name());
        sender.SetMobile(seller.Mobile());
        sender.SetPhone(seller.Phone());
        if (branch)
            sender.SetAddress(branch->Province(), branch->City(), branch->County(), branch->Township(), branch->Village(), branch->Detail());
        // The largest of the three wins: 0 on the order and 2 in the settings give 2, and 0 in
        // both still gives one parcel.
        order->SetPackageCount(std::max({order->GetPackageCount(), settings->GetPackageCount(), 1}));
        // Grams and cubic centimetres, as the marketplace counts them.
        order->SetWeight(float(GetTotalWeight(order) * 1000));
        // The size is read, changed and written back, so its other dimensions survive. A total
        // volume of 0.002 becomes 2000.
        TSize3D size = order->GetPackageSize();
        size.FVolume = GetTotalVolume(order) * 1000000;
        order->SetPackageSize(size);
        // Services tagged on the order take precedence; those of the settings apply only when the
        // tag is empty.
        const QString services = order->GetTags().Values(QStringLiteral("LogisticsService"));
        order->SetLogisticsServices(services.isEmpty() ? settings->GetLogisticsService() : services);
    }
    // Each order is applied for on its own, so every reply belongs to the order that asked for it.
    service->ApplyWaybills(orders, tpl->GetCompanyCode(), settings->GetBranchNode(), tpl->GetUrl());
}

// Collects the placeholder values once, then walks the custom-area XML depth first and fills the
// format of each named element.
TJson TPddWaybillPrintProcessor::EncodeUserTemplateData(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings)
{
    TJson data = TJson::Object();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    const std::shared_ptr<pugi::xml_document> xml = custom ? custom->GetXmlContent() : nullptr;
    // Without a template, a custom area or its XML the result is an empty object, not an error.
    if (!xml)
        return data;
    const TJson values = TCainiaoWaybillPrintProcessor::PlaceholdersOf(OrderTexts(), order, settings, GetTotalWeight(order));
    // Held in a std::function so that the lambda can call itself for nested elements.
    const std::function<void(const pugi::xml_node &)> walk = [&](const pugi::xml_node &node) {
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element)
                continue;
            // pugixml gives an empty string for a missing attribute, so an element lacking either
            // one adds no entry, yet its children are still visited.
            const QString name = QString::fromUtf8(child.attribute("name").value());
            QString format = QString::fromUtf8(child.attribute("vlm_value_format").value());
            if (!name.isEmpty() && !format.isEmpty()) {
                // With a value "3" under the name "n", the format "共[n]件" becomes "共3件". A
                // placeholder that matches no name stays in the text as it is.
                for (int i = 0; i < values.Count(); ++i)
                    format.replace(u'[' + values.NameAt(i) + u']', values[i].AsString());
                data.Set(name, NormalizeLineBreaks(format));
            }
            walk(child);
        }
    };
    walk(*xml);
    return data;
}

void TPddWaybillPrintProcessor::Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders)
{
    const TPinDuoDuoPrintDialect &dialect = TPinDuoDuoPrintDialect::Instance();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    // A template whose custom area was never designed has no file behind its address: the label prints
    // without one rather than failing at the print program.
    const std::shared_ptr<pugi::xml_document> layout = custom ? custom->GetXmlContent() : nullptr;
    // An empty address also switches off the encoding of custom data below, so the two are present
    // or absent together.
    const QString customUrl = layout && layout->first_child() ? custom->GetUrl() : QString();
    TPrintTaskSpec spec;
    spec.taskId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    spec.printer = settings->GetPrinter();
    spec.preview = settings->GetPreview();
    std::vector<std::pair<IOrderItemPtr, QStringList>> documents;
    for (const IOrderItemPtr &order : orders) {
        // An order without waybill data is passed over: it adds nothing to the task and is not in
        // the list handed on for judging.
        const auto data = PddPrintDataOf(order);
        if (!data)
            continue;
        // Parcel codes 0, 0, 5, 0 give two ids: the third parcel ends the loop and the fourth is
        // not looked at.
        QStringList ids;
        // Encoded once per order, since all its parcels carry the same custom data.
        const TJson customData = customUrl.isEmpty() ? TJson::Object() : EncodeUserTemplateData(order, settings);
        // An order's documents end at its first refused parcel.
        for (int i = 0; i < data->GetCount() && data->GetCode(i) == 0; ++i) {
            TPrintDocumentInput input;
            input.DocumentId = data->GetWaybillCode(i);
            input.PrintData = data->GetData(i);
            // With the node address in use, Sender is left unset. Otherwise it is set even if the
            // order has no sender address, and its fields then keep their defaults.
            if (!settings->GetUseNodeAddr()) {
                TPrintSender from;
                if (const TSplitAddress *a = order->GetSender().GetAddressEx()) {
                    from.province = a->Province();
                    from.city = a->City();
                    from.district = a->County();
                    from.town = a->Township();
                    from.detail = a->Detail();
                }
                input.Sender = from;
            }
            input.CustomTemplateUrl = customUrl;
            input.CustomData = customData;
            // The id is noted next to the document it names, so the list per order matches what
            // the task contains.
            ids << input.DocumentId;
            spec.documents << dialect.BuildDocument(input);
        }
        // An order whose first parcel was refused has no ids and is left out.
        if (!ids.isEmpty())
            documents.push_back({order, ids});
    }
    // With no document to print, nothing is sent to the print program.
    if (spec.documents.isEmpty())
        return;

    // The pairs of order and ids let the results, which concern documents, be traced back to
    // orders.
    SendAndJudge(dialect, spec, documents);
}
