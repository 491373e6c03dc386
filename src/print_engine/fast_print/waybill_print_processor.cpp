#include "print_engine/fast_print/waybill_print_processor.h"

#include "data/connection/db_error.h"
#include "data/query/aq_api.h"
#include "data/query/number_source.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_print_queue.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QDateTime>

#include <algorithm>
#include <climits>
#include <set>

namespace {
const QString EngineArea = QStringLiteral("快捷打印");

IWaybillPrintSettingsPtr SettingsOf(const IOrderItemPtr &order)
{
    if (!order || !order->HasExts())
        return nullptr;
    return std::dynamic_pointer_cast<IWaybillPrintSettings>(order->GetExts()->ById(IWaybillPrintSettings::Iid()));
}

IOrderItemPtr OrderOf(const IPrintItemPtr &item)
{
    const auto waybill = std::dynamic_pointer_cast<IWaybillPrintItem>(item);
    return waybill ? waybill->GetOrder() : nullptr;
}

QString InList(const QString &prefix, int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << u':' + prefix + QString::number(i);
    return marks.join(u',');
}

// Text columns take no NULL: an unset text is the empty one.
TDbParams NotNull(TDbParams params)
{
    for (auto &param : params)
        if (param.second.typeId() == QMetaType::QString && param.second.toString().isNull())
            param.second = QStringLiteral("");
    return params;
}

TDbParams InParams(const QString &prefix, const QStringList &ids)
{
    TDbParams params;
    for (int i = 0; i < ids.size(); ++i)
        params.append({u':' + prefix + QString::number(i), ids[i]});
    return params;
}
}  // namespace

QStringList OrderIdsOf(const IOrderItemPtr &order)
{
    QStringList ids{order->GetSerialNo()};
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        ids << sub->GetSerialNo();
    return ids;
}

TWaybillPrintProcessor::TWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider) : FProvider(provider) {}

TWaybillPrintProcessor::~TWaybillPrintProcessor()
{
    // The job calls this object's cycle: it ends before the object does.
    Shutdown();
}

QString TWaybillPrintProcessor::ErrorClassName(const std::exception &error)
{
    if (dynamic_cast<const EShopException *>(&error))
        return QStringLiteral("EShopException");
    if (dynamic_cast<const EDatabaseError *>(&error))
        return QStringLiteral("EDatabaseError");
    return QStringLiteral("Exception");
}

qint64 TWaybillPrintProcessor::DayNumberBase(const TDateTime &reference)
{
    return reference.ToQDateTime().date().toString(QStringLiteral("yyyyMMdd")).toLongLong() * 1000000;
}

void TWaybillPrintProcessor::CheckSender(const IShopItemPtr &shop)
{
    if (!shop)
        return;
    TContactData &seller = shop->GetSeller();
    if (seller.Name().isEmpty())
        RaiseShopError(-1, QStringLiteral("店铺 %1 的发件人姓名为空").arg(shop->GetPlatformAccount()));
    if (seller.Phone().isEmpty() && seller.Mobile().isEmpty())
        RaiseShopError(-1, QStringLiteral("店铺 %1 的发件人联系方式为空").arg(shop->GetPlatformAccount()));
}

double TWaybillPrintProcessor::GetTotalWeight(const IOrderItemPtr &order)
{
    double sum = order->GetWeight();
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        sum += sub->GetWeight();
    return sum;
}

double TWaybillPrintProcessor::GetTotalVolume(const IOrderItemPtr &order)
{
    double sum = order->GetPackageSize().FVolume;
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        sum += sub->GetPackageSize().FVolume;
    return sum;
}

void TWaybillPrintProcessor::LoadOrderListSettings()
{
    FTexts.LoadOrderListSettings(TIniApi());
}

void TWaybillPrintProcessor::ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings)
{
    const IShopItemPtr shop = settings->GetShop();
    const IWaybillSubscribeItemPtr node = settings->GetBranchNode();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    TLog::Debug(EngineArea, QStringLiteral("打印设置：\r\n打印机=%1,店铺=%2,网点=%3,模板=%4")
                                .arg(settings->GetPrinter(), shop ? shop->GetPlatformAccount() : QString(),
                                     node ? node->GetIdent() : QString(), tpl ? tpl->GetDisplayName() : QString()));
}

void TWaybillPrintProcessor::GroupBySettings(const std::vector<IOrderItemPtr> &orders, TGroups &groups)
{
    groups.clear();
    qint64 firstPage = INT_MAX;
    for (const IOrderItemPtr &order : orders) {
        const IWaybillPrintSettingsPtr settings = SettingsOf(order);
        if (!settings)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(), [&settings](const auto &g) { return g.first == settings; });
        if (group == groups.end()) {
            groups.push_back({settings, {}});
            group = groups.end() - 1;
        }
        group->second.push_back(order);
        bool ok = false;
        const qint64 page = order->GetTags().Values(QStringLiteral("page_no")).toLongLong(&ok);
        firstPage = std::min(firstPage, ok ? page : qint64(INT_MAX));
    }
    qint64 page = firstPage;
    for (auto &group : groups)
        for (const IOrderItemPtr &order : group.second)
            order->GetTags().SetValue(QStringLiteral("page_no"), QString::number(page++));
}

void TWaybillPrintProcessor::FailOrders(const std::vector<IOrderItemPtr> &orders, TPrintItems &items, const std::exception &error)
{
    const QString text = u'<' + ErrorClassName(error) + u'>' + ExceptionMessage(error);
    TPrintItems failed;
    for (auto it = items.begin(); it != items.end();) {
        const IOrderItemPtr order = OrderOf(*it);
        if (order && std::find(orders.begin(), orders.end(), order) != orders.end()) {
            (*it)->SetError(-99, text);
            failed.push_back(*it);
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    if (failed.empty())
        return;
    TBasePrintProcessor::SetItemsStatus(failed, TPrintStatus::psError);
    if (const auto provider = Provider())
        provider->AddErrors(int(failed.size()));
}

void TWaybillPrintProcessor::ProcessQueue(const IPrintQueuePtr &queue)
{
    auto waybillQueue = std::dynamic_pointer_cast<IWaybillPrintQueue>(queue);
    if (!waybillQueue)
        return;
    const auto provider = Provider();
    LoadOrderListSettings();
    TGroups groups;
    int n = 0;
    struct TProcessingGuard {
        const std::shared_ptr<IPrintProviderInternal> &provider;
        int &n;
        ~TProcessingGuard()
        {
            if (n > 0 && provider)
                provider->AddProcessing(-n);
            Workers().Signal(QStringLiteral("Orders.Changed"));
        }
    } guard{provider, n};
    do {
        if (n > 0 && provider)
            provider->AddProcessing(-n);
        TPrintItems items = queue->Pop(RecvBatchCount());
        n = int(items.size());
        if (n == 0)
            break;
        if (provider)
            provider->AddProcessing(n);
        const IWaybillPrintSettingsPtr queueSettings = waybillQueue->GetSettings();
        if (!queueSettings || !queueSettings->GetBranchAddr()) {
            const IPrintTemplatePtr tpl = queue->GetTemplate();
            for (const IPrintItemPtr &item : items)
                item->SetError(-1, QStringLiteral("模板[") + (tpl ? tpl->GetDisplayName() : QString()) + QStringLiteral("] 没有设定店铺及打印参数。"));
            TBasePrintProcessor::SetItemsStatus(items, TPrintStatus::psError);
            if (provider)
                provider->AddErrors(n);
            break;
        }
        TBasePrintProcessor::SetItemsStatus(items, TPrintStatus::psPrepare);
        std::vector<IOrderItemPtr> orders;
        for (auto it = items.begin(); it != items.end();) {
            if (const IOrderItemPtr order = OrderOf(*it)) {
                orders.push_back(order);
                ++it;
                continue;
            }
            TLog::Error(EngineArea, QStringLiteral("%1 不支持 IWaybillPrintItem 接口").arg(QString::fromLatin1(typeid(**it).name())));
            (*it)->SetError(-2, QStringLiteral("不支持的打印项目类型。"));
            TBasePrintProcessor::SetItemsStatus({*it}, TPrintStatus::psError);
            if (provider)
                provider->AddErrors(1);
            it = items.erase(it);
        }
        GroupBySettings(orders, groups);
        // The items follow their orders' new order.
        TPrintItems ordered;
        for (const auto &group : groups)
            for (const IOrderItemPtr &order : group.second)
                for (const IPrintItemPtr &item : items)
                    if (OrderOf(item) == order)
                        ordered.push_back(item);
        items = ordered;

        // Numbers, shop by shop within each settings group.
        for (auto &[settings, list] : groups) {
            try {
                CheckSender(settings->GetShop());
                for (size_t from = 0; from < list.size();) {
                    size_t to = from + 1;
                    while (to < list.size() && list[to]->GetShop() == list[from]->GetShop())
                        ++to;
                    Recv(settings, std::vector<IOrderItemPtr>(list.begin() + long(from), list.begin() + long(to)));
                    from = to;
                }
            } catch (const std::exception &e) {
                TLog::Error(EngineArea, QStringLiteral("%1 获取单号时出错：<%2>%3").arg(GetName(), ErrorClassName(e), ExceptionMessage(e)));
                FailOrders(list, items, e);
                list.clear();
            }
        }
        // Orders the waybill service refused.
        TPrintItems refused;
        for (auto it = items.begin(); it != items.end();) {
            const IOrderItemPtr order = OrderOf(*it);
            const auto data = order ? std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid())) : nullptr;
            bool failed = false;
            for (int i = 0; data && i < data->GetCount() && !failed; ++i) {
                if (data->GetCode(i) != 0) {
                    (*it)->SetError(int(data->GetCode(i)), data->GetErrorMsg(i));
                    failed = true;
                }
            }
            if (failed) {
                refused.push_back(*it);
                for (auto &group : groups)
                    std::erase(group.second, order);
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        if (!refused.empty()) {
            if (provider)
                provider->AddErrors(int(refused.size()));
            TBasePrintProcessor::SetItemsStatus(refused, TPrintStatus::psError);
        }
        if (!items.empty()) {
            SetItemsStatus(items, TPrintStatus::psPrinting);
            for (auto &[settings, list] : groups) {
                if (list.empty())
                    continue;
                try {
                    const TSplitAddress *branch = settings->GetBranchAddr();
                    for (const IOrderItemPtr &order : list) {
                        std::vector<IOrderItemPtr> parcel{order};
                        for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
                            parcel.push_back(sub);
                        for (const IOrderItemPtr &o : parcel) {
                            TContactData &sender = o->GetSender();
                            if (settings->GetUseNodeAddr() && branch) {
                                sender.SetAddress(branch->Province(), branch->City(), branch->County(), branch->Detail());
                            } else if (const IShopItemPtr shop = o->GetShop()) {
                                if (TSplitAddress *a = shop->GetSeller().GetAddressEx())
                                    sender.SetAddress(a->Province(), a->City(), a->County(), a->Detail());
                            }
                        }
                    }
                    ApplyWaybillSettings(settings);
                    FRefused.clear();
                    Print(settings, list);
                    // Orders the program did not confirm are failed, never counted or marked printed.
                    TPrintItems unconfirmed;
                    for (const TRefusal &refusal : FRefused) {
                        for (auto it = items.begin(); it != items.end();) {
                            if (OrderOf(*it) == refusal.order) {
                                (*it)->SetError(refusal.code, refusal.text);
                                unconfirmed.push_back(*it);
                                it = items.erase(it);
                            } else {
                                ++it;
                            }
                        }
                    }
                    FRefused.clear();
                    if (!unconfirmed.empty()) {
                        TBasePrintProcessor::SetItemsStatus(unconfirmed, TPrintStatus::psError);
                        if (provider)
                            provider->AddErrors(int(unconfirmed.size()));
                    }
                    if (provider)
                        provider->AddPrinted(int(list.size() - unconfirmed.size()));
                } catch (const std::exception &e) {
                    TLog::Error(EngineArea, QStringLiteral("%1 打印面单时出错：<%2>%3").arg(GetName(), ErrorClassName(e), ExceptionMessage(e)));
                    FailOrders(list, items, e);
                }
            }
            if (!items.empty())
                SetItemsStatus(items, TPrintStatus::psPrinted);
        }
        Workers().Signal(QStringLiteral("Order.Waybill.Printed"));
    } while (!GetTerminated());
}

void TWaybillPrintProcessor::RefusePrinted(const IOrderItemPtr &order, int code, const QString &text)
{
    FRefused.push_back({order, code, text});
}

void TWaybillPrintProcessor::RunBookkeeping(const TDBJobRequest::TJob &job)
{
    const auto provider = Provider();
    if (provider)
        provider->RunOnConnection(job);
}

void TWaybillPrintProcessor::SetItemsStatus(const TPrintItems &items, TPrintStatus state)
{
    try {
        if (!items.empty() && (state == TPrintStatus::psPrinting || state == TPrintStatus::psPrinted)) {
            const IPrintQueuePtr queue = items.front()->GetQueue();
            const TDateTime reference = queue ? queue->GetCreateTime() : TDateTime::Now();
            if (state == TPrintStatus::psPrinting)
                MarkPrinting(items, reference);
            else
                MarkPrinted(items, reference);
        }
    } catch (...) {
        TBasePrintProcessor::SetItemsStatus(items, state);
        throw;
    }
    TBasePrintProcessor::SetItemsStatus(items, state);
}

void TWaybillPrintProcessor::MarkPrinting(const TPrintItems &items, const TDateTime &reference)
{
    struct TMark {
        QStringList ids;
        TDbParams values;
    };
    std::vector<TMark> marks;
    QStringList allIds;
    for (const IPrintItemPtr &item : items) {
        const IOrderItemPtr order = OrderOf(item);
        const IWaybillPrintSettingsPtr settings = SettingsOf(order);
        if (!settings)
            continue;
        item->SetPrinter(settings->GetPrinter());
        const IShopItemPtr shop = settings->GetShop();
        const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
        const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
        const IWaybillSubscribeItemPtr node = settings->GetBranchNode();
        const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
        const ILogisticsCompanyPtr company = tpl ? tpl->GetCompany() : nullptr;
        TMark mark;
        mark.ids = OrderIdsOf(order);
        allIds << mark.ids;
        mark.values = {{QStringLiteral(":platform"), platform ? platform->GetCode() : QString()},
                       {QStringLiteral(":shop"), shop ? shop->GetPlatformAccount() : QString()},
                       {QStringLiteral(":node"), node ? node->GetDisplayName() : QString()},
                       {QStringLiteral(":code"), tpl ? tpl->GetCode() : QString()},
                       {QStringLiteral(":tname"), tpl ? tpl->GetDisplayName() : QString()},
                       {QStringLiteral(":ptype"), FPrintType},
                       {QStringLiteral(":cname"), company ? company->GetShortName() : QString()},
                       {QStringLiteral(":ccode"), tpl ? tpl->GetCompanyCode() : QString()},
                       {QStringLiteral(":sid"), order->GetLogisticsNo()},
                       {QStringLiteral(":day"), reference.ToQDateTime().date().toString(QStringLiteral("yyyy-MM-dd"))}};
        marks.push_back(mark);
    }
    if (marks.empty())
        return;
    const qint64 base = DayNumberBase(reference);
    const QString dayKey = QString::number(base / 1000000);
    std::map<QString, qint64> dayNumbers;  // group number → day number, read back
    RunBookkeeping([&](TDbConnection &db) {
        // Day numbers are drawn from one source for every PC: two PCs printing at once never share one.
        TNumberSource source(db, QStringLiteral("top_day_no_") + dayKey, QStringLiteral("top_trade"),
                             QStringLiteral("top_day_no"), base, 1000000);
        source.Prepare();
        TDbTransaction::Run(db, [&] {
            for (const TMark &mark : marks) {
                const QString in = InList(QStringLiteral("t"), int(mark.ids.size()));
                const TDbParams ids = InParams(QStringLiteral("t"), mark.ids);
                TAqApi q(db);
                q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_day_no = 0 AND top_tid IN (") + in + u')')
                    .Bind(ids)
                    .Open();
                // Only an order without a number draws one; a reprint keeps its number.
                const qint64 dayNo = q.Data().Field(0).AsInt64() > 0 ? source.Next() : 0;
                TAqApi u(db);
                u.SetSql(QStringLiteral("UPDATE top_trade SET top_print_platform = :platform,top_print_shop = :shop,"
                                        "top_print_node = :node,top_template_code = :code,top_template_name = :tname,"
                                        "top_print_type = :ptype,top_company_name = :cname,top_company_code = :ccode,"
                                        "top_out_sid = :sid,top_day_date = :day,top_day_no = CASE WHEN top_day_no = 0 "
                                        "THEN :dayno ELSE top_day_no END WHERE top_tid IN (") + in + u')')
                    .Bind(NotNull(mark.values))
                    .Bind(":dayno", dayNo)
                    .Bind(ids)
                    .ExecSql();
            }
        });
        TAqApi q(db);
        q.SetSql(QStringLiteral("SELECT top_xuhao,top_day_no FROM top_trade WHERE top_tid IN (") +
                 InList(QStringLiteral("t"), int(allIds.size())) + QStringLiteral(") GROUP BY top_xuhao,top_day_no"))
            .Bind(InParams(QStringLiteral("t"), allIds))
            .Open();
        for (int r = 0; r < q.RecordCount(); ++r)
            dayNumbers[q.Data().Value(r, 0).toString()] = q.Data().Value(r, 1).isNull() ? -1 : q.Data().Value(r, 1).toLongLong();
    });
    for (const IPrintItemPtr &item : items) {
        const IOrderItemPtr order = OrderOf(item);
        if (!order)
            continue;
        const auto found = dayNumbers.find(order->GetGroupNo());
        if (found == dayNumbers.end())
            continue;
        const QString text = found->second < 0 ? QString() : QString::number(found->second);
        order->GetTags().SetValue(QStringLiteral("top_day_no"), text);
        for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
            sub->GetTags().SetValue(QStringLiteral("top_day_no"), text);
    }
}

void TWaybillPrintProcessor::MarkPrinted(const TPrintItems &items, const TDateTime &reference)
{
    struct TMark {
        QStringList ids;
        TDbParams values;
    };
    std::vector<TMark> marks;
    for (const IPrintItemPtr &item : items) {
        const IOrderItemPtr order = OrderOf(item);
        if (!order)
            continue;
        order->SetPrintTime(reference);
        TContactData &sender = order->GetSender();
        const TSplitAddress *a = sender.GetAddressEx();
        TMark mark;
        mark.ids = OrderIdsOf(order);
        mark.values = {{QStringLiteral(":time"), TSqlDialect::DateTimeToDb(reference)},
                       {QStringLiteral(":name"), sender.Name()},
                       {QStringLiteral(":phone"), sender.Phone()},
                       {QStringLiteral(":state"), a ? a->Province() : QString()},
                       {QStringLiteral(":city"), a ? a->City() : QString()},
                       {QStringLiteral(":district"), a ? a->County() : QString()},
                       {QStringLiteral(":address"), a ? a->Detail() : QString()}};
        marks.push_back(mark);
    }
    if (marks.empty())
        return;
    RunBookkeeping([&](TDbConnection &db) {
        TDbTransaction::Run(db, [&] {
            for (const TMark &mark : marks) {
                TAqApi u(db);
                u.SetSql(QStringLiteral("UPDATE top_trade SET top_print_logistics_time = :time,top_print_logistics_status = 1,"
                                        "top_sender_name = :name,top_sender_phone = :phone,top_sender_state = :state,"
                                        "top_sender_city = :city,top_sender_district = :district,top_sender_address = :address "
                                        "WHERE top_tid IN (") + InList(QStringLiteral("t"), int(mark.ids.size())) + u')')
                    .Bind(NotNull(mark.values))
                    .Bind(InParams(QStringLiteral("t"), mark.ids))
                    .ExecSql();
            }
        });
    });
}
