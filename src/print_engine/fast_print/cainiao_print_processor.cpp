#include "print_engine/fast_print/cainiao_print_processor.h"

#include "data/print/print_program_task.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_service.h"
#include "print_engine/fast_print/custom_area_templates.h"
#include "print_engine/fast_print/print_provider.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QRegularExpression>
#include <QUuid>

#include <pugixml.hpp>

#include <algorithm>

namespace {
const QString CainiaoArea = QStringLiteral("菜鸟打印");

std::shared_ptr<TBaseWaybillPrintData> PrintDataOf(const IOrderItemPtr &order)
{
    return std::dynamic_pointer_cast<TBaseWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
}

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
    SetPrintType(QStringLiteral("CaiNiaoNewHot"));
}

bool TCainiaoWaybillPrintProcessor::Accept(const IShopPlatformServicePtr &platform)
{
    const QString code = platform ? platform->GetCode() : QString();
    return code == QLatin1String("Top") || code == QLatin1String("Aop");
}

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
    FFixedWeight = ini.ReadFloat(QStringLiteral("CaiNiaoPrint"), QStringLiteral("Weight"), 10) / 1000.0;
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

QString TCainiaoWaybillPrintProcessor::TownOf(const QString &detail)
{
    static const QStringList suffixes = {QStringLiteral("自治旗"), QStringLiteral("自治乡"), QStringLiteral("自治镇"),
                                         QStringLiteral("乡"), QStringLiteral("镇"), QStringLiteral("旗"),
                                         QStringLiteral("街道办事处"), QStringLiteral("街道"), QStringLiteral("办事处"),
                                         QStringLiteral("新区"), QStringLiteral("开发区")};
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
    const IShopItemPtr shop = orders.front()->GetShop();
    const IWaybillShopServicePtr service = shop ? shop->GetWaybillService() : nullptr;
    if (!service)
        RaiseShopError(-1, QStringLiteral("店铺 %1 不支持菜鸟电子面单").arg(shop ? shop->GetPlatformAccount() : QString()));
    const QString company = tpl->GetCompanyCode();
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
        if (branch)
            sender.SetAddress(branch->Province(), branch->City(), branch->County(), branch->Township(), branch->Village(), branch->Detail());
        order->SetPackageCount(std::max({order->GetPackageCount(), settings->GetPackageCount(), 1}));
        // The service sends grams and the order's parcel volume.
        const double weight = GetTotalWeight(order);
        const double volume = GetTotalVolume(order);
        order->SetWeight(float(weight * 1000));
        TSize3D size = order->GetPackageSize();
        size.FVolume = volume * 1000000;
        order->SetPackageSize(size);
        const QString services = order->GetTags().Values(QStringLiteral("LogisticsService"));
        order->SetLogisticsServices(services.isEmpty() ? settings->GetLogisticsService() : services);
        if (auto *base = dynamic_cast<TBaseOrderItem *>(order.get())) {
            QString town = base->GetTownship();
            if (town.isEmpty() && decodeTown)
                town = TownOf(base->GetAddress());
            if (!town.isEmpty()) {
                QString detail = base->GetAddress();
                while (!detail.isEmpty() && detail.startsWith(town))
                    detail = detail.mid(town.size());
                base->SetTownship(town);
                base->SetAddress(detail.isEmpty() ? town : detail);
            }
        }
        if (!PrintDataOf(order))
            order->GetExts()->Add(std::make_shared<TBaseWaybillPrintData>(order));
    }
    // Every package of every order is asked for and kept, its numbers joined after the first.
    service->ApplyWaybills(orders, company, settings->GetBranchNode(), tpl->GetUrl());
}

QHash<QString, QString> TCainiaoWaybillPrintProcessor::Placeholders(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings)
{
    const TWaybillOrderTexts &texts = OrderTexts();
    const IShopItemPtr shop = order->GetShop();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const ILogisticsCompanyPtr company = tpl ? tpl->GetCompany() : nullptr;
    const QDateTime now = TClock::Current().Now();
    QString goods, memos, gifts, invoice, ids, flags;
    texts.GetOrderList(order, goods);
    TWaybillOrderTexts::GetCustomMemoList(order, memos);
    TWaybillOrderTexts::GetGiftItemList(order, gifts);
    if (order->GetInvoice())
        TWaybillOrderTexts::GetInvoiceText(order, invoice);
    TWaybillOrderTexts::GetOrderIdList(order, ids);
    TWaybillOrderTexts::GetSellerFlagText(order, flags);
    const TTagList &tags = order->GetTags();
    const QString total = tags.Values(QStringLiteral("total_page_count"));
    return {{QStringLiteral("页码"), tags.Values(QStringLiteral("page_no"))},
            {QStringLiteral("总页数"), total.isEmpty() ? QStringLiteral("1") : total},
            {QStringLiteral("打印日期"), now.date().toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("打印时间"), now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("店铺旺旺"), shop ? shop->GetPlatformAccount() : QString()},
            {QStringLiteral("店铺名称"), shop ? shop->GetName() : QString()},
            {QStringLiteral("店铺网址"), shop ? shop->GetShopUrl() : QString()},
            {QStringLiteral("物品明细"), goods},
            {QStringLiteral("买家留言"), order->GetRemark().trimmed()},
            {QStringLiteral("卖家备注"), order->GetSellerRemark().trimmed()},
            {QStringLiteral("自定义区"), memos},
            {QStringLiteral("满就送"), gifts},
            {QStringLiteral("发票信息"), invoice},
            {QStringLiteral("总数量"), QString::number(TWaybillOrderTexts::GetTotalQuantity(order))},
            {QStringLiteral("总重量"), QString::number(GetTotalWeight(order), 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$")))},
            {QStringLiteral("总邮费"), TWaybillOrderTexts::GetTotalPostFee(order).ToString()},
            {QStringLiteral("总实付金额"), TWaybillOrderTexts::GetTotalPayment(order).ToString()},
            {QStringLiteral("订单序号"), order->GetGroupNo()},
            {QStringLiteral("订单编号"), ids},
            {QStringLiteral("成交时间"), TimeText(order->GetCreateTime())},
            {QStringLiteral("付款时间"), TimeText(order->GetPayTime())},
            {QStringLiteral("买家旺旺"), order->GetBuyerNick()},
            {QStringLiteral("打印编号"), tags.Values(QStringLiteral("top_day_no"))},
            {QStringLiteral("快递单号"), order->GetLogisticsNo()},
            {QStringLiteral("快递公司"), company ? company->GetShortName() : QString()},
            {QStringLiteral("分销商旺旺"), tags.Values(QStringLiteral("top_type")) == QLatin1String("fenxiao")
                                               ? tags.Values(QStringLiteral("top_agent_nick"))
                                               : (shop ? shop->GetPlatformAccount() : QString())},
            {QStringLiteral("货到付款LC"), tags.Values(QStringLiteral("top_cod_code"))},
            {QStringLiteral("旗帜颜色"), flags}};
}

TJson TCainiaoWaybillPrintProcessor::EncodeUserTemplateData(const IOrderItemPtr &order, const IWaybillPrintSettingsPtr &settings)
{
    TJson data = TJson::Object();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    if (!custom)
        return data;
    const std::shared_ptr<pugi::xml_document> xml = custom->GetXmlContent();
    const TJson &list = TCaiNiaoCustomTemplate::CustomList(*tpl);
    const QHash<QString, QString> values = Placeholders(order, settings);
    struct TWalker : pugi::xml_tree_walker {
        std::function<void(pugi::xml_node &)> visit;
        bool for_each(pugi::xml_node &node) override
        {
            visit(node);
            return true;
        }
    } walker;
    walker.visit = [&](pugi::xml_node &node) {
        const QString name = QString::fromUtf8(node.attribute("editor:_printName_").value());
        if (name.isEmpty())
            return;
        for (int i = 0; i < list.Count(); ++i) {
            if (list[i].ValueByName(QStringLiteral("name")) != name)
                continue;
            QString text = list[i].ValueByName(QStringLiteral("text"));
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                text.replace(u'[' + it.key() + u']', it.value());
            data.Set(name, TJson(text.isEmpty() ? QString() : NormalizeLineBreaks(text)));
            break;
        }
    };
    if (xml)
        xml->traverse(walker);
    return data;
}

void TCainiaoWaybillPrintProcessor::Print(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders)
{
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    const IUserCustomTemplatePtr custom = tpl ? tpl->GetCustomTemplate() : nullptr;
    const QString customUrl = custom ? custom->GetUrl() : QString();
    TPrintTaskSpec spec;
    spec.taskId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    spec.printer = settings->GetPrinter();
    spec.preview = settings->GetPreview();
    QHash<QString, IOrderItemPtr> orderOf;
    std::vector<std::pair<IOrderItemPtr, QStringList>> documents;
    for (const IOrderItemPtr &order : orders) {
        const auto data = PrintDataOf(order);
        if (!data)
            continue;
        QStringList ids;
        for (int i = 0; i < data->GetCount() && data->GetCode(i) == 0; ++i) {
            TPrintDocumentSpec document;
            document.documentId = data->GetWaybillCode(i);
            const TJson &item = data->GetData(i);
            const TJson *printData = item.Find(QStringLiteral("printData"));
            TJson standard = TJson::Object();
            if (printData && printData->IsObject())
                standard = *printData;
            else if (printData)
                standard.TryParse(printData->AsString().toUtf8());
            if (!standard.IsObject())
                standard = TJson::Object();
            if (!standard.Contains(QStringLiteral("templateURL")))
                standard.Set(QStringLiteral("templateURL"), TJson(data->GetTemplateUrl()));
            standard.Set(QStringLiteral("encrypted"), TJson(true));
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
                standard.Set(QStringLiteral("addData"), TPrintProgramTask::AddData(TPrintProgramKind::Cainiao, from));
            }
            document.standard = standard;
            if (!customUrl.isEmpty()) {
                document.customTemplateUrl = customUrl;
                document.customData = EncodeUserTemplateData(order, settings);
            }
            ids << document.documentId;
            orderOf.insert(document.documentId, order);
            spec.documents << document;
        }
        if (!ids.isEmpty())
            documents.push_back({order, ids});
    }
    if (spec.documents.isEmpty())
        return;

    // The task and its print results are one exchange: nobody else's command comes between.
    TPrintProgramClient::TTurn turn = Client().BeginExchange();
    QStringList allIds;
    for (const auto &[order, ids] : documents)
        allIds << ids;
    QString sendError;
    try {
        const TJson reply = Client().Print(TPrintProgramTask::Build(TPrintProgramKind::Cainiao, spec));
        TLog::Debug(CainiaoArea, QStringLiteral("%1打印请求处理结果：%2").arg(GetName(), reply.ValueByName(QStringLiteral("status"))));
    } catch (const std::exception &e) {
        // The reply was lost or refused: whatever the program confirmed still counts, nothing is sent again.
        sendError = ExceptionMessage(e);
        TLog::Error(CainiaoArea, QStringLiteral("%1打印请求处理结果：%2").arg(GetName(), sendError));
    }
    const std::vector<IWaybillTaskStatusPtr> statuses =
        Client().WaitPrintResults(spec.taskId, allIds, sendError.isEmpty() ? RequestTimeoutMs() : 0);
    QHash<QString, IWaybillTaskStatusPtr> byDocument;
    for (const IWaybillTaskStatusPtr &status : statuses)
        byDocument.insert(status->GetDocumentId(), status);
    for (const auto &[order, ids] : documents) {
        QString failed;
        bool confirmed = true;
        for (const QString &id : ids) {
            const IWaybillTaskStatusPtr status = byDocument.value(id);
            if (!status) {
                confirmed = false;
            } else if (status->GetStatus() != TWaybillTaskState::wtsOk) {
                failed = status->GetErrorMsg().isEmpty() ? QStringLiteral("打印失败") : status->GetErrorMsg();
            }
        }
        if (!failed.isEmpty())
            RefusePrinted(order, -3, failed);
        else if (!confirmed)
            RefusePrinted(order, UnconfirmedCode,
                          QStringLiteral("已发送到打印组件但未收到打印结果，可能已经打印，未标记为已打印，请核对后重新打印"));
    }
}

void RegisterFastPrintProcessors()
{
    TPrintProvider::RegisterProcessor([](const std::shared_ptr<IPrintProviderInternal> &provider) -> IPrintProcessorPtr {
        return std::make_shared<TCainiaoWaybillPrintProcessor>(provider);
    });
}
