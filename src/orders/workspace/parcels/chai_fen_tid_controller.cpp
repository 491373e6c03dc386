// The split of the user's selected orders: own groups, sub-orders per line or unit, shares, numbering.
#include "orders/workspace/parcels/chai_fen_tid_controller.h"

#include "adapters/taobao/taobao_order_service.h"
#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "data/trades/group_numbers.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Bit positions in the platform's feature set, not masks: 4 tests the value 16 and 5 tests the
// value 32.
constexpr int kChaiFenLineFeature = 4;
constexpr int kChaiFenUnitFeature = 5;

bool ChaiFenHasFeature(const IShopPlatformServicePtr &platform, int bit)
{
    return platform && (platform->GetFeatures() & (1u << bit));
}

IShopItemPtr ChaiFenShopOf(const IShopPlatformServicePtr &platform, const QString &nick)
{
    // An unknown platform or one without a shop service gives null, like an account that is not
    // found. SplitOne then treats the order as having no shop: no feature check holds it back and
    // no marketplace is asked.
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// The columns of a table, as the database has them.
QStringList ChaiFenColumns(TDbConnection &connection, const QString &table)
{
    // Names are lowered because CopyRowSql compares them with lower-case literals. Reading them
    // from the database lets a copied row carry columns this code does not name.
    const QSqlRecord record = connection.Database().record(table);
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i).toLower();
    return columns;
}

// One line of the parent order, held in memory because the number of sub-orders must be known
// before any amount can be shared out.
struct TChaiFenLine {
    qint64 Id = 0;
    QString Oid;
    int Num = 0;
    Currency YingFu, YouHui;
};

} // namespace

// An empty iniFile means the default set-up file, and a null connection means the main connection,
// looked up at each use by Conn().
TChaiFenTidController::TChaiFenTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                                             QString iniFile, TDbConnection *connection)
    : FPrompts(prompts), FRefresh(std::move(refreshClearSelection)),
      FIniFile(iniFile.isEmpty() ? TIniApi::SetupFileName() : std::move(iniFile)), FConnection(connection)
{
}

TDbConnection &TChaiFenTidController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TChaiFenTidController::Show()
{
    TIniApi ini(FIniFile);
    // The unit split includes the line split, so the stored unit setting wins: the line setting is
    // switched on in the file as well, even if it was stored as off.
    if (ini.ReadBool(Section, QStringLiteral("DaYuOneEnabled"))) {
        ini.WriteBool(Section, QStringLiteral("GouWuCheEnabled"), true);
        FLineSplit = FUnitSplit = true;
    } else {
        FLineSplit = ini.ReadBool(Section, QStringLiteral("GouWuCheEnabled"));
        FUnitSplit = false;
    }
    FLog.clear();
}

void TChaiFenTidController::SetLineSplit(bool on)
{
    // While the unit split is on, the line split has to stay on, so a change is ignored and
    // nothing is written.
    if (FUnitSplit)
        return;
    FLineSplit = on;
    TIniApi(FIniFile).WriteBool(Section, QStringLiteral("GouWuCheEnabled"), on);
}

void TChaiFenTidController::SetUnitSplit(bool on)
{
    TIniApi ini(FIniFile);
    // Switching on pulls the line split along. Switching off leaves the line split on, and
    // SetLineSplit can change it again from then on.
    FUnitSplit = on;
    if (on) {
        FLineSplit = true;
        ini.WriteBool(Section, QStringLiteral("GouWuCheEnabled"), true);
    }
    ini.WriteBool(Section, QStringLiteral("DaYuOneEnabled"), on);
}

void TChaiFenTidController::UncheckMainOrder()
{
    FPrompts.Inform(Caption, MainOrderNotice);
}

// Builds a statement that copies a row inside its own table, with a placeholder for each replaced
// column and the stored value for the others. For a table t with columns t_id, top_tid and x, and
// top_tid replaced, it gives INSERT INTO t (top_tid,x) SELECT :top_tid,x FROM t WHERE followed by
// the condition. The caller must bind each placeholder and those of the condition.
QString TChaiFenTidController::CopyRowSql(TDbConnection &connection, const QString &table, const QStringList &replaced,
                                          const QString &condition)
{
    QStringList columns, values;
    const QString key = table + QStringLiteral("_id");
    for (const QString &column : ChaiFenColumns(connection, table)) {
        // The row's own key is left out of both lists, so the copy does not repeat the key of the
        // row it is made from.
        if (column == key)
            continue;
        columns << column;
        values << (replaced.contains(column) ? u':' + column : column);
    }
    return QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE %4")
        .arg(table, columns.join(u','), values.join(u','), condition);
}

std::vector<Currency> TChaiFenTidController::Shares(Currency total, int count)
{
    std::vector<Currency> shares;
    if (count <= 0)
        return shares;
    // Each share is the difference of two rounded running totals: every share lies within 0.0001 of
    // the exact quotient and together they give the total back to the last 0.0001.
    qint64 before = 0;
    for (int i = 1; i <= count; ++i) {
        // The product is taken in 128 bits, so a large total times i cannot overflow before the
        // division. For 10.0000 in 3 shares the running totals are 33333, 66667 and 100000 raw,
        // giving 3.3333, 3.3334 and 3.3333.
        const qint64 upTo = DivRoundHalfEven(__int128(total.Raw()) * i, count);
        shares.push_back(Currency::FromRaw(upTo - before));
        before = upTo;
    }
    return shares;
}

// Lists the selected orders first and then splits them one by one, each in a transaction of its
// own, so orders already done stay split if a later one throws. Returns false when nothing is
// selected, and the refresh is then not called.
bool TChaiFenTidController::Start()
{
    FLog.clear();
    FLog << QStringLiteral("开始拆分订单……");
    QElapsedTimer timer;
    timer.start();
    TAqApi rows(Conn());
    rows.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_xuhao,top_tid"))
        .Bind(":uid", TableApiSession::CurrentUserId())
        .Open();
    // The numbers are collected before any split, because splitting changes the group number this
    // query sorts by and adds and removes rows of the same table.
    QStringList tids;
    for (; !rows.Eof(); rows.Next())
        tids << rows.FieldByName(QStringLiteral("top_tid")).AsString();
    if (tids.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请选中要操作的订单"));
        return false;
    }
    // Set up outside the orders' transactions, so an order undone does not take the set-up with it.
    TGroupNumbers groups(Conn());
    groups.Prepare();
    FGroups = &groups;
    // FGroups points at a local object, so this guard resets it on every way out, an exception
    // included. It is declared after groups and is therefore destroyed before it.
    struct TEndRun {
        TGroupNumbers *&Groups;
        ~TEndRun() { Groups = nullptr; }
    } end{FGroups};
    int rowNo = 1;
    for (const QString &tid : tids)
        SplitOne(tid, rowNo++);
    FLog << QStringLiteral("拆分完成，用时 %1ms").arg(timer.elapsed())
         << QStringLiteral("==========操作完成,请关闭此窗口==========");
    FPrompts.Inform(Caption, QStringLiteral("操作完成"));
    if (FRefresh)
        FRefresh();
    return true;
}

void TChaiFenTidController::SplitOne(const QString &tid, int rowNo)
{
    TAqApi row(Conn());
    row.SetSql(QStringLiteral("SELECT top_xuhao,top_shop_kind,top_seller_nick,top_trade_from FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    // An order that is gone by the time its turn comes is passed over without a log line.
    if (row.Eof())
        return;
    // Read before the transaction overwrites top_xuhao, because the merge to be cancelled at
    // Taobao is known by the former group number.
    const qint64 formerGroup = row.FieldByName(QStringLiteral("top_xuhao")).AsString().toLongLong();
    const QString kind = row.FieldByName(QStringLiteral("top_shop_kind")).AsString();
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopItemPtr shop = ChaiFenShopOf(platform, row.FieldByName(QStringLiteral("top_seller_nick")).AsString());
    const bool local = IsLocalTradeFrom(row.FieldByName(QStringLiteral("top_trade_from")).AsString());

    // The marketplace that splits the order too (JD), for an order it sold.
    const std::shared_ptr<ISplitOrderService> splitter = shop && !local ? Supports<ISplitOrderService>(shop) : nullptr;
    QStringList subTids;
    qint64 group = 0;
    TDbTransaction::Run(Conn(), [&] {
        // The block may be run again from its start, so sub-orders listed by an earlier attempt
        // are cleared first.
        subTids.clear();
        // The order alone in a new parcel first: a split without sub-orders still undoes the merge.
        group = FGroups->NewGroupNo();
        TAqApi(Conn())
            .SetSql(QStringLiteral("UPDATE top_trade SET top_xuhao = :g,top_xuanzhong = '0' WHERE top_tid = :tid"))
            .Bind(":g", group)
            .Bind(":tid", tid)
            .ExecSql();
        TAqApi(Conn()).SetSql(QStringLiteral("UPDATE top_order SET top_xuhao = :g WHERE top_tid = :tid")).Bind(":g", group).Bind(":tid", tid).ExecSql();
        // A return here leaves just the lambda, so the new group number is kept. The empty subTids
        // then skips the hand-over, while the log line and the Taobao merge report still follow.
        if (!FLineSplit)
            return;
        // The feature test applies to orders sold through a known shop. A local order, or one
        // whose shop is not found, is split without asking for the feature.
        if (shop && !local && !ChaiFenHasFeature(platform, kChaiFenLineFeature)) {
            FLog << QStringLiteral("[提示]订单 %1 所属平台不支持按购物车拆分订单，已跳过").arg(tid);
            return;
        }
        // A copy for this order alone: a platform without the unit feature falls back to one
        // sub-order per line, and the next order starts from the user's setting again.
        bool unitSplit = FUnitSplit;
        if (FUnitSplit && shop && !local && !ChaiFenHasFeature(platform, kChaiFenUnitFeature)) {
            FLog << QStringLiteral("[提示]订单 %1 所属平台不支持按数量拆分订单，已跳过").arg(tid);
            unitSplit = false;
        }
        subTids = SplitOrder(tid, unitSplit, splitter != nullptr);
    });
    FLog << QStringLiteral("+%1------%2-----拆分主单完成，序号 %3").arg(rowNo).arg(tid).arg(group);
    // The marketplace is asked once the sub-orders are stored, outside their transaction: a call that
    // waits on the network holds no lock of the database, and a repeated transaction never asks twice.
    if (splitter && !subTids.isEmpty())
        HandOver(*splitter, tid, subTids);
    // The merge Taobao was told of is undone: told once the split is stored.
    if (shop && platform && platform->GetCode() == QLatin1String("Top") && formerGroup != 0) {
        // The split is already stored, so a failed report is logged and does not stop the
        // remaining orders.
        try {
            if (const auto service = std::dynamic_pointer_cast<TTaobaoOrderService>(shop->GetOrderService()))
                service->ReportMergeCancel(formerGroup);
        } catch (const std::exception &e) {
            TLog::Error(QStringLiteral("[拆分订单]"), QStringLiteral("订单 %1 取消合单回传失败：%2").arg(tid, QString::fromUtf8(e.what())));
        }
    }
}

// Creates one sub-order per line, or per piece under the unit split, each with its own trade row,
// attributes, single line and group number. It runs inside SplitOne's transaction. An order that
// would give fewer than two sub-orders is left alone and an empty list is returned.
QStringList TChaiFenTidController::SplitOrder(const QString &tid, bool unitSplit, bool handedOver)
{
    TDbConnection &db = Conn();
    TAqApi read(db);
    read.SetSql(QStringLiteral("SELECT top_order_id,top_oid,top_num,top_yingfu,top_youhui FROM top_order WHERE top_tid = :tid ORDER BY top_order_id"))
        .Bind(":tid", tid)
        .Open();
    std::vector<TChaiFenLine> lines;
    int count = 0;
    for (; !read.Eof(); read.Next()) {
        TChaiFenLine line;
        line.Id = read.FieldByName(QStringLiteral("top_order_id")).AsString().toLongLong();
        line.Oid = read.FieldByName(QStringLiteral("top_oid")).AsString();
        // A line of no pieces stays one sub-order of no pieces, also under the unit split.
        line.Num = std::max(0, read.FieldByName(QStringLiteral("top_num")).AsInteger());
        line.YingFu = read.FieldByName(QStringLiteral("top_yingfu")).AsCurrency();
        line.YouHui = read.FieldByName(QStringLiteral("top_youhui")).AsCurrency();
        // Must count exactly the parts the loop below creates, since the shares are indexed by
        // that running number. Lines of 3 and 0 pieces give 3 + 1 = 4 under the unit split and 2
        // otherwise.
        count += unitSplit ? std::max(1, line.Num) : 1;
        lines.push_back(line);
    }
    if (count <= 1)
        return {};
    TAqApi totals(db);
    totals.SetSql(QStringLiteral("SELECT top_payment,top_post_fee,top_express_agency_fee,top_weight,top_volumn,top_source_tid"
                                 " FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    // Order totals are shared equally over all sub-orders, whatever the price of their lines. The
    // line amounts top_yingfu and top_youhui are shared within their own line further down.
    const auto shares = [&totals, count](const char *column) {
        return Shares(totals.FieldByName(QString::fromLatin1(column)).AsCurrency(), count);
    };
    const std::vector<Currency> payments = shares("top_payment");
    const std::vector<Currency> postages = shares("top_post_fee");
    // Each parcel collects its share of a cash-on-delivery amount and weighs its share: copied whole,
    // the buyer would be asked for the amount once per parcel.
    const std::vector<Currency> collections = shares("top_express_agency_fee");
    const std::vector<Currency> weights = shares("top_weight");
    const std::vector<Currency> volumes = shares("top_volumn");
    const QString source = totals.FieldByName(QStringLiteral("top_source_tid")).AsString();
    // Splitting a sub-order again keeps pointing at the first order: if A_2 has the source A, its
    // children get A as well, not A_2.
    const QString root = source.isEmpty() ? tid : source;

    // The receiver families are copied as they are: the plain columns keep the plain values.
    const QString tradeSql = CopyRowSql(
        db, QStringLiteral("top_trade"),
        {QStringLiteral("top_xuanzhong"), QStringLiteral("top_xuhao"), QStringLiteral("top_tid"), QStringLiteral("top_trade_from"),
         QStringLiteral("top_post_fee"), QStringLiteral("top_payment"), QStringLiteral("top_express_agency_fee"),
         QStringLiteral("top_weight"), QStringLiteral("top_volumn"), QStringLiteral("top_source_tid")},
        QStringLiteral("top_tid = :parent"));
    const QString lineSql = CopyRowSql(
        db, QStringLiteral("top_order"),
        {QStringLiteral("top_tid"), QStringLiteral("top_xuhao"), QStringLiteral("top_oid"), QStringLiteral("top_num"),
         QStringLiteral("top_shifu"), QStringLiteral("top_part_youfei"), QStringLiteral("top_yingfu"), QStringLiteral("top_youhui")},
        QStringLiteral("top_order_id = :line"));
    TAqApi exists(db);
    exists.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = :tid"));
    QStringList subTids;
    int n = 1;
    int share = 0;
    for (const TChaiFenLine &line : lines) {
        const int parts = unitSplit ? std::max(1, line.Num) : 1;
        const std::vector<Currency> yingfu = Shares(line.YingFu, parts);
        const std::vector<Currency> youhui = Shares(line.YouHui, parts);
        // k counts within the line and share across the whole order. With lines of 2 and 3 pieces,
        // the second line's first piece has k = 0 and share = 2.
        for (int k = 0; k < parts; ++k, ++share) {
            QString subTid;
            // Numbers already taken, for example by an earlier split, are skipped: if A_1 exists,
            // the first sub-order becomes A_2. n carries on across lines, so numbers are not tried
            // twice.
            for (;; ++n) {
                subTid = tid + u'_' + QString::number(n);
                exists.Bind(":tid", subTid).Open();
                if (exists.Data().Field(0).AsInteger() == 0)
                    break;
            }
            ++n;
            const qint64 group = FGroups->NewGroupNo();
            TAqApi(db)
                .SetSql(tradeSql)
                .Bind(":top_xuanzhong", QStringLiteral("0"))
                .Bind(":top_xuhao", group)
                .Bind(":top_tid", subTid)
                .Bind(":top_trade_from", QStringLiteral("ChaiFen"))
                .Bind(":top_post_fee", postages[size_t(share)])
                .Bind(":top_payment", payments[size_t(share)])
                .Bind(":top_express_agency_fee", collections[size_t(share)])
                .Bind(":top_weight", weights[size_t(share)])
                .Bind(":top_volumn", volumes[size_t(share)])
                .Bind(":top_source_tid", root)
                .Bind(":parent", tid)
                .ExecSql();
            TAqApi(db)
                .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) SELECT src_table,:sub,type_id,val"
                                       " FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :parent"))
                .Bind(":sub", subTid)
                .Bind(":parent", tid)
                .ExecSql();
            TAqApi(db)
                .SetSql(lineSql)
                .Bind(":top_tid", subTid)
                .Bind(":top_xuhao", group)
                .Bind(":top_oid", unitSplit ? line.Oid + u'_' + QString::number(k + 1) : line.Oid)
                .Bind(":top_num", unitSplit ? std::min(1, line.Num) : line.Num)
                .Bind(":top_shifu", payments[size_t(share)])
                .Bind(":top_part_youfei", postages[size_t(share)])
                .Bind(":top_yingfu", yingfu[size_t(k)])
                .Bind(":top_youhui", youhui[size_t(k)])
                .Bind(":line", line.Id)
                .ExecSql();
            subTids << subTid;
            FLog << QStringLiteral("  +---%1----拆分子单完成，序号 %2").arg(share + 1).arg(group);
            // The hook runs once the sub-order's rows are written but still inside the
            // transaction, before the parent is removed.
            if (AfterSubOrder)
                AfterSubOrder(subTid);
        }
    }
    // A marketplace that takes the split over names the sub-orders itself, once they are stored.
    if (handedOver)
        return subTids;
    // No marketplace takes the split over here: the parent goes and the first sub-order takes its
    // number. Its copied attributes would be left under a number nothing carries, so they go; the
    // parent's own stay under the number.
    const QString first = subTids.first();
    const auto exec = [&db](const QString &sql, const QString &a, const QString &b = QString()) {
        TAqApi q(db);
        q.SetSql(sql).Bind(":a", a);
        // The deletes have no :b placeholder, so the second value is bound just for the two
        // renames.
        if (!b.isEmpty())
            q.Bind(":b", b);
        q.ExecSql();
    };
    // The parent goes after the loop, because each copy reads its rows, and before the renames,
    // which need its number free. An order A split into A_1 and A_2 ends up as A and A_2.
    exec(QStringLiteral("DELETE FROM top_order WHERE top_tid = :a"), tid);
    exec(QStringLiteral("DELETE FROM top_trade WHERE top_tid = :a"), tid);
    exec(QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :a"), first);
    exec(QStringLiteral("UPDATE top_trade SET top_tid = :b WHERE top_tid = :a"), first, tid);
    exec(QStringLiteral("UPDATE top_order SET top_tid = :b WHERE top_tid = :a"), first, tid);
    // The first entry still holds the number from before the rename. SplitOne uses the list just
    // for a hand-over, and that path has returned earlier, before any rename.
    return subTids;
}

// Settles which side of the split survives. Parent and sub-orders are both stored when this is
// called: a failed or empty answer deletes the sub-orders, and a usable one deletes the parent.
// After a failure the parent keeps the new group number SplitOne gave it.
void TChaiFenTidController::HandOver(ISplitOrderService &splitter, const QString &tid, const QStringList &subTids)
{
    TDbConnection &db = Conn();
    // The orders of a group of statements, for a parent or for the sub-orders, go with their lines and
    // attribute rows.
    const auto drop = [&db](const QStringList &tids) {
        // One transaction covers the whole list, so the orders go together with their lines and
        // attributes or not at all.
        TDbTransaction::Run(db, [&] {
            for (const QString &one : tids) {
                TAqApi(db).SetSql(QStringLiteral("DELETE FROM top_order WHERE top_tid = :t")).Bind(":t", one).ExecSql();
                TAqApi(db).SetSql(QStringLiteral("DELETE FROM top_trade WHERE top_tid = :t")).Bind(":t", one).ExecSql();
                TAqApi(db)
                    .SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :t"))
                    .Bind(":t", one)
                    .ExecSql();
            }
        });
    };
    std::vector<std::pair<QString, QString>> pairs;
    try {
        pairs = splitter.PushSplited(tid);
    } catch (const std::exception &e) {
        drop(subTids);
        FLog << QStringLiteral("  +---[错误]订单 ") + tid + QStringLiteral(" 平台拆单失败，拆单操作已撤销:") + ExceptionMessage(e);
        return;
    }
    // Without the marketplace's child numbers nothing was split there: the order stays as it was.
    if (std::none_of(pairs.begin(), pairs.end(), [](const auto &pair) { return !pair.second.isEmpty(); })) {
        drop(subTids);
        FLog << QStringLiteral("  +---[错误]订单 ") + tid + QStringLiteral(" 平台未返回拆分后的订单号，拆单操作已撤销");
        return;
    }
    FLog << QStringLiteral("  +---推送拆单结果到平台完成:");
    for (const auto &[local, marketplace] : pairs)
        FLog << QStringLiteral("    +--- ") + local + QStringLiteral(" ==> ") + marketplace;
    // The parent is removed last, after the answer has been accepted. Its attributes go too,
    // unlike in the split without a marketplace, where the first sub-order takes over the parent's
    // number and with it those rows.
    drop({tid});
}
