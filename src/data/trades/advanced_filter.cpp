/*
 * Turns the values of the advanced order filter into one SELECT on top_trade with its bound
 * parameters. Conditions sorts the input into four collections: row conditions and grouped totals
 * for top_trade, and the same pair for top_order. Statement then links them through top_xuhao, the
 * number that orders and lines of one parcel share. Receiver values are also looked up through the
 * callbacks of TAdvancedFilterSearch, which Platforms fills from the shop services and which may
 * be left unset. Input that cannot be used raises ENoticeOnlyError with a text for the user.
 */
#include "data/trades/advanced_filter.h"

#include "data/connection/sql_dialect.h"
#include "data/trades/basic_filter.h"
#include "platform/areas/contact_parser.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/jd_mobile_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <cmath>

namespace {

// The values of one statement, each under a name of its own.
class TAdvancedFilterParams {
public:
    // Binds a value and returns its placeholder. The number is the current size of the list,
    // giving :af0, :af1 and so on; names stay unique because entries are only appended.
    QString Add(const QVariant &value)
    {
        const QString name = QStringLiteral(":af%1").arg(FParams.size());
        // An empty text is the empty text, not a missing value (PostgreSQL takes a null text as NULL).
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            FParams.append({name, QVariant(QStringLiteral(""))});
        else
            FParams.append({name, value});
        return name;
    }
    // Gives the inside of an IN list, such as ":af3,:af4". An empty list would give an empty text
    // and invalid SQL, so callers pass at least one value.
    QString List(const QStringList &values)
    {
        QStringList names;
        for (const QString &value : values)
            names << Add(value);
        return names.join(u',');
    }
    TDbParams FParams;
};

const QString AdvancedFilterColumns = QStringLiteral("SELECT *,'__reserved__' AS top_notify FROM top_trade");

QString AdvancedFilterOperator(const QString &op)
{
    // The operator becomes part of the SQL text and cannot be bound, so only an entry of the fixed
    // list gets through.
    if (!TAdvancedFilter::Operators().contains(op))
        throw ENoticeOnlyError(QStringLiteral("“%1” 不是可用的比较符，请选择 >=、<=、>、<、= 之一").arg(op));
    return op;
}

// An operator box and its value, both given; false when either is blank.
bool AdvancedFilterGiven(const TAdvancedFilterCompare &compare, QString &op, QString &value)
{
    op = compare.Operator.trimmed();
    value = TBasicFilter::HalfWidth(compare.Value);
    // The blank test comes before the operator check, so an operator without a value is ignored
    // rather than reported.
    if (op.isEmpty() || value.isEmpty())
        return false;
    AdvancedFilterOperator(op);
    return true;
}

double AdvancedFilterNumber(const QString &value, const QString &message)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        throw ENoticeOnlyError(value + message);
    return number;
}

qint64 AdvancedFilterInteger(const QString &value, const QString &message)
{
    bool ok = false;
    // Whole numbers only: "2.5" or a value beyond 64 bits fails and raises the message.
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        throw ENoticeOnlyError(value + message);
    return number;
}

// The conditions of one fragment, each " AND (" … ")".
class TAdvancedFilterFragment {
public:
    // The parentheses keep an OR inside one condition from mixing with the AND between conditions.
    void Add(const QString &condition) { FText += QStringLiteral(" AND (") + condition + u')'; }
    // Where may be used only when this is false, since it cuts five characters, the length of "
    // AND ", off the front.
    bool IsEmpty() const { return FText.isEmpty(); }
    // Without the leading " AND ", for a WHERE.
    QString Where() const { return FText.mid(5); }

private:
    QString FText;
};

class TAdvancedFilterBuilder {
public:
    // The builder keeps references to all three arguments, so they must live until Statement has
    // returned.
    TAdvancedFilterBuilder(const TAdvancedFilterValues &values, const TSqlDialect &dialect, const TAdvancedFilterSearch &search)
        : v(values), d(dialect), s(search)
    {
    }

    // The column against a value: equal with "精确匹配", containing it otherwise (without regard to case,
    // as the stored texts were always compared).
    QString Match(const QString &column, const QString &value)
    {
        if (v.FullMatch)
            return column + QStringLiteral(" = ") + p.Add(value);
        return d.TextLike(column, p.Add(TSqlDialect::LikeContains(value)));
    }
    void Text(TAdvancedFilterFragment &fragment, const QString &column, const QString &value)
    {
        const QString text = value.trimmed();
        if (!text.isEmpty())
            fragment.Add(Match(column, text));
    }
    // Compares for equality whatever FullMatch says; a blank value adds no condition.
    void Exact(TAdvancedFilterFragment &fragment, const QString &column, const QString &value)
    {
        const QString text = value.trimmed();
        if (!text.isEmpty())
            fragment.Add(column + QStringLiteral(" = ") + p.Add(text));
    }
    void Memo(const QString &column, const QString &type, const QString &text)
    {
        // The "none" choices look for an empty text and the "has" choices for a non-empty one;
        // under SQL rules a NULL column meets neither. The "specific" choices search for the typed
        // text, and with a blank text or another type nothing is added.
        if (type == QStringLiteral("无留言") || type == QStringLiteral("无备注"))
            c.Add(column + QStringLiteral(" = ''"));
        else if (type == QStringLiteral("有留言") || type == QStringLiteral("有备注"))
            c.Add(column + QStringLiteral("<>''"));
        else if (type == QStringLiteral("特定留言") || type == QStringLiteral("特定备注"))
            Text(c, column, text);
    }
    // A receiver value in every form it may be stored in.
    void Receiver(const QString &column, const QString &typed, TOrderEncryptPart part)
    {
        const QString value = typed.trimmed();
        if (value.isEmpty())
            return;
        // The value as typed is the first alternative. Keys, stored forms and found order numbers
        // are added to the same list, so each can widen the result but not narrow it.
        QStringList alternatives{Match(column, value)};
        QStringList keys;
        if (s.IndexKeys)
            keys << s.IndexKeys(value, part);
        // This key is computed without asking a shop, so it is tried even when IndexKeys is unset.
        keys << TSimpleComplexSearch::GetSearchKey(value);
        for (const QString &key : keys)
            if (!key.isEmpty())
                alternatives << Match(column, key);
        const bool phone = part == TOrderEncryptPart::epPhone || part == TOrderEncryptPart::epMobile;
        // An empty ShopKind means no platform was chosen, so the Jop forms are tried then as well.
        const bool jd = v.ShopKind.isEmpty() || v.ShopKind == QLatin1String("Jop");
        if (phone && jd && s.JdMobileForms && (TContactParser::IsMobile(value) || TContactParser::IsFixedLine(value))) {
            // With one shop chosen, only the forms belonging to that account are used; otherwise
            // the forms of every account returned are.
            const bool ownNick = !v.SellerNick.isEmpty() && v.SellerNick != TAdvancedFilter::AllShops;
            for (const auto &[nick, form] : s.JdMobileForms(value))
                if (!form.isEmpty() && (!ownNick || nick == v.SellerNick))
                    alternatives << column + QStringLiteral(" = ") + p.Add(form);
        }
        // The order search takes name and mobile together, so one call per statement is enough.
        // Its order numbers join the alternatives of the first receiver field that is filled in,
        // in the order name, mobile, address.
        if (!FSearched) {
            FSearched = true;
            if (s.OrderSearch) {
                const QStringList tids = s.OrderSearch(v.BuyerName.trimmed(), TBasicFilter::HalfWidth(v.BuyerMobile));
                if (!tids.isEmpty())
                    alternatives << QStringLiteral("top_source_tid IN (") + p.List(tids) + u')';
            }
        }
        if (part == TOrderEncryptPart::epAddress)
            alternatives << Match(QStringLiteral("top_plain_recv_addr"), value);
        // Joined by OR into a single condition, which Add then wraps in parentheses.
        c.Add(alternatives.join(QStringLiteral(" OR ")));
    }
    // Appends one comparison to a HAVING or WHERE text and leaves it unchanged when a box is
    // blank. With a trade count >= 2 and a payment > 100 as the only input, h becomes
    // "(COUNT(top_tid) >= :af0) AND (SUM(top_payment) > :af1)".
    void Compare(QString &into, const QString &expression, const TAdvancedFilterCompare &compare, bool integer, const QString &message)
    {
        QString op, value;
        if (!AdvancedFilterGiven(compare, op, value))
            return;
        const QVariant number = integer ? QVariant(AdvancedFilterInteger(value, message)) : QVariant(AdvancedFilterNumber(value, message));
        into += (into.isEmpty() ? QString() : QStringLiteral(" AND ")) + u'(' + expression + u' ' + op + u' ' + p.Add(number) + u')';
    }

    // Fills c, h, l and k from the values. It appends and does not reset, so it must run once per
    // builder and before the collections are read.
    void Conditions()
    {
        if (!v.FixedPrintStatus.trimmed().isEmpty())
            c.Add(QStringLiteral("top_print_logistics_status = ") + p.Add(v.FixedPrintStatus.trimmed().toInt()));
        if (!v.FixedExceptionStatus.trimmed().isEmpty())
            c.Add(QStringLiteral("top_exception_status = ") + p.Add(v.FixedExceptionStatus.trimmed().toInt()));
        Exact(c, QStringLiteral("top_status"), v.StatusCode);
        const QString nick = v.SellerNick.trimmed();
        // A chosen shop takes precedence over the platform list. ShopKind is tested in the same
        // condition, so an equal nick on another platform does not match.
        if (!nick.isEmpty() && nick != TAdvancedFilter::AllShops) {
            QString shop = QStringLiteral("top_seller_nick = ") + p.Add(nick);
            if (!v.ShopKind.isEmpty())
                shop += QStringLiteral(" AND top_shop_kind = ") + p.Add(v.ShopKind);
            c.Add(shop);
        } else if (!v.Platforms.isEmpty()) {
            QStringList known;
            for (const QString &code : v.Platforms)
                if (!code.trimmed().isEmpty())
                    known << code.trimmed();
            // Blank codes were dropped above; if none is left the platform is not restricted,
            // which also avoids an empty IN ().
            if (!known.isEmpty())
                c.Add(QStringLiteral("top_shop_kind IN (") + p.List(known) + u')');
        }
        Exact(c, QStringLiteral("top_type"), v.TypeCode);
        Exact(c, QStringLiteral("top_seller_flag"), v.SellerFlag);
        Text(c, QStringLiteral("top_trade_from"), v.TradeSource);
        Text(c, QStringLiteral("top_company_name"), v.CompanyName);
        Memo(QStringLiteral("top_buyer_message"), v.BuyerMemoType, v.BuyerMemo);
        Memo(QStringLiteral("top_seller_memo"), v.SellerMemoType, v.SellerMemo);
        Text(c, QStringLiteral("top_buyer_nick"), v.BuyerNick);
        Receiver(QStringLiteral("top_search_recv_name"), v.BuyerName, TOrderEncryptPart::epName);
        Receiver(QStringLiteral("top_search_recv_mobile"), v.BuyerMobile, TOrderEncryptPart::epPhone);
        Text(c, QStringLiteral("top_tid"), v.OrderNo);
        Text(c, QStringLiteral("top_out_sid"), v.LogisticsNo);
        {
            // Weight and volume belong to the single order row, so they go into c and not into the
            // totals in h. The local strings are needed because Compare writes to a text, not to a
            // fragment.
            QString weight, volume;
            Compare(weight, QStringLiteral("top_weight"), v.Weight, false, QStringLiteral(" 不是一个有效的商品重量值"));
            if (!weight.isEmpty())
                c.Add(weight);
            Compare(volume, QStringLiteral("top_volumn"), v.Volume, false, QStringLiteral(" 不是一个有效的商品体积值"));
            if (!volume.isEmpty())
                c.Add(volume);
        }
        Receiver(QStringLiteral("top_search_recv_addr"), v.Address, TOrderEncryptPart::epAddress);
        const std::vector<TAdvancedFilterMark> &marks = TAdvancedFilter::Marks();
        // Each index is a position in Marks, and positions outside it are skipped. Every chosen
        // mark adds its own EXISTS, so an order must carry all of them. Index 0 asks for type_id =
        // 200 with val '1'; index 1 asks for type_id = 14 with any val.
        for (int index : v.Marks) {
            if (index < 0 || index >= int(marks.size()))
                continue;
            const TAdvancedFilterMark &mark = marks[size_t(index)];
            c.Add(QStringLiteral("EXISTS (SELECT 1 FROM top_attrs WHERE top_attrs.src_table = 'top_trade' AND "
                                 "top_attrs.src_key = top_trade.top_tid AND top_attrs.type_id = %1%2)")
                      .arg(mark.TypeId)
                      .arg(mark.ValueOne ? QStringLiteral(" AND top_attrs.val = '1'") : QString()));
        }
        QStringList provinces;
        // Bit i stands for entry i of Provinces, so the order of that list is part of the meaning
        // of the mask. The cast makes the shift 64 bits wide; an int would run out after bit 30.
        for (int i = 0; i < TAdvancedFilter::Provinces().size(); ++i)
            if (v.Provinces & (quint64(1) << i))
                provinces << d.TextLike(QStringLiteral("top_receiver_state"), p.Add(TSqlDialect::LikePrefix(TAdvancedFilter::Provinces().at(i).left(2))));
        if (!provinces.isEmpty())
            c.Add(provinces.join(QStringLiteral(" OR ")));
        // The column name goes into the SQL text unbound, so it must be one of those in TimeTypes.
        // BETWEEN includes both the start and the end time.
        if (!v.TimeColumn.isEmpty()) {
            bool known = false;
            for (const auto &[name, column] : TAdvancedFilter::TimeTypes())
                known = known || column == v.TimeColumn;
            if (!known)
                throw ENoticeOnlyError(QStringLiteral("不支持的时间类型：") + v.TimeColumn);
            c.Add(v.TimeColumn + QStringLiteral(" BETWEEN ") + p.Add(TSqlDialect::DateTimeToDb(v.Start)) + QStringLiteral(" AND ") +
                  p.Add(TSqlDialect::DateTimeToDb(v.End)));
        }

        // Totals need the rows grouped by parcel, so they are collected for HAVING and kept apart
        // from the row conditions in c.
        Compare(h, QStringLiteral("COUNT(top_tid)"), v.TradeCount, true, QStringLiteral(" 不是一个有效的主单笔数值"));
        Compare(h, QStringLiteral("SUM(top_payment)"), v.Payment, false, QStringLiteral(" 不是一个有效的实付金额值"));
        Compare(h, QStringLiteral("SUM(top_post_fee)"), v.PostFee, false, QStringLiteral(" 不是一个有效的邮费金额"));

        // Conditions on single lines of top_order. They are combined with AND, so one and the same
        // line has to meet them all.
        Exact(l, QStringLiteral("top_num_iid"), v.ProductCode);
        Exact(l, QStringLiteral("top_title"), v.Title);
        Exact(l, QStringLiteral("top_short_title"), v.ShortTitle);
        Exact(l, QStringLiteral("top_sku_short_title"), v.SkuShortTitle);
        Exact(l, QStringLiteral("top_sku_properties_name"), v.SkuPropertiesName);
        Exact(l, QStringLiteral("top_outer_iid"), v.OuterIid);
        Exact(l, QStringLiteral("top_outer_sid"), v.OuterSid);
        if (!v.RefundGroup.trimmed().isEmpty())
            l.Add(QStringLiteral("top_refund_status IN (") + p.List(TAdvancedFilter::RefundStates(v.RefundGroup.trimmed())) + u')');

        // Counts the different products of a parcel: lines Shirt/red, Shirt/red and Shirt/blue
        // count as 2. COALESCE is needed because joining a NULL text gives NULL, and COUNT would
        // leave that line out.
        Compare(k, QStringLiteral("COUNT(DISTINCT (COALESCE(top_title,'') || COALESCE(top_sku_properties_name,'')))"), v.OrderCount, true,
                QStringLiteral(" 不是一个有效的订单数量"));
        Compare(k, QStringLiteral("SUM(top_num)"), v.GoodsNum, true, QStringLiteral(" 不是一个有效的商品数量值"));
    }

    TAdvancedFilterStatement Statement()
    {
        Conditions();
        QString trade;
        // The inner SELECT picks parcels with at least one matching order, and the totals then run
        // over all orders of those parcels. If orders of 30 and 80 share a parcel and only the
        // first matches, SUM(top_payment) is still 110.
        if (!c.IsEmpty() && !h.isEmpty())
            trade = QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_trade WHERE ") +
                    c.Where() + QStringLiteral(") GROUP BY top_xuhao HAVING ") + h;
        else if (!h.isEmpty())
            trade = QStringLiteral("SELECT top_xuhao FROM top_trade GROUP BY top_xuhao HAVING ") + h;
        else if (!c.IsEmpty())
            trade = QStringLiteral("SELECT DISTINCT top_xuhao FROM top_trade WHERE ") + c.Where();
        QString lines;
        // Lines are consulted only when a line condition or line total was given. The order status
        // is then required of the lines too; a status on its own stays with top_trade.
        if (!l.IsEmpty() || !k.isEmpty()) {
            TAdvancedFilterFragment where = l;
            if (!v.StatusCode.trimmed().isEmpty())
                where.Add(QStringLiteral("top_status = ") + p.Add(v.StatusCode.trimmed()));
            // As with the orders, the conditions select the parcels and the totals cover all their
            // lines, including those that did not match.
            if (!where.IsEmpty() && !k.isEmpty())
                lines = QStringLiteral("SELECT top_xuhao FROM top_order WHERE top_xuhao IN (SELECT DISTINCT top_xuhao FROM top_order WHERE ") +
                        where.Where() + QStringLiteral(") GROUP BY top_xuhao HAVING ") + k;
            else if (!k.isEmpty())
                lines = QStringLiteral("SELECT top_xuhao FROM top_order GROUP BY top_xuhao HAVING ") + k;
            else
                lines = QStringLiteral("SELECT DISTINCT top_xuhao FROM top_order WHERE ") + where.Where();
        }
        // Once totals or lines are involved, the filter chooses whole parcels and shows every
        // order in them. With order conditions alone they apply to the rows directly, so other
        // orders of the same parcel are not shown. No condition at all raises NothingChosen
        // instead of listing the whole table.
        QString where;
        if (!trade.isEmpty() && !lines.isEmpty())
            where = QStringLiteral("top_xuhao IN (") + trade + QStringLiteral(") AND top_xuhao IN (") + lines + u')';
        else if (!lines.isEmpty())
            where = QStringLiteral("top_xuhao IN (") + lines + u')';
        else if (!h.isEmpty())
            where = QStringLiteral("top_xuhao IN (") + trade + u')';
        else if (!c.IsEmpty())
            where = c.Where();
        else
            throw ENoticeOnlyError(TAdvancedFilter::NothingChosen);
        // The parameters are returned with the text because the placeholders mean nothing without
        // them.
        return {AdvancedFilterColumns + QStringLiteral(" WHERE ") + where + QStringLiteral(" ORDER BY top_xuhao DESC"), p.FParams};
    }

private:
    const TAdvancedFilterValues &v;
    const TSqlDialect &d;
    const TAdvancedFilterSearch &s;
    TAdvancedFilterParams p;
    TAdvancedFilterFragment c;  // the orders
    QString h;                  // the parcels' order totals
    TAdvancedFilterFragment l;  // the lines
    QString k;                  // the parcels' line totals
    bool FSearched = false;
};

} // namespace

const QStringList &TAdvancedFilter::Operators()
{
    return TBasicFilter::Operators();
}

// Callers choose marks by position, so moving or inserting an entry changes what an existing index
// selects.
const std::vector<TAdvancedFilterMark> &TAdvancedFilter::Marks()
{
    static const std::vector<TAdvancedFilterMark> marks{
        {"chkRiskOrders", "风控订单", 200, true, 200},
        {"chkAssignedCp", "指定物流", 14, false, 14},
        {"chkTimePromise", "时效承诺(优先发货)", 19, false, 301},
        {"chkSfFree", "顺丰包邮", 201, true, 201},
        {"chkTryBeforePay", "先试后买", 12003, true, 12003},
        {"chkAssignedPackage", "指定包材", 301, false, 19},
        {"chkUrge", "客户催单", 24, false, 24},
        {"chkSendToHome", "送货上门", 302, false, 302},
    };
    return marks;
}

const QStringList &TAdvancedFilter::Provinces()
{
    return TBasicFilter::Provinces();
}

// Serves both as the lookup for TimeColumnOf and as the list of columns that Conditions accepts,
// so a column added here becomes usable in the statement.
const std::vector<std::pair<QString, QString>> &TAdvancedFilter::TimeTypes()
{
    static const std::vector<std::pair<QString, QString>> types{
        {QStringLiteral("成交时间"), QStringLiteral("top_created")},
        {QStringLiteral("付款时间"), QStringLiteral("top_pay_time")},
        {QStringLiteral("快递单打印时间"), QStringLiteral("top_print_logistics_time")},
        {QStringLiteral("发货单打印时间"), QStringLiteral("top_print_invoice_time")},
        {QStringLiteral("发货时间"), QStringLiteral("top_consign_time")},
    };
    return types;
}

QString TAdvancedFilter::TimeColumnOf(const QString &name)
{
    for (const auto &[text, column] : TimeTypes())
        if (text == name.trimmed())
            return column;
    // An unknown name gives an empty column, and Conditions then leaves out the time range.
    return QString();
}

QStringList TAdvancedFilter::RefundStates(const QString &group)
{
    if (group == QStringLiteral("退款中"))
        return {QStringLiteral("WAIT_SELLER_AGREE"), QStringLiteral("SELLER_REFUSE_BUYER"), QStringLiteral("WAIT_BUYER_RETURN_GOODS"),
                QStringLiteral("WAIT_SELLER_CONFIRM_GOODS")};
    if (group == QStringLiteral("退款成功"))
        return {QStringLiteral("SUCCESS")};
    // Any group other than the two above falls through to these states, so the result is never
    // empty and can fill an IN list.
    return {QStringLiteral("NO_REFUND"), QStringLiteral("CLOSED")};
}

TAdvancedFilterStatement TAdvancedFilter::Build(const TAdvancedFilterValues &values, const TSqlDialect &dialect,
                                                const TAdvancedFilterSearch &search)
{
    // A new builder for each call starts with empty collections and numbers its parameters from
    // :af0 again.
    return TAdvancedFilterBuilder(values, dialect, search).Statement();
}

TAdvancedFilterSearch TAdvancedFilterSearch::Platforms()
{
    TAdvancedFilterSearch search;
    // Collects at most one key per platform, from the first shop that gives a usable answer. The
    // services are fetched when the callback runs, not when it is created.
    search.IndexKeys = [](const QString &value, TOrderEncryptPart part) {
        QStringList keys;
        TShopPlatformServices &platforms = ShopPlatformServices();
        const std::vector<TSearchKey> asked{TSearchKey::Create(part, value, QString())};
        for (int i = 0; i < platforms.GetCount(); ++i) {
            const IShopServicePtr shops = platforms.GetItems(i)->GetShopService();
            // The null test sits in the loop condition, so a platform without a shop service is
            // passed over.
            for (int n = 0; shops && n < shops->GetCount(); ++n) {
                const auto index = std::dynamic_pointer_cast<IOrderIndex>(shops->GetItems(n));
                // Shops that do not support index keys, or have expired, are skipped before any
                // request is made.
                if (!index || shops->GetItems(n)->GetStatus() == TShopStatus::ssExpired)
                    continue;
                try {
                    const QStringList found = index->GetIndexKeys(asked);
                    // Only one key was asked for, so only the first answer counts; an empty one
                    // moves on to the next shop.
                    if (!found.isEmpty() && !found.first().isEmpty()) {
                        keys << found.first();
                        break;  // one shop of a marketplace answers for all of them
                    }
                } catch (const std::exception &) {
                    // a shop that cannot answer leaves it to the next one
                }
            }
        }
        return keys;
    };
    search.JdMobileForms = [](const QString &mobile) {
        std::vector<std::pair<QString, QString>> forms;
        const auto jd = std::dynamic_pointer_cast<IJdMobileSearch>(ShopPlatformServices().ByCode(QStringLiteral("Jop")));
        if (!jd)
            return forms;
        // Pairs each form with the account of its shop, which Receiver compares with the chosen
        // nick. A form without a shop could not be assigned and is dropped.
        for (const auto &[shop, form] : jd->GetMobileSearch(mobile))
            if (shop)
                forms.emplace_back(shop->GetPlatformAccount(), form);
        return forms;
    };
    search.OrderSearch = [](const QString &name, const QString &mobile) {
        QStringList tids;
        // With only an address typed both texts are empty, and no marketplace is asked.
        if (name.isEmpty() && mobile.isEmpty())
            return tids;
        TShopPlatformServices &platforms = ShopPlatformServices();
        for (int i = 0; i < platforms.GetCount(); ++i)
            if (const auto found = std::dynamic_pointer_cast<IOrderSimpleSearchService>(platforms.GetItems(i))) {
                // The try block encloses a single platform, so a failure costs only that
                // platform's order numbers and the loop goes on.
                try {
                    tids << found->SearchOrders(name, mobile, QString(), QString());
                } catch (const std::exception &) {
                    // the other marketplaces' answers stand
                }
            }
        return tids;
    };
    return search;
}
