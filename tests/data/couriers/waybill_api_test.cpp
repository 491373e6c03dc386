// The tracking table on both backends: which rows each node of the tree "包裹状态" lists (package state in
// the low four bits, the three time-outs, the date range, times not set), the tag and star filters, the
// user's selected orders taken over with their trace data kept, what a push writes (the replied bit kept,
// its values bound), and the user's tag row.
#include "db_test.h"
#include "schema_test_support.h"

#include "data/couriers/waybill_api.h"
#include "data/query/aq_api.h"
#include "data/query/database_provider.h"

#include <QSet>

namespace {

// A fixed moment stands in for the clock, so the ages of the rows and the expected lists are the
// same on each run.
const TDateTime WaybillNow = TDateTime::Parse(QStringLiteral("2026-03-10 12:00:00"));

// Turns an age in hours into a time before WaybillNow; fractions of an hour are possible because
// the argument is a double.
TDateTime HoursAgo(double hours)
{
    return WaybillNow.AddSeconds(-hours * 3600);
}

// One parcel described by ages instead of times. The state packs two things: 19 is 16 + 3, a
// replied parcel in package state 3, while plain 3 is the same package state without a reply.
struct TWaybillSeed {
    const char *tid;
    int state;
    double printAgo;   // hours
    double stepAgo;    // hours; < 0: not set
    double modifiedAgo;
};

// States: 16 + q once replied. Times relative to WaybillNow.
const TWaybillSeed WaybillSeeds[] = {
    {"new", 0, 2, -1, 0},
    {"late", 16, 30, -1, 1},           // not collected 30 h after the print
    {"lateOld", 0, 30, -1, 20 * 24},   // the same, changed 20 days ago (outside the range)
    {"transit", 19, 40, 30, 2},        // at a station for 30 h
    {"transitFresh", 19, 40, 2, 2},
    {"transitUnset", 3, 40, -1, 2},    // a station without a step time: not timed out
    {"sending", 21, 60, 30, 3},        // out for delivery for 30 h
    {"sendingUnset", 5, 60, -1, 3},    // out for delivery, no step time: always timed out
    {"signed", 22, 60, 10, 3},
    {"rejected", 23, 60, 10, 3},
    {"returned", 24, 60, 30, 3},
    {"error", 25, 60, 5, 3},
};

// One tree node with the exact set of parcels it must list. The sets are compared whole, so a
// surplus row fails the case just as a missing one does.
struct TNodeCase {
    const char *name;
    TWaybillNode node;
    QSet<QString> tids;
};

// Builds a set because the order in which rows are loaded plays no part in these checks. Latin-1
// is enough for the plain ASCII ids.
QSet<QString> Tids(std::initializer_list<const char *> names)
{
    QSet<QString> set;
    for (const char *name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// "late" has state 16, whose low four bits are 0, so it counts as having no information like "new"
// does. "lateOld" separates the nodes bound to the date range from those that ignore it: it is
// missing under All but present under NoInfo and Unsigned. "returned" is in both TransitTimeout
// and Returned, so the nodes are not disjoint.
const TNodeCase NodeCases[] = {
    {"All", TWaybillNode::All, Tids({"new", "late", "transit", "transitFresh", "transitUnset", "sending", "sendingUnset",
                                     "signed", "rejected", "returned", "error"})},
    {"NoInfo", TWaybillNode::NoInfo, Tids({"new", "late", "lateOld"})},
    // State exactly 0 regardless of the date.
    {"Unsigned", TWaybillNode::Unsigned, Tids({"new", "late", "lateOld", "transit", "transitFresh", "transitUnset",
                                               "sending", "sendingUnset"})},
    {"Signed", TWaybillNode::Signed, Tids({"signed"})},
    // The collection time-outs count from the print time here as in "揽收超时".
    {"Problem", TWaybillNode::Problem, Tids({"late", "transit", "sending", "sendingUnset", "rejected", "returned", "error"})},
    {"AcceptTimeout", TWaybillNode::AcceptTimeout, Tids({"late"})},
    {"TransitTimeout", TWaybillNode::TransitTimeout, Tids({"transit", "returned"})},
    {"SignTimeout", TWaybillNode::SignTimeout, Tids({"sending", "sendingUnset"})},
    {"Returned", TWaybillNode::Returned, Tids({"rejected", "returned"})},
};

// Parcels get into the table in two ways here: Insert writes them directly to set up a precise
// state, and AppendOrders takes them over from orders. Column and Loaded then read the outcome
// back.
class WaybillApiTest : public ShippedDbTest {
protected:
    // Writes a row without going through the class under test, apart from its conversion of times.
    // Without a number the row gets "NO-" plus its id, which keeps the numbers distinct; a test
    // that addresses parcels by number passes its own. The collection time is always the unset
    // value, and the trace starts as an empty JSON array.
    void Insert(const QString &tid, int state, const TDateTime &print, const TDateTime &step, const TDateTime &modified,
                const QString &code = QStringLiteral("YTO"), const QString &number = QString(), const QString &tag = QString(),
                int star = 0)
    {
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_waybill (top_tid,top_shop_kind,top_seller_nick,top_company_code,"
                                   "top_waybill_no,top_print_time,top_state,top_modified,top_traces,top_tag,top_star,"
                                   "top_last_status,top_accept_time,top_last_step_time,top_reason,top_remark) VALUES "
                                   "(:tid,'Top','shop',:code,:no,:print,:state,:modified,'[]',:tag,:star,'',:unset,:step,'','')"))
            .Bind(":tid", tid)
            .Bind(":code", code)
            .Bind(":no", number.isEmpty() ? QStringLiteral("NO-") + tid : number)
            .Bind(":print", TWaybillApi::TimeValue(print))
            .Bind(":state", state)
            .Bind(":modified", TWaybillApi::TimeValue(modified))
            .Bind(":tag", tag)
            .Bind(":star", star)
            .Bind(":unset", TWaybillApi::UnsetTime)
            .Bind(":step", TWaybillApi::TimeValue(step))
            .ExecSql();
    }
    void SeedNodes()
    {
        // A negative step age becomes a default TDateTime, which stands for a time not set, rather
        // than a moment in the future.
        for (const TWaybillSeed &s : WaybillSeeds)
            Insert(QString::fromLatin1(s.tid), s.state, HoursAgo(s.printAgo), s.stepAgo < 0 ? TDateTime() : HoursAgo(s.stepAgo),
                   HoursAgo(s.modifiedAgo));
    }
    // The range ends on the day of WaybillNow and starts 15 days earlier, on 2026-02-23.
    // "lateOld", changed 20 days ago on 2026-02-18, therefore falls outside it, while the other
    // seeds lie inside.
    TWaybillFilter Filter(TWaybillNode node)
    {
        TWaybillFilter filter;
        filter.Node = node;
        filter.Now = WaybillNow;
        filter.Stop = WaybillNow.ToQDateTime().date();
        filter.Start = filter.Stop.addDays(-15);
        return filter;
    }
    // Finds the id column by name, so the order of the loaded columns does not matter. Collecting
    // into a set hides duplicates: a parcel listed twice would go unnoticed here.
    QSet<QString> Loaded(const TWaybillFilter &filter)
    {
        const TDataSet data = TWaybillApi(&Db()).Load(filter);
        QSet<QString> tids;
        for (int r = 0; r < data.RecordCount(); ++r)
            tids.insert(data.Value(r, data.FieldNames().indexOf(QStringLiteral("top_tid"))).toString());
        return tids;
    }
    // Gives an empty string for a missing row as well as for an empty value, so an empty answer
    // alone does not show that the row exists. The column name is inserted into the text because
    // identifiers cannot be bound.
    QString Column(const QString &column, const QString &tid)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_waybill WHERE top_tid = :tid").arg(column)).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
};

// This fixture takes its node from the case table and does not derive from ShippedDbTest, so it
// has to bring the database to the shipped schema itself.
class WaybillNodeTest : public DbCaseTest<TNodeCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TNodeCase>::SetUp();
        // A skip in the base set-up only leaves that function, and control returns here. Without
        // this check the upgrade would still run for a case that was skipped.
        if (!IsSkipped())
            UpgradeTo(Db(), ShippedDocument());
    }
};

} // namespace

TEST_P(WaybillNodeTest, ListsTheRowsItsConditionNames)
{
    // Insert belongs to the other fixture, so the seeds are written here directly. The id doubles
    // as the waybill number, and columns not named keep what the table gives them.
    for (const TWaybillSeed &s : WaybillSeeds)
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_waybill (top_tid,top_company_code,top_waybill_no,top_print_time,top_state,"
                                   "top_modified,top_accept_time,top_last_step_time,top_tag,top_star) VALUES "
                                   "(:tid,'YTO',:tid2,:print,:state,:modified,:unset,:step,'',0)"))
            .Bind(":tid", QString::fromLatin1(s.tid))
            .Bind(":tid2", QString::fromLatin1(s.tid))
            .Bind(":print", TWaybillApi::TimeValue(HoursAgo(s.printAgo)))
            .Bind(":state", s.state)
            .Bind(":modified", TWaybillApi::TimeValue(HoursAgo(s.modifiedAgo)))
            .Bind(":unset", TWaybillApi::UnsetTime)
            .Bind(":step", TWaybillApi::TimeValue(s.stepAgo < 0 ? TDateTime() : HoursAgo(s.stepAgo)))
            .ExecSql();
    // The same range as in the other fixture's Filter: the day of WaybillNow and the 15 days
    // before it.
    TWaybillFilter filter;
    filter.Node = TestCase().node;
    filter.Now = WaybillNow;
    filter.Stop = WaybillNow.ToQDateTime().date();
    filter.Start = filter.Stop.addDays(-15);
    const TDataSet data = TWaybillApi(&Db()).Load(filter);
    QSet<QString> tids;
    for (int r = 0; r < data.RecordCount(); ++r)
        tids.insert(data.Value(r, data.FieldNames().indexOf(QStringLiteral("top_tid"))).toString());
    // The whole set is compared, so the case also proves which seeds the node leaves out.
    EXPECT_EQ(tids, TestCase().tids);
    // The script bridge's count of problem parcels is the same condition without the range: "lateOld" too.
    if (TestCase().node == TWaybillNode::Problem) {
        // The condition text and its parameters belong together: ProblemCondition fills this
        // object, and Count needs the same one to supply the values.
        TDbParams params;
        const QString condition = TWaybillApi::ProblemCondition(filter.Timeouts, WaybillNow, params);
        // The node lists seven parcels inside the range. "lateOld" was printed 30 hours ago and
        // never collected, so without the range it is the eighth.
        EXPECT_EQ(TWaybillApi(&Db()).Count(condition, params), TestCase().tids.size() + 1);
    }
}

VELMORA_DB_CASE_SUITE(WaybillNodeTest, TNodeCase, NodeCases);

TEST_P(WaybillApiTest, TagStarDateFieldAndShorterTimeOutsNarrowTheRows)
{
    SeedNodes();
    // The tag and the star go to the same two parcels, which lets the two filters be checked
    // separately against one expected set.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_waybill SET top_tag = '急件', top_star = 3 WHERE top_tid IN ('transit','signed')")).ExecSql();
    TWaybillFilter filter = Filter(TWaybillNode::All);
    filter.Tag = QStringLiteral("急件");
    EXPECT_EQ(Loaded(filter), Tids({"transit", "signed"}));
    // The tag is emptied before the star is set, so the second result comes from the star alone.
    filter.Tag.clear();
    filter.Star = 3;
    EXPECT_EQ(Loaded(filter), Tids({"transit", "signed"}));
    // The print time as the date field: "lateOld" was printed 30 h ago, in the range.
    filter = Filter(TWaybillNode::AcceptTimeout);
    filter.DateColumn = QStringLiteral("top_print_time");
    EXPECT_EQ(Loaded(filter), Tids({"late", "lateOld"}));
    // A column name that is not a date field falls back to the modification time.
    filter.DateColumn = QStringLiteral("top_tid) OR (1=1");
    // Placed in the query as it stands, this text would close the condition and let further rows
    // in; the single row shows that it was not used as a column.
    EXPECT_EQ(Loaded(filter), Tids({"late"}));
    // Transit time-out of 1 h: the fresh one too.
    filter = Filter(TWaybillNode::TransitTimeout);
    // Time-outs are given in seconds, so 3600 is one hour. The last step of "transitFresh" is two
    // hours old and now exceeds it, while "transitUnset" stays out because it has no step time to
    // count from.
    filter.Timeouts.Transit = 3600;
    EXPECT_EQ(Loaded(filter), Tids({"transit", "transitFresh", "returned"}));
}

TEST_P(WaybillApiTest, SelectedOrdersAreTakenOverKeepingTheTraceDataOfTheirNumber)
{
    // Each order differs in one respect: A1 is complete, A2 has no waybill number, A3 has a print
    // time of 1900 and B1 is held by another user.
    TAqApi(Db())
        .SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_template_code,"
                               "top_company_code,top_out_sid,top_print_logistics_time,top_lock_uid,top_xuanzhong,"
                               "top_plain_recv_name,top_receiver_state,top_buyer_nick) VALUES "
                               "('A1',1,'Top','shop','PuTong','YTO','YT1',:print,'u1',1,'张三','浙江省','buyer'),"
                               "('A2',2,'Top','shop','PuTong','YTO','',:print,'u1',1,'李四','浙江省','buyer'),"
                               "('A3',3,'Top','shop','PuTong','YTO','YT3',:old,'u1',1,'王五','浙江省','buyer'),"
                               "('B1',4,'Top','shop','PuTong','YTO','YT4',:print,'u2',1,'赵六','浙江省','buyer')"))
        .Bind(":print", TWaybillApi::TimeValue(HoursAgo(5)))
        .Bind(":old", QStringLiteral("1900-01-01 00:00:00"))
        .ExecSql();
    TWaybillApi api(&Db());
    QList<TWaybillOrder> orders = api.SelectedOrders(QStringLiteral("u1"));
    // The size is asserted, not just expected, because the test goes on to use the first order of
    // the list.
    ASSERT_EQ(orders.size(), 2) << "an order without a waybill number is left out, another user's too";
    api.AppendOrders(orders, WaybillNow);
    EXPECT_EQ(Column(QStringLiteral("top_receiver_name"), QStringLiteral("A1")), QStringLiteral("张三"));
    // A parcel newly taken over starts with this waiting text as its last status.
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("A1")), QStringLiteral("等待物流信息反馈"));
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Column(QStringLiteral("top_print_time"), QStringLiteral("A3"))), WaybillNow)
        << "an order printed before 2019 takes the moment of insertion";
    // Signed for meanwhile: taken over again with the same number, the row keeps its trace data.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_waybill SET top_state = 19, top_traces = '[{\"status\":\"已签收\",\"time\":\"2026-03-09 10:00:00\"}]', "
                                       "top_last_status = '已签收', top_accept_time = '2026-03-08 09:00:00' WHERE top_tid = 'A1'")).ExecSql();
    // Only the first order, A1, is taken over again with its number unchanged. Had the row been
    // written afresh, its state would be 0 instead of 19.
    api.AppendOrders({orders.first()}, WaybillNow);
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("A1")), QStringLiteral("19"));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("A1")), QStringLiteral("已签收"));
    // Printed again under a new number, it is a new parcel: its trace starts afresh, not "已签收".
    orders.first().OutSid = QStringLiteral("YT1-NEW");
    // The courier changes along with the number, as it does when an order is printed again with
    // another company; both must reach the existing order's row.
    orders.first().CompanyCode = QStringLiteral("ZTO");
    api.AppendOrders({orders.first()}, WaybillNow);
    EXPECT_EQ(Column(QStringLiteral("top_waybill_no"), QStringLiteral("A1")), QStringLiteral("YT1-NEW"));
    EXPECT_EQ(Column(QStringLiteral("top_company_code"), QStringLiteral("A1")), QStringLiteral("ZTO"));
    // State, traces, last status and collection time all have to go back to their starting values
    // together, otherwise the new parcel would show part of the old one's journey.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("A1")), QStringLiteral("0"));
    EXPECT_EQ(Column(QStringLiteral("top_traces"), QStringLiteral("A1")), QStringLiteral("[]"));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("A1")), QStringLiteral("等待物流信息反馈"));
    // The negated comparison passes for a time before 2019, as an unset one is stored. The old
    // collection time of 2026-03-08 would make it fail.
    EXPECT_FALSE(TSqlDialect::DateTimeFromDb(Column(QStringLiteral("top_accept_time"), QStringLiteral("A1"))) >=
                 TDateTime::Parse(QStringLiteral("2019-01-01 00:00:00")))
        << "no collection time of the old parcel";
    // No node, dates or current time are set here: the selection and the user id are enough to
    // name the rows.
    TWaybillFilter mine;
    mine.SelectedOrders = true;
    mine.UserId = QStringLiteral("u1");
    EXPECT_EQ(Loaded(mine), Tids({"A1", "A3"}));
    // Three orders are released although only two were taken over: A2 is held by u1 too, even
    // without a waybill number. B1 stays with u2.
    EXPECT_EQ(api.ReleaseSelectedOrders(QStringLiteral("u1")), 3);
    // The list depends on the orders being held, so after the release it is empty.
    EXPECT_TRUE(Loaded(mine).isEmpty());
}

TEST_P(WaybillApiTest, APushKeepsTheRepliedBitAndBindsWhatItCarries)
{
    // A row at exactly 16 has been through a reply without a state yet; one at 0 never has.
    Insert(QStringLiteral("R16"), 16, HoursAgo(5), TDateTime(), HoursAgo(5), QStringLiteral("YTO"), QStringLiteral("YT'16"));
    Insert(QStringLiteral("R0"), 0, HoursAgo(5), TDateTime(), HoursAgo(5), QStringLiteral("YTO"), QStringLiteral("YT0"));
    // This parcel already has a step time, three hours old, so the test can tell whether a push
    // without steps overwrites it.
    Insert(QStringLiteral("R21"), 21, HoursAgo(5), HoursAgo(3), HoursAgo(5), QStringLiteral("YTO"), QStringLiteral("YT21"));
    TWaybillPushUpdate arrived;
    arrived.CompanyCode = QStringLiteral("YTO");
    // The quote inside the number would break a statement assembled from text; the row is found
    // only if the number is bound.
    arrived.WaybillNo = QStringLiteral("YT'16");
    // The action becomes the low four bits of the state, while the bit of value 16 is taken from
    // the row.
    arrived.Action = 3;
    // Marks the push as carrying steps, so its traces, last status and times are to be written.
    // The "reason" push below leaves this unset.
    arrived.HasSteps = true;
    arrived.StepCount = 1;
    arrived.Traces = QStringLiteral("[{\"status\":\"快件到达'); DELETE FROM top_waybill; --\",\"time\":\"2026-03-10 11:00:00\"}]");
    arrived.LastStatus = QStringLiteral("快件到达'); DELETE FROM top_waybill; --");
    arrived.AcceptTime = HoursAgo(1);
    arrived.LastStepTime = HoursAgo(1);
    arrived.Modified = HoursAgo(1);
    // Copies the whole push and changes only the number, so R16 and R0 receive the same data and
    // differ only in the state they start from.
    TWaybillPushUpdate same = arrived;
    same.WaybillNo = QStringLiteral("YT0");
    TWaybillPushUpdate reason;
    reason.CompanyCode = QStringLiteral("YTO");
    reason.WaybillNo = QStringLiteral("YT21");
    reason.Action = 9;
    reason.Reason = QStringLiteral("地址不详");
    // The same push for a number that no row has; it must neither add a row nor appear in the
    // result.
    TWaybillPushUpdate nobody = reason;
    nobody.WaybillNo = QStringLiteral("NOBODY");
    const QList<TWaybillPushedRow> rows =
        TWaybillApi::ApplyPush(*GetDBProviders(), {arrived, same, reason, nobody}, WaybillNow);
    // Asserted because the checks below access the first element, which would be out of range in
    // an empty list.
    ASSERT_EQ(rows.size(), 3) << "a number nobody has changes nothing";
    // R16 goes from 16 to 16 + 3 = 19, R0 from 0 to 3 without gaining the bit, and R21 from 21 to
    // 16 + 9 = 25: the old package state 5 is replaced, not combined with the new one.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("R16")), QStringLiteral("19"));
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("R0")), QStringLiteral("3"));
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("R21")), QStringLiteral("25"));
    // The status is stored character for character, quote and semicolons included, which shows
    // that it was bound as a value.
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("R16")), arrived.LastStatus);
    EXPECT_EQ(Column(QStringLiteral("top_reason"), QStringLiteral("R21")), QStringLiteral("地址不详"));
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Column(QStringLiteral("top_last_step_time"), QStringLiteral("R21"))), HoursAgo(3))
        << "a push without steps leaves the step times";
    // A push names only courier and number; the result adds the order id of the row it reached,
    // along with the new state. The first push comes first in the list.
    EXPECT_EQ(rows[0].Tid, QStringLiteral("R16"));
    EXPECT_EQ(rows[0].State, 19);
    TAqApi count(Db());
    count.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_waybill")).Open();
    // All three parcels are still there, so the statement inside the status text was not run, and
    // the unknown number added no row.
    EXPECT_EQ(count.Data().Field(0).AsInteger(), 3);
}

TEST_P(WaybillApiTest, TheUserTagRowIsUpdatedOrInsertedAndATagCleared)
{
    TWaybillApi api(&Db());
    EXPECT_TRUE(api.UserTags().isEmpty());
    api.SaveUserTags(QStringLiteral("丢件,易碎"));
    // The second save replaces the text of the first. The count below proves that it updated the
    // existing row, since a second insert would leave two rows of type 14001.
    api.SaveUserTags(QStringLiteral("丢件,易碎,加急"));
    EXPECT_EQ(api.UserTags(), QStringLiteral("丢件,易碎,加急"));
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE type_id = 14001")).Open();
    EXPECT_EQ(q.Data().Field(0).AsInteger(), 1);
    // An empty number makes the helper use "NO-T1" and "NO-T2", so the two parcels share the tag
    // but not the number.
    Insert(QStringLiteral("T1"), 0, HoursAgo(1), TDateTime(), HoursAgo(1), QStringLiteral("YTO"), QString(), QStringLiteral("易碎"));
    Insert(QStringLiteral("T2"), 0, HoursAgo(1), TDateTime(), HoursAgo(1), QStringLiteral("YTO"), QString(), QStringLiteral("易碎"));
    // The result is the number of parcels that carried the tag; clearing it empties their tag
    // column.
    EXPECT_EQ(api.ClearTag(QStringLiteral("易碎")), 2);
    EXPECT_TRUE(Column(QStringLiteral("top_tag"), QStringLiteral("T1")).isEmpty());
}

VELMORA_DB_TEST_SUITE(WaybillApiTest);
