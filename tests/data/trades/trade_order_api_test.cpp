// The store operations on orders with their lines and attributes, on both backends: each changes only
// the user's selected groups (never another user's rows or free rows), and a statement that fails
// half-way (a trigger of the test's own) leaves every table as it was.
#include "data/trades/trade_order_api.h"

#include "data/lines/order_api.h"
#include "data/query/data_set.h"
#include "data/trades/trade_api.h"
#include "db_test.h"

namespace {

// The user every call through the fixture's api acts for. Rows locked by this id are the
// selection, and the groups of those rows are what the operations may change.
const QString OpsMe = QStringLiteral("me");
const QString OpsOther = QStringLiteral("other");

class TradeOrderApiTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        api.SetUserId(OpsMe);
    }
    // The reporter is static and the tests install lambdas that capture their local variables by
    // reference. Left in place, it would be called by a later test with references to variables
    // that no longer exist.
    void TearDown() override
    {
        TTradeOrderApi::SetOrderAccessReporter(nullptr);
        ShippedDbTest::TearDown();
    }
    // An order of group xuhao held by lockUid (empty: free), with its own attribute.
    void Trade(const QString &tid, qint64 xuhao, const QString &lockUid = QString(), const QString &kind = QStringLiteral("NoShop"),
               const QString &created = QStringLiteral("2024-06-20 10:00:00"))
    {
        TTradeRecord row;
        // Each order is its own source, so none of them counts as split at the start.
        row.Tid = row.SourceTid = tid;
        row.XuHao = xuhao;
        // The selected flag and the lock are set together: a held order is selected, a free one
        // has neither.
        row.XuanZhong = !lockUid.isEmpty();
        row.LockUid = lockUid;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.Created = TDateTime::Parse(created);
        row.ShopKind = kind;
        row.SellerNick = QStringLiteral("店");
        row.SellerMemo = QStringLiteral("备注");
        // A known origin, so a test can see when an operation rewrites it, as the line clean-up
        // does with ChaiFen.
        row.TradeFrom = QStringLiteral("AdminAdd");
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
        TTradeApi().Insert(row, r, r, r);
        // Keyed by the tid, so AttrKeys shows whether a deletion also took the attributes of the
        // order.
        Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade','%1',300,'x')").arg(tid));
    }
    void Line(const QString &tid, const QString &oid, qint64 xuhao, const QString &status = QStringLiteral("WAIT_SELLER_SEND_GOODS"),
              const QString &refund = QStringLiteral("NO_REFUND"))
    {
        TOrderLineRecord line;
        line.Tid = tid;
        line.Oid = oid;
        line.XuHao = xuhao;
        line.Status = status;
        line.RefundStatus = refund;
        line.Title = QStringLiteral("连衣裙");
        // Title and number are the starting point of the column edits: adding 3 to this number
        // must give 5.
        line.Num = 2;
        TOrderApi().Insert(line);
        // The line's attribute is kept under top_order and keyed by the oid, apart from the
        // attributes of its order.
        Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_order','%1',1,'x')").arg(oid));
    }
    // Group 1: A1 mine, A2 free (one parcel with A1); group 2: B1 another user's; group 3: C1 free.
    void World()
    {
        Trade("A1", 1, OpsMe);
        Trade("A2", 1);
        Trade("B1", 2, OpsOther);
        Trade("C1", 3);
        Line("A1", "a1-1", 1);
        Line("A1", "a1-2", 1);
        Line("A2", "a2-1", 1);
        Line("B1", "b1-1", 2);
        Line("C1", "c1-1", 3);
        // The group's attribute sits under top_trade like those of the orders, but its key is the
        // group number 1 and not a tid. A deletion of the group has to look for both kinds of key.
        Exec(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade','1',14,'group')"));
    }
    // A statement on table that touches the row keyed so raises (BEFORE DELETE or UPDATE).
    void FailOn(const QString &table, const QString &event, const QString &keyColumn, const QString &key)
    {
        // The two backends write triggers differently: PostgreSQL needs a function for the trigger
        // to call, SQLite takes the body inline.
        if (IsPostgres()) {
            Exec(QStringLiteral("CREATE FUNCTION t_ops_fail() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'injected'; END $$ "
                                "LANGUAGE plpgsql"));
            // OLD exists for DELETE and UPDATE but not for INSERT, so only those two events can be
            // used. The trigger name is fixed, and a test must drop it before it calls FailOn
            // again.
            Exec(QStringLiteral("CREATE TRIGGER t_ops_fail BEFORE %1 ON %2 FOR EACH ROW WHEN (OLD.%3 = '%4') EXECUTE FUNCTION "
                                "t_ops_fail()")
                     .arg(event, table, keyColumn, key));
        } else {
            // SQLite triggers work row by row in any case, so FOR EACH ROW is not needed.
            Exec(QStringLiteral("CREATE TRIGGER t_ops_fail BEFORE %1 ON %2 WHEN OLD.%3 = '%4' BEGIN SELECT RAISE(ABORT, "
                                "'injected'); END")
                     .arg(event, table, keyColumn, key));
        }
    }
    // Returns the first field of each row as text, so numbers are compared as strings such as "9".
    // The order is that of the statement, which is why most callers add ORDER BY.
    QStringList Column(const QString &sql)
    {
        TAqApi q(Db());
        q.SetSql(sql).Open();
        QStringList values;
        for (; !q.Eof(); q.Next())
            values << q.Data().Field(0).AsString();
        return values;
    }
    QStringList Tids() { return Column(QStringLiteral("SELECT top_tid FROM top_trade ORDER BY top_tid")); }
    QStringList Oids() { return Column(QStringLiteral("SELECT top_oid FROM top_order ORDER BY top_oid")); }
    // Sorted here: the collations of the two backends order mixed case apart.
    QStringList AttrKeys()
    {
        // Orders, lines and groups share one list. It stays readable because tids are upper case,
        // oids lower case and the group key a digit, and the sort by character code puts the digit
        // first, then the tids, then the oids.
        QStringList keys = Column(QStringLiteral("SELECT src_key FROM top_attrs"));
        keys.sort();
        return keys;
    }
    // Folds orders, lines and attribute keys into one string, so a single comparison covers all
    // three tables. Joining with || gives NULL as soon as one part is NULL, so only columns that
    // Trade and Line fill are used. A change to a column not named here goes unnoticed.
    QString Snapshot()
    {
        return (Column(QStringLiteral("SELECT top_tid || '/' || top_xuhao || '/' || top_trade_from || '/' || top_seller_memo "
                                      "|| '/' || top_status FROM top_trade ORDER BY top_tid")) +
                Column(QStringLiteral("SELECT top_oid || '/' || top_title || '/' || top_num || '/' || top_status FROM top_order "
                                      "ORDER BY top_oid")) +
                AttrKeys())
            .join(u'|');
    }

    TTradeOrderApi api;
};

} // namespace

TEST_P(TradeOrderApiTest, DeletingTheSelectionTakesItsWholeGroupsOnlyAndReportsThemOnce)
{
    World();
    QStringList reported;
    int reports = 0;
    // The reporter gets the rows as a data set, so the tids are looked up by field name and not by
    // position.
    TTradeOrderApi::SetOrderAccessReporter([&](const QString &action, const TDataSet &rows) {
        EXPECT_EQ(action, QStringLiteral("删除订单"));
        ++reports;
        for (int r = 0; r < rows.RecordCount(); ++r)
            reported << rows.Value(r, int(rows.FieldNames().indexOf("top_tid"))).toString();
    });
    api.DeleteTradeOrderTidByXuanTrue();
    EXPECT_EQ(Tids(), (QStringList{"B1", "C1"})) << "the free order of my parcel goes with it, no other";
    EXPECT_EQ(Oids(), (QStringList{"b1-1", "c1-1"}));
    // The keys 1, A1 and A2 are gone, while a1-1, a1-2 and a2-1 remain: this deletion removes the
    // lines but not the attributes of the lines.
    EXPECT_EQ(AttrKeys(), (QStringList{"B1", "C1", "a1-1", "a1-2", "a2-1", "b1-1", "c1-1"}))
        << "the orders' and the group's own attributes go";
    EXPECT_EQ(reports, 1);
    // A2 is reported although it was never selected itself, because it went with the group of A1.
    EXPECT_EQ(reported, (QStringList{"A1", "A2"}));

    TTradeOrderApi nobody;
    // C1 is free, so its lock is empty as well. A plain comparison of the lock with this empty
    // user id would select it.
    nobody.SetUserId(QString());
    nobody.DeleteTradeOrderTidByXuanTrue();
    EXPECT_EQ(Tids(), (QStringList{"B1", "C1"})) << "without a user nothing is selected, not the free rows";
}

TEST_P(TradeOrderApiTest, AFailureHalfWayLeavesEveryTableAsItWas)
{
    // One operation together with the row whose change is made to fail.
    struct TStep {
        const char *name;
        QString table, event, column, key;
        std::function<void(TTradeOrderApi &)> run;
    };
    // Each key names a row the operation has to touch, otherwise the trigger would not fire and
    // the expected exception would be missing. DeleteOld can use 0 days because the orders of
    // World were created in 2024.
    const std::vector<TStep> steps{
        {"DeleteSelection", "top_trade", "DELETE", "top_tid", "A2", [](TTradeOrderApi &a) { a.DeleteTradeOrderTidByXuanTrue(); }},
        {"DeleteOne", "top_trade", "DELETE", "top_tid", "A1", [](TTradeOrderApi &a) { a.DeleteTradeOrderTidByTid("A1"); }},
        {"DeleteGroup", "top_trade", "DELETE", "top_tid", "A2", [](TTradeOrderApi &a) { a.DeleteTradeOrderTidByXuhao("1"); }},
        {"DeleteAll", "top_order", "DELETE", "top_oid", "c1-1", [](TTradeOrderApi &a) { a.DeleteAllTradeOrderTid(); }},
        {"DeleteOld", "top_trade", "DELETE", "top_tid", "A2", [](TTradeOrderApi &a) { a.DeleteTidByBeforeDay(0); }},
        {"ClosedLines", "top_order", "DELETE", "top_oid", "a2-1",
         [](TTradeOrderApi &a) { a.DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao(); }},
        {"EmptyOrders", "top_trade", "DELETE", "top_tid", "E1",
         [](TTradeOrderApi &a) { a.DeleteTradeExistButOrderNoThisTidByXuanTrueDeTid(); }},
        {"StatusMark", "top_order", "UPDATE", "top_oid", "a1-2",
         [](TTradeOrderApi &) { TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid("A1", "WAIT_BUYER_CONFIRM_GOODS", "2024-06-21 08:00:00"); }},
        {"ShippedMark", "top_order", "UPDATE", "top_oid", "a1-2",
         [](TTradeOrderApi &a) { a.MarkTradeOrderStatusOutSidConsignTimeXuanFalseByTid("A1", "WAIT_BUYER_CONFIRM_GOODS", "2024-06-21 08:00:00", "YT1"); }},
        {"GroupMark", "top_order", "UPDATE", "top_oid", "a1-2", [](TTradeOrderApi &a) { a.MarkTradeOrderXuHaoByTid("9", "A1"); }},
        {"Merge", "top_order", "UPDATE", "top_oid", "a2-1",
         [](TTradeOrderApi &a) { a.HeBingTradeOrderTidByXuhao("1", "3", "139", "", "李四", "西溪路", "西湖区", "杭州市", "浙江省", "买家"); }},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.name);
        // Each step starts from the same rows, so a step that failed to roll back cannot spoil the
        // next one.
        Exec("DELETE FROM top_trade");
        Exec("DELETE FROM top_order");
        Exec("DELETE FROM top_attrs");
        World();
        // Lines the clean-up and the empty-order deletion find.
        Exec("UPDATE top_order SET top_status = 'TRADE_CLOSED' WHERE top_oid = 'a2-1'");
        // A free order of group 1 without a line, the row the EmptyOrders step has to fail on.
        Trade("E1", 1);
        const QString before = Snapshot();
        // Installed only after the rows are ready. The setup itself updates a2-1, and the Merge
        // step raises on exactly that update.
        FailOn(step.table, step.event, step.column, step.key);
        EXPECT_THROW(step.run(api), std::exception);
        // The transaction must be closed as well as undone. PostgreSQL refuses further statements
        // in a failed transaction, so even the snapshot below could not be read.
        EXPECT_FALSE(Db().InTransaction());
        EXPECT_EQ(Snapshot(), before);
        // PostgreSQL wants the table named when a trigger is dropped; SQLite takes the name alone.
        Exec("DROP TRIGGER t_ops_fail" + QString(IsPostgres() ? " ON " + step.table : QString()));
        // The function goes after the trigger, since PostgreSQL will not drop a function a trigger
        // still depends on.
        if (IsPostgres())
            Exec("DROP FUNCTION t_ops_fail()");
    }
}

TEST_P(TradeOrderApiTest, OneOrderOrOneGroupGoesWithItsLinesAndAttributes)
{
    World();
    int reports = 0;
    // Only the number of reports matters here, not their content.
    TTradeOrderApi::SetOrderAccessReporter([&](const QString &, const TDataSet &) { ++reports; });
    api.DeleteTradeOrderTidByTid("NONE");
    EXPECT_EQ(Tids().size(), 4);
    EXPECT_EQ(reports, 0) << "an order that is not there is not reported";
    api.DeleteTradeOrderTidByTid("A1");
    // A2 shares the group of A1 but stays: deleting by tid takes one order, not its parcel.
    EXPECT_EQ(Tids(), (QStringList{"A2", "B1", "C1"}));
    EXPECT_FALSE(Oids().contains("a1-1"));
    EXPECT_FALSE(AttrKeys().contains("A1"));
    EXPECT_EQ(reports, 1);
    // Only A2 is left in group 1 by now. It is free, so deleting by group number does not ask for
    // a selection.
    api.DeleteTradeOrderTidByXuhao("1");
    EXPECT_EQ(Tids(), (QStringList{"B1", "C1"}));
    EXPECT_EQ(Oids(), (QStringList{"b1-1", "c1-1"}));
    // The group number arrives as text, and anything that is not a plain number must raise before
    // a row is touched.
    EXPECT_THROW(api.DeleteTradeOrderTidByXuhao("1;DROP TABLE top_trade"), EDatabaseError);
}

TEST_P(TradeOrderApiTest, OldOrdersGoWithTheirGroupsAndZeroDaysMeansBeforeNow)
{
    // None of these orders is selected, so this deletion goes by age alone. OLD and SAME share
    // group 1, NEW stands by itself.
    Trade("OLD", 1, QString(), "NoShop", "2020-01-01 00:00:00");
    Trade("SAME", 1, QString(), "NoShop", "2099-01-01 00:00:00");
    Trade("NEW", 2, QString(), "NoShop", "2099-01-01 00:00:00");
    Line("OLD", "o1", 1);
    Line("SAME", "s1", 1);
    // OLD is past the 30 days and takes SAME along, although SAME was created in 2099.
    api.DeleteTidByBeforeDay(30);
    EXPECT_EQ(Tids(), (QStringList{"NEW"})) << "the whole parcel of an old order goes";
    EXPECT_TRUE(Oids().isEmpty());
    EXPECT_TRUE(AttrKeys().contains("OLD")) << "this deletion leaves attributes";
    // With zero days the limit is the present moment. NEW is dated 2099, still ahead of it, and
    // stays.
    api.DeleteTidByBeforeDay(0);
    EXPECT_EQ(Tids(), (QStringList{"NEW"}));
}

TEST_P(TradeOrderApiTest, ClosedOrRefundedLinesLeaveTheSelectedGroupsAndEmptiedOrdersGo)
{
    // The closed flag says which of the two clean-ups is the right one for the case; the other
    // must find nothing.
    struct TCase {
        const char *name;
        QString status, refund;
        bool closed;
    };
    // A refund still waiting for the seller and one already completed both count as refunded
    // lines.
    for (const TCase &c : {TCase{"Closed", "TRADE_CLOSED_BY_TAOBAO", "NO_REFUND", true},
                           TCase{"Refunded", "WAIT_SELLER_SEND_GOODS", "WAIT_SELLER_AGREE", false},
                           TCase{"RefundDone", "WAIT_SELLER_SEND_GOODS", "SUCCESS", false}}) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM top_trade");
        Exec("DELETE FROM top_order");
        Exec("DELETE FROM top_attrs");
        World();
        EXPECT_FALSE(api.CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid());
        // One line of my order, the only line of the free order of my parcel, and the other user's line.
        for (const char *oid : {"a1-1", "a2-1", "b1-1"})
            Exec(QStringLiteral("UPDATE top_order SET top_status = '%1', top_refund_status = '%2' WHERE top_oid = '%3'")
                     .arg(c.status, c.refund, oid));
        // The check answers true in the Closed case too, where the refund status is NO_REFUND, so
        // it covers closed lines as well as refunds.
        EXPECT_TRUE(api.CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid());
        // The clean-up that does not fit runs first, while all five lines are still there to be
        // taken by mistake.
        if (c.closed)
            api.DeleteShoppingCartRefundOidByXuanTrueDeXuhao();
        else
            api.DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao();
        EXPECT_EQ(Oids().size(), 5) << "the other clean-up touches nothing";
        if (c.closed)
            api.DeleteShoppingCartTradeClosedAllOidByXuanTrueDeXuhao();
        else
            api.DeleteShoppingCartRefundOidByXuanTrueDeXuhao();
        // b1-1 carries the same status but belongs to the other user's group, so it stays.
        EXPECT_EQ(Oids(), (QStringList{"a1-2", "b1-1", "c1-1"}));
        EXPECT_EQ(Tids(), (QStringList{"A1", "B1", "C1"})) << "the order left without a line goes";
        // A1 lost one of its two lines and is marked ChaiFen; B1, which lost none, keeps its
        // origin.
        EXPECT_EQ(Dm().QueryValue("SELECT top_trade_from FROM top_trade WHERE top_tid = 'A1'").toString(), "ChaiFen");
        EXPECT_EQ(Dm().QueryValue("SELECT top_trade_from FROM top_trade WHERE top_tid = 'B1'").toString(), "AdminAdd");
        // Here the attributes of a removed line go with it, unlike in the deletion of the whole
        // selection.
        EXPECT_FALSE(AttrKeys().contains("a1-1"));
        EXPECT_FALSE(AttrKeys().contains("A2"));
        // False although b1-1 is still closed or refunded, since the check looks at the user's own
        // groups only.
        EXPECT_FALSE(api.CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid());
    }
}

TEST_P(TradeOrderApiTest, ColumnEditsChangeTheSelectedGroupsOnly)
{
    // mine is the value expected in group 1, others the value expected in the rows of groups 2 and
    // 3.
    struct TCase {
        const char *name;
        QString doType, table, newValue, oldValue, field, query, mine, others;
    };
    // The queries take an oid for %1. Those on top_trade derive the tid from it:
    // substr('a1-1',1,2) is a1, and upper makes it A1. Replacing 衣 with nothing turns 连衣裙 into 连裙,
    // and an unknown operation changes nothing.
    const std::vector<TCase> cases{
        {"AppendTitle", "add", "top_order", QStringLiteral("包邮"), "", "top_title", "SELECT top_title FROM top_order WHERE top_oid = '%1'",
         QStringLiteral("连衣裙包邮"), QStringLiteral("连衣裙")},
        {"AddNumber", "add", "top_order", "3", "", "top_num", "SELECT top_num FROM top_order WHERE top_oid = '%1'", "5", "2"},
        {"EditNumber", "edit", "top_order", "7", "", "top_num", "SELECT top_num FROM top_order WHERE top_oid = '%1'", "7", "2"},
        {"ReplaceWithNothing", "replace", "top_order", "", QStringLiteral("衣"), "top_title",
         "SELECT top_title FROM top_order WHERE top_oid = '%1'", QStringLiteral("连裙"), QStringLiteral("连衣裙")},
        {"EditWaybill", "edit", "top_trade", "YT9", "", "top_out_sid",
         "SELECT top_out_sid FROM top_trade WHERE top_tid = upper(substr('%1',1,2))", "YT9", ""},
        {"AppendMemo", "add", "top_trade", QStringLiteral("加急"), "", "top_custom_memo",
         "SELECT top_custom_memo FROM top_trade WHERE top_tid = upper(substr('%1',1,2))", QStringLiteral("加急"), ""},
        {"UnknownOperation", "drop", "top_order", "x", "", "top_title", "SELECT top_title FROM top_order WHERE top_oid = '%1'",
         QStringLiteral("连衣裙"), QStringLiteral("连衣裙")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Exec("DELETE FROM top_trade");
        Exec("DELETE FROM top_order");
        Exec("DELETE FROM top_attrs");
        World();
        // Every custom memo starts as empty text and not as NULL, so the append must leave exactly
        // the added text.
        Exec("UPDATE top_trade SET top_custom_memo = ''");
        const TMemoPushOutcome pushed = api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao(c.doType, c.table, c.newValue,
                                                                                                 c.oldValue, c.field);
        EXPECT_EQ(pushed.Rows, 0) << "no memo push for other columns";
        // a1-1 belongs to the order held by the user and a2-1 to the free order of the same
        // parcel; both must change.
        for (const char *oid : {"a1-1", "a2-1"})
            EXPECT_EQ(Dm().QueryValue(c.query.arg(oid)).toString(), c.mine) << oid;
        // b1-1 is held by another user and c1-1 is free in a group of its own, the two kinds of
        // row an edit must leave alone.
        for (const char *oid : {"b1-1", "c1-1"})
            EXPECT_EQ(Dm().QueryValue(c.query.arg(oid)).toString(), c.others) << oid;
    }
    // A column name cannot be bound and ends up in the statement itself, so only known editable
    // columns are accepted. The key, the lock and a text that is more than a column name all
    // raise.
    for (const char *field : {"top_tid", "top_lock_uid", "top_title = '' --"})
        EXPECT_THROW(api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao("edit", "top_order", "x", "", field), EDatabaseError);
    // The table name is limited in the same way, even when the column exists in that table.
    EXPECT_THROW(api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao("edit", "top_shop", "x", "", "top_seller_nick"), EDatabaseError);
    // A numeric column refuses a value that is not a number.
    EXPECT_THROW(api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao("edit", "top_order", "two", "", "top_num"), EDatabaseError);
}

TEST_P(TradeOrderApiTest, AMemoEditWithoutAConnectedShopChangesTheRowsAndSkipsThePush)
{
    World();
    const TMemoPushOutcome pushed =
        api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao("edit", "top_trade", QStringLiteral("新备注"), "", "top_seller_memo");
    EXPECT_EQ(pushed.Rows, 2) << "every order of the edited parcel";
    // No shop is registered in this test, so both rows are counted as having none, and the local
    // change still stands.
    EXPECT_EQ(pushed.NoShop, 2);
    EXPECT_EQ(pushed.Pushed, 0);
    // In tid order: A1 and A2 have the new memo, B1 and C1 keep the old one.
    EXPECT_EQ(Column("SELECT top_seller_memo FROM top_trade ORDER BY top_tid"),
              (QStringList{QStringLiteral("新备注"), QStringLiteral("新备注"), QStringLiteral("备注"), QStringLiteral("备注")}));
}

TEST_P(TradeOrderApiTest, MarksOfOneOrderReachItsLines)
{
    World();
    // Called on the class, so no user is involved: the tid alone decides what is marked.
    TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid("A1", "WAIT_BUYER_CONFIRM_GOODS", "2024-06-21 08:00:00");
    EXPECT_EQ(Column("SELECT top_status FROM top_order WHERE top_tid = 'A1'"),
              (QStringList{"WAIT_BUYER_CONFIRM_GOODS", "WAIT_BUYER_CONFIRM_GOODS"}));
    // A2 is in the same parcel, but a mark by tid does not spread to the group.
    EXPECT_EQ(Dm().QueryValue("SELECT top_status FROM top_trade WHERE top_tid = 'A2'").toString(), "WAIT_SELLER_SEND_GOODS");
    // Only the date is compared, so the way a backend writes out the time does not matter.
    EXPECT_TRUE(Dm().QueryValue("SELECT top_consign_time FROM top_trade WHERE top_tid = 'A1'").toString().startsWith("2024-06-21"));

    api.MarkTradeOrderStatusOutSidConsignTimeXuanFalseByTid("A1", "TRADE_FINISHED", "2024-06-22 08:00:00", "YT1");
    // The leading slash means an empty lock: marking the order as shipped also releases it, and
    // the selected flag checked next is cleared with it.
    EXPECT_EQ(Dm().QueryValue("SELECT top_lock_uid || '/' || top_out_sid || '/' || top_status FROM top_trade WHERE top_tid = 'A1'")
                  .toString(),
              "/YT1/TRADE_FINISHED");
    EXPECT_EQ(Dm().QueryValue("SELECT top_xuanzhong FROM top_trade WHERE top_tid = 'A1'").toInt(), 0);

    // Moves A1 out of group 1. Its lines carry the group number too and have to follow, or lines
    // and order would fall into different groups.
    api.UpdateXuhaoByTid("9", "A1");
    EXPECT_EQ(Column("SELECT top_xuhao FROM top_order WHERE top_tid = 'A1'"), (QStringList{"9", "9"}));
    EXPECT_EQ(Dm().QueryValue("SELECT top_xuhao FROM top_trade WHERE top_tid = 'A1'").toInt(), 9);
}

TEST_P(TradeOrderApiTest, AMergeWithoutAShopWritesTheReceiverIntoEveryFamily)
{
    World();
    api.HeBingTradeOrderTidByXuhao("1", "3", "13900000000", "0571-1", QStringLiteral("李四"), QStringLiteral("西溪路"),
                                   QStringLiteral("西湖区"), QStringLiteral("杭州市"), QStringLiteral("浙江省"), QStringLiteral("买家"));
    // Group 1 moves into group 3 as a whole, including the free order A2, and C1 stays where it
    // was.
    EXPECT_EQ(Column("SELECT top_tid FROM top_trade WHERE top_xuhao = 3 ORDER BY top_tid"), (QStringList{"A1", "A2", "C1"}));
    EXPECT_EQ(Column("SELECT top_oid FROM top_order WHERE top_xuhao = 3 ORDER BY top_oid"),
              (QStringList{"a1-1", "a1-2", "a2-1", "c1-1"}));
    // With no shop there is no cipher or mask to apply, so the receiver, plain, masked and search
    // columns all hold the name as passed: four times 李四, then the mobile and the address.
    EXPECT_EQ(Dm().QueryValue("SELECT top_receiver_name || top_plain_recv_name || top_masked_recv_name || top_search_recv_name || "
                              "top_receiver_mobile || top_masked_recv_addr FROM top_trade WHERE top_tid = 'A2'")
                  .toString(),
              QStringLiteral("李四李四李四李四13900000000西溪路"));
    EXPECT_EQ(Dm().QueryValue("SELECT top_plain_recv_name FROM top_trade WHERE top_tid = 'B1'").toString(), QStringLiteral("张三"));
}

TEST_P(TradeOrderApiTest, SpreadsheetRowsAreLocalOrdersWithComputedAmounts)
{
    TExcelTradeRow trade;
    trade.XuHao = "5";
    // The spaces around the tid must be trimmed on import; the line below has a trailing one as
    // well, and both must end up as X100 to belong together.
    trade.Tid = "  X100 ";
    const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("王五"), "13700000000", "", QStringLiteral("文一路"));
    trade.SearchValues = trade.MaskedValues = trade.EncryptValues = r;
    trade.ShopKind = "NoShop";
    trade.BuyerNick = QStringLiteral("买家甲");
    trade.SellerNick = QStringLiteral("线下");
    api.ImportExcelByTrade(trade);
    // The import fills in what the row lacks: the source is the order's own tid, the buyer id is
    // the buyer's nick, and status, type and origin are fixed values.
    EXPECT_EQ(Dm().QueryValue("SELECT top_tid || '/' || top_source_tid || '/' || top_trade_from || '/' || top_status || '/' || "
                              "top_type || '/' || top_buyer_id || '/' || top_xuhao FROM top_trade")
                  .toString(),
              QStringLiteral("X100/X100/ImportExcel/WAIT_SELLER_SEND_GOODS/fixed/买家甲/5"));
    EXPECT_FALSE(Dm().QueryValue("SELECT top_created FROM top_trade").isNull()) << "an empty creation time is now";

    TExcelOrderRow line;
    line.XuHao = "5";
    line.Tid = "X100 ";
    line.Oid = "o1";
    // Price, number and paid amount come as text. The amount due is 12.5 * 3 = 37.5, and the
    // discount is what was not paid, 37.5 - 30 = 7.5.
    line.Price = "12.5";
    line.Num = "3";
    line.ShiFu = "30";
    line.Title = QStringLiteral("围巾");
    api.ImportExcelByOrder(line);
    EXPECT_EQ(Dm().QueryValue("SELECT top_tid || '/' || top_refund_status || '/' || top_num FROM top_order").toString(),
              "X100/NO_REFUND/3");
    EXPECT_DOUBLE_EQ(Dm().QueryValue("SELECT top_yingfu FROM top_order").toDouble(), 37.5);
    // These queries have no condition and rely on the table holding a single line, so they must
    // run before o2 is imported.
    EXPECT_DOUBLE_EQ(Dm().QueryValue("SELECT top_youhui FROM top_order").toDouble(), 7.5);
    line.Oid = "o2";
    // Empty price, number and paid amount count as zero and do not raise.
    line.Price = line.Num = line.ShiFu = QString();
    api.ImportExcelByOrder(line);
    EXPECT_DOUBLE_EQ(Dm().QueryValue("SELECT top_yingfu FROM top_order WHERE top_oid = 'o2'").toDouble(), 0);
}

VELMORA_DB_TEST_SUITE(TradeOrderApiTest);
