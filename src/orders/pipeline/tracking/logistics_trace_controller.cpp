/*
 * Loads waybill records into FRows, derives their state, durations and captions from the stored
 * steps, and refreshes them from the trace service. FShown holds the positions in FRows that pass
 * the keyword filter, and selections count in FShown, while two hash indexes lead from a record id
 * or a waybill back to FRows. Whatever reorders or replaces FRows must therefore rebuild the
 * indexes and then FShown. A trace request goes out in batches and its reply updates rows by
 * record id; later pushes update them by courier and number. FormCreate has to run before
 * AfterShow, which makes the first load.
 */
#include "orders/pipeline/tracking/logistics_trace_controller.h"

#include "data/client_dm.h"
#include "data/connection/sql_dialect.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "orders/pipeline/tracking/logistics_trace_service.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/session/progress_view.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/workers.h"
#include "server/gateway_config.h"
#include "server/vlm_helper.h"

#include <QSet>

#include <algorithm>
#include <array>

namespace {

const QString TraceLogTag = QStringLiteral("物流跟踪");
// Stands in the courier code of a row whose courier wasn't found; it is kept in memory and not
// written back to the record.
const QString UnknownCode = QStringLiteral("未知");
const QString NoDuration = QStringLiteral("--");

// Indexed by the value of TTraceColumn, so the entries must stay in the order of that enum; a new
// column needs its entry here at the same place. The last value tells whether the column is
// visible, which the export also goes by.
const std::array<TTraceColumnDef, TraceColumnCount> ColumnDefs = {{
    {"rec_id", "记录编号", false},
    {"order_id", "订单编号", true},
    {"company_code", "快递代码", false},
    {"company_name", "快递类型", true},
    {"logistics_no", "快递单号", true},
    {"time_accept", "揽收时间", true},
    {"status", "当前状态", true},
    {"duration", "在途时长", true},
    {"time_update", "更新时间", true},
    {"time_last_step", "最后流转时间", false},
    {"time_signed", "签收时间", false},
    {"status_last", "最后流转信息", true},
    {"shop_kind", "平台", false},
    {"seller_shop", "卖出店铺", true},
    {"buyer_name", "买家|姓名", true},
    {"buyer_nick", "买家|旺旺", true},
    {"buyer_mobile", "买家|手机号", true},
    {"buyer_phone", "买家|电话", true},
    {"buyer_prov", "买家|省份", true},
    {"buyer_city", "买家|市州", true},
    {"buyer_county", "买家|区县", true},
    {"buyer_addr", "买家|收件地址", true},
    {"sender_prov", "寄件人|省份", true},
    {"sender_city", "寄件人|市州", true},
    {"sender_county", "寄件人|区县", true},
    {"sender_addr", "寄件人|发件地址", true},
    {"sender_phone", "寄件人|联系电话", true},
    {"sender_mobile", "寄件人|手机", true},
    {"sender_name", "寄件人|姓名", true},
    {"traces", "物流详情", false},
    {"state", "状态值", false},
    {"star", "星标", true},
    {"tag", "用户标签", true},
    {"time_stay", "停滞时长", true},
    {"reason", "问题原因", true},
    {"is_return", "退件", true},
    {"remark", "备注", true},
}};

// An unset time becomes a null variant, which CompareRows places below every set time instead of
// comparing a meaningless date.
QVariant TimeVariant(const TDateTime &time)
{
    return time.IsSet() ? QVariant(time.ToQDateTime()) : QVariant();
}

QString TimeText(const TDateTime &time)
{
    return time.IsSet() ? time.ToString() : QString();
}

// Positive when "to" is the later time; the timeout tests and the durations count on that
// direction.
qint64 SecondsBetween(const TDateTime &from, const TDateTime &to)
{
    return from.SecondsTo(to);
}

// The caption that replaces the plain state when a waybill has waited too long, or an empty text
// when the plain one stands. q is the low four bits of the state and the limits are in seconds:
// with 24 hours for collection (86400), a state 0 waybill printed 25 hours ago (90000) is overdue.
// Exactly at the limit it is not.
QString TimeLabel(int q, const TTraceRow &row, const TDateTime &now, const TWaybillTimeouts &t)
{
    switch (q) {
    case 0:
        if (row.PrintTime.IsSet() && SecondsBetween(row.PrintTime, now) > t.Accept)
            return QStringLiteral("揽收超时");
        break;
    // Both states wait for a next step; without the time of a last one there is nothing to
    // measure, so the caption says a result is awaited.
    case 1:
    case 3:
        if (!row.TimeLastStep.IsSet())
            return QStringLiteral("等待结果");
        if (SecondsBetween(row.TimeLastStep, now) > t.Transit)
            return QStringLiteral("中转超时");
        break;
    // Here a missing last step counts as overdue, unlike in the states above.
    case 5:
        if (!row.TimeLastStep.IsSet() || SecondsBetween(row.TimeLastStep, now) > t.Sign)
            return QStringLiteral("派签超时");
        break;
    // These two states get their caption whatever the time.
    case 7:
    case 8:
        return QStringLiteral("未签退回");
    default:
        break;
    }
    return QString();
}

// The stored state with its low four bits replaced.
int WithAction(int stored, int q)
{
    // For example 37 is 32 + 5; with q = 3 the upper part 32 stays and the result is 35.
    return (stored & ~15) | (q & 15);
}

// Orders two rows by one column: negative, zero or positive. The type is taken from the first
// value alone, since both come from the same column.
int CompareRows(const TTraceRow &a, const TTraceRow &b, TTraceColumn column)
{
    const QVariant x = a.Value(column);
    const QVariant y = b.Value(column);
    // A missing value sorts below a present one (0 - 1 = -1) and two missing ones are equal, which
    // keeps the order consistent for the sort.
    if (x.isNull() || y.isNull())
        return int(!x.isNull()) - int(!y.isNull());
    switch (x.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool:
        return x.toLongLong() < y.toLongLong() ? -1 : x.toLongLong() > y.toLongLong() ? 1 : 0;
    case QMetaType::QDateTime:
        return x.toDateTime() < y.toDateTime() ? -1 : x.toDateTime() > y.toDateTime() ? 1 : 0;
    // Text is compared by character code, without regard to the language's own order.
    default:
        return x.toString().compare(y.toString());
    }
}


// What a reply or a push leaves in a row once its state, steps and reason are known: the state (its
// replied bit kept), the times and durations, the caption.
void SetTraceState(TTraceRow &row, TLogisticsAction q, const TDateTime &accept, const TDateTime &last,
                   const QString &reason, const TDateTime &now)
{
    const int qi = int(q);
    if (q == TLogisticsAction::laSigned) {
        // A signed waybill stores the bare action, without the replied flag, and its last step is
        // the signing.
        row.State = qi;
        row.TimeSigned = last;
    } else {
        row.TimeSigned = TDateTime();
        // A state already at or above the flag keeps it under the new action; one below it stays
        // without. Other upper bits are not carried over, unlike in WithAction.
        row.State = row.State < TWaybillApi::RepliedFlag ? qi : TWaybillApi::RepliedFlag + qi;
    }
    row.TimeLastStep = last;
    // No collection time means no starting point, so the duration is shown as "--" and a time from
    // an earlier reply is removed.
    if (!accept.IsSet()) {
        row.Duration = NoDuration;
        row.TimeAccept = TDateTime();
    } else {
        row.TimeAccept = accept;
        row.Duration = TLogisticsSteps::Duration(SecondsBetween(accept, last));
    }
    // Idle time makes sense only for a parcel still on its way: signed, returned and stepless ones
    // show "--". row.IsReturn must therefore be set for the current reply before this call.
    row.TimeStay = q == TLogisticsAction::laSigned || !last.IsSet() || row.IsReturn
                       ? NoDuration
                       : TLogisticsSteps::Duration(SecondsBetween(last, now));
    row.TimeUpdate = now;
    row.Reason = reason;
    // This is the plain caption; the overdue captions of TimeLabel come back with the next load.
    row.Status = TLogisticsSteps::Caption(q);
}

} // namespace

// One waybill of a trace request: the records of its courier and number.
struct TLogisticsTraceController::TRequestItem {
    // Courier code followed by number; AddTraceItem uses it to fold records of the same waybill
    // into one item.
    QString Key;
    QList<qint64> Ids;
    // What is sent to the service. Its Rid lists the same records as Ids in text form, and the
    // reply is matched to rows through it.
    TLogisticsTraceService::TItem Item;
};

const TTraceColumnDef &TraceColumnDef(TTraceColumn column)
{
    return ColumnDefs[size_t(column)];
}

// The typed value of a cell, as sorting needs it: times stay times and numbers stay numbers.
// Text() gives the form for reading.
QVariant TTraceRow::Value(TTraceColumn column) const
{
    switch (column) {
    case TTraceColumn::RecId: return RecId;
    case TTraceColumn::OrderId: return OrderId;
    case TTraceColumn::CompanyCode: return CompanyCode;
    case TTraceColumn::CompanyName: return CompanyName;
    case TTraceColumn::LogisticsNo: return LogisticsNo;
    case TTraceColumn::TimeAccept: return TimeVariant(TimeAccept);
    case TTraceColumn::Status: return Status;
    case TTraceColumn::Duration: return Duration;
    case TTraceColumn::TimeUpdate: return TimeVariant(TimeUpdate);
    case TTraceColumn::TimeLastStep: return TimeVariant(TimeLastStep);
    case TTraceColumn::TimeSigned: return TimeVariant(TimeSigned);
    case TTraceColumn::StatusLast: return StatusLast;
    case TTraceColumn::ShopKind: return ShopKind;
    case TTraceColumn::SellerShop: return SellerShop;
    case TTraceColumn::BuyerName: return BuyerName;
    case TTraceColumn::BuyerNick: return BuyerNick;
    case TTraceColumn::BuyerMobile: return BuyerMobile;
    case TTraceColumn::BuyerPhone: return BuyerPhone;
    case TTraceColumn::BuyerProv: return BuyerProv;
    case TTraceColumn::BuyerCity: return BuyerCity;
    case TTraceColumn::BuyerCounty: return BuyerCounty;
    case TTraceColumn::BuyerAddr: return BuyerAddr;
    case TTraceColumn::SenderProv: return SenderProv;
    case TTraceColumn::SenderCity: return SenderCity;
    case TTraceColumn::SenderCounty: return SenderCounty;
    case TTraceColumn::SenderAddr: return SenderAddr;
    case TTraceColumn::SenderPhone: return SenderPhone;
    case TTraceColumn::SenderMobile: return SenderMobile;
    case TTraceColumn::SenderName: return SenderName;
    case TTraceColumn::Traces: return TLogisticsSteps::ToText(Traces);
    case TTraceColumn::State: return State;
    case TTraceColumn::Star: return Star;
    case TTraceColumn::Tag: return Tag;
    case TTraceColumn::TimeStay: return TimeStay;
    case TTraceColumn::Reason: return Reason;
    case TTraceColumn::IsReturn: return IsReturn;
    case TTraceColumn::Remark: return Remark;
    }
    return QVariant();
}

// The cell as the user reads it, which is also what the keyword filter searches. It departs from
// Value() for times, the return mark and the stars.
QString TTraceRow::Text(TTraceColumn column) const
{
    switch (column) {
    case TTraceColumn::TimeAccept: return TimeText(TimeAccept);
    case TTraceColumn::TimeUpdate: return TimeText(TimeUpdate);
    case TTraceColumn::TimeLastStep: return TimeText(TimeLastStep);
    case TTraceColumn::TimeSigned: return TimeText(TimeSigned);
    case TTraceColumn::IsReturn: return IsReturn ? QStringLiteral("是") : QString();
    // No stars shows as blank, not as the caption for zero; a number beyond the captions also
    // gives an empty text.
    case TTraceColumn::Star: return Star > 0 ? TLogisticsTraceController::StarCaptions.value(Star) : QString();
    default: return Value(column).toString();
    }
}

TLogisticsTraceController::TLogisticsTraceController(ITracePrompts &prompts, TOptions options)
    : FPrompts(prompts), FOptions(std::move(options))
{
    if (FOptions.UserId.isEmpty())
        FOptions.UserId = TableApiSession::CurrentUserId();
    FIni = FOptions.IniFile.isEmpty() ? std::make_unique<TIniApi>() : std::make_unique<TIniApi>(FOptions.IniFile);
    // True means descending: the newest record first. Resort recognises exactly this order as the
    // default.
    FSortOrder = {{TTraceColumn::RecId, true}};
}

// The wait set up in FormCreate holds a pointer to this controller, so what is registered under it
// with the workers is cleared before the object goes.
TLogisticsTraceController::~TLogisticsTraceController()
{
    Workers().Clear(this);
}

QString TLogisticsTraceController::Now() const
{
    return TDateTime::Now().ToString();
}

void TLogisticsTraceController::Log(const QString &line)
{
    FLog << line;
    emit LogAdded(line);
}

std::shared_ptr<IProgressView> TLogisticsTraceController::Progress()
{
    return FOptions.MakeProgress ? FOptions.MakeProgress() : CreateProgressView();
}

// The settings are in hours and the comparisons in seconds: 24 becomes 86400 and 1.5 becomes 5400.
TWaybillTimeouts TLogisticsTraceController::Timeouts() const
{
    return {qint64(FAcceptTimeout * 3600), qint64(FTransitTimeout * 3600), qint64(FSignTimeout * 3600)};
}

void TLogisticsTraceController::ReadSettings()
{
    // A missing key reads as 24 hours, and so does a zero or negative value, which would otherwise
    // make nearly every waybill overdue.
    const auto hours = [this](const char *key) {
        const double value = FIni->ReadFloat(IniSection, QString::fromLatin1(key), 24);
        return value > 0 ? value : 24.0;
    };
    FAcceptTimeout = hours("AcceptTimeout");
    FTransitTimeout = hours("TransitTimeout");
    FSignTimeout = hours("SignTimeout");
    FCheckPlatforms = FIni->ReadString(IniSection, QStringLiteral("PresendCheckPlatforms"));
    FAutoSubscribePlatforms = FIni->ReadString(IniSection, QStringLiteral("AutoSubscribePlatforms"));
    FFrozenCols = qMax(0, FIni->ReadInteger(IniSection, QStringLiteral("FrozenCols"), 0));
}

// Prepares the window without loading rows: the period, the settings, the orders handed over from
// the order list, the tags and the first node. AfterShow does the loading.
void TLogisticsTraceController::FormCreate()
{
    FStop = TDateTime::Now().ToQDateTime().date();
    // 360 hours back, so the period starts 15 days before today.
    FStart = TDateTime::Now().AddSeconds(-360.0 * 3600).ToQDateTime().date();
    ReadSettings();
    // Sets FAppended when there were orders to take over, which decides the path AfterShow takes.
    AppendSelectedOrders();
    LoadUserTags();
    FNode = TWaybillNode::Unsigned;
    // Pushes that arrive while the window is open update its rows too.
    Workers().Wait(TLogisticsTraceService::TopicSignal, [this](TJob &job) { DoTopicRecv(job.Params()); }, this, true);
}

// Creates waybill records for the orders this user has selected. The platform's courier code is
// first changed to the internal one, by which RowFromData looks couriers up; a courier that isn't
// found keeps its code.
void TLogisticsTraceController::AppendSelectedOrders()
{
    QList<TWaybillOrder> orders = FApi.SelectedOrders(FOptions.UserId);
    for (TWaybillOrder &order : orders) {
        const ILogisticsCompanyPtr company = CourierOf(order.ShopKind, order.CompanyCode, false);
        if (company)
            order.CompanyCode = company->GetInternalCode();
    }
    // Without orders FAppended stays false, and the window opens with an ordinary load.
    if (orders.isEmpty())
        return;
    FApi.AppendOrders(orders, TDateTime::Now());
    FAppended = true;
}

// The first load once the window is visible. After orders were taken over it loads just those,
// offers to trace them, and then loads the node's rows in their place.
void TLogisticsTraceController::AfterShow()
{
    if (!FAppended) {
        LoadWaybills();
        return;
    }
    // Reset at once, so that a later call makes an ordinary load and doesn't ask again.
    FAppended = false;
    // This load asks for the user's selected orders, so it has to come before the selection is
    // released below.
    LoadWaybills(true);
    if (FApi.ReleaseSelectedOrders(FOptions.UserId) > 0)
        Workers().Signal(QStringLiteral("Orders.Changed"));
    if (RowCount() > 0) {
        const int choice = FPrompts.Choose(
            QStringLiteral("物流跟踪"),
            QStringLiteral("当前选中了 %1 条有效记录要进行物流查询，请选择查询方式：").arg(RowCount()),
            QStringLiteral("【订阅查询】 约 10 分钟左右返回结果\r\n\r\n【即时查询】 即查即得\r\n"),
            {QStringLiteral("订阅查询"), QStringLiteral("即时查询"), QStringLiteral("稍后再说")});
        // The buttons are subscribe, query now and later; 0 and 1 start a trace, with 1 asking for
        // an immediate query.
        if (choice == 0 || choice == 1) {
            // An explicit selection of everything keeps StartTrace from asking which rows are
            // meant.
            FSelection = TTraceSelection();
            FSelection.Kind = TTraceSelection::TKind::All;
            emit SelectAllRequested();
            StartTrace(choice == 1);
        }
    }
    // Ends the view of the selected orders whatever was answered; from here the node, the dates
    // and the filters apply.
    LoadWaybills();
}

// Finds a courier for a code as one marketplace uses it, by internal or platform code, and falls
// back to a search over the other marketplaces and the templates. The result may be null.
ILogisticsCompanyPtr TLogisticsTraceController::CourierOf(const QString &shopKind, const QString &code, bool byInternal)
{
    // The line break keeps platform and code apart, so "ab" + "c" and "a" + "bc" don't share an
    // entry; the last letter separates the two kinds of lookup, which may answer differently for
    // the same code.
    const QString key = shopKind + u'\n' + code + (byInternal ? u'i' : u'c');
    const auto cached = FCourierCache.constFind(key);
    if (cached != FCourierCache.cend())
        return cached.value();
    ILogisticsCompanyPtr company;
    if (const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind))
        if (const ILogisticsServicePtr couriers = platform->GetLogisticsService())
            company = byInternal ? couriers->ByInternalCode(code) : couriers->ByCode(code);
    if (!company)
        company = FindLogisticsCompany(code);
    // A courier that wasn't found is remembered too, so a load with many such rows searches once
    // per code.
    FCourierCache.insert(key, company);
    return company;
}

// Finds a courier by whatever text names it: a code, a full or short name, or the name or code of
// a print template. Null for an empty text or when nothing matches.
ILogisticsCompanyPtr TLogisticsTraceController::FindLogisticsCompany(const QString &key)
{
    if (key.isEmpty())
        return nullptr;
    const auto cached = FCompanyCaches.constFind(key);
    if (cached != FCompanyCaches.cend())
        return cached.value();
    // An exact, case-sensitive comparison over the marketplaces in their order; the first match
    // wins, so a name used by two of them gives the courier of the earlier one.
    const auto search = [](const QString &text) -> ILogisticsCompanyPtr {
        TShopPlatformServices &platforms = ShopPlatformServices();
        for (int p = 0; p < platforms.GetCount(); ++p) {
            const ILogisticsServicePtr couriers = platforms.GetItems(p)->GetLogisticsService();
            // The test of the pointer skips marketplaces that have no courier service.
            for (int i = 0; couriers && i < couriers->GetCount(); ++i) {
                const ILogisticsCompanyPtr c = couriers->GetItems(i);
                if (c->GetCode() == text || c->GetInternalCode() == text || c->GetFullName() == text ||
                    c->GetShortName() == text)
                    return c;
            }
        }
        return nullptr;
    };
    ILogisticsCompanyPtr found = search(key);
    if (!found) {
        // The templates are read from the database at the first text the couriers themselves don't
        // answer, and then kept for the life of this controller.
        if (!FTemplates) {
            FTemplates = std::make_unique<TJson>(TJson::Array());
            const TDataSet rows = FApi.CompanyTemplates();
            for (int r = 0; r < rows.RecordCount(); ++r) {
                TJson item = TJson::Object();
                const QString code = rows.Value(r, 0).toString();
                item.Add(QStringLiteral("cpCode"), code);
                item.Add(QStringLiteral("cpName"), rows.Value(r, 1).toString());
                item.Add(QStringLiteral("cpShortName"), rows.Value(r, 2).toString());
                item.Add(QStringLiteral("templateCode"), rows.Value(r, 3).toString());
                item.Add(QStringLiteral("templateName"), rows.Value(r, 4).toString());
                const ILogisticsCompanyPtr courier = search(code);
                item.Add(QStringLiteral("internalCode"), courier ? courier->GetInternalCode() : code);
                TJson exts;
                // Text that isn't a JSON object is replaced by an empty one, so the lookup of
                // sender_company_code below has an object to work on.
                exts.TryParse(rows.Value(r, 5).toString().toUtf8());
                item.Add(QStringLiteral("exts"), exts.IsObject() ? exts : TJson::Object());
                FTemplates->Add(std::move(item));
            }
        }
        // A template only leads to a courier code, which is searched again for the courier itself.
        // If that finds nothing, the loop goes on to the next template.
        for (int i = 0; !found && i < FTemplates->Count(); ++i) {
            const TJson &t = (*FTemplates)[i];
            if (t.ValueByName(QStringLiteral("cpName")) == key || t.ValueByName(QStringLiteral("cpShortName")) == key ||
                t.ValueByName(QStringLiteral("templateCode")) == key || t.ValueByName(QStringLiteral("templateName")) == key ||
                t[QStringLiteral("exts")].ValueByName(QStringLiteral("sender_company_code")) == key)
                found = search(t.ValueByName(QStringLiteral("cpCode")));
        }
    }
    // Hits alone are kept here; an unknown text is searched again when this is called directly,
    // while CourierOf remembers its own misses.
    if (found)
        FCompanyCaches.insert(key, found);
    return found;
}

// Rebuilds the tag list from the user's stored tags and the fixed ones, and turns the tag filter
// off.
void TLogisticsTraceController::LoadUserTags()
{
    QStringList tags = FApi.UserTags().split(u',', Qt::SkipEmptyParts);
    tags << FixedTags;
    // Trimming comes before the clean-up because it can produce both empty and repeated tags: "a,
    // a" holds two different texts until the space is gone.
    for (QString &tag : tags)
        tag = tag.trimmed();
    tags.removeAll(QString());
    tags.removeDuplicates();
    tags.sort();
    FUserTags = tags;
    FTagFilter.clear();
    emit TagsChanged();
}

// Reads the rows for the current node, period and filters, or just the user's selected orders, and
// then sorts, indexes and filters them. Returns false when the period is refused; the rows on
// screen then stay as they were.
bool TLogisticsTraceController::LoadWaybills(bool selectedOrders)
{
    TWaybillFilter filter;
    filter.SelectedOrders = selectedOrders;
    filter.UserId = FOptions.UserId;
    const TDateTime now = TDateTime::Now();
    // Selected orders are read whatever their date, node, tag or stars, so the period isn't
    // checked for them either.
    if (!selectedOrders) {
        const QString title = DateFields.value(FDateField) + QStringLiteral("范围错误");
        // A start after the stop gives a negative span and passes here; the next test catches it.
        if (FStart.daysTo(FStop) > MaxSpanDays) {
            FPrompts.Message(title, QStringLiteral("当前起始和截止时间超过15天"),
                             QStringLiteral("为了减轻数据库负担，两者差值不允许超过15天。\r\n请重新选择日期后再继续。"));
            return false;
        }
        if (FStart > FStop) {
            FPrompts.Message(title, QStringLiteral("当前起始时间大于截止时间"),
                             QStringLiteral("起始时间必需小于等于截止时间。\r\n请重新选择日期后再继续。"));
            return false;
        }
        // In the order of DateFields, since FDateField indexes both lists.
        static const QStringList columns{QStringLiteral("top_accept_time"), QStringLiteral("top_print_time"),
                                         QStringLiteral("top_modified")};
        filter.DateColumn = columns.value(FDateField, QStringLiteral("top_modified"));
        filter.Node = FNode;
        filter.Start = FStart;
        filter.Stop = FStop;
        filter.Tag = FTagFilter;
        filter.Star = FStarFilter;
        filter.Timeouts = Timeouts();
    }
    // The query, the overdue captions and the idle times share this one moment, so a row can't
    // fall on different sides of a limit within one load.
    filter.Now = now;
    const std::shared_ptr<IProgressView> progress = Progress();
    progress->ShowProgress(QStringLiteral("获取数据"), QStringLiteral("正在获取数据，请稍候……"));
    const TDataSet data = FApi.Load(filter);
    FRows.clear();
    FRows.reserve(size_t(data.RecordCount()));
    QList<TWaybillFix> fixes;
    // Column names are lower-cased because databases differ in how they report them; RowFromData
    // asks for lower-case names.
    QHash<QString, int> columns;
    for (int c = 0; c < data.FieldCount(); ++c)
        columns.insert(data.FieldNames()[c].toLower(), c);
    for (int r = 0; r < data.RecordCount(); ++r)
        FRows.push_back(RowFromData(data, columns, r, now, fixes));
    progress->Hide();
    // Sorting also rebuilds the indexes, and it must come before the keyword filter, which stores
    // positions in FRows.
    Resort(true);
    // Writes back the courier codes and states that RowFromData found to differ from the stored
    // ones, in one call for the whole load.
    FApi.ApplyFixes(fixes);
    ApplyKeywordFilter();
    return true;
}

// Builds one row from a record. The stored steps are classified again, so the state may differ
// from the stored one; the difference is shown at once and added to fixes for the caller to save.
TTraceRow TLogisticsTraceController::RowFromData(const TDataSet &data, const QHash<QString, int> &at, int r,
                                                const TDateTime &now, QList<TWaybillFix> &fixes)
{
    const auto value = [&](const char *name) {
        // A column the result doesn't have reads as null, which then becomes an empty text, 0 or
        // an unset time.
        const int c = at.value(QString::fromLatin1(name), -1);
        return c < 0 ? QVariant() : data.Value(r, c);
    };
    const auto text = [&](const char *name) { return value(name).toString(); };
    const auto time = [&](const char *name) { return TSqlDialect::DateTimeFromDb(value(name)); };

    TTraceRow row;
    row.RecId = value("top_waybill_id").toLongLong();
    row.OrderId = text("top_tid");
    row.ShopKind = text("top_shop_kind");
    const QString storedCode = text("top_company_code");
    if (const ILogisticsCompanyPtr company = CourierOf(row.ShopKind, storedCode, true)) {
        row.CompanyName = company->GetFullName();
        row.CompanyCode = company->GetInternalCode();
        // The courier may have been found through another of its codes or names; the record is
        // then moved to the internal code. This fix concerns the code alone and carries -1 in
        // place of a state.
        if (row.CompanyCode != storedCode)
            fixes.append({row.RecId, row.CompanyCode, -1});
    } else {
        row.CompanyCode = UnknownCode;
    }
    row.LogisticsNo = text("top_waybill_no");
    row.TimeUpdate = time("top_modified");
    row.StatusLast = text("top_last_status");
    row.SellerShop = text("top_seller_nick");
    row.BuyerName = text("top_receiver_name");
    row.BuyerNick = text("top_receiver_nick");
    row.BuyerMobile = text("top_receiver_mobile");
    row.BuyerPhone = text("top_receiver_phone");
    row.BuyerProv = text("top_receiver_prov");
    row.BuyerCity = text("top_receiver_city");
    row.BuyerCounty = text("top_receiver_county");
    row.BuyerAddr = text("top_receiver_addr");
    row.SenderProv = text("top_sender_prov");
    row.SenderCity = text("top_sender_city");
    row.SenderCounty = text("top_sender_county");
    row.SenderAddr = text("top_sender_addr");
    row.SenderPhone = text("top_sender_phone");
    row.SenderMobile = text("top_sender_mobile");
    row.SenderName = text("top_sender_name");
    row.Star = value("top_star").toInt();
    row.Tag = text("top_tag");
    row.Reason = text("top_reason");
    row.Remark = text("top_remark");
    row.PrintTime = time("top_print_time");
    // The low four bits hold the action and the bits above them flags: a stored 37 is action 5
    // with 32 above it.
    const int stored = value("top_state").toInt();
    int q = stored & 15;

    TJson parsed;
    TTraceSteps steps;
    // Steps that can't be parsed count as none, and the stored action then stands.
    if (parsed.TryParse(text("top_traces").toUtf8()))
        steps = TLogisticsSteps::FromJson(parsed);
    TDateTime accept, last;
    row.TimeStay = NoDuration;
    if (!steps.isEmpty()) {
        // Sorted before the ends are read: the first step gives the collection time and the last
        // one the latest movement.
        TLogisticsSteps::Sort(steps);
        row.Traces = steps;
        accept = TLogisticsSteps::StepTime(steps.first());
        last = TLogisticsSteps::StepTime(steps.last());
        // A signed waybill is final and isn't classified again; the time of its last step is taken
        // as the signing time.
        if (q == int(TLogisticsAction::laSigned)) {
            row.TimeSigned = last;
        } else {
            TLogisticsAction action = TLogisticsSteps::FromStored(q);
            // Returns whether the parcel is on its way back and may change the action it is given,
            // so q is read again afterwards.
            row.IsReturn = TLogisticsSteps::ClassifyKeepingReturns(steps, action);
            q = int(action);
            // Actions 6 and 8 and returns get no idle time, nor does a last step without a time.
            if (q != 6 && q != 8 && !row.IsReturn && last.IsSet())
                row.TimeStay = TLogisticsSteps::Duration(SecondsBetween(last, now));
        }
        // Saved only if the action changed. Actions 6 and 8 are written bare, others keep the
        // upper bits: from a stored 37, a new 6 is saved as 6 and a new 3 as 35.
        if ((stored & 15) != q)
            fixes.append({row.RecId, QString(), q == 6 || q == 8 ? q : WithAction(stored, q)});
    }
    row.State = WithAction(stored, q);
    row.TimeLastStep = last;
    row.Status = TLogisticsSteps::Caption(TLogisticsSteps::FromStored(q));
    // Overrides the plain caption when time has run out. TimeLabel reads the print time and the
    // last step from the row, so both must be filled in before this.
    if (const QString label = TimeLabel(q, row, now, Timeouts()); !label.isEmpty())
        row.Status = label;
    if (!accept.IsSet()) {
        row.Duration = NoDuration;
    } else {
        // The stored collection time goes first and the first step fills in for it. The duration
        // is measured between the steps either way.
        row.TimeAccept = time("top_accept_time");
        if (!row.TimeAccept.IsSet())
            row.TimeAccept = accept;
        row.Duration = TLogisticsSteps::Duration(SecondsBetween(accept, last));
    }
    return row;
}

// Takes pairs of column and descending flag, the first one deciding; an empty list restores the
// newest record first. The filter runs again because sorting moves the rows that FShown points at.
void TLogisticsTraceController::SortBy(const QList<QPair<TTraceColumn, bool>> &order)
{
    FSortOrder = order.isEmpty() ? QList<QPair<TTraceColumn, bool>>{{TTraceColumn::RecId, true}} : order;
    Resort();
    ApplyKeywordFilter();
}

void TLogisticsTraceController::Resort(bool freshLoad)
{
    // A load reads the rows newest record first, which is the order without a sort of the user's.
    const bool byDefault = FSortOrder.size() == 1 && FSortOrder.first().first == TTraceColumn::RecId && FSortOrder.first().second;
    // The sort is skipped just when the rows are fresh from the database and the default order is
    // set. A later return to the default has to sort, since FRows is then in another order. Rows
    // equal in all sort columns keep their places.
    if (!freshLoad || !byDefault)
        std::stable_sort(FRows.begin(), FRows.end(), [this](const TTraceRow &a, const TTraceRow &b) {
            for (const auto &[column, descending] : FSortOrder) {
                const int c = CompareRows(a, b, column);
                if (c != 0)
                    return descending ? c > 0 : c < 0;
            }
            // Equal rows must compare as false both ways, or the sort's behaviour is undefined.
            return false;
        });
    // Needed even when nothing was sorted, because a load has replaced the rows the indexes
    // pointed at.
    RebuildIndex();
}

// Maps waybills and record ids to positions in FRows. It has to run after rows are moved, removed
// or replaced and after a courier code changes; otherwise replies and pushes land on the wrong
// rows or on none.
void TLogisticsTraceController::RebuildIndex()
{
    FByWaybill.clear();
    FById.clear();
    FByWaybill.reserve(qsizetype(FRows.size()));
    FById.reserve(qsizetype(FRows.size()));
    for (int i = 0; i < int(FRows.size()); ++i) {
        // Several records can share a waybill, so one key may lead to several positions.
        // RowsOfWaybill must build the key in the same way.
        FByWaybill.insert(FRows[size_t(i)].CompanyCode + u'\n' + FRows[size_t(i)].LogisticsNo, i);
        FById.insert(FRows[size_t(i)].RecId, i);
    }
}

// The positions in FRows of every record with this courier and number, in row order; the hash
// gives them in no useful order, hence the sort.
QList<int> TLogisticsTraceController::RowsOfWaybill(const QString &code, const QString &number) const
{
    QList<int> rows = FByWaybill.values(code + u'\n' + number);
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rebuilds the list of shown rows from the comma-separated keywords: a row passes if any keyword
// occurs in any of its cells. It works on the loaded rows, without a query, and drops the
// selection.
void TLogisticsTraceController::ApplyKeywordFilter()
{
    FShown.clear();
    FKeywords = FKeywordText.isEmpty() ? QStringList() : FKeywordText.split(u',');
    if (FKeywords.isEmpty()) {
        FShown.resize(FRows.size());
        for (size_t i = 0; i < FRows.size(); ++i)
            FShown[i] = int(i);
    } else {
        for (int i = 0; i < int(FRows.size()); ++i) {
            const TTraceRow &row = FRows[size_t(i)];
            bool pass = false;
            // Runs over the hidden columns as well, so a word found only in the step details still
            // brings up the row. The search of a row ends at its first match.
            for (int c = 0; c < TraceColumnCount && !pass; ++c) {
                const QString cell = row.Text(TTraceColumn(c));
                for (const QString &keyword : FKeywords)
                    if (cell.contains(keyword)) {
                        pass = true;
                        break;
                    }
            }
            if (pass)
                FShown.push_back(i);
        }
    }
    FFilteredRecords = int(FShown.size());
    // The old selection held positions in the previous list, which now mean other rows.
    FSelection = TTraceSelection();
    emit RowsReset();
    emit CountChanged(CountText());
}

QString TLogisticsTraceController::CountText() const
{
    return QStringLiteral("%1 条符合条件的记录").arg(FFilteredRecords);
}

// Turns off the tag and star filters without loading; the caller does that. -1 is no star filter,
// because 0 asks for rows without stars.
void TLogisticsTraceController::ClearFilters()
{
    FTagFilter.clear();
    FStarFilter = -1;
    emit TagsChanged();
}

void TLogisticsTraceController::SelectNode(TWaybillNode node)
{
    FNode = node;
    ClearFilters();
    // Cleared before the load, which ends by applying the keywords.
    FKeywordText.clear();
    emit KeywordsCleared();
    LoadWaybills();
}

// An index outside the list is moved to its nearest end. The new field takes effect with the next
// load.
void TLogisticsTraceController::SetDateField(int index)
{
    FDateField = qBound(0, index, int(DateFields.size()) - 1);
}

// Keeps the new start and moves the stop if the period became too long or reversed. With a limit
// of 15 days, a start of 1 March and a stop of 20 March, the stop becomes 16 March. The signal
// goes out only when the other date moved.
void TLogisticsTraceController::SetStartDate(const QDate &date)
{
    FStart = date;
    if (FStart.daysTo(FStop) > MaxSpanDays || FStart > FStop) {
        FStop = FStart.addDays(MaxSpanDays);
        emit DatesChanged();
    }
}

// The mirror of SetStartDate: the new stop is kept and the start gives way.
void TLogisticsTraceController::SetStopDate(const QDate &date)
{
    FStop = date;
    if (FStart.daysTo(FStop) > MaxSpanDays || FStart > FStop) {
        FStart = FStop.addDays(-MaxSpanDays);
        emit DatesChanged();
    }
}

// Moves back by the length of the period, with the old start as the new stop: 10 to 15 March
// becomes 5 to 10 March. The day in common is in both periods.
void TLogisticsTraceController::PriorPeriod()
{
    const qint64 span = FStart.daysTo(FStop);
    FStop = FStart;
    FStart = FStart.addDays(-span);
    emit DatesChanged();
    LoadWaybills();
}

void TLogisticsTraceController::NextPeriod()
{
    const qint64 span = FStart.daysTo(FStop);
    // The old stop has to be taken over before it is moved on in the next line.
    FStart = FStop;
    FStop = FStop.addDays(span);
    emit DatesChanged();
    LoadWaybills();
}

// Searches the period over all nodes with the tag and star filters off. Keywords stay in force,
// which is the difference from Reset.
void TLogisticsTraceController::Query()
{
    ClearFilters();
    FNode = TWaybillNode::All;
    LoadWaybills();
}

void TLogisticsTraceController::Reset()
{
    FKeywordText.clear();
    emit KeywordsCleared();
    Query();
}

// Captions for the tag buttons, the active one marked "√". The button for all tags comes first, so
// button i stands for tag i - 1, which ClickTagButton relies on.
QStringList TLogisticsTraceController::TagButtons() const
{
    QStringList buttons{FTagFilter.isEmpty() ? QStringLiteral("√") + AllTags : AllTags};
    for (const QString &tag : FUserTags)
        buttons << (tag == FTagFilter ? QStringLiteral("√") + tag : tag);
    return buttons;
}

// Built like the tag buttons: button 1 is zero stars, button 2 one star, and so on.
QStringList TLogisticsTraceController::StarButtons() const
{
    QStringList buttons{FStarFilter < 0 ? QStringLiteral("√") + AllStars : AllStars};
    for (int i = 0; i < StarCaptions.size(); ++i)
        buttons << (i == FStarFilter ? QStringLiteral("√") + StarCaptions[i] : StarCaptions[i]);
    return buttons;
}

void TLogisticsTraceController::ClickTagButton(int index)
{
    // Index 0 and an index past the list both give an empty tag, which means no filter. A tag and
    // a star filter are never active together after a click.
    FTagFilter = index > 0 ? FUserTags.value(index - 1) : QString();
    FStarFilter = -1;
    emit TagsChanged();
    LoadWaybills();
}

void TLogisticsTraceController::ClickStarButton(int index)
{
    FTagFilter.clear();
    // Button 3 gives two stars; button 0 or an index out of range turns the filter off.
    FStarFilter = index > 0 && index <= StarCaptions.size() ? index - 1 : -1;
    emit TagsChanged();
    LoadWaybills();
}

// The selection as ascending positions in the shown list, without repeats or positions that no
// longer exist. The commands that change rows build on this.
QList<int> TLogisticsTraceController::SelectedRows() const
{
    QList<int> rows;
    switch (FSelection.Kind) {
    case TTraceSelection::TKind::Rows:
    case TTraceSelection::TKind::Rectangle:
        for (const int row : FSelection.Rows)
            if (row >= 0 && row < RowCount() && !rows.contains(row))
                rows << row;
        std::sort(rows.begin(), rows.end());
        break;
    case TTraceSelection::TKind::All:
        for (int i = 0; i < RowCount(); ++i)
            rows << i;
        break;
    // Neither a column selection nor an empty one names rows; the current row is used, or the
    // first if there is none current. The result is empty only when the list is.
    default:
        if (FSelection.Current >= 0 && FSelection.Current < RowCount())
            rows << FSelection.Current;
        else if (RowCount() > 0)
            rows << 0;
        break;
    }
    return rows;
}

// Has to agree with the size of SelectedRows, since the prompts show this number before the
// commands act on those rows.
int TLogisticsTraceController::GetSelectedCount() const
{
    switch (FSelection.Kind) {
    case TTraceSelection::TKind::Rows:
    case TTraceSelection::TKind::Rectangle:
        return int(SelectedRows().size());
    case TTraceSelection::TKind::All:
        return FFilteredRecords;
    default:
        return RowCount() > 0 ? 1 : 0;
    }
}

QList<qint64> TLogisticsTraceController::SelectedIds() const
{
    QList<qint64> ids;
    for (const int row : SelectedRows())
        ids << Row(row).RecId;
    return ids;
}

// The steps of the current row for display, newest first, whatever the selection is. A current
// position outside the list gives no lines.
QStringList TLogisticsTraceController::StepLines() const
{
    QStringList lines;
    const int current = FSelection.Current;
    if (current < 0 || current >= RowCount())
        return lines;
    const TTraceSteps &steps = Row(current).Traces;
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const TDateTime time = TLogisticsSteps::StepTime(*it);
        // A step without a time is shown with the present time.
        lines << (time.IsSet() ? time : TDateTime::Now()).ToString() + u' ' + it->Status;
    }
    return lines;
}

// ---- tracing ----------------------------------------------------------------------------------------------

void TLogisticsTraceController::StartTrace(bool query)
{
    // Counted afresh for each run; FReturned appears in the closing log line.
    FRequestsSent = 0;
    FReturned = 0;
    // The kind is tested by itself because SelectedRows falls back to one row even when nothing
    // was selected. Without this question, an empty selection would silently trace just that row.
    if (FSelection.Kind != TTraceSelection::TKind::All &&
        (FSelection.Kind == TTraceSelection::TKind::None || SelectedRows().isEmpty())) {
        if (!FPrompts.Ask(QStringLiteral("确定查询范围"), QStringLiteral("当前没有选中要查询的记录，是否查询全部？")))
            return;
        FSelection = TTraceSelection();
        FSelection.Kind = TTraceSelection::TKind::All;
        emit SelectAllRequested();
    }
    emit LogShown();
    const std::shared_ptr<IProgressView> progress = Progress();
    progress->ShowProgress(QStringLiteral("刷新物流信息"), QStringLiteral("正在准备更新物流信息，请稍候……"));
    Log(Now() + QStringLiteral(" 正在获取需要刷新物流状态的记录……"));
    std::vector<TRequestItem> items;
    for (const int row : SelectedRows())
        AddTraceItem(FShown[size_t(row)], items);
    Log(Now() + QStringLiteral(" 准备完成，需要刷新 %1 条记录的物流信息").arg(items.size()));
    SendTraceRequest(items, query, *progress);
    progress->Hide();
    Log(Now() + QStringLiteral(" 刷新物流信息完成,%1 条物流信息已返回，剩余物流信息将在稍后推送").arg(FReturned));
    Log(QString());
}

// Adds one row to the request, or joins it to an item already there for the same waybill. False
// means it was left out: signed already, a shop that isn't known, or no usable courier; the last
// two are logged.
bool TLogisticsTraceController::AddTraceItem(int rowIndex, std::vector<TRequestItem> &items)
{
    const TTraceRow &row = FRows[size_t(rowIndex)];
    // Nothing more is expected for a signed parcel, so the service isn't asked.
    if ((row.State & 15) == int(TLogisticsAction::laSigned))
        return false;
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(row.ShopKind);
    bool shopKnown = false;
    QString platformName = row.ShopKind == QLatin1String("NoShop") ? QStringLiteral("线下店铺") : row.ShopKind;
    if (platform) {
        platformName = platform->GetName();
        const IShopServicePtr shops = platform->GetShopService();
        shopKnown = shops && shops->ByPlatformAccount(row.SellerShop);
    }
    // An offline shop needs no authorisation: one in the shop table is known (it may have been added since
    // the platform's shop list was read), as are the shops of a marketplace the model does not hold.
    if (!shopKnown && (!platform || row.ShopKind == QLatin1String("NoShop")))
        shopKnown = TShopApi().CheckExistBySellerNickShopKind(row.SellerShop, row.ShopKind);
    if (!shopKnown) {
        Log(QStringLiteral("[错误]") + platformName + QStringLiteral("下的店铺 ") + row.SellerShop +
            QStringLiteral(" 未授权或注册，请先注册或授权店铺。"));
        return false;
    }
    // "未知" is the grid's mark of a courier not found, not a code the service knows.
    if (row.CompanyCode.isEmpty() || row.CompanyCode.compare(QLatin1String("Other"), Qt::CaseInsensitive) == 0 ||
        row.CompanyCode == UnknownCode) {
        Log(QStringLiteral("[错误]订单 ") + row.OrderId + QStringLiteral(" 的快递公司代码[") + row.CompanyCode +
            QStringLiteral("] 不受查询快递。"));
        return false;
    }
    // Orders packed together share a waybill; asking once per courier and number saves requests,
    // and the reply is spread over the records again.
    const QString key = row.CompanyCode + row.LogisticsNo;
    for (TRequestItem &item : items)
        if (item.Key == key) {
            item.Ids << row.RecId;
            item.Item.Rid += u',' + QString::number(row.RecId);
            return true;
        }
    TRequestItem item;
    item.Key = key;
    item.Ids << row.RecId;
    TLogisticsTraceService::TItem &t = item.Item;
    // The prefix stands before the first record alone: records 12 and 15 give "r_12,15", which
    // ApplyTraceReply takes apart.
    t.Rid = QStringLiteral("r_") + QString::number(row.RecId);
    t.Tid = row.OrderId;
    t.Pid = (platform ? platform->GetCode() : row.ShopKind) + u':' + row.SellerShop;
    t.CpCode = row.CompanyCode;
    // The field may hold several numbers separated by commas; they go out as a list.
    t.LgNo = row.LogisticsNo.split(u',', Qt::SkipEmptyParts);
    // The postal code of the area, or an empty text when the area tree isn't there or doesn't know
    // the county.
    const auto zip = [](const QString &prov, const QString &city, const QString &county) {
        const IAreaItemPtr root = AreaRoot();
        const IAreaItemPtr area = root ? root->ByCounty(prov, city, county, false) : nullptr;
        return area ? area->GetZipCode() : QString();
    };
    t.Sender = {row.SenderProv, row.SenderCity, row.SenderCounty, row.SenderAddr, row.SenderName,
                row.SenderPhone, row.SenderMobile, zip(row.SenderProv, row.SenderCity, row.SenderCounty)};
    t.Receiver = {row.BuyerProv, row.BuyerCity, row.BuyerCounty, row.BuyerAddr, row.BuyerName,
                  row.BuyerPhone, row.BuyerMobile, zip(row.BuyerProv, row.BuyerCity, row.BuyerCounty)};
    items.push_back(std::move(item));
    return true;
}

// Sends the items in batches, one after the other, and applies each reply before the next request.
// A failed batch is logged and the following ones are still sent, so part of the rows may be
// updated.
void TLogisticsTraceController::SendTraceRequest(std::vector<TRequestItem> &items, bool query, IProgressView &progress)
{
    const QString url = FOptions.TraceUrl.isEmpty() ? TVlmHelper::GetCurrent().Config().TraceUrl() : FOptions.TraceUrl;
    const QString action = query ? QStringLiteral("query") : QStringLiteral("subscribe");
    const int count = int(items.size());
    // If the batch size were 50, 120 items would go out as 50, 50 and 20, with the progress at 41,
    // 83 and 100 percent.
    for (int start = 0; start < count; start += TLogisticsTraceService::BatchSize) {
        QList<TLogisticsTraceService::TItem> batch;
        for (int i = start; i < qMin(count, start + TLogisticsTraceService::BatchSize); ++i)
            batch << items[size_t(i)].Item;
        // The trace service knows the account, not the client whose ticks it holds.
        const QByteArray body = TLogisticsTraceService::RequestJson(TableApiSession::AccountOf(FOptions.UserId), action,
                                                                    TLogisticsTraceService::LocalTimestamp(), batch)
                                    .ToUtf8();
        // The body carries names, addresses and telephone numbers, so the log gets its masked
        // form.
        TLog::Info(TraceLogTag, QStringLiteral("发送订阅物流信息请求到服务器:\r\n%1").arg(TLogMask::MaskedText(body)));
        const THttpReply reply = TLogisticsTraceService::Post(url, body);
        ++FRequestsSent;
        if (reply.status == 200) {
            TLog::Info(TraceLogTag, QStringLiteral("订阅物流信息完成，服务器返回:\r\n%1").arg(TLogMask::MaskedText(reply.body)));
            TJson parsed;
            const bool ok = parsed.TryParse(reply.body) && parsed.IsObject();
            // A reply without a code reads as -1 and counts as failed; only an object with code 0
            // is applied.
            if (!ok || parsed.IntByName(QStringLiteral("code"), -1) != 0)
                Log(QStringLiteral("[错误]服务器执行失败，返回以下内容:\r\n") + QString::fromUtf8(reply.body));
            else
                ApplyTraceReply(parsed[QStringLiteral("result")], query);
        } else {
            TLog::Warning(TraceLogTag, QStringLiteral("订阅物流信息请求失败，服务器返回:%1").arg(reply.status));
            Log(QStringLiteral("[错误]请求失败，HTTP 状态码：%1，请稍后重试或联系客户获取更多技术支持").arg(reply.status));
        }
        progress.SetProgress(qMin(count, start + TLogisticsTraceService::BatchSize) * 100 / qMax(1, count));
    }
}

// Spreads a reply over the loaded rows and saves it. The member names of the result are the record
// lists sent as Rid, and each item under such a name updates every record in the list that is
// still loaded.
void TLogisticsTraceController::ApplyTraceReply(const TJson &result, bool query)
{
    const TDateTime now = TDateTime::Now();
    QList<TWaybillReplyUpdate> updates;
    for (int m = 0; m < result.Count(); ++m) {
        // "r_12,15" gives "r_12" and "15"; the prefix is removed below, leaving the ids 12 and 15.
        const QStringList tokens = result.NameAt(m).split(u',');
        const TJson &replyItems = result[m][QStringLiteral("items")];
        for (int i = 0; i < replyItems.Count(); ++i) {
            const TJson &item = replyItems[i];
            for (QString token : tokens) {
                token.remove(QStringLiteral("r_"));
                bool ok = false;
                const qint64 id = token.trimmed().toLongLong(&ok);
                // A token that isn't a number, or a record no longer loaded, is passed over.
                const auto found = ok ? FById.constFind(id) : FById.cend();
                if (found == FById.cend())
                    continue;
                TTraceRow &row = FRows[size_t(found.value())];
                TLogisticsAction q = TLogisticsSteps::MapServiceState(item.IntByName(QStringLiteral("state"), -1));
                QString reason = item.ValueByName(QStringLiteral("reason"));
                // The service may send the word "null" as text, which shouldn't be shown as a
                // reason.
                if (reason == QLatin1String("null"))
                    reason.clear();
                // Cleared first, since a reply without steps doesn't reach the classification and
                // would leave the old mark standing.
                row.IsReturn = false;
                TTraceSteps steps = TLogisticsSteps::FromJson(item[QStringLiteral("traces")]);
                TDateTime accept, last;
                if (!steps.isEmpty()) {
                    TLogisticsSteps::Sort(steps);
                    row.StatusLast = steps.last().Status;
                    accept = TLogisticsSteps::StepTime(steps.first());
                    last = TLogisticsSteps::StepTime(steps.last());
                    // Counts records that got steps, not waybills: two records of one number add
                    // two.
                    ++FReturned;
                    // May change q, so it has to come before SetTraceState, which derives the
                    // state, the idle time and the caption from q and the return mark.
                    row.IsReturn = TLogisticsSteps::ClassifyKeepingReturns(steps, q);
                } else {
                    row.StatusLast = query ? QStringLiteral("查询成功，没有返回物流信息")
                                           : QStringLiteral("订阅成功，稍后自动推送物流信息");
                }
                row.Traces = steps;
                SetTraceState(row, q, accept, last, reason, now);
                // Saved by courier and number, not by record id. The replied flag is always set
                // here, even where the row in memory holds the bare action.
                updates.append({row.CompanyCode, row.LogisticsNo, TLogisticsSteps::ToText(steps), row.StatusLast, reason,
                                last, accept, TWaybillApi::RepliedFlag + (row.State & 15)});
                Log(now.ToString() + QStringLiteral(" [") + row.CompanyName + QStringLiteral("] 单号:") + row.LogisticsNo +
                    QStringLiteral(" 当前状态：[") + row.Status + u']' + reason + u' ' + row.StatusLast);
            }
        }
    }
    // Written in one call after the last row, and before the grid is told to repaint.
    FApi.ApplyReply(updates, now);
    emit RowsChanged();
}

// Applies pushed traces to the rows on screen while the window is open. It changes memory and the
// log and writes nothing to the database itself.
void TLogisticsTraceController::DoTopicRecv(const TJson &items)
{
    const TDateTime now = TDateTime::Now();
    bool changed = false;
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &item = items[i];
        const QString code = item.ValueByName(QStringLiteral("cpCode"));
        const QString number = item.ValueByName(QStringLiteral("lgNo"));
        // A push is matched by courier and number, so every loaded record of that waybill is
        // updated; a waybill that isn't loaded is passed over.
        for (const int index : RowsOfWaybill(code, number)) {
            TTraceRow &row = FRows[size_t(index)];
            TLogisticsAction q = TLogisticsSteps::MapServiceState(item.IntByName(QStringLiteral("state"), -1));
            QString reason = item.ValueByName(QStringLiteral("reason"));
            if (reason == QLatin1String("null"))
                reason.clear();
            row.IsReturn = false;
            // In a push the steps lie one level deeper than in a direct reply, under traces.steps.
            const TJson *listed = item.ItemByPath(QStringLiteral("traces.steps"));
            TTraceSteps steps = listed ? TLogisticsSteps::FromJson(*listed) : TTraceSteps();
            TDateTime accept, last;
            if (!steps.isEmpty()) {
                TLogisticsSteps::Sort(steps);
                row.StatusLast = steps.last().Status;
                accept = TLogisticsSteps::StepTime(steps.first());
                last = TLogisticsSteps::StepTime(steps.last());
                // A last step without a time counts as happening now, so the idle time starts at
                // zero and a signed parcel still gets a signing time.
                if (!last.IsSet())
                    last = now;
                // The steps are classified only when the service reports a problem without giving
                // a reason; otherwise its state is taken as sent. ApplyTraceReply classifies
                // whenever there are steps.
                if (q == TLogisticsAction::laError && reason.isEmpty())
                    row.IsReturn = TLogisticsSteps::ClassifyKeepingReturns(steps, q);
            } else {
                row.StatusLast.clear();
            }
            row.Traces = steps;
            // The caption is worked out from q because row.Status still holds the old one until
            // SetTraceState runs.
            Log(now.ToString() + QStringLiteral(" 收到 [") + row.CompanyName + QStringLiteral("] 单号:") + number +
                QStringLiteral(" 信息更新:[") + TLogisticsSteps::Caption(q) + u']' + reason + u' ' + row.StatusLast);
            SetTraceState(row, q, accept, last, reason, now);
            changed = true;
        }
    }
    // One signal for the whole push. The rows are neither sorted nor filtered again, so the
    // selection and the indexes stay valid, and a changed row keeps its place until the next sort
    // or load.
    if (changed)
        emit RowsChanged();
}
