/*
 * Turns queued print items into printed waybills, batch by batch, and records the outcome.
 * ProcessQueue keeps two views of a batch in step: the items, whose status and errors are shown,
 * and the groups, which hold the same orders under their print settings. A step that fails an
 * order takes its item out of the first and usually the order out of the second, so later steps
 * act on what is left. Recv has to precede the sender addresses, these the "printing" bookkeeping,
 * and that the Print call, since each uses what the one before left on the orders.
 */
#include "print_engine/fast_print/waybill_print_processor.h"

#include "data/connection/db_error.h"
#include "data/query/aq_api.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_engine/data/waybill_marks.h"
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

// Null stands for "no order", "no extensions" and "no print settings" alike. GroupBySettings,
// WriteNumbers and MarkPrinting skip an order for which this returns null.
IWaybillPrintSettingsPtr SettingsOf(const IOrderItemPtr &order)
{
    if (!order || !order->HasExts())
        return nullptr;
    return std::dynamic_pointer_cast<IWaybillPrintSettings>(order->GetExts()->ById(IWaybillPrintSettings::Iid()));
}

// Gives null for an item that does not implement IWaybillPrintItem as well as for one without an
// order; ProcessQueue fails both in the same way.
IOrderItemPtr OrderOf(const IPrintItemPtr &item)
{
    const auto waybill = std::dynamic_pointer_cast<IWaybillPrintItem>(item);
    return waybill ? waybill->GetOrder() : nullptr;
}

}  // namespace

// The order must not be null. Its own number comes first, followed by those of its direct
// sub-orders.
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

// The tests go from the specific classes to the general name, so an error of any other type is
// shown as "Exception". The text ends up between angle brackets in logs and item errors.
QString TWaybillPrintProcessor::ErrorClassName(const std::exception &error)
{
    if (dynamic_cast<const EShopException *>(&error))
        return QStringLiteral("EShopException");
    if (dynamic_cast<const EDatabaseError *>(&error))
        return QStringLiteral("EDatabaseError");
    return QStringLiteral("Exception");
}

// A missing shop passes unchecked. Otherwise the name is required, and either a phone or a mobile
// number is enough. ProcessQueue calls this before the group's first Recv, so a shop with an
// incomplete sender fails its group before any number is asked for.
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

// Adds the weights of the direct sub-orders to the order's own: 1.5 with sub-orders of 0.5 and
// 0.25 gives 2.25.
double TWaybillPrintProcessor::GetTotalWeight(const IOrderItemPtr &order)
{
    double sum = order->GetWeight();
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        sum += sub->GetWeight();
    return sum;
}

// Sums the volume over the same orders as GetTotalWeight does the weight.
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

// The settings must not be null, but shop, branch and template may be, and are then logged as
// empty text. ProcessQueue calls this just before Print and inside the same try, so an override
// that throws fails only the group at hand.
void TWaybillPrintProcessor::ApplyWaybillSettings(const IWaybillPrintSettingsPtr &settings)
{
    const IShopItemPtr shop = settings->GetShop();
    const IWaybillSubscribeItemPtr node = settings->GetBranchNode();
    const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
    TLog::Debug(EngineArea, QStringLiteral("打印设置：\r\n打印机=%1,店铺=%2,网点=%3,模板=%4")
                                .arg(settings->GetPrinter(), shop ? shop->GetPlatformAccount() : QString(),
                                     node ? node->GetIdent() : QString(), tpl ? tpl->GetDisplayName() : QString()));
}

// Groups by the identity of the settings object, not by equal contents. Groups stand in the order
// their settings first appear, and orders keep their sequence within a group. Page numbers are
// then dealt out again along that sequence. With A (settings S, page 7), B (settings T, page 5)
// and C (settings S, page 6), the groups are S: A, C and T: B, and the pages become A 5, C 6, B 7.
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
        // A page_no that is missing or not a number counts as INT_MAX here, so it cannot lower the
        // first page below those that are readable.
        firstPage = std::min(firstPage, ok ? page : qint64(INT_MAX));
    }
    qint64 page = firstPage;
    for (auto &group : groups)
        for (const IOrderItemPtr &order : group.second)
            order->GetTags().SetValue(QStringLiteral("page_no"), QString::number(page++));
}

// Moves the items of the given orders out of items and fails them with code -99 and the error's
// class and message. Taking them out is what keeps ProcessQueue from marking them as printed
// later. The items of other orders stay untouched.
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
    // With nothing moved there is no status to announce and no error to count.
    if (failed.empty())
        return;
    TBasePrintProcessor::SetItemsStatus(failed, TPrintStatus::psError);
    if (const auto provider = Provider())
        provider->AddErrors(int(failed.size()));
}

// Works until the queue gives no more items or termination is requested; termination is looked at
// between batches, so a batch already begun is carried to its end. A queue of another kind is left
// as it is, before anything is popped.
void TWaybillPrintProcessor::ProcessQueue(const IPrintQueuePtr &queue)
{
    auto waybillQueue = std::dynamic_pointer_cast<IWaybillPrintQueue>(queue);
    if (!waybillQueue)
        return;
    const auto provider = Provider();
    LoadOrderListSettings();
    TGroups groups;
    int n = 0;
    // Takes back the processing count of the last batch however the function is left, by break, by
    // termination or by an exception. It refers to n itself, so it sees the size of the latest
    // batch. For a batch of 3 followed by an empty one, the count goes +3, then -3 at the loop's
    // top, and the guard finds n at 0 and subtracts nothing.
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
        // With the base's RecvBatchCount of 1, each turn asks for one item; grouping and
        // renumbering only matter where a subclass asks for more.
        TPrintItems items = queue->Pop(RecvBatchCount());
        n = int(items.size());
        if (n == 0)
            break;
        if (provider)
            provider->AddProcessing(n);
        const IWaybillPrintSettingsPtr queueSettings = waybillQueue->GetSettings();
        // This checks the settings of the queue, while the groups below use those of each order.
        // If they are missing or lack a branch address, the batch fails as a whole and the loop
        // ends, so this call pops nothing further.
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
        // An item without an order fails alone and leaves the batch, so each item that stays has
        // an order to be grouped by.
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
                // Each Recv call gets a run of neighbouring orders of one shop. The list is not
                // sorted by shop, so the shops A, A, B, A lead to three calls, with 2, 1 and 1
                // orders.
                for (size_t from = 0; from < list.size();) {
                    size_t to = from + 1;
                    while (to < list.size() && list[to]->GetShop() == list[from]->GetShop())
                        ++to;
                    Recv(settings, std::vector<IOrderItemPtr>(list.begin() + long(from), list.begin() + long(to)));
                    from = to;
                }
            } catch (const std::exception &e) {
                TLog::Error(EngineArea, QStringLiteral("%1 获取单号时出错：<%2>%3").arg(GetName(), ErrorClassName(e), ExceptionMessage(e)));
                // The numbers the group's other shops were given before stay on their orders.
                WriteIssuedNumbers(list, queue);
                FailOrders(list, items, e);
                // Has to come last, because both calls above still read the list. The group itself
                // stays, empty, and the print loop passes over it.
                list.clear();
            }
        }
        // Orders the waybill service refused.
        TPrintItems refused;
        // Recv reports refusals through the order's print data and not by throwing, so each order
        // is looked at here. One refused parcel is enough to fail the item, and the first code
        // other than 0 is the one shown: codes 0, 12, 7 give error 12.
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
                // The order must leave its group too; otherwise Print would still receive it
                // although its item has failed.
                for (auto &group : groups)
                    std::erase(group.second, order);
                it = items.erase(it);
            } else {
                ++it;
            }
        }
        if (!refused.empty()) {
            // An order refused one parcel keeps the numbers its other parcels were given.
            std::vector<IOrderItemPtr> refusedOrders;
            for (const IPrintItemPtr &item : refused)
                if (const IOrderItemPtr order = OrderOf(item))
                    refusedOrders.push_back(order);
            WriteIssuedNumbers(refusedOrders, queue);
            if (provider)
                provider->AddErrors(int(refused.size()));
            TBasePrintProcessor::SetItemsStatus(refused, TPrintStatus::psError);
        }
        if (!items.empty()) {
            // The sender each label shows: the branch's address or the shop's own, written with the numbers.
            for (auto &[settings, list] : groups) {
                const TSplitAddress *branch = settings->GetBranchAddr();
                for (const IOrderItemPtr &order : list) {
                    std::vector<IOrderItemPtr> parcel{order};
                    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
                        parcel.push_back(sub);
                    for (const IOrderItemPtr &o : parcel) {
                        TContactData &sender = o->GetSender();
                        // The branch address is used if the settings ask for it and there is one;
                        // in other cases each order takes the address of its own shop, so a
                        // sub-order may differ from its main order. Only the address is replaced,
                        // while the sender's name and phone numbers stay.
                        if (settings->GetUseNodeAddr() && branch) {
                            sender.SetAddress(branch->Province(), branch->City(), branch->County(), branch->Detail());
                        } else if (const IShopItemPtr shop = o->GetShop()) {
                            if (TSplitAddress *a = shop->GetSeller().GetAddressEx())
                                sender.SetAddress(a->Province(), a->City(), a->County(), a->Detail());
                        }
                    }
                }
            }
            // This is the override and not the base call used for the other states: it writes
            // numbers and senders and sets the day number tags before Print is called. It
            // therefore has to follow the address loop above.
            SetItemsStatus(items, TPrintStatus::psPrinting);
            for (auto &[settings, list] : groups) {
                if (list.empty())
                    continue;
                try {
                    ApplyWaybillSettings(settings);
                    // Entries may be left over from a previous Print that called RefusePrinted and
                    // then threw, since such a call never reaches the clearing further down.
                    FRefused.clear();
                    Print(settings, list);
                    // Orders the program did not confirm are failed, never counted or marked printed.
                    TPrintItems unconfirmed;
                    // Moves the items of refused orders out of items, so the final psPrinted does
                    // not reach them. The rest of the group goes on as printed.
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
                    // With 5 orders in the list and 2 items unconfirmed, 3 are added as printed.
                    if (provider)
                        provider->AddPrinted(int(list.size() - unconfirmed.size()));
                } catch (const std::exception &e) {
                    TLog::Error(EngineArea, QStringLiteral("%1 打印面单时出错：<%2>%3").arg(GetName(), ErrorClassName(e), ExceptionMessage(e)));
                    // Fails the whole list and takes its items out of the batch; the loop then
                    // goes on with the next group.
                    FailOrders(list, items, e);
                }
            }
            // The printed state is recorded once for all groups. By now items holds only what no
            // earlier step has taken out.
            if (!items.empty())
                SetItemsStatus(items, TPrintStatus::psPrinted);
        }
        Workers().Signal(QStringLiteral("Order.Waybill.Printed"));
    } while (!GetTerminated());
}

// Saves the numbers of orders that are about to be failed. Errors are logged and not passed on,
// because the callers still have to set the items' error state afterwards, and an exception from
// here would prevent that.
void TWaybillPrintProcessor::WriteIssuedNumbers(const std::vector<IOrderItemPtr> &orders, const IPrintQueuePtr &queue)
{
    // Only the numbers this cycle was given (an order's print data holds them): a number loaded with the
    // order and not given again stays as it was written.
    std::vector<IOrderItemPtr> numbered;
    for (const IOrderItemPtr &order : orders) {
        const auto data = order && order->HasExts()
                              ? std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()))
                              : nullptr;
        // One parcel with code 0 and a number is enough, and the break keeps an order with several
        // such parcels from being listed more than once.
        for (int i = 0; data && i < data->GetCount(); ++i)
            if (data->GetCode(i) == 0 && !data->GetWaybillCode(i).isEmpty()) {
                numbered.push_back(order);
                break;
            }
    }
    try {
        WriteNumbers(numbered, queue ? queue->GetCreateTime() : TDateTime::Now());
    } catch (const std::exception &e) {
        TLog::Error(EngineArea, QStringLiteral("%1 记录已获取的单号时出错：<%2>%3").arg(GetName(), ErrorClassName(e), ExceptionMessage(e)));
    }
}

// Only notes the refusal; ProcessQueue applies it after Print has returned. If Print throws
// instead, the whole group fails with that error and the note is dropped. For an order refused
// twice, the first code and text stand, as its item has already been moved when the second is
// handled.
void TWaybillPrintProcessor::RefusePrinted(const IOrderItemPtr &order, int code, const QString &text)
{
    FRefused.push_back({order, code, text});
}

// If the provider no longer exists, the job is silently not run. The local pointer keeps the
// provider alive while the job is being handed over.
void TWaybillPrintProcessor::RunBookkeeping(const TDBJobRequest::TJob &job)
{
    const auto provider = Provider();
    if (provider)
        provider->RunOnConnection(job);
}

// Does the bookkeeping first and announces the state after it, so listeners that read the records
// find them written. States other than psPrinting and psPrinted go straight to the base.
void TWaybillPrintProcessor::SetItemsStatus(const TPrintItems &items, TPrintStatus state)
{
    try {
        if (!items.empty() && (state == TPrintStatus::psPrinting || state == TPrintStatus::psPrinted)) {
            const IPrintQueuePtr queue = items.front()->GetQueue();
            // The creation time of the first item's queue serves for the whole batch, both as the
            // day of the day numbers and as the print time. A queue created at 23:58 and printed
            // at 00:03 thus counts for the earlier day. The present time is used only when there
            // is no queue.
            const TDateTime reference = queue ? queue->GetCreateTime() : TDateTime::Now();
            if (state == TPrintStatus::psPrinting)
                MarkPrinting(items, reference);
            else
                MarkPrinted(items, reference);
        }
    } catch (...) {
        // The state is still announced when the bookkeeping fails, and the error then goes on to
        // the caller.
        TBasePrintProcessor::SetItemsStatus(items, state);
        throw;
    }
    TBasePrintProcessor::SetItemsStatus(items, state);
}

// Collects one batch of marks for each settings object, stores them all and puts the resulting day
// numbers on the orders as tags. Orders without settings or without a waybill number add no mark.
// The sender is read from the order as it stands, so its address has to be set before this call.
void TWaybillPrintProcessor::WriteNumbers(const std::vector<IOrderItemPtr> &orders, const TDateTime &reference)
{
    struct TBatchMarks {
        IWaybillPrintSettingsPtr settings;
        TWaybillMarks::TBatch batch;
        QList<TPrintApi::TGroupWaybillMark> marks;
    };
    std::vector<TBatchMarks> batches;
    for (const IOrderItemPtr &order : orders) {
        const IWaybillPrintSettingsPtr settings = SettingsOf(order);
        if (!settings || order->GetLogisticsNo().isEmpty())
            continue;
        auto batch = std::find_if(batches.begin(), batches.end(), [&](const TBatchMarks &b) { return b.settings == settings; });
        if (batch == batches.end()) {
            // The shop, branch and template data are the same for all orders with these settings
            // and are read once. Each link in the chain may be null; the field that depends on it
            // is then left empty.
            const IShopItemPtr shop = settings->GetShop();
            const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
            const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
            const IWaybillSubscribeItemPtr node = settings->GetBranchNode();
            const IWaybillTemplatePtr tpl = settings->GetWaybillTemplate();
            const ILogisticsCompanyPtr company = tpl ? tpl->GetCompany() : nullptr;
            TBatchMarks made;
            made.settings = settings;
            made.batch.CompanyCode = tpl ? tpl->GetCompanyCode() : QString();
            made.batch.CompanyName = company ? company->GetShortName() : QString();
            made.batch.TemplateCode = tpl ? tpl->GetCode() : QString();
            made.batch.TemplateName = tpl ? tpl->GetDisplayName() : QString();
            made.batch.PrintType = FPrintType;
            made.batch.PrintNode = node ? node->GetDisplayName() : QString();
            made.batch.PrintShop = shop ? shop->GetPlatformAccount() : QString();
            made.batch.PrintPlatform = platform ? platform->GetCode() : QString();
            batches.push_back(made);
            // The iterator is fetched anew because push_back may have moved the vector's elements.
            batch = batches.end() - 1;
        }
        TContactData &sender = order->GetSender();
        const TSplitAddress *a = sender.GetAddressEx();
        batch->marks << TPrintApi::TGroupWaybillMark::Of(order->GetGroupNo().toLongLong(),
                                                     order->GetLogisticsNo(),
                                                     sender.Name(),
                                                     sender.Phone(),
                                                     sender.Mobile(),
                                                     a ? a->Province() : QString(),
                                                     a ? a->City() : QString(),
                                                     a ? a->County() : QString(),
                                                     a ? a->Detail() : QString());
    }
    if (batches.empty())
        return;
    // Filled by the job through a reference and read directly below, so the job must have finished
    // when RunBookkeeping returns. If there is no provider it stays empty and no tag is changed.
    QHash<qint64, QString> dayNumbers;
    RunBookkeeping([&](TDbConnection &db) {
        TPrintApi print(&db);
        TWaybillMarks marks(print);
        // The day is the queue's; a group that has its number keeps it, and its day with it.
        TDbTransaction::Run(db, [&] {
            // Cleared inside the transaction body, so that a repeated run would not keep numbers
            // from the run before it.
            dayNumbers.clear();
            for (const TBatchMarks &batch : batches)
                dayNumbers.insert(marks.WriteNumbers(batch.marks, batch.batch, reference.ToQDateTime().date()));
        });
    });
    // Looks numbers up by group, so an order whose group received none keeps the tag it has.
    // Sub-orders get the same day number as their main order.
    for (const IOrderItemPtr &order : orders) {
        const auto found = dayNumbers.constFind(order->GetGroupNo().toLongLong());
        if (found == dayNumbers.constEnd())
            continue;
        order->GetTags().SetValue(QStringLiteral("top_day_no"), *found);
        for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
            sub->GetTags().SetValue(QStringLiteral("top_day_no"), *found);
    }
}

// Notes on each item which printer it goes to, then has the numbers written. Checking the settings
// is enough to cover items without an order too, as SettingsOf returns null for those.
void TWaybillPrintProcessor::MarkPrinting(const TPrintItems &items, const TDateTime &reference)
{
    std::vector<IOrderItemPtr> orders;
    for (const IPrintItemPtr &item : items) {
        const IOrderItemPtr order = OrderOf(item);
        const IWaybillPrintSettingsPtr settings = SettingsOf(order);
        if (!settings)
            continue;
        item->SetPrinter(settings->GetPrinter());
        orders.push_back(order);
    }
    WriteNumbers(orders, reference);
}

// Sets the print time on the orders in memory first, then marks their groups in the database with
// the same time. Unlike MarkPrinting it needs only an order, not its print settings.
void TWaybillPrintProcessor::MarkPrinted(const TPrintItems &items, const TDateTime &reference)
{
    QList<qint64> groups;
    for (const IPrintItemPtr &item : items) {
        const IOrderItemPtr order = OrderOf(item);
        if (!order)
            continue;
        order->SetPrintTime(reference);
        groups << order->GetGroupNo().toLongLong();
    }
    if (groups.isEmpty())
        return;
    RunBookkeeping([&](TDbConnection &db) {
        TPrintApi print(&db);
        TWaybillMarks(print).MarkPrinted(groups, TWaybillMarks::TPrinted::CaiNiao, reference);
    });
}
