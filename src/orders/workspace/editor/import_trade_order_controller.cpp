/*
 * Imports the rows of a spreadsheet as orders of one shop. The sheet's columns are first tied to
 * known field names, by hand or from a saved mapping file, and a shop is chosen; Start refuses to
 * run without both. Start passes each row to ImportRow, which checks it, works out the receiver's
 * region and privacy forms, and stores either a new order with a line or one more line on a
 * joinable order. ImportRow collects sums per order number in FSums, FTids and FStored, and Start
 * writes them as order amounts in a second pass within the same transaction. A refused row travels
 * as an exception to Start, which reports it and clears the counters.
 */
#include "orders/workspace/editor/import_trade_order_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/schema/schema_upgrade.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "platform/areas/area_item.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/date_time.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <stdexcept>

namespace {

// Used both to look up orders and to store new ones, so the two must stay the same value: a row
// could not find an order stored under another kind.
const QString ShopKind = QStringLiteral("NoShop");
const QString Hint = QStringLiteral("提示");
// The position of a character is its digit value: 10 is A, 36 is a and 61 is z. Reordering them
// changes every generated order number.
const QString Base62Digits = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
constexpr int MessageLength = 500;

// A row the import cannot store, with the reason in the seller's words.
class ERowRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text turns into UTF-8 here and Start reads it back with fromUtf8, so Chinese wording
// survives the trip through what().
void Refuse(const QString &text) { throw ERowRefused(text.toStdString()); }

} // namespace

// Forwards to the caller's prompts and remembers whether the last line asked for was cancelled: the
// shop added through the spreadsheet importer says nothing of a cancel, this window does.
class TImportTradeOrderController::TRelay : public IImporterPrompts {
public:
    // Only a reference is kept, so the prompts must outlive the relay and the importer that talks
    // through it.
    explicit TRelay(IImporterPrompts &prompts) : FPrompts(prompts) {}
    void Message(const QString &title, const QString &text, const QString &detail) override
    {
        FPrompts.Message(title, text, detail);
    }
    bool Input(const QString &title, const QString &prompt, QString &text) override
    {
        Cancelled = !FPrompts.Input(title, prompt, text);
        return !Cancelled;
    }
    // Overwritten by each Input call, so it speaks only for the most recent prompt.
    bool Cancelled = false;

private:
    IImporterPrompts &FPrompts;
};

// Pairs each internal field with the name the seller sees. Start goes from name to field,
// CheckLength from field to name, and saved mapping files contain the names. Renaming an entry
// therefore makes older files miss it unless LoadMappings translates the old name.
const QList<QPair<QString, QString>> &TImportTradeOrderController::FieldMap()
{
    static const QList<QPair<QString, QString>> map{
        {"top_tid", "订单编号"},           {"top_buyer_nick", "买家旺旺"},        {"top_buyer_message", "买家留言"},
        {"top_seller_memo", "卖家备注"},    {"top_created", "成交时间"},           {"top_pay_time", "付款时间"},
        {"top_part_youfei", "快递邮费"},    {"top_plain_recv_name", "买家姓名"},   {"top_receiver_state", "买家省份"},
        {"top_receiver_city", "买家城市"},  {"top_receiver_district", "买家地区"}, {"top_plain_recv_addr", "买家详细地址"},
        {"top_receiver_zip", "买家邮编"},   {"top_plain_recv_mobile", "买家手机"}, {"top_plain_recv_phone", "买家电话"},
        {"top_buyer_email", "买家邮件"},    {"top_company_name", "快递类型"},      {"top_out_sid", "快递单号"},
        {"top_shifu", "实付金额"},          {"top_title", "商品标题"},             {"top_short_title", "商品简称"},
        {"top_price", "商品价格"},          {"top_num", "商品数量"},               {"top_sku_properties_name", "销售属性"},
        {"top_outer_iid", "商家编码"},      {"top_outer_sid", "二级商家编码"},     {"top_sku_short_title", "二级简称"},
        {"top_custom_memo", "自定义区"}};
    return map;
}

// The relay has to exist before Reset runs, because Reset hands it to the importer it creates.
// Passing true twice keeps construction free of the permission message.
TImportTradeOrderController::TImportTradeOrderController(IImporterPrompts &prompts, TDbConnection *connection)
    : FPrompts(prompts), FRelay(std::make_unique<TRelay>(prompts)), FConnection(connection)
{
    Reset(true, true);
}

// Defaulted here rather than in the header because destroying the unique_ptr to TRelay needs the
// complete class, which is defined only above.
TImportTradeOrderController::~TImportTradeOrderController() = default;

// A connection given to the constructor is borrowed, not owned; without one the client's main
// connection serves. Start opens its transaction on this connection, so the APIs that write rows
// must use it too, or their writes would fall outside the transaction.
TDbConnection &TImportTradeOrderController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TImportTradeOrderController::Tell(const QString &text, const QString &detail)
{
    FPrompts.Message(Hint, text, detail);
}

// Drops the loaded sheet, its mappings and the counters. Either permission is enough to get true;
// with neither, the importer is still created, so the other methods always have an FSheet to work
// on.
bool TImportTradeOrderController::Reset(bool mayImport, bool mayAdd)
{
    TXlsImporterSetup setup;
    setup.FieldMaps = FieldMap();
    FSheet = std::make_unique<TXlsImporterController>(*FRelay, std::move(setup));
    FRows = FMerged = 0;
    FTids.clear();
    if (mayImport || mayAdd)
        return true;
    Tell(QStringLiteral("当前您没有权限操作，请联系主账号授权。"));
    return false;
}

bool TImportTradeOrderController::OpenFile(const QString &fileName)
{
    // A new workbook starts from the full list of names; mappings of the last one do not carry over.
    TXlsImporterSetup setup = FSheet->Setup();
    // The setup was copied out first because this assignment destroys the importer it came from.
    FSheet = std::make_unique<TXlsImporterController>(*FRelay, std::move(setup));
    return FSheet->OpenFile(fileName);
}

bool TImportTradeOrderController::LoadSheet(int index)
{
    return FSheet->LoadSheet(index);
}

// Lines follow the order of the importer's mappings, so a line's position here is the index
// DeleteMapping expects. SaveMappings writes the same lines and LoadMappings splits them at
// Separator.
QStringList TImportTradeOrderController::MappingLines() const
{
    QStringList lines;
    for (const auto &[column, name] : FSheet->Mappings())
        lines << column + Separator + name;
    return lines;
}

bool TImportTradeOrderController::AddMapping(const QString &column, const QString &name)
{
    if (column.isEmpty() || name.isEmpty()) {
        Tell(QStringLiteral("源字段或目标字段没有选择,加入对应关系失败"));
        return false;
    }
    // An exact repeat is caught before Match so that it gets its own message; other refusals by
    // Match share the text for a missing selection.
    if (MappingLines().contains(column + Separator + name)) {
        Tell(QStringLiteral("此匹配关系已存在，请不要重复增加！"));
        return false;
    }
    if (!FSheet->Match(column, name)) {
        Tell(QStringLiteral("源字段或目标字段没有选择,加入对应关系失败"));
        return false;
    }
    return true;
}

bool TImportTradeOrderController::DeleteMapping(int index)
{
    if (index < 0 || index >= FSheet->Mappings().size()) {
        Tell(QStringLiteral("请选择一个源字段"));
        return false;
    }
    FSheet->Unmatch(index);
    return true;
}

void TImportTradeOrderController::ClearMappings()
{
    FSheet->ClearMappings();
}

// The suffix is appended unconditionally, so the name should come without it: "a" is written to
// "a.txt". An empty name returns false without a message.
bool TImportTradeOrderController::SaveMappings(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    QFile file(fileName + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(MappingLines().join(QStringLiteral("\r\n")).toUtf8()) < 0) {
        Tell(QStringLiteral("导出失败"), file.errorString());
        return false;
    }
    file.close();
    Tell(QStringLiteral("导出成功"));
    return true;
}

bool TImportTradeOrderController::LoadMappings(const QString &fileName)
{
    QFile file(fileName);
    if (fileName.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        Tell(QStringLiteral("打开失败"));
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.contains(QStringLiteral("----->>"))) {
        Tell(QStringLiteral("重要提示: 你的这个导入关系是老版本软件的导入关系,新版已经作废,请重新设置一次导入关系"));
        return false;
    }
    // The old mappings go only after the file has been read and its format accepted, so a failed
    // load leaves them as they were.
    FSheet->ClearMappings();
    // Splitting on runs of CR and LF accepts either line ending and skips blank lines.
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        const qsizetype at = line.indexOf(Separator);
        if (at < 0)
            continue;
        QString name = line.mid(at + Separator.size()).trimmed();
        // The names of older files.
        if (name == QStringLiteral("订单号"))
            name = QStringLiteral("订单编号");
        else if (name == QStringLiteral("邮费"))
            name = QStringLiteral("快递邮费");
        // A line whose column this sheet lacks, or whose name is taken, is left out.
        FSheet->Match(line.left(at), name);
    }
    return true;
}

// Returns the shop nicks and keeps FShop valid: a choice still in the list stays, otherwise the
// first shop is taken, or an empty string when there is none. Cancelling the add dialog returns
// before that and leaves FShop as it was.
QStringList TImportTradeOrderController::LoadShops(bool offerToAdd)
{
    const auto nicks = [this] {
        FSheet->LoadShops();
        QStringList list;
        // Only the part before the first bar is the nick: "A|12" gives "A", and text without a bar
        // is taken whole.
        for (const QString &shop : FSheet->Shops())
            list << shop.section(u'|', 0, 0);
        return list;
    };
    QStringList shops = nicks();
    if (shops.isEmpty() && offerToAdd) {
        Tell(QStringLiteral("您好，导入外部订单到软件中，需要先增加一个线下店铺授权，请按接下来的提示来增加！"));
        FSheet->AddShop();
        if (FRelay->Cancelled) {
            Tell(QStringLiteral("您取消了操作，不进行这步操作，您将无法导入外部Excel订单！"));
            return {};
        }
        // The list is read again because the shop just added is not in the first result.
        shops = nicks();
        if (shops.isEmpty())
            Tell(QStringLiteral("增加失败，请重新操作！"));
    }
    if (!shops.contains(FShop))
        FShop = shops.value(0);
    return shops;
}

// Takes the remainder as the lowest digit and puts it in front until nothing is left: 125 gives 1,
// then 2, so "21". The do loop runs at least once, so 0 becomes "0" and not an empty string.
QString TImportTradeOrderController::Base62(quint32 value)
{
    QString text;
    do {
        text.prepend(Base62Digits[int(value % 62)]);
        value /= 62;
    } while (value > 0);
    return text;
}

// Joins machine, time and a counter padded to at least six digits: 61, 62 and 7 give "z10-000007".
// A counter above 999999 makes the text longer and is not cut.
QString TImportTradeOrderController::GeneratedTid(quint32 machine, quint32 unixTime, int counter)
{
    return Base62(machine) + Base62(unixTime) + u'-' + QStringLiteral("%1").arg(counter, 6, 10, QChar(u'0'));
}

// Both refusals at the top come before any database work. Progress runs twice from 1, first over
// the rows and then over the orders touched, and may be empty.
bool TImportTradeOrderController::Start(const std::function<void(int done, int total)> &progress)
{
    FRows = FMerged = FGenerated = 0;
    FTids.clear();
    FSums.clear();
    FStored.clear();
    if (FSheet->Mappings().isEmpty()) {
        Tell(QStringLiteral("请先从右侧配置字段对应导入关系"));
        return false;
    }
    if (FShop.isEmpty()) {
        Tell(QStringLiteral("请选择一个订单归属店铺再进行导入."));
        return false;
    }
    QList<TMapped> mapped;
    for (const auto &[column, name] : FSheet->Mappings()) {
        TMapped m;
        // The position is looked up by header text in the current sheet; -1 means the header is
        // absent, and the import stops before any row is read.
        m.Column = int(FSheet->PreviewColumns().indexOf(column));
        m.Header = column;
        m.Shown = name;
        for (const auto &[field, shown] : FieldMap())
            if (shown == name)
                m.Field = field;
        if (m.Column < 0 || m.Field.isEmpty()) {
            Tell(QStringLiteral("源 Excel 文件中列 ") + column + QStringLiteral(" 不存在。\n请检查文件中的列名是否包含空格等不可见字符。"));
            return false;
        }
        mapped << m;
    }
    FMachine = TXlsImporterController::MachineNumber();
    const TSpreadsheetRows &rows = FSheet->PreviewRows();
    int row = 0;
    try {
        TSchemaUpgrade catalogue(Conn());
        // CheckLength reads these limits for each row, so they have to be loaded before the loop.
        FTradeLengths = catalogue.TextLengths(QStringLiteral("top_trade"));
        FLineLengths = catalogue.TextLengths(QStringLiteral("top_order"));
        // One transaction for the whole sheet: a row that fails leaves no order of the sheet behind, and
        // no order without the sums its later rows add.
        TDbTransaction transaction(Conn());
        for (; row < rows.size(); ++row) {
            ImportRow(rows[row], mapped);
            if (progress)
                progress(row + 1, int(rows.size()));
        }
        // No data row is being handled any more; -1 makes the catch below report a failure of the
        // amounts or the commit instead of naming a row.
        row = -1;
        TTradeApi trades(&Conn());
        for (int i = 0; i < FTids.size(); ++i) {
            const auto &[paid, postage] = FSums[FTids[i]];
            // An order stored before keeps what it had and gains the sheet's rows.
            const TStoredAmounts before = FStored.count(FTids[i]) ? FStored[FTids[i]] : TStoredAmounts();
            // The paid sum goes into both payment and fee. An order stored with 100, 100 and
            // postage 10 that gains rows paying 20 and 30, with postage 5 in total, ends at 150,
            // 150 and 15.
            trades.MarkPaymentExpressAgencyFeePostFeeByTid(FTids[i], before.Payment + paid, before.Fee + paid,
                                                           before.PostFee + postage, true);
            if (progress)
                progress(i + 1, int(FTids.size()));
        }
        transaction.Commit();
    } catch (const std::exception &e) {
        const QString reason = QString::fromUtf8(e.what());
        // The counts and order numbers gathered so far describe rows that were not kept, so they
        // must not outlive the failure.
        FRows = FMerged = 0;
        FTids.clear();
        FStored.clear();
        // Rows count as the sheet shows them: the header is row 1.
        Tell(row >= 0 ? QStringLiteral("第 %1 行导入失败，本次没有导入任何订单。").arg(row + 2)
                      : QStringLiteral("写入订单金额失败，本次没有导入任何订单。"),
             reason);
        return false;
    }
    // Each counted row either created an order or joined one, so the difference is the number of
    // new orders: 10 rows with 3 merged give 7. Blank rows count in neither number.
    Tell(QStringLiteral("===操作完成===\n成功导入: %1 条记录\n自动合并: %2 条记录\n合并后订单记录数为: %1 - %2 = %3 条记录.")
             .arg(FRows)
             .arg(FMerged)
             .arg(FRows - FMerged));
    if (Imported)
        Imported();
    return true;
}

// Refuses the row when the value is longer than the column allows, counted in UTF-16 units. A
// column without a known positive limit passes unchecked. The message names the sheet's header
// where the field is mapped.
void TImportTradeOrderController::CheckLength(const QList<TMapped> &mapped, const QString &field, const QString &table,
                                              const QString &column, const QString &value) const
{
    const std::map<QString, int> &lengths = table == QLatin1String("top_order") ? FLineLengths : FTradeLengths;
    const auto limit = lengths.find(column);
    if (limit == lengths.end() || limit->second <= 0 || value.size() <= limit->second)
        return;
    QString header, shown;
    for (const TMapped &m : mapped)
        if (m.Field == field) {
            header = m.Header;
            shown = m.Shown;
        }
    // A value can be too long without a mapped column of its own, such as a province derived from
    // the address; the field's shown name then stands in for the header.
    if (header.isEmpty()) {
        for (const auto &[f, name] : FieldMap())
            if (f == field)
                shown = name;
        header = shown;
    }
    // The encrypted and search forms of a receiver value are longer than the cell: their limit says nothing
    // to the seller.
    const bool storedAsTyped = !field.startsWith(QLatin1String("top_plain_recv_")) || column.startsWith(QLatin1String("top_plain_recv_"));
    Refuse(storedAsTyped ? QStringLiteral("列“%1”（%2）的内容过长：最多 %3 个字符，此格有 %4 个").arg(header, shown).arg(limit->second).arg(value.size())
                         : QStringLiteral("列“%1”（%2）的内容过长，无法保存").arg(header, shown));
}

// Does all checks first, then finds or creates the order, then stores the line and adds to the
// sums. It throws on the first problem and relies on the transaction in Start to take back what
// earlier rows wrote.
void TImportTradeOrderController::ImportRow(const QStringList &cells, const QList<TMapped> &mapped)
{
    QHash<QString, QString> v;
    bool empty = true;
    for (const TMapped &m : mapped) {
        // value() yields an empty string when the row has fewer cells than the header, so short
        // rows need no check of their own.
        const QString cell = cells.value(m.Column).trimmed();
        v[m.Field] = cell;
        empty = empty && cell.isEmpty();
    }
    // A blank line between the rows is no order.
    if (empty)
        return;
    // These two texts are cut before the length checks, so a message of 600 characters is
    // shortened to 500 rather than refused for exceeding that number.
    v["top_buyer_message"] = v["top_buyer_message"].left(MessageLength);
    v["top_seller_memo"] = v["top_seller_memo"].left(MessageLength);
    Currency postage, paid, price;
    // An empty amount is written back as "0", not just parsed as zero, because the order line
    // later takes the text from v and not the parsed value.
    const auto money = [&v](const char *field, const char *shown, Currency &value) {
        QString &text = v[QString::fromLatin1(field)];
        if (text.isEmpty())
            text = QStringLiteral("0");
        if (!Currency::TryParse(text, value))
            Refuse(QString::fromUtf8(shown) + QStringLiteral("“") + text + QStringLiteral("”不是金额"));
    };
    money("top_part_youfei", "快递邮费", postage);
    money("top_shifu", "实付金额", paid);
    // The price is parsed only to reject bad text; the order sums use the paid amount and the
    // postage.
    money("top_price", "商品价格", price);
    QString &num = v["top_num"];
    if (num.isEmpty())
        num = QStringLiteral("0");
    bool numOk = false;
    // toInt must run before numOk is read, so the order of the two tests matters. "-1" fails the
    // first test and "2.5" the second.
    if (num.toInt(&numOk) < 0 || !numOk)
        Refuse(QStringLiteral("商品数量“") + num + QStringLiteral("”不是数量"));
    for (const auto &[field, shown] : {std::pair{"top_created", "成交时间"}, std::pair{"top_pay_time", "付款时间"}}) {
        const QString &text = v[QString::fromLatin1(field)];
        // The times are only checked here; the order receives the text as typed. Empty cells are
        // allowed.
        if (!text.isEmpty() && !TDateTime::Parse(text).IsSet())
            Refuse(QString::fromUtf8(shown) + QStringLiteral("“") + text + QStringLiteral("”不是时间"));
    }

    QString state = v["top_receiver_state"], city = v["top_receiver_city"], district = v["top_receiver_district"];
    QString address = v["top_plain_recv_addr"];
    // Without a province the region is searched for in the address text, with any city and
    // district cells put in front. A hit replaces all three region parts and shortens the address
    // to township, village and detail. Without a hit the typed values stay and the province
    // remains empty.
    if (state.isEmpty() && !address.isEmpty()) {
        const TAreaLookupResults found = TAreaItem::FindByAddr(city + district + address);
        if (!found.empty()) {
            const TAreaLookupResult &best = found.front();
            state = best.GetProvince();
            city = best.GetCity();
            district = best.GetCounty();
            address = best.GetTownship() + best.GetVillage() + best.DetailAddr;
        }
    } else if (!state.isEmpty()) {
        // A typed province is widened to its full name, then the city within it, then the district
        // within that city. The first level that is not found stops the descent and leaves that
        // level and those below as typed.
        if (const IAreaItemPtr root = AreaRoot(); const IAreaItemPtr province = root ? root->ByProvince(state) : nullptr) {
            state = province->GetFullName();
            if (const IAreaItemPtr cityItem = province->ByName(city)) {
                city = cityItem->GetFullName();
                if (const IAreaItemPtr districtItem = cityItem->ByName(district))
                    district = districtItem->GetFullName();
            }
        }
    }

    const TSimpleComplexSearch local(FShop);
    // A value that IsUnchanged accepts is kept as it is in the encrypted, masked and search forms
    // alike; others go through the given function.
    const auto form = [](const QString &value, const std::function<QString(const QString &)> &make) {
        return TSimpleComplexSearch::IsUnchanged(value) ? value : make(value);
    };
    const QString name = v["top_plain_recv_name"], mobile = v["top_plain_recv_mobile"], phone = v["top_plain_recv_phone"];
    const auto encrypt = [&local](const QString &value) { return local.EncryptText(value); };
    const auto search = [](const QString &value) { return TSimpleComplexSearch::GetSearchKey(value); };
    TExcelTradeRow trade;
    trade.EncryptValues.Values(form(name, encrypt), form(mobile, encrypt), form(phone, encrypt), form(address, encrypt));
    trade.MaskedValues.Values(form(name, &TShopPlatformServices::PrivacyMaskName), form(mobile, &TShopPlatformServices::PrivacyMaskMobile),
                              form(phone, &TShopPlatformServices::PrivacyMaskPhone), form(address, &TShopPlatformServices::PrivacyMaskAddr));
    trade.SearchValues.Values(form(name, search), form(mobile, search), form(phone, search), form(address, search));
    // Built from the search forms and the region, so it has to follow the region step above;
    // otherwise a short and a full province name would go in as different text.
    const QString hash = TTradeApi::SearchHash(trade.SearchValues, ShopKind, state, city, district, QString(), QString());

    TTradeApi trades(&Conn());
    TTradeOrderApi store(&Conn());
    // What each column will hold, before anything of the row is written.
    const auto direct = [&](const char *field, const char *table, const char *column) {
        CheckLength(mapped, QString::fromLatin1(field), QString::fromLatin1(table), QString::fromLatin1(column),
                    v[QString::fromLatin1(field)]);
    };
    direct("top_tid", "top_trade", "top_tid");
    direct("top_buyer_nick", "top_trade", "top_buyer_nick");
    direct("top_buyer_nick", "top_trade", "top_buyer_id");
    direct("top_buyer_message", "top_trade", "top_buyer_message");
    direct("top_seller_memo", "top_trade", "top_seller_memo");
    direct("top_receiver_zip", "top_trade", "top_receiver_zip");
    direct("top_buyer_email", "top_trade", "top_buyer_email");
    direct("top_company_name", "top_trade", "top_company_name");
    direct("top_out_sid", "top_trade", "top_out_sid");
    direct("top_custom_memo", "top_trade", "top_custom_memo");
    direct("top_title", "top_order", "top_title");
    direct("top_short_title", "top_order", "top_short_title");
    direct("top_sku_properties_name", "top_order", "top_sku_properties_name");
    direct("top_outer_iid", "top_order", "top_outer_iid");
    direct("top_outer_sid", "top_order", "top_outer_sid");
    direct("top_sku_short_title", "top_order", "top_sku_short_title");
    for (const auto &[field, value] : {std::pair{"top_receiver_state", &state}, {"top_receiver_city", &city},
                                       {"top_receiver_district", &district}})
        CheckLength(mapped, QString::fromLatin1(field), QStringLiteral("top_trade"), QString::fromLatin1(field), *value);
    // The receiver's values are stored in four forms: each must fit its column.
    const auto receiver = [&](const char *field, const QString &part, const QString &typed, const QString &encrypted,
                              const QString &masked, const QString &searchForm) {
        const QString f = QString::fromLatin1(field);
        const QString trade = QStringLiteral("top_trade");
        const QString shortPart = part == u"address" ? QStringLiteral("addr") : part;
        CheckLength(mapped, f, trade, QStringLiteral("top_plain_recv_") + shortPart, typed);
        CheckLength(mapped, f, trade, QStringLiteral("top_plain_recv_") + shortPart, masked);
        CheckLength(mapped, f, trade, QStringLiteral("top_masked_recv_") + shortPart, masked);
        CheckLength(mapped, f, trade, QStringLiteral("top_receiver_") + part, encrypted);
        CheckLength(mapped, f, trade, QStringLiteral("top_search_recv_") + shortPart, searchForm);
    };
    receiver("top_plain_recv_name", QStringLiteral("name"), name, trade.EncryptValues.Name, trade.MaskedValues.Name,
             trade.SearchValues.Name);
    receiver("top_plain_recv_mobile", QStringLiteral("mobile"), mobile, trade.EncryptValues.Mobile, trade.MaskedValues.Mobile,
             trade.SearchValues.Mobile);
    receiver("top_plain_recv_phone", QStringLiteral("phone"), phone, trade.EncryptValues.Phone, trade.MaskedValues.Phone,
             trade.SearchValues.Phone);
    receiver("top_plain_recv_addr", QStringLiteral("address"), address, trade.EncryptValues.Address, trade.MaskedValues.Address,
             trade.SearchValues.Address);

    QString tid = v["top_tid"];
    QString group;
    // A row without an order number skips the lookup and takes the path for a new order, so it
    // gets a number of its own.
    const TTradeApi::TSheetJoin join = tid.isEmpty() ? TTradeApi::TSheetJoin() : trades.SheetJoinOf(tid, ShopKind, FShop);
    if (join.Exists) {
        // A stored order takes the row as one more line only when it is this shop's own unprinted order: a
        // marketplace order, another shop's or a printed one keeps its lines and its amounts.
        if (!join.Joinable)
            Refuse(QStringLiteral("订单编号 %1 已是软件中的订单，但不是线下店铺 %2 未打印的订单，不能把这一行加到它上面").arg(tid, FShop));
        group = join.Group;
        // The stored amounts are noted once, before this sheet adds to them. A number already in
        // FSums was either created by this sheet or noted earlier, and noting it again could count
        // amounts twice.
        if (!FSums.count(tid) && !FStored.count(tid))
            FStored[tid] = {join.Payment, join.Fee, join.PostFee};
        ++FMerged;
    } else {
        bool exists = false;
        // A new order's group comes from a lookup by shop, buyer, receiver and region; a joined
        // row takes the group of the order it joins. Either way the order and its line carry the
        // same value.
        group = trades.CheckSameSellerNickBuyerNickReceiverNameReceiverAddressTidExistAndGetXuhao(
            FShop, v["top_buyer_nick"], trade.SearchValues.Name, state, city, district, trade.SearchValues.Address, QString(),
            QString(), hash, ShopKind, exists);
        if (tid.isEmpty()) {
            const quint32 now = quint32(QDateTime::currentSecsSinceEpoch());
            // The counter rises on each try, so rows handled in the same second get different
            // numbers. It restarts with every import, and the lookup then steps past numbers
            // already taken.
            do
                tid = GeneratedTid(FMachine, now, ++FGenerated);
            while (trades.CheckTidExist(tid));
        }
        trade.XuHao = group;
        trade.Tid = tid;
        trade.ShopKind = ShopKind;
        trade.SellerNick = FShop;
        trade.BuyerNick = v["top_buyer_nick"];
        trade.BuyerMessage = v["top_buyer_message"];
        trade.SellerMemo = v["top_seller_memo"];
        trade.Created = v["top_created"];
        trade.PayTime = v["top_pay_time"];
        trade.ReceiverState = state;
        trade.ReceiverCity = city;
        trade.ReceiverDistrict = district;
        trade.ReceiverZip = v["top_receiver_zip"];
        trade.BuyerEmail = v["top_buyer_email"];
        trade.CompanyName = v["top_company_name"];
        trade.OutSid = v["top_out_sid"];
        trade.CustomMemo = v["top_custom_memo"];
        // The order goes in before its line and before the next row, so a later row with the same
        // number can be joined to it.
        store.ImportExcelByTrade(trade);
    }
    TExcelOrderRow line;
    line.XuHao = group;
    line.Tid = tid;
    // Time of day to the millisecond followed by a random number below 10000 without padding:
    // 14:05:09.123 and 42 give "14050912342".
    line.Oid = QTime::currentTime().toString(QStringLiteral("HHmmsszzz")) + QString::number(QRandomGenerator::global()->bounded(10000));
    line.Title = v["top_title"];
    line.ShortTitle = v["top_short_title"];
    line.Price = v["top_price"];
    line.Num = num;
    line.ShiFu = v["top_shifu"];
    line.PartYouFei = v["top_part_youfei"];
    line.SkuPropertiesName = v["top_sku_properties_name"];
    line.OuterIid = v["top_outer_iid"];
    line.OuterSid = v["top_outer_sid"];
    line.SkuShortTitle = v["top_sku_short_title"];
    store.ImportExcelByOrder(line);

    // Must come before the access below, which creates the entry. FTids thus holds each number
    // once, in order of first appearance, for the amounts pass in Start.
    if (!FSums.count(tid))
        FTids << tid;
    // The sums grow for joined rows as well as new ones; Start adds them to the stored amounts
    // only after the last row.
    auto &[paidSum, postageSum] = FSums[tid];
    paidSum += paid;
    postageSum += postage;
    ++FRows;
}
