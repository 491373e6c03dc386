// The promotion bulk merge of the user's selected orders.
#include "orders/workspace/parcels/da_cu_merger_tid_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"

namespace {

// Walks the user's waiting, unprinted orders in sorted order and moves matching ones into one
// parcel. Start keeps one head row at a time: DaCuMatches compares each following row with it, a
// match has its group renumbered to the head's, and a row that does not match becomes the new
// head. Since only the latest head is remembered, the ORDER BY decides which orders can meet. A
// failed move is logged and the walk goes on.
struct TDaCuHead {
    QString Platform, Group, Nick, BuyerId, Key, Name, Address, State, City, District, Town;
};

// Whether the row is the same buyer and receiver as the head, as its marketplace tells them apart. An
// empty key or receiver tells nothing: two orders without one are not taken for one buyer.
bool DaCuMatches(const TDaCuHead &head, const TDaCuHead &row)
{
    // Kind and account must both agree first; the rules below then need to look only at the row's
    // own kind.
    if (row.Platform != head.Platform || row.Nick != head.Nick)
        return false;
    const bool sameRegion = row.State == head.State && row.City == head.City && row.District == head.District && row.Town == head.Town;
    // The region is compared as well, so the same buyer id and key with another town stays a
    // parcel of its own.
    if (row.Platform == QLatin1String("DOU"))
        return !row.BuyerId.isEmpty() && !row.Key.isEmpty() && row.BuyerId == head.BuyerId && row.Key == head.Key && sameRegion;
    // Here the key alone decides; name, address and region are not looked at. Start has already
    // shortened the key of "AOP" rows.
    if (row.Platform == QLatin1String("TOP") || row.Platform == QLatin1String("AOP"))
        return !row.Key.isEmpty() && row.Key == head.Key;
    static const QStringList byReceiver{QStringLiteral("PDD"), QStringLiteral("KS"), QStringLiteral("JOP"), QStringLiteral("SUN"),
                                        QStringLiteral("NOSHOP")};
    if (byReceiver.contains(row.Platform))
        return !row.Name.isEmpty() && !row.Address.isEmpty() && row.Name == head.Name && row.Address == head.Address && sameRegion;
    // A kind without a rule is never merged: each of its rows becomes a head in turn.
    return false;
}

} // namespace

TDbConnection &TDaCuMergerTidController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

QString TDaCuMergerTidController::Start(const std::function<void(int)> &progress)
{
    FStop = false;
    FLog.clear();
    FMerged = 0;
    TAqApi rows(Conn());
    // DISTINCT works on the listed columns, which leave out the order number, so orders of one
    // group with the same buyer and receiver come back as a single row. For 'Dou' the buyer id
    // leads the sort within a shop, for the others the receiver name.
    rows.SetSql(QStringLiteral(
                    "SELECT DISTINCT CASE WHEN top_shop_kind = 'Dou' THEN top_buyer_id ELSE top_search_recv_name END s1,"
                    "CASE WHEN top_shop_kind = 'Dou' THEN top_search_recv_name ELSE top_buyer_id END s2,top_shop_kind,top_xuhao,"
                    "top_seller_nick,top_buyer_nick,top_buyer_id,top_search_recv_name,top_search_recv_addr,top_privacy_key,"
                    "top_receiver_state,top_receiver_city,top_receiver_district,top_receiver_town FROM top_trade"
                    " WHERE top_lock_uid = :uid AND top_status = 'WAIT_SELLER_SEND_GOODS' AND top_print_logistics_status = 0"
                    " AND top_type <> 'cod' ORDER BY top_shop_kind,top_seller_nick,s1,top_privacy_key,s2,top_search_recv_addr,"
                    "top_receiver_state,top_receiver_city,top_receiver_district,top_receiver_town,top_buyer_nick,top_xuhao"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    const int total = rows.RecordCount();
    TDaCuHead head;
    bool haveHead = false;
    int attempt = 1;
    for (; !rows.Eof(); rows.Next()) {
        const auto f = [&rows](const char *name) { return rows.FieldByName(QString::fromLatin1(name)).AsString(); };
        // The kind is put in capitals because DaCuMatches compares with "DOU", "TOP" and so on,
        // while the table holds forms such as 'Dou'.
        TDaCuHead row{f("top_shop_kind").toUpper(), f("top_xuhao"), f("top_seller_nick"), f("top_buyer_id"), f("top_privacy_key"),
                      f("top_search_recv_name"), f("top_search_recv_addr"), f("top_receiver_state"), f("top_receiver_city"),
                      f("top_receiver_district"), f("top_receiver_town")};
        // Only the part before the first '-' counts: "ab-1" and "ab-2" both become "ab" and match.
        // A key without '-' stays whole.
        if (row.Platform == QLatin1String("AOP"))
            row.Key = row.Key.section(u'-', 0, 0);
        if (haveHead && DaCuMatches(head, row)) {
            // A row already in the head's parcel needs no move; it is not counted as an attempt
            // and reports no progress.
            if (row.Group != head.Group) {
                const QString buyer = f("top_buyer_nick");
                try {
                    // Orders and lines carry the group number separately, so both tables change
                    // together or not at all. The whole old group moves, including orders in it
                    // that the user did not select.
                    TDbTransaction::Run(Conn(), [&] {
                        for (const char *table : {"top_trade", "top_order"})
                            TAqApi(Conn())
                                .SetSql(QStringLiteral("UPDATE %1 SET top_xuhao = :head WHERE top_xuhao = :g").arg(QString::fromLatin1(table)))
                                .Bind(":head", head.Group.toLongLong())
                                .Bind(":g", row.Group.toLongLong())
                                .ExecSql();
                    });
                    ++FMerged;
                    FLog << QStringLiteral("%1-----序号(%2)-----旺旺(%3)-----合并成功，新序号：%4").arg(attempt).arg(row.Group, buyer, head.Group);
                } catch (const std::exception &e) {
                    FLog << QStringLiteral("%1-----序号(%2)-----旺旺(%3)-----合并失败：%4")
                                .arg(attempt)
                                .arg(row.Group, buyer, QString::fromUtf8(e.what()));
                }
                // Counts attempts against rows read: the second attempt of 8 rows reports 25. The
                // first row is always a head, so this stays below 100 until the end of the walk
                // reports it.
                if (progress && total > 0)
                    progress(attempt * 100 / total);
                ++attempt;
                if (AfterAttempt)
                    AfterAttempt();
            }
        } else {
            // The head changes only here, not after a merge, so matching groups 10, 12 and 15 all
            // end up in 10 rather than in a chain.
            head = row;
            haveHead = true;
        }
        // Looked at after the row is dealt with, so a move in progress is finished. Moves already
        // made are kept.
        if (FStop) {
            FLog << QStringLiteral("********************程序停止********************");
            if (progress)
                progress(100);
            return QStringLiteral("停止成功");
        }
    }
    FLog << QStringLiteral("********************任务完成********************");
    if (progress)
        progress(100);
    return QStringLiteral("任务完成");
}
