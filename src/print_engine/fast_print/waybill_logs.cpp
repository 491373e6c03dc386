/*
 * Turns finished print items into plain log records, keeps them grouped by queue and writes them
 * to a spreadsheet. OnWaybillPrintItem builds the record on the thread that reports the item and
 * posts it to the controller's thread, where DoPrintLog files it, trims old logs and announces the
 * change. The log list, the active index and the record count have no lock, so they must be
 * touched on that thread only. The grid and the export each have their own set of columns over the
 * same records.
 */
#include "print_engine/fast_print/waybill_logs.h"

#include "platform/couriers/logistics_company.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_order_texts.h"
#include "ui/grid_export.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStandardItemModel>

TWaybillLogController::TWaybillLogController() = default;

// Copies all it needs into the record as plain values, so the log never has to go back to the item
// or its order. On false the record is left untouched.
bool TWaybillLogController::MakeRecord(const IPrintItemPtr &item, TWaybillLogItem &record)
{
    const TPrintStatus status = item->GetStatus();
    if (status != TPrintStatus::psPrinted && status != TPrintStatus::psError)
        return false;
    // An item that is not a waybill item, or has no order, is not logged.
    const auto waybill = std::dynamic_pointer_cast<IWaybillPrintItem>(item);
    const IOrderItemPtr order = waybill ? waybill->GetOrder() : nullptr;
    if (!order)
        return false;
    record.GroupNo = order->GetGroupNo();
    // Each message of the print data ends with a line break, so two of them give two lines. They
    // stay only on a printed item, which CellText then shows as failed; for a failed item the
    // item's own message replaces them below.
    if (order->HasExts())
        if (const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid())))
            for (int i = 0; i < data->GetCount(); ++i)
                if (!data->GetErrorMsg(i).isEmpty())
                    record.ErrorMsg += data->GetErrorMsg(i) + QStringLiteral("\r\n");
    if (status == TPrintStatus::psError) {
        // This mark does not parse as a date, so Export leaves the time cell empty for a failed
        // item.
        record.PrintTime = QStringLiteral("<-->");
        record.ErrorMsg = item->GetErrorMsg();
    } else {
        const TDateTime time = order->GetPrintTime();
        record.PrintTime = time.IsZero() ? QString() : time.ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    record.WaybillNo = order->GetLogisticsNo();
    const IPrintQueuePtr queue = item->GetQueue();
    // An item may have no queue, and a queue no template. The template and company names then stay
    // empty.
    const IPrintTemplatePtr tpl = queue ? queue->GetTemplate() : nullptr;
    if (const auto waybillTemplate = std::dynamic_pointer_cast<IWaybillTemplate>(tpl))
        if (const ILogisticsCompanyPtr company = waybillTemplate->GetCompany())
            record.CompanyName = company->GetShortName();
    record.TemplateName = tpl ? tpl->GetDisplayName() : QString();
    record.PackageDescription = order->GetPackageDescription();
    record.PackageCount = order->GetPackageCount();
    record.GoodsName = order->GetGoodsDescription();
    record.Printer = item->GetPrinter();
    // The order's own number comes first, then those of its direct sub-orders: order 100 with
    // sub-orders 101 and 102 is shown as "100,101,102".
    record.Orders << order->GetSerialNo();
    for (const IOrderItemPtr &sub : TWaybillOrderTexts::SubOrders(order))
        record.Orders << sub->GetSerialNo();
    return true;
}

// Runs on the caller's thread. The title is read here, while the queue is surely alive; the posted
// call holds only a weak pointer and so does not prolong the queue's life.
void TWaybillLogController::OnWaybillPrintItem(const IPrintItemPtr &item)
{
    TWaybillLogItem record;
    if (!MakeRecord(item, record))
        return;
    const IPrintQueuePtr queue = item->GetQueue();
    const QString title = queue ? queue->GetCreateTime().ToQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
    std::weak_ptr<IPrintQueue> weak = queue;
    // The queued call runs in the event loop of the controller's thread, in the order of posting
    // for calls from the same thread.
    QMetaObject::invokeMethod(this, [this, weak, title, record] { DoPrintLog(weak, title, record); }, Qt::QueuedConnection);
}

void TWaybillLogController::DoPrintLog(const std::weak_ptr<IPrintQueue> &queue, const QString &title, const TWaybillLogItem &record)
{
    // Compares the owners, which also works for a queue that has expired, where lock() would give
    // null for each. Records without a queue have equal empty pointers and so share one log.
    const auto sameQueue = [&queue](const TWaybillLogs &l) { return !l.Queue.owner_before(queue) && !queue.owner_before(l.Queue); };
    auto log = std::find_if(FLogs.begin(), FLogs.end(), sameQueue);
    if (log == FLogs.end()) {
        FLogs.push_front({queue, title, {}});
        log = FLogs.begin();
        // The active index moves along with its log: with log 0 active, the new one takes place 0
        // and the user's log is now 1.
        if (FActive >= 0)
            ++FActive;  // the list grew at the top
    }
    log->Items.push_back(record);
    ++FRecords;
    // The very first record makes its log the active one, so the window has something to show.
    if (FActive < 0)
        FActive = int(log - FLogs.begin());
    // The oldest queues go first when the log grows too long; the active one is kept.
    while ((int(FLogs.size()) > MaxLogs || FRecords > MaxRecords) && FLogs.size() > 1) {
        // The oldest log is at the back, so removing it shifts no other index. When it is the
        // active one trimming stops, and the limits may be exceeded until another log is chosen.
        // The loop condition keeps at least one log.
        const int last = int(FLogs.size()) - 1;
        if (last == FActive)
            break;
        // FRecords is the sum of the records in all logs and must drop with each log removed.
        FRecords -= int(FLogs.back().Items.size());
        FLogs.pop_back();
    }
    // The callback comes before the signal, and both come after trimming, so listeners see the
    // final state of the list.
    if (OnRecord)
        OnRecord(record);
    emit Changed();
}

// An index out of range, -1 included, changes nothing and sends no signal.
void TWaybillLogController::SetActiveLog(int index)
{
    if (index < 0 || index >= int(FLogs.size()))
        return;
    FActive = index;
    emit Changed();
}

// Null when no log is active. Ask again on each use and do not keep the pointer, since trimming
// can remove a log that is no longer active.
const TWaybillLogs *TWaybillLogController::Active() const
{
    return FActive >= 0 && FActive < int(FLogs.size()) ? &FLogs[size_t(FActive)] : nullptr;
}

// The order must match the cases of CellText, and the number of entries is the grid's column
// count.
QStringList TWaybillLogController::GridHeaders()
{
    return {QStringLiteral("序号"), QStringLiteral("快递单号"), QStringLiteral("打印时间"), QStringLiteral("状态"),
            QStringLiteral("错误信息"), QStringLiteral("订单号"), QStringLiteral("打印机"), QStringLiteral("模板名称"),
            QStringLiteral("快递公司"), QStringLiteral("打包描述"), QStringLiteral("包裹数量"), QStringLiteral("商品描述")};
}

QString TWaybillLogController::CellText(const TWaybillLogItem &r, int row, int column)
{
    switch (column) {
    case 0: return QString::number(row + 1);
    case 1: return r.WaybillNo;
    case 2: return r.PrintTime;
    // The status is not stored in the record: an empty error text means success.
    case 3: return r.ErrorMsg.isEmpty() ? QStringLiteral("成功") : QStringLiteral("失败");
    case 4: return r.ErrorMsg;
    case 5: return r.Orders.join(u',');
    case 6: return r.Printer;
    case 7: return r.TemplateName;
    case 8: return r.CompanyName;
    case 9: return r.PackageDescription;
    case 10: return QString::number(r.PackageCount);
    case 11: return r.GoodsName;
    default: return QString();
    }
}

// Collects the rows in a temporary model and hands it to the spreadsheet writer. Without an active
// log, and with all false, the sheet is still written but has no records.
bool TWaybillLogController::Export(const QString &fileName, bool all, QString *error) const
{
    struct TColumn {
        const char *title;
        int factor;
    };
    // The titles must stand in the same order as the cells appended in add below, because they are
    // matched by position.
    static const TColumn columns[] = {{"打印时间", 16}, {"快递单号", 12}, {"序号", 10}, {"快递公司", 16}, {"模板名称", 30},
                                      {"打包描述", 16}, {"商品描述", 16}, {"包裹数量", 8}, {"打印机", 30}, {"订单号", 30}};
    QStandardItemModel model(0, int(std::size(columns)));
    const auto add = [&model](const TWaybillLogItem &r) {
        QList<QStandardItem *> row;
        const QDateTime time = QDateTime::fromString(r.PrintTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const auto item = [](const QVariant &value) {
            auto *cell = new QStandardItem();
            // Setting the value as data keeps the time a date and the package count a number; as
            // text the sheet could not sort or sum them properly.
            cell->setData(value, Qt::EditRole);
            return cell;
        };
        row << item(time.isValid() ? QVariant(time) : QVariant()) << item(r.WaybillNo) << item(r.GroupNo) << item(r.CompanyName)
            << item(r.TemplateName) << item(r.PackageDescription) << item(r.GoodsName) << item(r.PackageCount) << item(r.Printer)
            << item(r.Orders.join(u','));
        model.appendRow(row);
    };
    if (all) {
        // In the order the logs were made: the list shows the newest first.
        for (auto log = FLogs.rbegin(); log != FLogs.rend(); ++log)
            for (const TWaybillLogItem &r : log->Items)
                add(r);
    } else if (const TWaybillLogs *active = Active()) {
        for (const TWaybillLogItem &r : active->Items)
            add(r);
    }
    // For example, a factor of 8 gives the default 64 pixels, 10 gives 80 and 30 gives 240.
    TGridOutputColumns out;
    // The sheet's default column is 64 pixels wide: each column is factor eighths of it.
    for (int c = 0; c < int(std::size(columns)); ++c)
        out.append({QString::fromUtf8(columns[c].title), c, 64 * columns[c].factor / 8});
    return WriteGridXlsx(model, out, fileName, error);
}

// The first call makes the controller, and the initialisation of a local static is thread-safe, so
// that call may come from any thread.
TWaybillLogController &WaybillLogs()
{
    static TWaybillLogController *logs = [] {
        auto *made = new TWaybillLogController();
        // Lives on the user-interface thread, with the application: records are added there.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            // Must precede setParent: Qt does not move an object that has a parent, and parent and
            // child must belong to the same thread.
            made->moveToThread(app->thread());
            made->setParent(app);
        }
        return made;
    }();
    return *logs;
}

void AttachWaybillLogs(const std::shared_ptr<IPrintEventCastor> &castor)
{
    // Fetched before listening, so the controller exists when the first item is reported. The
    // listener holds a plain pointer to it and runs on the thread that reports the item.
    TWaybillLogController *logs = &WaybillLogs();
    castor->AddListener([logs](IInterface &, const IPrintItemPtr &item) { logs->OnWaybillPrintItem(item); });
}
