// The marks a print leaves on the orders, on both backends: the columns of each mark on every order of the
// groups concerned, the first-print time cycle, and the reports of a waybill mark: the audit of the order's
// marketplace, the Taobao trace, the JD access log (not for orders made here) and the log line per order.
#include "print_test.h"

#include "data/query/data_set.h"
#include "data/trades/trade_api.h"
#include "platform/shops/jd_log_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "support/fixture_platform.h"
#include "tasks/security_log.h"
#include "tasks/taobao_all_tracer.h"

#include <functional>
#include <mutex>

namespace {

// A JD marketplace that records the access log instead of uploading it.
class TJdLogPlatform : public TFixturePlatform, public IJdLogService {
public:
    TJdLogPlatform() : TFixturePlatform(QStringLiteral("Jop")) {}
    // Joins the six values with a bar, so a test can compare a whole report with one string. In
    // "MarkAfterHotOutSidByXuHao/|京店|M3|1||" the two empty places at the end are the file name and
    // the file hash.
    void ReportOrderAccess(const QString &path, const QString &shop, const QString &orderIds, TJdOrderOperation operation,
                           const QString &fileName, const QString &fileHash) override
    {
        // The same lock guards Records(), so a report arriving on another thread cannot change the
        // list while it is being copied.
        std::lock_guard lock(FLock);
        records << QStringList{path, shop, orderIds, QString::number(int(operation)), fileName, fileHash}.join(u'|');
    }
    // The other reports have to be overridden for the class to be usable, but they are dropped:
    // the tests look at order access only.
    void ReportLogin(bool, const QString &, const QString &) override {}
    void ReportSQL(const QString &) override {}
    void ReportTransmit(const QString &) override {}
    QStringList Records()
    {
        std::lock_guard lock(FLock);
        return records;
    }

private:
    std::mutex FLock;
    QStringList records;
};

// An audit worker that keeps what it was told (its uploads fail, so nothing leaves the cache).
class THeldWorker : public TBaseSecurityWorker {
public:
    using TBaseSecurityWorker::TBaseSecurityWorker;
    // A failed upload leaves the entries in the cache, which is where Audited() reads them; an
    // upload that succeeded would take them away.
    void Upload(const TJson &) override { throw std::runtime_error("held"); }
};

// Sets up one database with orders of three marketplaces and a listener for each report: the audit
// worker for 拼店, the tracer for Taobao orders and the recording JD platform. A test calls a mark
// function on the api, then reads the columns back with Column() and Time() and the reports with
// Audited(), Traced() and Records().
class PrintMarksTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        if (IsSkipped())
            return;
        ShopPlatformServices().Register(pdd);
        ShopPlatformServices().Register(jd);
        // The shop name is the seller nick of the Pdd orders below and the key under which
        // Audited() looks for them.
        pdd->AddShop(QStringLiteral("拼店"), 1);
        worker = std::make_unique<THeldWorker>(pdd);
        tracer = std::make_unique<TTaobaoAllTracer>();
        tracer->SetConnectionSettings(Settings());
        tracer->BeginUpdate();  // the pushed events stay in the list for the test to read

        struct TOrder {
            qint64 group;
            const char *tid, *kind, *nick, *from, *user;
        };
        // Group 61 mixes the marketplaces: M1 is for the Taobao trace, M2 for the audit, M3 for
        // the JD log, and M4 is a Jop order with the source CopyAdd. Group 62 has one order of the
        // user, one that nobody holds and one of another user, so a mark that covers the group can
        // be told from one that covers the user's orders. Group 63 belongs wholly to u2.
        const TOrder orders[] = {
            {61, "M1", "Top", "淘店", "TAOBAO", "u1"},     {61, "M2", "Pdd", "拼店", "PDD", "u1"},
            {61, "M3", "Jop", "京店", "JD", "u1"},         {61, "M4", "Jop", "京店", "CopyAdd", "u1"},
            {62, "N1", "Pdd", "拼店", "PDD", "u1"},        {62, "N2", "Pdd", "拼店", "PDD", ""},
            {62, "N3", "Pdd", "拼店", "PDD", "u2"},        {63, "O1", "Pdd", "拼店", "PDD", "u2"},
        };
        // The selection flag follows from the user: an order with an empty user, such as N2, is
        // stored as unselected. The company OLD and the number OLD1 are there so that an order no
        // mark has reached can be recognised.
        for (const TOrder &o : orders)
            Row("top_trade", {{"top_xuhao", o.group}, {"top_tid", o.tid}, {"top_shop_kind", o.kind},
                              {"top_seller_nick", QString::fromUtf8(o.nick)}, {"top_trade_from", o.from}, {"top_lock_uid", o.user},
                              {"top_xuanzhong", *o.user ? 1 : 0}, {"top_company_code", "OLD"}, {"top_out_sid", "OLD1"}});
        // Orders stored before the first print time was kept have none.
        Exec(QStringLiteral("UPDATE top_trade SET top_first_waybill_print_time = NULL"));
    }
    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, and then the tracer was never made.
        if (tracer) {
            // Emptied before the update ends, so that no event of the test is still in the list
            // when the tracer is let go.
            tracer->Clear();
            tracer->EndUpdate();
            tracer.reset();
        }
        // The worker was made for the pdd platform, so it goes before the platforms are taken out
        // of the registry, and the base class finishes last.
        worker.reset();
        ShopPlatformServices().Clear();
        PrintDbTest::TearDown();
    }
    // Reads and empties the list, so each call gives only the events pushed since the call before.
    // Audited() differs in this: it keeps adding up over the whole test.
    QStringList Traced()
    {
        QStringList keys;
        tracer->ForEach([&](const TQueueItem &item, bool &) { keys << item.Key; });
        tracer->Clear();
        return keys;
    }
    QString Audited()
    {
        // The reports are worked off in the background; reading the cache before the runner is
        // idle could miss the latest ones.
        EXPECT_TRUE(worker->Runner().WaitIdle());
        const TJson cached = worker->Cached();
        // With nothing reported yet there is no order entry, and the answer is an empty string and
        // not an empty JSON list.
        if (!cached.Contains(QStringLiteral("order")))
            return QString();
        return cached["order"][QStringLiteral("打印订单")][QStringLiteral("拼店")].ToString();
    }
    // Gives the text of one column of one order. NULL comes back as "<null>" to keep it apart from
    // an empty string, a difference the first-print tests depend on. The tid has to exist, as the
    // first row is read without a check.
    QString Column(const char *column, const char *tid)
    {
        TAqApi q(Db());
        // A column name cannot be bound as a parameter, so it is put into the text; it comes from
        // literals in this test. The tid is bound.
        q.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QLatin1String(column))).Bind(":tid", tid).Open();
        return q.Data().Field(0).IsNull() ? QStringLiteral("<null>") : q.Data().Field(0).AsString();
    }
    TDateTime Time(const char *column, const char *tid)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QLatin1String(column))).Bind(":tid", tid).Open();
        // The dialect turns the stored value into a date, so the tests can compare one text on
        // both backends. A column without a time gives an empty text.
        return TSqlDialect::DateTimeFromDb(q.Data().Value(0, 0));
    }
    // The lines for the database log (tag, "|", text) that run writes at the debug level.
    static QStringList DatabaseLog(const std::function<void()> &run)
    {
        // The writer can be called on the logging thread, hence the lock around the list it shares
        // with this function.
        QStringList logged;
        std::mutex lock;
        // The lines wanted here are written at the debug level and would be held back at the Info
        // level that is set again at the end.
        TLog::SetLevel(TLogLevel::Debug);
        const int writer = TLog::AddItemWriter([&](const TLogItem &item) {
            if (item.Tag.startsWith(QLatin1String("Target=DB"))) {
                std::lock_guard guard(lock);
                logged << item.Tag + u'|' + item.Text;
            }
        });
        run();
        // Waits for the lines still queued while the writer is attached; removing it first would
        // lose them.
        TLog::Flush();
        TLog::RemoveItemWriter(writer);
        TLog::SetLevel(TLogLevel::Info);
        return logged;
    }
    // Assigns a number to group 61 with fixed values, leaving only the print type and the address
    // to the caller. The number, the address and the print node contain a backslash on purpose,
    // since escaping can differ between the backends.
    void Assign(TPrintTypeEnum kind, const QString &address = QStringLiteral("科技园\\1栋"))
    {
        api.MarkAfterHotOutSidByXuHao(61, QStringLiteral("ZTO"), QStringLiteral("中通快递"), QStringLiteral("7300\\01"),
                                      QStringLiteral("CnZTO"), QStringLiteral("中通菜鸟"), QStringLiteral("王五"),
                                      QStringLiteral("0571-1"), QStringLiteral("139"), QStringLiteral("浙江省"),
                                      QStringLiteral("杭州市"), QStringLiteral("余杭区"), address, kind,
                                      QStringLiteral("网点\\A"), QStringLiteral("tb店"), QStringLiteral(R"({"COD":"1"})"));
    }

    std::shared_ptr<TFixturePlatform> pdd = std::make_shared<TFixturePlatform>(QStringLiteral("Pdd"));
    std::shared_ptr<TJdLogPlatform> jd = std::make_shared<TJdLogPlatform>();
    std::unique_ptr<THeldWorker> worker;
    std::unique_ptr<TTaobaoAllTracer> tracer;
};

const TDateTime PrintTime = TDateTime::Parse(QStringLiteral("2024-05-06 07:08:09"));

} // namespace

TEST_P(PrintMarksTest, ANumberAssignedMarksTheWholeGroupAndReportsEachOrder)
{
    // The log is collected around the call alone, so the lines counted below come from this one
    // mark.
    const QStringList logged = DatabaseLog([&] { Assign(TPrintTypeEnum::JingDongRemin); });

    for (const char *tid : {"M1", "M2", "M3", "M4"}) {
        EXPECT_EQ(Column("top_company_code", tid), "ZTO");
        EXPECT_EQ(Column("top_company_name", tid), QStringLiteral("中通快递"));
        EXPECT_EQ(Column("top_out_sid", tid), "7300\\01");  // a backslash is kept as it is
        EXPECT_EQ(Column("top_template_code", tid), "CnZTO");
        EXPECT_EQ(Column("top_template_name", tid), QStringLiteral("中通菜鸟"));
        EXPECT_EQ(Column("top_print_type", tid), "JingDongRemin");
        EXPECT_EQ(Column("top_sender_name", tid), QStringLiteral("王五"));
        EXPECT_EQ(Column("top_sender_phone", tid), "0571-1");
        EXPECT_EQ(Column("top_sender_mobile", tid), "139");
        EXPECT_EQ(Column("top_sender_state", tid), QStringLiteral("浙江省"));
        EXPECT_EQ(Column("top_sender_city", tid), QStringLiteral("杭州市"));
        EXPECT_EQ(Column("top_sender_district", tid), QStringLiteral("余杭区"));
        EXPECT_EQ(Column("top_sender_address", tid), QStringLiteral("科技园\\1栋"));
        EXPECT_EQ(Column("top_print_node", tid), QStringLiteral("网点\\A"));
        // The platform is derived from the print type: JingDongRemin gives Jop for each order of
        // the group, the Taobao and Pdd orders included.
        EXPECT_EQ(Column("top_print_platform", tid), "Jop");
        EXPECT_EQ(Column("top_print_shop", tid), QStringLiteral("tb店"));
        EXPECT_EQ(Column("top_print_services", tid), R"({"COD":"1"})");
        EXPECT_EQ(Column("top_first_waybill_print_time", tid), "<null>");  // a number given out leaves it
    }
    // Group 62 was not named in the call and keeps its old company.
    EXPECT_EQ(Column("top_company_code", "N1"), "OLD");

    // The worker stands for the Pdd marketplace, so of the four marked orders only M2 is reported
    // to it.
    EXPECT_EQ(Audited(), R"(["M2"])");
    // The key is the tid followed by the event name. Only M1 came from Taobao.
    EXPECT_EQ(Traced(), QStringList{QStringLiteral("M1_QIMEN_CP_NOTIFY")});
    // The order made here by copying gets no JD access record.
    EXPECT_EQ(jd->Records(), QStringList{QStringLiteral("MarkAfterHotOutSidByXuHao/|京店|M3|1||")});
    // One line for each order of the group, whatever its marketplace; the first and the last are
    // looked at more closely.
    ASSERT_EQ(logged.size(), 4);
    EXPECT_EQ(logged[0], QStringLiteral("Target=DB,tid=M1,ShopKind=Top,Category=打印,Shop=淘店|"
                                        "京东热敏 使用模板 中通菜鸟(CnZTO)分配快递单号完成，物流公司:中通快递，单号:7300\\01"));
    EXPECT_TRUE(logged[3].startsWith(QStringLiteral("Target=DB,tid=M4,ShopKind=Jop,Category=打印,Shop=京店|")));

    // A second assignment replaces the marks of the first. KuaiDiHot belongs to no marketplace, so
    // the platform is emptied and does not stay at Jop.
    Assign(TPrintTypeEnum::KuaiDiHot);
    EXPECT_EQ(Column("top_print_type", "M2"), "KuaiDiHot");
    EXPECT_EQ(Column("top_print_platform", "M2"), "");
}

// Follows the first print time through its states: giving a number back sets it to 1900-01-01, the
// next thermal print replaces that by its own time, and later prints leave it alone. A time that
// is NULL stays NULL throughout.
TEST_P(PrintMarksTest, ANumberGivenBackEmptiesTheMarksAndResetsTheFirstPrint)
{
    const QString none;
    const QStringList logged = DatabaseLog([&] {
        // Giving a number back is the same call as assigning one, with empty texts and the type
        // NoneHot.
        api.MarkAfterHotOutSidByXuHao(61, none, none, none, none, none, none, none, none, none, none, none, none,
                                      TPrintTypeEnum::NoneHot, none, none, none);
    });
    // Empty means an empty string here: Column() would show "<null>" if the null texts passed in
    // had been stored as NULL.
    for (const char *column : {"top_company_code", "top_company_name", "top_out_sid", "top_template_code", "top_template_name",
                               "top_print_type", "top_sender_name", "top_sender_address", "top_print_node", "top_print_platform",
                               "top_print_shop", "top_print_services"})
        EXPECT_EQ(Column(column, "M1"), "") << column;
    // Only the date is compared, as the text of the time part depends on how the backend returns
    // the column.
    EXPECT_TRUE(Column("top_first_waybill_print_time", "M1").startsWith(QStringLiteral("1900-01-01"))) << Column("top_first_waybill_print_time", "M1").toStdString();
    ASSERT_EQ(logged.size(), 4);
    // Cuts off the tag, which ends at the first bar, and leaves the text of the line.
    EXPECT_EQ(logged[0].section(u'|', 1), QStringLiteral("回收快递单完成，物流公司:，单号:"));

    // The next thermal print is the first of the new number; a later one leaves the first time.
    api.MarkAfterKdAndJopHotPrint(61, PrintTime, 1);
    EXPECT_EQ(Time("top_first_waybill_print_time", "M1").ToString(), "2024-05-06 07:08:09");
    EXPECT_EQ(Time("top_print_logistics_time", "M1").ToString(), "2024-05-06 07:08:09");
    EXPECT_EQ(Column("top_print_logistics_status", "M1"), "1");
    // The later print moves the logistics time to June, while the first print time stays at 6 May.
    api.MarkAfterKdAndJopHotPrint(61, TDateTime::Parse(QStringLiteral("2024-06-01 00:00:00")), 1);
    EXPECT_EQ(Time("top_first_waybill_print_time", "M1").ToString(), "2024-05-06 07:08:09");
    EXPECT_EQ(Time("top_print_logistics_time", "M1").ToString(), "2024-06-01 00:00:00");
    EXPECT_EQ(jd->Records().last(), QStringLiteral("MarkAfterKdAndJopHotPrint/|京店|M3|1||"));
    // An order whose first print time was never set keeps it unset.
    api.MarkAfterKdAndJopHotPrint(62, PrintTime, 1);
    EXPECT_EQ(Column("top_first_waybill_print_time", "N1"), "<null>");
    // The print itself is recorded for such an order as for the others; only the first print time
    // is left out.
    EXPECT_EQ(Time("top_print_logistics_time", "N1").ToString(), "2024-05-06 07:08:09");
}

TEST_P(PrintMarksTest, ABatchWritesEachGroupsNumberWithTheDayNumberDrawnForIt)
{
    // Group 62 holds a day number already and keeps it; 61 gets the next one in the statement of its number.
    Exec(QStringLiteral("UPDATE top_trade SET top_day_no = 20240101000007, top_day_date = '2024-01-01' WHERE top_xuhao = 62"));
    TTradeApi trades(&Db());
    // Drawing locks the numbers until the waybill marks are written, so the call is refused while
    // no transaction is open.
    EXPECT_THROW(trades.DrawDayNoByXuhaoList({61}), EDatabaseError) << "the lock lasts only as long as a transaction";
    TDbTransaction transaction(Db());
    // Three kinds of group in one draw: 61 without a day number, 62 with one, and 99 without any
    // orders.
    const TTradeApi::TDrawnDayNumbers drawn = trades.DrawDayNoByXuhaoList({61, 62, 99});
    // Fresh holds only the numbers drawn now, while Numbers also holds the ones found. Group 99 is
    // in neither, so no number is used up on it.
    ASSERT_EQ(drawn.Fresh.keys(), QList<qint64>{61});
    EXPECT_EQ(drawn.Numbers.value(61), QString::number(drawn.Fresh.value(61)));
    EXPECT_EQ(drawn.Numbers.value(62), "20240101000007");
    EXPECT_FALSE(drawn.Numbers.contains(99));
    // The groups share every sender value but the name: the shared ones are bound once, the name per group.
    const auto mark = [&](qint64 group, const QString &number, const QString &sender) {
        TPrintApi::TGroupWaybillMark made = TPrintApi::TGroupWaybillMark::Of(group, number, sender, QStringLiteral("0571-1"), QStringLiteral("139"),
                                                                              QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"),
                                                                              QStringLiteral("科技园"));
        // For group 62 the map has no entry and gives 0. That stands for no new number, and the
        // checks below find its old number and date kept.
        made.DayNo = drawn.Fresh.value(group);
        made.DayDate = drawn.Date;
        return made;
    };
    // Number, sender and day number differ from group to group and travel in the marks; company,
    // template and print type apply to the whole batch.
    api.MarkAfterHotOutSidByXuHao({mark(61, QStringLiteral("YT1"), QStringLiteral("王五")), mark(62, QStringLiteral("YT2"), QStringLiteral("赵六"))},
                                  QStringLiteral("YTO"), QStringLiteral("圆通速递"), QStringLiteral("CnYTO"), QStringLiteral("圆通一联单"),
                                  TPrintTypeEnum::CaiNiaoNewHot, QString(), QString(), QString());
    // The draw and the marks are committed together, so a number cannot be drawn and then be
    // missing on the orders.
    transaction.Commit();
    for (const char *tid : {"M1", "M2", "M3", "M4"}) {
        EXPECT_EQ(Column("top_out_sid", tid), "YT1");
        EXPECT_EQ(Column("top_sender_name", tid), QStringLiteral("王五"));
        EXPECT_EQ(Column("top_sender_city", tid), QStringLiteral("杭州市"));
        EXPECT_EQ(Column("top_day_no", tid), drawn.Numbers.value(61));
        EXPECT_EQ(Column("top_day_date", tid), drawn.Date);
    }
    // N2 and N3 are not orders of u1, but the batch goes by group and marks them too.
    for (const char *tid : {"N1", "N2", "N3"}) {
        EXPECT_EQ(Column("top_out_sid", tid), "YT2");
        EXPECT_EQ(Column("top_sender_name", tid), QStringLiteral("赵六"));
        EXPECT_EQ(Column("top_day_no", tid), "20240101000007");
        EXPECT_EQ(Column("top_day_date", tid), "2024-01-01");
    }
    EXPECT_EQ(Column("top_out_sid", "O1"), "OLD1");
    // The next draw counts on from the number written with the waybill's.
    EXPECT_EQ(trades.MarkAndGetDayNoByXuhao(QStringLiteral("63")), QString::number(drawn.Fresh.value(61) + 1));
}

TEST_P(PrintMarksTest, APaperPrintMarksEveryGroupHoldingAnOrderOfTheSelection)
{
    // With the user cleared, group 61 drops out of the selection of u1 although its selection
    // flags are still set, so only group 62 remains for the mark.
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = '' WHERE top_xuhao = 61"));
    // This mark is given no groups and finds them through the selection. N1 is the only order of
    // u1 in group 62, and through it N2 and N3 are marked as well.
    api.MarkAfterPuTongPrint(PrintTime, 1, QStringLiteral("YTO"), QStringLiteral("圆通"), QStringLiteral("PuTongDan"),
                             QStringLiteral("普通面单"), TPrintTypeEnum::PuTongDan);
    for (const char *tid : {"N1", "N2", "N3"}) {
        EXPECT_EQ(Time("top_print_logistics_time", tid).ToString(), "2024-05-06 07:08:09") << tid;
        EXPECT_EQ(Column("top_print_logistics_status", tid), "1");
        EXPECT_EQ(Column("top_company_code", tid), "YTO");
        EXPECT_EQ(Column("top_company_name", tid), QStringLiteral("圆通"));
        EXPECT_EQ(Column("top_template_code", tid), "PuTongDan");
        EXPECT_EQ(Column("top_template_name", tid), QStringLiteral("普通面单"));
        EXPECT_EQ(Column("top_print_type", tid), "PuTongDan");
        // A paper print gives out no waybill number, so the one already stored stays.
        EXPECT_EQ(Column("top_out_sid", tid), "OLD1");
    }
    // O1 is flagged as selected, but by another user.
    EXPECT_EQ(Column("top_company_code", "O1"), "OLD");
    EXPECT_EQ(Column("top_company_code", "M1"), "OLD");
    EXPECT_EQ(Audited(), R"(["N1","N2","N3"])");
    // All marked orders are Pdd ones, so the Taobao trace and the JD log have nothing to report.
    EXPECT_TRUE(Traced().isEmpty());
    EXPECT_TRUE(jd->Records().isEmpty());
}

TEST_P(PrintMarksTest, ThermalPrintsOfGroupListsAndThePackingList)
{
    // An empty list and a group that does not exist both pass without an error and without a
    // report.
    api.MarkAfterCaiNiaoHotPrint({}, PrintTime, 1);
    api.MarkAfterCaiNiaoHotPrint({404}, PrintTime, 1);
    EXPECT_EQ(Audited(), "");
    // Here the groups are named, so the selection plays no part: O1 is marked although it belongs
    // to u2.
    api.MarkAfterCaiNiaoHotPrint({61, 63}, PrintTime, 1);
    EXPECT_EQ(Time("top_print_logistics_time", "O1").ToString(), "2024-05-06 07:08:09");
    EXPECT_EQ(Time("top_print_logistics_time", "M4").ToString(), "2024-05-06 07:08:09");
    EXPECT_EQ(Time("top_print_logistics_time", "N1").ToString(), "");
    EXPECT_EQ(Column("top_first_waybill_print_time", "M1"), "<null>");
    EXPECT_EQ(Audited(), R"(["M2","O1"])");
    EXPECT_EQ(Traced(), QStringList{QStringLiteral("M1_QIMEN_CP_NOTIFY")});
    EXPECT_EQ(jd->Records(), QStringList{QStringLiteral("MarkAfterCaiNiaoHotPrint/|京店|M3|1||")});
    // A different time and status for group 62 show that the call leaves the marks of group 61 as
    // they were.
    api.MarkAfterJingDongHotPrint({62}, TDateTime::Parse(QStringLiteral("2024-06-01 00:00:00")), 2);
    EXPECT_EQ(Column("top_print_logistics_status", "N2"), "2");
    EXPECT_EQ(Column("top_print_logistics_status", "M1"), "1");

    // The packing list marks the selection's groups and reports nothing.
    api.MarkAfterInvoicePrint(PrintTime, 1);
    // One order of u1 is enough to bring in its whole group: N2 and N3 are marked along with N1.
    for (const char *tid : {"M1", "M4", "N2", "N3"})
        EXPECT_EQ(Time("top_print_invoice_time", tid).ToString(), "2024-05-06 07:08:09") << tid;
    EXPECT_EQ(Column("top_print_invoice_status", "N3"), "1");
    EXPECT_EQ(Time("top_print_invoice_time", "O1").ToString(), "");
    EXPECT_EQ(Audited(), R"(["M2","O1","N1","N2","N3"])");  // the earlier reports only
    EXPECT_TRUE(Traced().isEmpty());
    // Still the one record of the first thermal print: group 62 has no JD order, and the packing
    // list reports none.
    EXPECT_EQ(jd->Records().size(), 1);
}

VELMORA_DB_TEST_SUITE(PrintMarksTest);
