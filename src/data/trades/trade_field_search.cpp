/*
 * Builds one SQL condition, with its bound values, from the order fields a user filled in. Build
 * clears the results of the previous run, turns each usable field into a parenthesised group and
 * joins the groups with AND. A receiver field becomes a wider group of alternatives joined with
 * OR: the stored columns, order ids found by the marketplaces, and the search forms their shops
 * supply. The helpers append to one shared parameter list while they write the text, so condition
 * and parameters belong together and have to be used as a pair.
 */
#include "data/trades/trade_field_search.h"

#include "data/connection/sql_dialect.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/jd_mobile_search.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/date_time.h"

namespace {

const QString FieldSearchSerial = QStringLiteral("top_xuhao");

bool FieldSearchIsReceiver(const QString &column) { return column.startsWith(QLatin1String("top_plain_recv_")); }

} // namespace

// Also the whitelist for Build: column names go into the SQL text unbound, so a name outside this
// list is skipped there.
const QStringList &TTradeFieldSearch::Columns()
{
    static const QStringList columns{FieldSearchSerial,
                                     QStringLiteral("top_tid"),
                                     QStringLiteral("top_out_sid"),
                                     QStringLiteral("top_buyer_nick"),
                                     QStringLiteral("top_plain_recv_name"),
                                     QStringLiteral("top_plain_recv_mobile"),
                                     QStringLiteral("top_plain_recv_phone"),
                                     QStringLiteral("top_plain_recv_addr")};
    return columns;
}

QString TTradeFieldSearch::Add(const QVariant &value)
{
    // The number is the list's size before the append, giving :fs0, :fs1 and so on; names stay
    // unique because the list only grows between two builds.
    const QString name = QStringLiteral(":fs%1").arg(FParams.size());
    FParams.append({name, value});
    return name;
}

QString TTradeFieldSearch::Compare(const QString &column, const QString &text, bool partial)
{
    return partial ? FDialect->TextLike(column, Add(TSqlDialect::LikeContains(text))) : FDialect->TextEquals(column, Add(text));
}

// Each id is bound twice, under separate names: two ids on an empty list give :fs0 and :fs2 for
// top_tid, :fs1 and :fs3 for top_source_tid. The ids must not be empty, or the text would contain
// "IN ()".
QString TTradeFieldSearch::OrderList(const QStringList &ids)
{
    QStringList tids, sources;
    for (const QString &id : ids) {
        tids << Add(id);
        sources << Add(id);
    }
    return "(top_tid IN (" + tids.join(u',') + ") OR top_source_tid IN (" + sources.join(u',') + "))";
}

QString TTradeFieldSearch::ReceiverGroup(const QString &column, const QString &text, bool partial)
{
    // For example, top_plain_recv_mobile becomes top_search_recv_mobile.
    QString searchColumn = column;
    searchColumn.replace(QStringLiteral("plain_recv"), QStringLiteral("search_recv"));
    const bool name = column == QLatin1String("top_plain_recv_name");
    const bool mobile = column == QLatin1String("top_plain_recv_mobile");
    const bool phone = column == QLatin1String("top_plain_recv_phone");
    // The middle condition stays a contains match even when partial is false; the other two follow
    // the flag.
    QStringList parts{Compare(column, text, partial), FDialect->TextLike(searchColumn, Add(TSqlDialect::LikeContains(text))),
                      Compare(searchColumn, TSimpleComplexSearch::GetSearchKey(text), partial)};
    TShopPlatformServices &platforms = ShopPlatformServices();
    const TOrderEncryptPart part = name ? TOrderEncryptPart::epName
                                        : (mobile || phone) ? TOrderEncryptPart::epPhone : TOrderEncryptPart::epAddress;
    const TDateTime now = TDateTime::Now();
    const TDateTime from = TDateTime::FromQDateTime(now.ToQDateTime().addDays(-90));
    for (int i = 0; i < platforms.GetCount(); ++i) {
        const IShopPlatformServicePtr platform = platforms.GetItems(i);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        // Reset for each marketplace. One search form is enough there, since its condition is
        // limited by top_shop_kind and not by shop, while the receiver search still runs for every
        // shop that offers it.
        bool indexed = false;
        for (int s = 0; shops && s < shops->GetCount(); ++s) {
            const IShopItemPtr shop = shops->GetItems(s);
            if (!shop || shop->GetStatus() == TShopStatus::ssExpired)
                continue;
            // Inside the shop loop, so an exception costs only that shop's result. An address
            // never takes the first branch and can only use the index.
            try {
                // The orders the marketplace finds by the receiver's name or number.
                if (const auto receivers = Supports<IOrderReceiverSearch>(shop); receivers && (name || mobile || phone)) {
                    const QStringList ids = receivers->SearchByReceiver(name ? text : QString(), mobile ? text : QString(), from, now,
                                                                        phone ? text : QString(), QString());
                    if (!ids.isEmpty())
                        parts << OrderList(ids);
                } else if (const auto index = Supports<IOrderIndex>(shop); index && !indexed) {
                    // The marketplace's search form of the value, as its orders' search columns keep it.
                    const QStringList keys = index->GetIndexKeys({TSearchKey::Create(part, text, QString())});
                    // Without a usable form the flag stays false, and the marketplace's next shop
                    // is asked.
                    if (!keys.isEmpty() && !keys.first().isEmpty()) {
                        parts << "(top_shop_kind = " + Add(platform->GetCode()) + " AND " + Compare(searchColumn, keys.first(), partial) + ')';
                        indexed = true;
                    }
                }
            } catch (const std::exception &) {
                // a shop that cannot search leaves the others to it
            }
        }
    }
    // JD: each shop's search form of a number.
    if (mobile || phone)
        if (const auto jd = Supports<IJdMobileSearch>(platforms.ByCode(QStringLiteral("Jop"))))
            for (const auto &[shop, form] : jd->GetMobileSearch(text))
                if (shop && !form.isEmpty())
                    parts << "(top_shop_kind = 'Jop' AND top_seller_nick = " + Add(shop->GetPlatformAccount()) + " AND " +
                                 Compare(searchColumn, form, partial) + ')';
    // The outer brackets keep these alternatives together when Build joins the groups with AND.
    return '(' + parts.join(QStringLiteral(" OR ")) + ')';
}

// Returns false only for a serial that is not an integer, with the message in FRefusal and FSql
// left empty. With no usable field it returns true and FSql is empty too, so callers must handle
// an empty condition.
bool TTradeFieldSearch::Build(const TSqlDialect &dialect, const QList<QPair<QString, QString>> &fields, bool partial)
{
    FDialect = &dialect;
    FSql.clear();
    FParams.clear();
    FRefusal.clear();
    QStringList groups;
    for (const auto &[column, value] : fields) {
        const QString text = value.trimmed();
        if (text.isEmpty() || !Columns().contains(column))
            continue;
        if (column == FieldSearchSerial) {
            // Checked in both modes. A partial 12 also finds 120 and 312 through the text cast,
            // while an exact 007 is bound as the number 7.
            bool whole = false;
            const qint64 serial = text.toLongLong(&whole);
            if (!whole) {
                FRefusal = SerialNotNumber.arg(text);
                return false;
            }
            groups << (partial ? '(' + dialect.TextLike(QStringLiteral("CAST(top_xuhao AS TEXT)"), Add(TSqlDialect::LikeContains(text))) + ')'
                               : "(top_xuhao = " + Add(serial) + ')');
        } else if (FieldSearchIsReceiver(column)) {
            groups << ReceiverGroup(column, text, partial);
        } else {
            groups << '(' + Compare(column, text, partial) + ')';
        }
    }
    FSql = groups.join(QStringLiteral(" AND "));
    return true;
}
