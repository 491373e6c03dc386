/*
 * Stores marketplace orders in top_trade, tests whether an order is already there and has changed,
 * and updates stored ones. Single and bulk inserts share BindInsert, which writes through
 * TRowBinder either by parameter name or by column position. The single and the batch change test
 * both turn a row into a TStoredTradeCheck, which CheckStatusOf compares with the incoming order.
 * Reused statements are kept per object in FStatements under a number, while the two hooks are
 * shared by the whole process and guarded by HooksLock.
 */
#include "data/trades/trade_api.h"

#include "data/query/bulk_insert.h"
#include "data/trades/group_numbers.h"

#include "platform/areas/contact_parser.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"

#include <atomic>
#include <mutex>
#include <type_traits>
#include <string>
#include <vector>

namespace {

// Keys into FStatements. They stay far below ListStatementBase, so they cannot meet the numbers of
// the list statements.
enum TStatementId {
    stInsert = 1,
    stTidExists,
    stCheckChange,
    stUpdateApiFlag,
    stUpdateApiNoFlag,
    stUpdateShop,
};

const QString TradeTable = QStringLiteral("top_trade");
const QString DownloadCategory = QStringLiteral("下载订单");

// The insert's columns in the table's order; the key is numbered by the database.
const QStringList &InsertColumns()
{
    // BindInsert has to bind in exactly this order, because the bulk insert stores by position. A
    // new column goes into both places at the same point, and each line of the literal needs its
    // closing comma or two names would run together.
    static const QStringList columns = QStringLiteral(
        "top_xuanzhong,top_xuhao,top_print_logistics_status,top_print_logistics_time,top_print_invoice_status,"
        "top_print_invoice_time,top_tid,top_status,top_buyer_message,top_shipping_type,top_seller_memo,"
        "top_pay_time,top_modified,top_seller_flag,top_trade_from,top_seller_nick,top_buyer_nick,top_buyer_id,"
        "top_type,top_created,top_post_fee,top_payment,top_receiver_name,top_receiver_state,top_receiver_city,"
        "top_receiver_district,top_receiver_town,top_receiver_address,top_receiver_zip,top_receiver_mobile,"
        "top_receiver_phone,top_consign_time,top_buyer_email,top_target_id,top_company_name,top_company_code,"
        "top_company_reason,top_out_sid,top_exception_status,top_exception_memo,top_synchro_time,"
        "top_gift_item_name,top_invoice_info,top_custom_memo,top_agent_nick,top_shop_kind,top_day_date,"
        "top_day_no,top_trace_status,top_template_code,top_template_name,top_print_type,"
        "top_package_center_code,top_package_center_name,top_short_address,top_lock_uid,top_cod_code,"
        "top_express_agency_fee,top_package_id,top_sender_state,top_sender_city,top_sender_district,"
        "top_sender_address,top_sender_name,top_sender_phone,top_sender_mobile,top_print_node,"
        "top_print_platform,top_print_shop,top_print_services,top_weight,top_volumn,top_plain_recv_name,"
        "top_plain_recv_mobile,top_plain_recv_phone,top_plain_recv_addr,top_report_time,top_ship_end_time,"
        "top_sync_modified,top_store_code,top_masked_recv_name,top_masked_recv_mobile,top_masked_recv_phone,"
        "top_masked_recv_addr,top_search_recv_name,top_search_recv_mobile,top_search_recv_phone,"
        "top_search_recv_addr,top_search_hash,top_source_tid,top_first_waybill_print_time,top_privacy_key,"
        "top_expect_end_time").split(u',');
    return columns;
}

QString InsertSql()
{
    QStringList params;
    // Each placeholder is the column's name after a colon, top_tid giving :top_tid; these are the
    // names BindInsert uses.
    for (const QString &c : InsertColumns())
        params << u':' + c;
    return QStringLiteral("INSERT INTO top_trade (%1) VALUES (%2)").arg(InsertColumns().join(u','), params.join(u','));
}

// The values of one inserted row, bound by name to the single-row statement or written in column order
// into a bulk insert; both store what TAqApi's Bind of the same value stores.
class TRowBinder {
public:
    // Each constructor sets one of the two targets, and Bind chooses its path by that. The binder
    // only points to the target, which has to outlive it.
    explicit TRowBinder(TAqApi &query) : FQuery(&query) {}
    explicit TRowBinder(TBulkInsert &bulk) : FBulk(&bulk) {}
    template <typename T>
    TRowBinder &Bind(const char *name, const T &value)
    {
        // Binding by name does not depend on the order, so this path skips the order check.
        if (FQuery) {
            FQuery->Bind(name, value);
            return *this;
        }
        CheckOrder(name);
        // The branch is chosen at compile time by the exact type. Whatever is not text, time,
        // money or bool is converted to qint64, so a field of another type needs a branch of its
        // own.
        if constexpr (std::is_same_v<T, QString>)
            FBulk->Text(value);
        else if constexpr (std::is_same_v<T, TDateTime>)
            FBulk->Time(value);
        else if constexpr (std::is_same_v<T, Currency>)
            FBulk->Money(value);
        else if constexpr (std::is_same_v<T, bool>)
            FBulk->Int(value ? 1 : 0);
        else
            FBulk->Int(qint64(value));
        return *this;
    }

private:
    // The bulk insert takes the values by position: the first row checks that they come in the
    // columns' order.
    void CheckOrder(const char *name)
    {
        // One flag serves all binders in the process. Relaxed access is enough because the flag
        // publishes no other data; at worst several threads check their first rows at once.
        static std::atomic<bool> checked{false};
        if (checked.load(std::memory_order_relaxed))
            return;
        const QStringList &columns = InsertColumns();
        // The size test comes first, so that a value too many does not index past the list. The
        // name is compared without its colon: the first call has to be :top_xuanzhong for column
        // 0.
        if (FColumn >= columns.size() || name[0] != ':' || columns[FColumn] != QLatin1String(name + 1))
            qFatal("trade insert: %s bound out of the columns' order", name);
        // The flag is set only when a whole row has matched; a row that ends early leaves the
        // check on for the next one.
        if (++FColumn == columns.size())
            checked.store(true, std::memory_order_relaxed);
    }

    TAqApi *FQuery = nullptr;
    TBulkInsert *FBulk = nullptr;
    qsizetype FColumn = 0;
};

// The statements of a list of values take the list's length into their number; longer lists go in parts.
constexpr int ListStatementBase = 1000000;
// The longest list one statement takes: 450 values go as 200, 200 and 50. It has to stay below
// ListStatementBase, or a length would spill into the number of the next kind.
constexpr int ListChunk = 200;
// Multiplied by ListStatementBase, with the length added: a check of 50 ids is statement 1000050,
// a merge-key query of 200 is 3000200.
enum TListStatement { lsChecks = 1, lsLocks, lsMergeKeys };

// Marks("t", 3) gives ":t0,:t1,:t2". A count of 0 would leave an empty IN list; the callers avoid
// it because their loops do not run for empty input.
QString Marks(const QString &prefix, qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << u':' + prefix + QString::number(i);
    return marks.join(u',');
}

void BindList(TAqApi &q, const QString &prefix, const QStringList &values)
{
    // The names of the lists every page of a download binds, made once.
    static const std::map<QString, QStringList> Names = [] {
        std::map<QString, QStringList> names;
        for (const char *list : {"t", "h", "a"}) {
            QStringList &marks = names[QLatin1String(list)];
            for (int i = 0; i < ListChunk; ++i)
                marks << u':' + QLatin1String(list) + QString::number(i);
        }
        return names;
    }();
    const auto known = Names.find(prefix);
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Another prefix, or an index beyond the prepared names, has its name built on the spot in
        // the same form, so it still matches what Marks wrote.
        if (known != Names.end() && i < known->second.size())
            q.Bind(known->second[i], values[i]);
        else
            q.Bind(u':' + prefix + QString::number(i), values[i]);
    }
}

QVariant TradeApiDb(const TDateTime &t) { return TSqlDialect::DateTimeToDb(t); }
QVariant TradeApiDb(const Currency &c) { return TSqlDialect::CurrencyToDb(c); }

// Guards the two hooks below, which all TTradeApi objects share.
std::mutex HooksLock;
TTradeApi::TCourierAreaCheck CourierAreaCheck;
TTradeApi::TTracePush TracePush;

void CheckCourierArea(const QString &code, const QString &state, const QString &city, const QString &district,
                      const QString &maskedAddress, const QString &tid)
{
    TTradeApi::TCourierAreaCheck check;
    {
        // The hook is copied under the lock and called after its release. A slow hook then blocks
        // nobody, and one that sets a hook itself does not deadlock on this non-recursive mutex.
        std::lock_guard<std::mutex> lock(HooksLock);
        check = CourierAreaCheck;
    }
    if (check && !code.isEmpty())
        check(code, state, city, district, maskedAddress, tid);
}

QString DownloadTag(const QString &sellerNick, const QString &shopKind, const QString &tid)
{
    // All four values are filled in by one arg call, so a "%1" inside a nick is not taken for a
    // marker.
    return QStringLiteral("Target=DB,Category=%1,Shop=%2,ShopKind=%3,tid=%4").arg(DownloadCategory, sellerNick, shopKind, tid);
}

} // namespace

TTradeApi::TTradeApi(TDbConnection *connection) : TMyTableXuanZhongApi(TTableNameEnum::top_trade, connection)
{
}

// Defaulted here, where group_numbers.h is included, because destroying FGroups needs the complete
// type of TGroupNumbers.
TTradeApi::~TTradeApi() = default;

// Hands out the object kept under this number, creating it at first use, and sets the text on each
// call. The reference stays good for later calls, but asking for the same number again yields the
// same object, so a result still being read must not be in use.
TAqApi &TTradeApi::Statement(int id, const QString &sql)
{
    auto &slot = FStatements[id];
    if (!slot)
        slot = std::make_unique<TAqApi>(Conn());
    slot->SetSql(sql);
    return *slot;
}

TAqApi &TTradeApi::Statement(int id, const std::function<QString()> &makeSql)
{
    auto &slot = FStatements[id];
    // makeSql runs only when the number is new; afterwards the stored text is used whatever is
    // passed. The text may therefore depend on nothing but the number, which is why list
    // statements carry their length in it.
    if (!slot) {
        slot = std::make_unique<TAqApi>(Conn());
        slot->SetSql(makeSql());
    }
    return *slot;
}

// An empty function switches the check off. A call that has already copied the old hook may still
// be running it after this returns, so whatever the old hook captured has to live on until then.
void TTradeApi::SetCourierAreaCheck(TCourierAreaCheck check)
{
    std::lock_guard<std::mutex> lock(HooksLock);
    CourierAreaCheck = std::move(check);
}

void TTradeApi::SetTracePush(TTracePush push)
{
    std::lock_guard<std::mutex> lock(HooksLock);
    TracePush = std::move(push);
}

QString TTradeApi::SearchHash(TPrivacyValues search, const QString &shopKind, const QString &province,
                              const QString &city, const QString &district, const QString &town,
                              const QString &privacyKey)
{
    // search is the caller's copy, so clearing it here changes nothing outside, and an earlier
    // hash cannot enter the new one.
    search.Hash.clear();
    return search.GetHash(province, city, district, town, privacyKey, ReceiverHashSettingsFor(shopKind));
}

namespace {

const TDateTime ReportTime(1.0);

// The masked family is what the windows show: a value that came plain (decrypted at the download, typed
// by hand) is masked here; a masked one, a marketplace or local cipher and the unset marker stay as
// they are.
QString TradeInsertMasked(const QString &value, QString (*mask)(const QString &), char16_t cipherMark)
{
    // A '*' anywhere counts as masked already, so "张*" comes back as it is. A cipherMark of 0
    // turns the prefix test off.
    if (value.isEmpty() || TSimpleComplexSearch::IsUnchanged(value) || TSimpleComplexSearch::IsEncrypted(value) ||
        value.contains(u'*') || (cipherMark && value.startsWith(QChar(cipherMark))))
        return value;
    return mask(value);
}

TPrivacyValues TradeInsertMaskedForm(const TPrivacyValues &masked)
{
    // Starts from a full copy, so members other than the four masked below, such as Hash, are
    // carried over.
    TPrivacyValues shown = masked;
    shown.Name = TradeInsertMasked(masked.Name, &TShopPlatformServices::PrivacyMaskName, u'~');
    shown.Mobile = TradeInsertMasked(masked.Mobile, &TShopPlatformServices::PrivacyMaskMobile, u'$');
    // Phone passes no cipher mark; name and address use '~', mobile '$'.
    shown.Phone = TradeInsertMasked(masked.Phone, &TShopPlatformServices::PrivacyMaskPhone, 0);
    shown.Address = TradeInsertMasked(masked.Address, &TShopPlatformServices::PrivacyMaskAddr, u'~');
    return shown;
}

// now: the time of the insert, for rows that carry no synchronisation time of their own.
void BindInsert(TRowBinder &q, const TTradeInsertRow &insert, const TDateTime &now)
{
    const TTradeRecord &row = insert.Row;
    const TPrivacyValues &encrypt = insert.Encrypt;
    const TPrivacyValues &masked = insert.Masked;
    const TPrivacyValues &search = insert.Search;
    const TPrivacyValues shown = TradeInsertMaskedForm(masked);
    const TDateTime synchro = row.SynchroTime.IsSet() ? row.SynchroTime : now;
    // Before 1900-01-01 means "none"; the zero dates are stored as not set.
    const TDateTime expectEnd = row.ExpectEndTime.Value() < 2.0 ? TDateTime() : row.ExpectEndTime;
    // A hash supplied with the row is stored as given. Insert leaves it empty, so for that path it
    // is worked out here from the search values and the receiver's region.
    const QString hash = !insert.SearchHash.isEmpty()
                             ? insert.SearchHash
                             : TTradeApi::SearchHash(search, row.ShopKind, row.ReceiverState, row.ReceiverCity,
                                                     row.ReceiverDistrict, row.ReceiverTown, row.PrivacyKey);
    const QString empty;
    // The receiver is stored in four forms: encrypt in top_receiver_*, masked as received in
    // top_plain_recv_*, its display form in top_masked_recv_*, and search in top_search_recv_*.
    // The chain follows InsertColumns; moving a line here stops a bulk insert at the order check.
    q.Bind(":top_xuanzhong", row.XuanZhong)
        .Bind(":top_xuhao", row.XuHao)
        .Bind(":top_print_logistics_status", row.PrintLogisticsStatus)
        .Bind(":top_print_logistics_time", row.PrintLogisticsTime)
        .Bind(":top_print_invoice_status", row.PrintInvoiceStatus)
        .Bind(":top_print_invoice_time", row.PrintInvoiceTime)
        .Bind(":top_tid", row.Tid)
        .Bind(":top_status", row.Status)
        .Bind(":top_buyer_message", row.BuyerMessage)
        .Bind(":top_shipping_type", row.ShippingType)
        .Bind(":top_seller_memo", row.SellerMemo)
        .Bind(":top_pay_time", row.PayTime)
        .Bind(":top_modified", row.Modified)
        .Bind(":top_seller_flag", row.SellerFlag)
        .Bind(":top_trade_from", row.TradeFrom)
        .Bind(":top_seller_nick", row.SellerNick)
        .Bind(":top_buyer_nick", row.BuyerNick)
        .Bind(":top_buyer_id", row.BuyerId)
        .Bind(":top_type", row.Type)
        .Bind(":top_created", row.Created)
        .Bind(":top_post_fee", row.PostFee)
        .Bind(":top_payment", row.Payment)
        .Bind(":top_receiver_name", encrypt.Name)
        .Bind(":top_receiver_state", row.ReceiverState)
        .Bind(":top_receiver_city", row.ReceiverCity)
        .Bind(":top_receiver_district", row.ReceiverDistrict)
        .Bind(":top_receiver_town", row.ReceiverTown)
        .Bind(":top_receiver_address", encrypt.Address)
        .Bind(":top_receiver_zip", row.ReceiverZip)
        .Bind(":top_receiver_mobile", encrypt.Mobile)
        .Bind(":top_receiver_phone", encrypt.Phone)
        .Bind(":top_consign_time", row.ConsignTime)
        .Bind(":top_buyer_email", row.BuyerEmail)
        .Bind(":top_target_id", row.TargetId)
        .Bind(":top_company_name", row.CompanyName)
        .Bind(":top_company_code", row.CompanyCode)
        .Bind(":top_company_reason", row.CompanyReason)
        .Bind(":top_out_sid", row.OutSid)
        .Bind(":top_exception_status", row.ExceptionStatus)
        .Bind(":top_exception_memo", row.ExceptionMemo)
        .Bind(":top_synchro_time", synchro)
        .Bind(":top_gift_item_name", row.GiftItemName)
        .Bind(":top_invoice_info", row.InvoiceInfo)
        .Bind(":top_custom_memo", row.CustomMemo)
        .Bind(":top_agent_nick", row.AgentNick)
        .Bind(":top_shop_kind", row.ShopKind)
        .Bind(":top_day_date", empty)
        .Bind(":top_day_no", qint64(0))
        .Bind(":top_trace_status", row.TraceStatus)
        .Bind(":top_template_code", row.TemplateCode)
        .Bind(":top_template_name", row.TemplateName)
        .Bind(":top_print_type", row.PrintType)
        .Bind(":top_package_center_code", row.PackageCenterCode)
        .Bind(":top_package_center_name", row.PackageCenterName)
        .Bind(":top_short_address", row.ShortAddress)
        .Bind(":top_lock_uid", row.LockUid)
        .Bind(":top_cod_code", row.CodCode)
        .Bind(":top_express_agency_fee", row.ExpressAgencyFee)
        .Bind(":top_package_id", row.PackageId);
    // These columns start empty. The names stand in the table's order and fall between
    // top_package_id and top_weight, so the loop cannot be moved.
    for (const char *c : {":top_sender_state", ":top_sender_city", ":top_sender_district", ":top_sender_address",
                          ":top_sender_name", ":top_sender_phone", ":top_sender_mobile", ":top_print_node",
                          ":top_print_platform", ":top_print_shop", ":top_print_services"})
        q.Bind(c, empty);
    // top_sync_modified starts with the same time as top_modified; UpdateByApi later writes only
    // the latter. The first waybill print time is bound as an unset time.
    q.Bind(":top_weight", 0)
        .Bind(":top_volumn", 0)
        .Bind(":top_plain_recv_name", masked.Name)
        .Bind(":top_plain_recv_mobile", masked.Mobile)
        .Bind(":top_plain_recv_phone", masked.Phone)
        .Bind(":top_plain_recv_addr", masked.Address)
        .Bind(":top_report_time", ReportTime)
        .Bind(":top_ship_end_time", row.ShipEndTime)
        .Bind(":top_sync_modified", row.Modified)
        .Bind(":top_store_code", empty)
        .Bind(":top_masked_recv_name", shown.Name)
        .Bind(":top_masked_recv_mobile", shown.Mobile)
        .Bind(":top_masked_recv_phone", shown.Phone)
        .Bind(":top_masked_recv_addr", shown.Address)
        .Bind(":top_search_recv_name", search.Name)
        .Bind(":top_search_recv_mobile", search.Mobile)
        .Bind(":top_search_recv_phone", search.Phone)
        .Bind(":top_search_recv_addr", search.Address)
        .Bind(":top_search_hash", hash)
        .Bind(":top_source_tid", row.SourceTid)
        .Bind(":top_first_waybill_print_time", TDateTime())
        .Bind(":top_privacy_key", row.PrivacyKey)
        .Bind(":top_expect_end_time", expectEnd);
}

} // namespace

TPrivacyValues TTradeApi::MaskedForm(const TPrivacyValues &values)
{
    return TradeInsertMaskedForm(values);
}

void TTradeApi::CheckCourierAreaOf(const QString &companyCode, const QString &province, const QString &city,
                                   const QString &district, const QString &maskedAddress, const QString &tid)
{
    CheckCourierArea(companyCode, province, city, district, maskedAddress, tid);
}

void TTradeApi::Insert(const TTradeRecord &row, const TPrivacyValues &encrypt, const TPrivacyValues &masked,
                       TPrivacyValues search)
{
    // The empty last member makes BindInsert compute the search hash. A list of one row takes the
    // prepared INSERT, not the bulk path.
    InsertRows({{row, encrypt, masked, std::move(search), QString()}});
}

void TTradeApi::InsertRows(const std::vector<TTradeInsertRow> &rows, bool callerUndoes)
{
    auto heard = [](const TTradeInsertRow &r) {
        // The courier-area service hears of the order even when the insert then fails.
        CheckCourierArea(r.Row.CompanyCode, r.Row.ReceiverState, r.Row.ReceiverCity, r.Row.ReceiverDistrict,
                         r.Masked.Address, r.Row.Tid);
    };
    // The rows go in together: one time of the insert serves them all.
    const TDateTime now = TDateTime::Now();
    // One row reuses the prepared statement, several go through the bulk insert, and none does
    // nothing. callerUndoes matters to the bulk insert only.
    if (rows.size() == 1) {
        TAqApi &q = Statement(stInsert, [] { return InsertSql(); });
        TRowBinder binder(q);
        BindInsert(binder, rows.front(), now);
        heard(rows.front());
        q.ExecSql();
    } else if (!rows.empty()) {
        // COPY on PostgreSQL: one exchange for all rows instead of one per row.
        TBulkInsert bulk(Conn(), TradeTable, InsertColumns(), callerUndoes ? TBulkInsert::tuCaller : TBulkInsert::tuStatement);
        for (const TTradeInsertRow &r : rows) {
            // A new binder for each row starts the column count at 0 again, which the order check
            // relies on.
            TRowBinder binder(bulk);
            BindInsert(binder, r, now);
            heard(r);
            bulk.EndRow();
        }
        // Finish comes after the last EndRow and before any logging, so an exception from the
        // insert leaves no order logged as new.
        bulk.Finish();
    }
    for (const TTradeInsertRow &r : rows)
        Inserted(r.Row);
}

void TTradeApi::Inserted(const TTradeRecord &row)
{
    // While the log is deferred nothing is written here, and the line appears only if LogInserted
    // is called for the order.
    if (!FInsertLogDeferred)
        LogInserted(row.SellerNick, row.ShopKind, row.Tid);
}

void TTradeApi::LogInserted(const QString &sellerNick, const QString &shopKind, const QString &tid)
{
    TLog::Warning(DownloadTag(sellerNick, shopKind, tid), QStringLiteral("下载新订单 %1").arg(tid));
}

bool TTradeApi::ReportsTrace(const TTradeRecord &row)
{
    // All three conditions have to hold: a Top order of type "fixed" reports its trace, the same
    // order with TradeFrom "ChaiFen" does not, nor does any order of another shop kind.
    return row.ShopKind == QLatin1String("Top") && (row.Type == QLatin1String("fixed") || row.Type == QLatin1String("cod")) &&
           row.TradeFrom != QLatin1String("ChaiFen") && row.TradeFrom != QLatin1String("CopyAdd") &&
           row.TradeFrom != QLatin1String("AdminAdd");
}

void TTradeApi::PushTrace(const QString &sellerNick, const QString &tid)
{
    TTracePush push;
    {
        std::lock_guard<std::mutex> lock(HooksLock);
        // Copied under the lock and called outside it, as in CheckCourierArea. Both events go to
        // the same copy, transfer first, even if the hook is replaced in between.
        push = TracePush;
    }
    if (!push)
        return;
    push(sellerNick, tid, TraceEventTransfer);
    push(sellerNick, tid, TraceEventCheck);
}

TGroupNumbers &TTradeApi::Groups()
{
    // Created at the first call that needs group numbers. Preparing, reserving, drawing a number
    // and ending the reserve all reach this one object, so state it holds carries over between
    // them.
    if (!FGroups)
        FGroups = std::make_unique<TGroupNumbers>(Conn());
    return *FGroups;
}

void TTradeApi::PrepareGroupNumbers()
{
    Groups().Prepare();
}

void TTradeApi::ReserveGroupNumbers(int count)
{
    Groups().Reserve(count);
}

void TTradeApi::EndGroupReserve()
{
    Groups().EndReserve();
}

qint64 TTradeApi::NewGroupNo()
{
    return Groups().NewGroupNo();
}

bool TTradeApi::CheckTidExist(const QString &tid)
{
    QString ignored;
    return CheckTidExist(tid, ignored);
}

bool TTradeApi::CheckTidModifiedChange(const QString &tid, const QString &modified)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_modified FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
    if (q.Eof())
        return false;
    // The times are compared as text to the second, so modified has to come as "yyyy-MM-dd
    // HH:mm:ss"; blanks around it are ignored. An order that is not stored has already returned
    // false.
    return q.Data().Field(0).AsDateTime().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) == modified.trimmed();
}

bool TTradeApi::CheckTidExist(const QString &tid, QString &existsXuHao)
{
    TAqApi &q = Statement(stTidExists, QStringLiteral("SELECT top_trade_id,top_xuhao FROM top_trade WHERE top_tid = :tid"));
    q.Bind(":tid", tid).Open();
    // When the order is not stored, existsXuHao keeps whatever the caller had in it.
    if (q.Eof())
        return false;
    existsXuHao = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
    return true;
}

namespace {

// StoredCheckOf reads these by position. The last seven form the stored receiver print, and their
// order (name, address, phone, mobile, state, city, district) has to equal that of the fingerprint
// in CheckStatusOf, or every order would look changed.
const QString CheckColumns = QStringLiteral(
    "top_xuhao,top_modified,top_status,top_print_logistics_status,top_exception_status,top_plain_recv_name,"
    "top_plain_recv_addr,top_plain_recv_phone,top_plain_recv_mobile,top_receiver_state,top_receiver_city,"
    "top_receiver_district");

// The row of a change-test query: the order id (when asked for) in column 0, then CheckColumns.
TStoredTradeCheck StoredCheckOf(TDataSet &row, int first)
{
    // first is 0 for the single query and 1 when top_tid stands in front.
    TStoredTradeCheck c;
    c.GroupNo = row.Field(first).AsInt64();
    c.Modified = TSqlDialect::DateTimeFromDb(row.Field(first + 1).Value());
    c.Status = row.Field(first + 2).AsString();
    c.Printed = row.Field(first + 3).AsInteger() != 0;
    c.Exception = row.Field(first + 4).AsInteger() != 0;
    // Joins the seven receiver columns without a separator, just as the fingerprint is joined:
    // fields 5 to 11 for the single query, 6 to 12 for the batch.
    for (int i = first + 5; i < first + 12; ++i)
        c.ReceiverPrint += row.Field(i).AsString();
    return c;
}

} // namespace

TTradeCheckStatus TTradeApi::CheckStatusOf(const TStoredTradeCheck &stored, const TDateTime &modified,
                                           const TPrivacyValues &receiver, const QString &state, const QString &city,
                                           const QString &district)
{
    // The result is a set of bits. The exists bit is set from the start, so a stored order never
    // gives 0, the value CheckTidExistAndModifiedChange returns for a missing one.
    TTradeCheckStatus result = 1u << unsigned(TTradeCheckStatusItem::tcsExists);
    const TOrderStatus status = TShopPlatformServices::StrToOrderStatus(stored.Status);
    // A partly sent order still counts as waiting, along with the unpaid, the paid and the two
    // distribution states.
    if (status == osBeforePay || status == osAfterPay || status == osToDistribution || status == osInDistribution ||
        status == osPartSent)
        result |= 1u << unsigned(TTradeCheckStatusItem::tcsWaitSend);
    if (stored.Printed)
        result |= 1u << unsigned(TTradeCheckStatusItem::tcsPrinted);
    if (stored.Exception)
        result |= 1u << unsigned(TTradeCheckStatusItem::tcsException);

    // Stored times before 2019-11-01 count as that day.
    static const TDateTime floor = TDateTime::Parse(QStringLiteral("2019-11-01 00:00:00"));
    // With a stored time in 2018 and a marketplace time of 2019-10-01, the floor is the later of
    // the two, so the time alone does not mark the order as changed.
    const TDateTime storedTime = stored.Modified < floor ? floor : stored.Modified;
    // The postcode takes no part in the fingerprint.
    const QString fingerprint = receiver.Name + receiver.Address + receiver.Phone + receiver.Mobile + state + city + district;
    // A receiver with all parts empty is taken as not supplied and does not count as a change.
    const bool receiverModified = !fingerprint.isEmpty() && stored.ReceiverPrint != fingerprint;
    // A difference of one second is tolerated: stored 10:00:00 against 10:00:01 is unchanged,
    // against 10:00:02 it is changed. An older marketplace time gives a negative difference and
    // does not count. A differing receiver counts whatever the times say.
    if (storedTime.SecondsTo(modified) > 1 || receiverModified)
        result |= 1u << unsigned(TTradeCheckStatusItem::tcsChanged);
    return result;
}

TTradeCheckStatus TTradeApi::CheckTidExistAndModifiedChange(const QString &tid, const TDateTime &modified,
                                                            const TPrivacyValues &receiver, const QString &state,
                                                            const QString &city, const QString &district)
{
    TAqApi &q = Statement(stCheckChange, [] { return QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(CheckColumns); });
    q.Bind(":tid", tid).Open();
    if (q.Eof())
        return 0;
    // Column 0 is already the first of CheckColumns here, as the query does not select the order
    // id.
    return CheckStatusOf(StoredCheckOf(q.Data(), 0), modified, receiver, state, city, district);
}

std::map<QString, TStoredTradeCheck> TTradeApi::StoredChecks(const QStringList &tids)
{
    // Ids that are not stored are simply absent from the map, and an empty list runs no query.
    std::map<QString, TStoredTradeCheck> stored;
    for (qsizetype from = 0; from < tids.size(); from += ListChunk) {
        const QStringList part = tids.mid(from, ListChunk);
        // Full parts share statement 1000200 and only a shorter last part needs another, so a
        // statement is made once for each length that occurs.
        TAqApi &q = Statement(ListStatementBase * lsChecks + int(part.size()), [&part] {
            return QStringLiteral("SELECT top_tid,%1 FROM top_trade WHERE top_tid IN (%2)").arg(CheckColumns, Marks(QStringLiteral("t"), part.size()));
        });
        BindList(q, QStringLiteral("t"), part);
        for (q.Open(); !q.Eof(); q.Next())
            stored[q.Data().Field(0).AsString()] = StoredCheckOf(q.Data(), 1);
    }
    return stored;
}

void TTradeApi::StoredMergeKeys(const QStringList &hashes, const QStringList &addresses, std::set<QString> &storedHashes,
                                std::set<QString> &storedBlankAddresses)
{
    // Runs to the end of the longer list. What is found is added to the two sets; they are not
    // cleared first.
    for (qsizetype from = 0; from < std::max(hashes.size(), addresses.size()); from += ListChunk) {
        QStringList h = hashes.mid(from, ListChunk), a = addresses.mid(from, ListChunk);
        // Both lists of one length, so one statement per length serves.
        while (h.size() < std::max(h.size(), a.size()))
            h << h.value(0);
        // Repeating the first entry adds no match, since IN ignores duplicates: with three hashes
        // and one address, the address is bound three times.
        while (a.size() < h.size())
            a << a.value(0);
        // Both lists have the length of h by now, so that one length is enough to number the
        // statement and to write both sets of marks.
        TAqApi &q = Statement(ListStatementBase * lsMergeKeys + int(h.size()), [&h] {
            return QStringLiteral("SELECT 1,top_search_hash FROM top_trade WHERE top_search_hash IN (%1)"
                                  " UNION SELECT 2,top_search_recv_addr FROM top_trade WHERE top_search_hash = ''"
                                  " AND top_search_recv_addr IN (%2)")
                .arg(Marks(QStringLiteral("h"), h.size()), Marks(QStringLiteral("a"), h.size()));
        });
        BindList(q, QStringLiteral("h"), h);
        BindList(q, QStringLiteral("a"), a);
        // The constant in column 0 tells which half of the UNION a row comes from: 1 is a stored
        // hash, 2 the address of a row stored without one. UNION also drops repeated rows.
        for (q.Open(); !q.Eof(); q.Next())
            (q.Data().Field(0).AsInteger() == 1 ? storedHashes : storedBlankAddresses).insert(q.Data().Field(1).AsString());
    }
}

void TTradeApi::UpdateByApi(TTradeApiUpdate u)
{
    TDateTime localTime;
    // Returns the local memo and, through localTime, the time of its edit. An unset time leaves
    // the marketplace's memo in place.
    const QString localMemo = GetLocalSellerMemo(u.Tid, localTime);
    // A memo the user edited here after the marketplace's last change stays.
    if (localTime.IsSet() && localTime > u.Modified)
        u.SellerMemo = localMemo;
    // An empty plain value falls back to the receiver value. Name and address are taken whatever
    // they hold, phone and mobile only if the contact parser accepts them as numbers; the phone
    // may also be a mobile number, but not the other way round.
    if (u.PlainName.isEmpty())
        u.PlainName = u.ReceiverName;
    if (u.PlainPhone.isEmpty() &&
        (TContactParser::IsFixedLine(u.ReceiverPhone) || TContactParser::IsMobile(u.ReceiverPhone)))
        u.PlainPhone = u.ReceiverPhone;
    if (u.PlainMobile.isEmpty() && TContactParser::IsMobile(u.ReceiverMobile))
        u.PlainMobile = u.ReceiverMobile;
    if (u.PlainAddress.isEmpty())
        u.PlainAddress = u.ReceiverAddress;
    const TDateTime synchro = u.SynchroTime.IsSet() ? u.SynchroTime : TDateTime::Now();

    const bool withFlag = !u.SellerFlag.isEmpty();
    // With a flag the stored modification time only moves forward; without one it takes the
    // marketplace's and the flag and buyer message stay as stored.
    const QString common = QStringLiteral(
        "top_status = :status,top_seller_memo = :memo,top_receiver_state = :state,top_receiver_city = :city,"
        "top_receiver_district = :district,top_receiver_town = :town,top_receiver_zip = :zip,top_target_id = :target,"
        "top_plain_recv_name = :plain_name,top_plain_recv_phone = :plain_phone,top_plain_recv_mobile = :plain_mobile,"
        "top_plain_recv_addr = :plain_addr,top_synchro_time = :synchro,top_privacy_key = :privacy,"
        "top_receiver_name = :name,top_receiver_mobile = :mobile,top_receiver_phone = :phone,"
        "top_receiver_address = :address");
    // The two texts need separate numbers because they take different parameters. With 12:00
    // stored and 11:00 coming in, the flagged form keeps 12:00 and the other writes 11:00.
    // :modified stands twice in the first text and is bound once.
    TAqApi &q = withFlag
                    ? Statement(stUpdateApiFlag,
                                QStringLiteral("UPDATE top_trade SET top_modified = CASE WHEN top_modified > :modified "
                                               "THEN top_modified ELSE :modified END,top_seller_flag = :flag,"
                                               "top_buyer_message = :message,") + common +
                                    QStringLiteral(" WHERE top_tid = :tid"))
                    : Statement(stUpdateApiNoFlag, QStringLiteral("UPDATE top_trade SET top_modified = :modified,") +
                                                       common + QStringLiteral(" WHERE top_tid = :tid"));
    q.Bind(":modified", TradeApiDb(u.Modified))
        .Bind(":status", u.Status)
        .Bind(":memo", u.SellerMemo)
        .Bind(":state", u.ReceiverState)
        .Bind(":city", u.ReceiverCity)
        .Bind(":district", u.ReceiverDistrict)
        .Bind(":town", u.ReceiverTown)
        .Bind(":zip", u.ReceiverZip)
        .Bind(":target", u.TargetId)
        .Bind(":plain_name", u.PlainName)
        .Bind(":plain_phone", u.PlainPhone)
        .Bind(":plain_mobile", u.PlainMobile)
        .Bind(":plain_addr", u.PlainAddress)
        .Bind(":synchro", TradeApiDb(synchro))
        .Bind(":privacy", u.PrivacyKey)
        .Bind(":name", u.ReceiverName)
        .Bind(":mobile", u.ReceiverMobile)
        .Bind(":phone", u.ReceiverPhone)
        .Bind(":address", u.ReceiverAddress)
        .Bind(":tid", u.Tid);
    // These two parameters exist only in the flagged text, so they are bound only for it.
    if (withFlag)
        q.Bind(":flag", u.SellerFlag).Bind(":message", u.BuyerMessage);
    if (q.ExecSql() == 0)
        return;  // not stored: nothing to log

    // The shop for the log line is read back from the stored row by the order id.
    TAqApi &shop = Statement(stUpdateShop, QStringLiteral("SELECT top_shop_kind,top_seller_nick FROM top_trade WHERE top_tid = :tid"));
    shop.Bind(":tid", u.Tid).Open();
    // The row may have been removed since the update; then there is only no log line.
    if (shop.Eof())
        return;
    TLog::Warning(DownloadTag(shop.FieldByName(QStringLiteral("top_seller_nick")).AsString(),
                              shop.FieldByName(QStringLiteral("top_shop_kind")).AsString(), u.Tid),
                  QStringLiteral("更新订单 %1 完成").arg(u.Tid));
}

void TTradeApi::UpdateBuyerMessageSellerMemoSellerFlagByTidMainFenXiao(const QString &tid, const QString &buyerMessage,
                                                                     const QString &sellerMemo,
                                                                     const QString &sellerFlag)
{
    // Writes the three fields as given: a memo edited locally is not looked up as in UpdateByApi,
    // and top_modified stays, so this does not affect the later time comparison. An unknown tid
    // changes nothing and raises no error here.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_buyer_message = :message,top_seller_memo = :memo,"
                            "top_seller_flag = :flag WHERE top_tid = :tid"))
        .Bind(":message", buyerMessage)
        .Bind(":memo", sellerMemo)
        .Bind(":flag", sellerFlag)
        .Bind(":tid", tid)
        .ExecSql();
}

TTradeApi::TSheetJoin TTradeApi::SheetJoinOf(const QString &tid, const QString &shopKind, const QString &sellerNick)
{
    // An order that is not stored returns this default object; Exists is set only once a row has
    // been found.
    TSheetJoin join;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,top_print_logistics_status,top_xuhao,top_payment,"
                            "top_express_agency_fee,top_post_fee FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    if (q.Eof())
        return join;
    join.Exists = true;
    // Nicks compare without case, as everywhere else.
    join.Joinable = q.FieldByName(QStringLiteral("top_shop_kind")).AsString() == shopKind &&
                    q.FieldByName(QStringLiteral("top_seller_nick")).AsString().compare(sellerNick, Qt::CaseInsensitive) == 0 &&
                    q.FieldByName(QStringLiteral("top_print_logistics_status")).AsInteger() == 0;
    // Filled whether or not the order is joinable, so Joinable has to be tested before the group
    // is used.
    join.Group = q.FieldByName(QStringLiteral("top_xuhao")).AsString();
    join.Payment = q.FieldByName(QStringLiteral("top_payment")).AsCurrency();
    join.Fee = q.FieldByName(QStringLiteral("top_express_agency_fee")).AsCurrency();
    join.PostFee = q.FieldByName(QStringLiteral("top_post_fee")).AsCurrency();
    return join;
}

int TTradeApi::MarkPaymentExpressAgencyFeePostFeeByTid(const QString &tid, const Currency &payment,
                                                       const Currency &expressAgencyFee, const Currency &postFee,
                                                       bool exact)
{
    // Without the exact match the orders split off this one ("<id>_<n>") take the amounts too; an id that
    // merely contains the text belongs to another order and is left alone.
    TAqApi q(Conn());
    // The amounts are written in full to each matching row, not divided among the split orders.
    QString sql = QStringLiteral("UPDATE top_trade SET top_payment = :payment,top_express_agency_fee = :fee,"
                                 "top_post_fee = :post WHERE top_tid = :tid");
    if (!exact)
        sql += QStringLiteral(" OR top_tid LIKE :split ESCAPE '\\'");
    q.SetSql(sql)
        .Bind(":payment", TradeApiDb(payment))
        .Bind(":fee", TradeApiDb(expressAgencyFee))
        .Bind(":post", TradeApiDb(postFee))
        .Bind(":tid", tid);
    // '_' is a LIKE wildcard and has to be escaped: for order 123 the pattern then matches 123_1
    // and 123_2 but not 1234. The parameter exists only in the longer text and is bound only for
    // it.
    if (!exact)
        q.Bind(":split", TSqlDialect::EscapeLike(tid + u'_') + u'%');
    // The number of rows changed: 3 for a stored order with two split parts when exact is false, 0
    // when nothing matches.
    return q.ExecSql();
}
