// The copy of the user's selected orders as new local orders.
#include "orders/workspace/parcels/copy_add_tid_controller.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "data/trades/group_numbers.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/parcels/chai_fen_tid_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/date_time.h"

#include <QSet>

namespace {

// Copies the user's selected orders as new local orders, one transaction per copy. Start reads the
// count and the selected order numbers, fixes the digit widths and the time stamp of the run, then
// calls CopyOne order by order and copy by copy. CopyOne settles the receiver, looks for a free
// number and writes the order row and its lines under one new group number. FMade carries the
// numbers made so far from Start into that search, and FStop is looked at between copies, so a
// copy once begun is written to its end.
IShopItemPtr CopyAddShopOf(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// Pads with zeros on the left: 7 at width 3 gives "007". A longer number is not cut, so the width
// has to come from the largest number of the run.
QString CopyAddPadded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

} // namespace

TCopyAddTidController::TCopyAddTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                                             TDbConnection *connection)
    : FPrompts(prompts), FRefresh(std::move(refreshClearSelection)), FConnection(connection)
{
}

TDbConnection &TCopyAddTidController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

bool TCopyAddTidController::Start(const QString &countText, const std::function<void(int, int)> &progress)
{
    // A stop asked for before the run is forgotten here; only one raised while the run lasts, such
    // as from progress or AfterCopy, ends it.
    FStop = false;
    FLog.clear();
    FMade.clear();
    int count = 1;
    if (!countText.trimmed().isEmpty()) {
        bool ok = false;
        // Blanks around the number are accepted, so " 3 " is 3. A count of 0 or -2 is a valid
        // number: the inner loop then makes nothing, but the run still goes to its end.
        count = countText.trimmed().toInt(&ok);
        if (!ok) {
            FPrompts.Error(Caption, QStringLiteral("'%1' is not a valid integer value").arg(countText));
            return false;
        }
    }
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_xuhao,top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    // The numbers are read whole before the first copy is written: the loop works on a fixed list,
    // and its size is needed for the digit width and the progress.
    QStringList tids;
    for (; !rows.Eof(); rows.Next())
        tids << rows.Data().Field(0).AsString();
    // Order and copy index at a fixed width within the run, so order 1 copy 11 and order 11 copy 1 give
    // different numbers (the time alone repeats within a second).
    const int pWidth = int(QString::number(tids.size()).size());
    // The width is at least one digit, also for a count of 0 or below, where a minus sign would
    // otherwise count as a digit.
    const int qWidth = int(QString::number(std::max(count, 1)).size());
    const QString stamp = TDateTime::Now().ToString(QStringLiteral("yyyyMMddHHmmss"));
    // Set up outside the copies' transactions, so a copy undone does not take the set-up with it.
    TGroupNumbers(Conn()).Prepare();
    int p = 1;
    for (const QString &tid : tids) {
        for (int q = 1; q <= count; ++q) {
            // Copies already written stay when the run stops here; each was stored by its own
            // transaction.
            if (FStop) {
                FLog << QStringLiteral("===============程序停止===============");
                return false;
            }
            try {
                // The number goes into FMade before AfterCopy is called, so an exception from that
                // hook still leaves the stored copy listed in Made.
                const QString made = CopyOne(tid, p, q, pWidth, qWidth, stamp);
                FMade << made;
                if (AfterCopy)
                    AfterCopy(made);
            } catch (const EShopException &e) {
                // The first shop error ends the whole run, not just this order. Exceptions of
                // other types are not caught here and leave Start.
                FPrompts.Error(Caption, e.Message());
                return false;
            }
        }
        FLog << (p == tids.size() ? QStringLiteral("\n======================操作完成======================\n")
                                  : QStringLiteral("\n##################################################\n"));
        if (progress)
            progress(p, int(tids.size()));
        ++p;
    }
    // Reached only when the loops went through. A stop or an error returns earlier, before the
    // selection and the list are touched.
    TTradeApi(FConnection).MyUnXuanZhongAll();
    if (FRefresh)
        FRefresh();
    return true;
}

// Reads the old order, decides which receiver texts the copy may carry, finds an unused number,
// then writes everything in one transaction. It throws EShopException when the order's shop is not
// found, before anything is written.
QString TCopyAddTidController::CopyOne(const QString &tid, int p, int q, int pWidth, int qWidth, const QString &stamp)
{
    TDbConnection &db = Conn();
    TAqApi old(db);
    old.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,top_buyer_nick,top_package_id,top_trade_from,top_receiver_name,"
                              "top_receiver_mobile,top_receiver_phone,top_receiver_address,top_plain_recv_name,top_plain_recv_mobile,"
                              "top_plain_recv_phone,top_plain_recv_addr,top_privacy_key,top_source_tid FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    // Reads from the row that old holds open. The transaction below still uses it for the package
    // number and the buyer, so old must not be reused for another query.
    const auto f = [&old](const char *name) { return old.FieldByName(QString::fromLatin1(name)).AsString(); };
    const QString kind = f("top_shop_kind");
    const QString nick = f("top_seller_nick");

    // The receiver: kept as stored when it is local cipher already, or a Taobao order's (its cipher is
    // the buyer's, not the order's); otherwise the plain values are stored in the local cipher, since
    // a marketplace cipher belongs to the old order number.
    QString name = f("top_receiver_name"), mobile = f("top_receiver_mobile"), phone = f("top_receiver_phone"),
            address = f("top_receiver_address"), privacyKey = f("top_privacy_key");
    const bool localCipher = TSimpleComplexSearch::IsEncrypted(name) || TSimpleComplexSearch::IsEncrypted(mobile) ||
                             TSimpleComplexSearch::IsEncrypted(address) || TSimpleComplexSearch::IsEncrypted(phone);
    // Offline orders skip the shop lookup. A "Top" order needs its shop to be found as well,
    // though its receiver is then left as stored.
    if (!localCipher && kind != QLatin1String("NoShop")) {
        const IShopItemPtr shop = CopyAddShopOf(kind, nick);
        if (!shop)
            throw EShopException(-4, QStringLiteral("指定的店铺 ") + nick + QStringLiteral(" 已不在您的店铺授权中，如果要复制订单，请重新授权店铺。"));
        if (kind != QLatin1String("Top")) {
            const TSimpleComplexSearch cipher(nick);
            // Picks the plain text unless it is empty or masked with '*', in which case the stored
            // text is used.
            const auto plainOr = [](const QString &plain, const QString &stored) {
                return plain.isEmpty() || plain.contains(u'*') ? stored : plain;
            };
            const QString plainName = plainOr(f("top_plain_recv_name"), QString());
            // The name decides for the whole receiver. When it is missing or masked, all four
            // texts and the privacy key stay as stored, so the key is never dropped while the
            // texts it came with are kept.
            if (!plainName.isEmpty()) {
                name = cipher.EncryptText(plainName);
                mobile = cipher.EncryptText(plainOr(f("top_plain_recv_mobile"), mobile));
                phone = cipher.EncryptText(plainOr(f("top_plain_recv_phone"), phone));
                address = cipher.EncryptText(plainOr(f("top_plain_recv_addr"), address));
                privacyKey.clear();
            }
        }
    }

    // With 12 orders and 3 copies, order 1 copy 2 ends in "01" + "2" after the 14 digits of the
    // time.
    QString newTid = stamp + CopyAddPadded(p, pWidth) + CopyAddPadded(q, qWidth);
    TAqApi exists(db);
    exists.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = :tid"));
    const QString base = newTid;
    for (int extra = 1;; ++extra) {
        exists.Bind(":tid", newTid).Open();
        if (exists.Data().Field(0).AsInteger() == 0 && !FMade.contains(newTid))
            break;
        // The suffix is added to the base each time, not to the last try: a taken "…012" is
        // followed by "…0121", then "…0122".
        newTid = base + QString::number(extra);
    }
    // A copy of a copy keeps pointing at the first order: A copied to B, and B copied to C, gives
    // C the source A.
    const QString source = f("top_source_tid").isEmpty() ? tid : f("top_source_tid");
    TDbTransaction::Run(db, [&] {
        const qint64 group = TGroupNumbers(db).NewGroupNo();  // set up by Start
        // Each column named here needs a Bind of the same name below; ":old" belongs to the
        // condition. Columns not named are taken over from the old row unchanged.
        const QString tradeSql = TChaiFenTidController::CopyRowSql(
            db, QStringLiteral("top_trade"),
            {QStringLiteral("top_xuanzhong"), QStringLiteral("top_xuhao"), QStringLiteral("top_tid"), QStringLiteral("top_trade_from"),
             QStringLiteral("top_created"), QStringLiteral("top_out_sid"), QStringLiteral("top_package_id"),
             QStringLiteral("top_lock_uid"), QStringLiteral("top_day_no"), QStringLiteral("top_source_tid"),
             QStringLiteral("top_receiver_name"), QStringLiteral("top_receiver_mobile"), QStringLiteral("top_receiver_phone"),
             QStringLiteral("top_receiver_address"), QStringLiteral("top_privacy_key")},
            QStringLiteral("top_tid = :old"));
        TAqApi(db)
            .SetSql(tradeSql)
            .Bind(":top_xuanzhong", QStringLiteral("0"))
            .Bind(":top_xuhao", group)
            .Bind(":top_tid", newTid)
            .Bind(":top_trade_from", QStringLiteral("CopyAdd"))
            .Bind(":top_created", TDateTime::Now())
            .Bind(":top_out_sid", QString())
            .Bind(":top_package_id", f("top_package_id").toLongLong() + q)
            .Bind(":top_lock_uid", QString())
            .Bind(":top_day_no", qint64(0))
            .Bind(":top_source_tid", source)
            .Bind(":top_receiver_name", name)
            .Bind(":top_receiver_mobile", mobile)
            .Bind(":top_receiver_phone", phone)
            .Bind(":top_receiver_address", address)
            .Bind(":top_privacy_key", privacyKey)
            .Bind(":old", tid)
            .ExecSql();
        FLog << QStringLiteral("%1----------%2(%3)----------%4----------主表成功").arg(p).arg(tid).arg(q).arg(f("top_buyer_nick"));
        TAqApi lines(db);
        lines.SetSql(QStringLiteral("SELECT top_order_id FROM top_order WHERE top_tid = :tid ORDER BY top_order_id")).Bind(":tid", tid).Open();
        // The lines are copied one by one, not in a single INSERT, because each needs a line
        // number of its own. The SQL text is the same for all of them and is built once.
        const QString lineSql = TChaiFenTidController::CopyRowSql(
            db, QStringLiteral("top_order"), {QStringLiteral("top_tid"), QStringLiteral("top_xuhao"), QStringLiteral("top_oid")},
            QStringLiteral("top_order_id = :line"));
        const QString time = TDateTime::Now().ToString(QStringLiteral("HHmmss"));
        int index = 1;
        // The inserts do not feed this loop: it reads the lines of the old number, and the new
        // number was found unused above.
        for (; !lines.Eof(); lines.Next(), ++index) {
            TAqApi(db)
                .SetSql(lineSql)
                .Bind(":top_tid", newTid)
                .Bind(":top_xuhao", group)
                .Bind(":top_oid", time + CopyAddPadded(p, pWidth) + CopyAddPadded(q, qWidth) + QString::number(index))
                .Bind(":line", lines.Data().Field(0).AsString().toLongLong())
                .ExecSql();
            FLog << QStringLiteral("          (%1)----------子表成功").arg(index);
        }
    });
    return newTid;
}
