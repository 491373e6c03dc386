// The SF thermal print window without a screen, on both backends, against sf-sim over a real socket: a run
// numbers, prints (one PDF per label, read back with zxing) and marks every selected group; three parcels
// carry the main number and two sub numbers with the QR content's 'k5' rewritten; a group that already has
// its number is reprinted after a look-up; four failed attempts end the run; a repeated order id reuses
// the courier's waybill instead of asking for a second one; a stop leaves the rest selected for the next
// run; the check word is stored enciphered, also by the options drop-down of scan-to-print.
#include "data/db_test.h"

#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "print_windows/sf/hot_print_controller.h"
#include "print_windows/sf/hot_print_form.h"
#include "print_windows/sf/hot_print_scan_adapter.h"
#include "print_windows/scan/scan_print_controller.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "sf_sim/sf_sim.h"
#include "support/printed_barcodes.h"
#include "printing_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>

namespace {

// Fixture run on each database backend. It joins three parts: a shipped database with five
// selected groups, the simulator that answers the courier calls, and a controller that writes its
// labels as PDFs into a temporary folder. A test drives the controller, then compares what the
// simulator issued with what the table, the log and the PDFs hold.
class HotPrintTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp only leaves the base function, so it has to be checked again
        // here before the database is used.
        if (IsSkipped())
            return;
        // A failed ASSERT in SetUp keeps the test body from running, so no test talks to a
        // simulator that did not start. TearDown still runs.
        ASSERT_NE(sim.Start(0), 0);
        // The controller reads its account from this file in Show(), so a file left by an earlier
        // test would change the starting fields.
        QFile::remove(TIniApi::SetupFileName());
        // The same id stands in top_lock_uid of the seeded trades and in what Select() writes, so
        // the selection belongs to the current user.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        TGlobalApi::SetAllRights(true);
        InstallDefaultReportTemplates();
        // SetCurrent takes a raw pointer. The fixture keeps ownership, and TearDown has to clear
        // the pointer before this object is freed.
        settings = std::make_unique<TLocalSettings>(TAppPaths::DataDir() + QStringLiteral("/hot.settings"));
        TLocalSettings::SetCurrent(settings.get());
        // One ordinary and one multi-parcel template. Which of the two a code names is decided by
        // IsClusterTemplate from the code itself.
        for (const char *code : {"SfHotTwo", "SfHotTwoCluster"})
            TLogisticsCompanyApi::Insert(QStringLiteral("85"), QStringLiteral("SF"), QStringLiteral("顺丰速运"), QStringLiteral("顺丰"),
                                         QString::fromLatin1(code), QString::fromLatin1(code), 1, 1, QString(), QString(), &Db());
        // The seller nick matches top_seller_nick of the trades below. That link is how '王发货' ends
        // up as the sender name checked after a run.
        Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                            "top_seller_state,top_seller_city,top_seller_district,top_seller_address) VALUES "
                            "('NoShop','线下店','维摩拉旗舰店','王发货','13900000000','浙江省','杭州市','西湖区','文三路1号')"));
        // Group g is trade "Tg" with its own buyer, name and street number, so group 3 alone has
        // 建国路3号. The payment of 99 is what the insured value test expects as its default amount.
        for (int g = 1; g <= 5; ++g) {
            TAqApi(Db())
                .SetSql(QStringLiteral(
                    "INSERT INTO top_trade (top_xuhao,top_tid,top_shop_kind,top_seller_nick,top_buyer_nick,top_payment,"
                    "top_plain_recv_name,top_plain_recv_mobile,top_plain_recv_addr,top_receiver_state,top_receiver_city,"
                    "top_receiver_district,top_status,top_lock_uid,top_xuanzhong) VALUES (:g,:tid,'NoShop','线下店',:buyer,"
                    "99,:name,'13812345678',:addr,'北京市','北京市','朝阳区','WAIT_SELLER_SEND_GOODS','u1',1)"))
                .Bind(":g", g)
                .Bind(":tid", QStringLiteral("T%1").arg(g))
                .Bind(":buyer", QStringLiteral("买家%1").arg(g))
                .Bind(":name", QStringLiteral("收件人%1").arg(g))
                .Bind(":addr", QStringLiteral("建国路%1号").arg(g))
                .ExecSql();
            // One order line per trade, tied to it by the same top_xuhao and top_tid. top_oid is
            // not set here; the scan test fills it in itself.
            TAqApi(Db())
                .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_status) VALUES "
                                       "(:g,:tid,'保温杯',1,'WAIT_SELLER_SEND_GOODS')"))
                .Bind(":g", g)
                .Bind(":tid", QStringLiteral("T%1").arg(g))
                .ExecSql();
        }
        // The callback looks at onChange when it fires, not when it is made, so a test can install
        // its hook later. The check is needed because calling an empty std::function throws.
        controller = std::make_unique<THotPrintController>(THotPrintHost{.Prompts = prompts, .Changed = [this] {
                                                                              if (onChange)
                                                                                  onChange();
                                                                          }});
        controller->SetPdfFolder(labels.path());
        controller->SetTemplateCode(QStringLiteral("SfHotTwo"));
        controller->Show();
        // The fields are filled after Show(), since Show() loads the saved account into them and
        // could replace values set earlier.
        THotPrintController::TFields &f = controller->Fields();
        f.Server = sim.WsdlUrl();
        f.SfUid = QString::fromLatin1(TSfSim::CustomerCode);
        f.SfPwd = QString::fromLatin1(TSfSim::CheckWord);
        f.SfCustid = QString::fromLatin1(TSfSim::MonthlyAccount);
    }
    // The controller goes first, while the settings, the simulator and the database it works with
    // still exist. This also runs after a skipped or failed SetUp, where the controller is still
    // null and reset() does nothing.
    void TearDown() override
    {
        controller.reset();
        TLocalSettings::SetCurrent(nullptr);
        TableApiSession::SetUserIdSource({});
        sim.Stop();
        ShippedDbTest::TearDown();
    }
    void Exec(const QString &sql) { TAqApi(Db()).SetSql(sql).ExecSql(); }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    // The condition is pasted into the SQL as it stands, so it takes literals written in the tests
    // and no outside text.
    int Count(const QString &where) { return Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).toInt(); }
    // Makes exactly the matching groups selected by clearing every row first. Waybill numbers and
    // print marks stay, so a group printed earlier in the test comes back with its number.
    void Select(const QString &where)
    {
        Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = ''"));
        Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'u1' WHERE ") + where);
    }
    QString OutSid(int group) { return Value(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_xuhao = %1").arg(group)); }
    // Parcels count from 1: group 2, parcel 1 is "2-1.pdf". A reprint of the same parcel is looked
    // up under the same name.
    QString Label(int group, int parcel) const { return QDir(labels.path()).filePath(QStringLiteral("%1-%2.pdf").arg(group).arg(parcel)); }
    // Counts within the log of the latest run, because StartPrint begins a new log.
    int Occurrences(const QString &text) const { return int(controller->LogText().count(text)); }
    // The printed groups whatever the print order of the settings.
    QSet<qint64> Printed() const { return QSet<qint64>(controller->PrintedGroups().cbegin(), controller->PrintedGroups().cend()); }

    TSfSim sim;
    TRecordedPrompts prompts;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<THotPrintController> controller;
    // Optional hook that runs inside StartPrint whenever the controller reports a change. A hook
    // that captures locals must be cleared before they go out of scope.
    std::function<void()> onChange;
    QTemporaryDir labels;
};

} // namespace

TEST_P(HotPrintTest, ARunNumbersPrintsAndMarksEverySelectedGroup)
{
    controller->StartPrint();
    EXPECT_EQ(Printed(), (QSet<qint64>{1, 2, 3, 4, 5})) << controller->LogText().toStdString();
    EXPECT_EQ(sim.OrderCount(), 5);
    for (int g = 1; g <= 5; ++g) {
        // The simulator files its numbers under the order id, which is the trade's top_tid, so the
        // expected value does not come from the controller.
        const QString number = sim.Numbers(QStringLiteral("T%1").arg(g)).value(0);
        EXPECT_EQ(OutSid(g), number);
        // The comparison is between whole sets, so a missing barcode and an unexpected second one
        // both fail.
        EXPECT_EQ(PrintedBarcodes(Label(g, 1)), QSet<QString>{number}) << g;
    }
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 AND top_company_code = 'SF' AND top_print_type = 'KuaiDiHot' "
                                   "AND top_template_code = 'SfHotTwo' AND top_sender_name = '王发货' AND top_print_shop = 'VLM7550001'")),
              5);
    // Every group printed: nothing stays selected, and the run says it is done.
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0 OR top_lock_uid <> ''")), 0);
    EXPECT_EQ(Occurrences(QStringLiteral("----------打印成功")), 5);
    EXPECT_EQ(Occurrences(QStringLiteral("----------推送成功")), 5);
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("----------买家旺旺（买家1）----------快递单号（%1）----------打印成功")
                                                   .arg(sim.Numbers(QStringLiteral("T1")).value(0))));
    // The leading line break ties the counter to the start of a log line. It counts 1 to 5 through
    // the run and is separate from the group number, as the print order may differ.
    for (int counter = 1; counter <= 5; ++counter)
        EXPECT_TRUE(controller->LogText().contains(QStringLiteral("\r\n%1----------买家旺旺（").arg(counter))) << counter;
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("===============打印操作完成===============")));
    // The whole list is compared: a successful run of five groups shows one message, not one for
    // each group.
    EXPECT_EQ(prompts.Said, QStringList{QStringLiteral("=====打印操作完成=====")});
    EXPECT_EQ(TIniApi().ReadString(THotPrintController::Section, QStringLiteral("SfDestCode")), QStringLiteral("010"));
    // The selection is gone: a second press says so and asks the courier nothing.
    controller->StartPrint();
    EXPECT_EQ(prompts.Said.last(), THotPrintController::SelectionGoneText);
    // Still the five calls of the first run, so the second press stopped before reaching the
    // courier.
    EXPECT_EQ(sim.CallsFor(QStringLiteral("OrderService")).size(), 5);
}

TEST_P(HotPrintTest, ThreeParcelsPrintTheMainAndTwoSubNumbersWithTheirOwnK5)
{
    Select(QStringLiteral("top_xuhao = 1"));
    controller->SetTemplateCode(QStringLiteral("SfHotTwoCluster"));
    // A multi-parcel template wants 2 to 64 parcels; the others exactly one.
    controller->SetPackageCount(1);
    controller->StartPrint();
    // takeLast removes the message, so the next check cannot pass on an older one.
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("单一包裹请选择非子母单模板打印"));
    controller->SetPackageCount(65);
    controller->StartPrint();
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("包裹数不能大于64个"));
    // Both counts, 1 and 65, were refused before an order was placed, so group 1 is still selected
    // and without a number for the valid run below.
    EXPECT_EQ(sim.OrderCount(), 0);

    controller->SetPackageCount(3);
    controller->StartPrint();
    const QStringList numbers = sim.Numbers(QStringLiteral("T1"));
    ASSERT_EQ(numbers.size(), 3) << controller->LogText().toStdString();
    // All numbers of a group share one column, joined by commas with the main number first. Three
    // parcels give "main,sub1,sub2".
    EXPECT_EQ(OutSid(1), numbers.join(u','));
    EXPECT_EQ(controller->PrintedLabels(), 3);
    QString firstQr;
    for (int parcel = 1; parcel <= 3; ++parcel) {
        // parcel counts from 1 and the list from 0, so label 1 carries the main number and labels
        // 2 and 3 the sub numbers.
        EXPECT_EQ(PrintedBarcodes(Label(1, parcel)), QSet<QString>{numbers[parcel - 1]}) << parcel;
        const QSet<QString> qr = PrintedBarcodes(Label(1, parcel), TPrintedCode::QrCode);
        ASSERT_EQ(qr.size(), 1) << parcel;
        const QString content = *qr.begin();
        // Each label's QR content must name the number of its own parcel, in agreement with the
        // barcode on the same page.
        EXPECT_TRUE(content.contains(QStringLiteral("'k5':'%1'").arg(numbers[parcel - 1]))) << content.toStdString();
        if (parcel == 1)
            firstQr = content;
        else
            EXPECT_EQ(THotPrintController::RewriteK5(firstQr, numbers[parcel - 1]), content);
    }

    // An ordinary template refuses several parcels and puts the count back to one.
    controller->SetTemplateCode(QStringLiteral("SfHotTwo"));
    // Group 1 lost its selection when it was printed, so another group is needed to get as far as
    // the parcel check.
    Select(QStringLiteral("top_xuhao = 2"));
    controller->SetPackageCount(2);
    controller->StartPrint();
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("当前模板不是子母单模板，多个包裹需要打印子母单，请重新选择子母单模板。"));
    EXPECT_EQ(controller->Fields().PackageCount, QStringLiteral("1"));
}

TEST_P(HotPrintTest, AGroupWithItsNumberIsReprintedAfterALookUpWithoutANewOrder)
{
    Select(QStringLiteral("top_xuhao IN (1,2)"));
    controller->StartPrint();
    ASSERT_EQ(sim.OrderCount(), 2);
    const QString number = OutSid(1);

    // A mixed selection: group 1 already has its number from the run above, group 3 has none. One
    // run must handle both kinds.
    Select(QStringLiteral("top_xuhao IN (1,3)"));
    controller->StartPrint();
    EXPECT_EQ(Printed(), (QSet<qint64>{1, 3}));
    // Two orders from the first run and one for group 3. Group 1 adds none, only the single
    // look-up checked next.
    EXPECT_EQ(sim.CallsFor(QStringLiteral("OrderService")).size(), 3);
    ASSERT_EQ(sim.CallsFor(QStringLiteral("OrderSearchService")).size(), 1);
    EXPECT_EQ(sim.CallsFor(QStringLiteral("OrderSearchService"))[0].orderId, QStringLiteral("T1"));
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("..........%1..........快递单号已存在,自动转成补打模式").arg(number)));
    EXPECT_EQ(OutSid(1), number);
    EXPECT_EQ(PrintedBarcodes(Label(1, 1)), QSet<QString>{number});

    // A look-up the courier refuses ends the whole run.
    Select(QStringLiteral("top_xuhao = 1"));
    // The second account is known to the simulator, but T1 was ordered under the first one. The
    // look-up for group 1 therefore comes back as a failure.
    sim.AddAccount(QStringLiteral("OTHER"), QStringLiteral("other-word"));
    controller->Fields().SfUid = QStringLiteral("OTHER");
    controller->Fields().SfPwd = QStringLiteral("other-word");
    controller->StartPrint();
    EXPECT_TRUE(prompts.Said.last().startsWith(QStringLiteral("顺丰补打模式查询订单号对应的快递单号失败：")));
    // PrintedGroups covers the latest run alone; the groups printed earlier in this test are no
    // longer in it.
    EXPECT_TRUE(controller->PrintedGroups().isEmpty());
    EXPECT_EQ(sim.OrderCount(), 3);
    // The group of the failed look-up stays selected, so the run can be repeated once the account
    // is corrected.
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong = 1")), 1);
}

TEST_P(HotPrintTest, FourFailedAttemptsEndTheRunAndFewerAreRetried)
{
    Select(QStringLiteral("top_xuhao IN (1,2)"));
    // Without a count the fault stays on for every call; with one, as further down, it ends after
    // that many.
    sim.SetFault(TSfSim::TFault::SoapFault);
    controller->StartPrint();
    // Two groups are selected, yet the calls of the whole run equal one group's attempts. The run
    // ended without asking for the other group.
    EXPECT_EQ(sim.Calls().size(), THotPrintController::MaxAttempts);
    for (int retry = 1; retry <= 3; ++retry)
        EXPECT_TRUE(controller->LogText().contains(THotPrintController::RetryText + QString::number(retry) + QStringLiteral("次")));
    EXPECT_FALSE(controller->LogText().contains(THotPrintController::RetryText + QStringLiteral("4次")));
    EXPECT_TRUE(controller->LogText().contains(THotPrintController::RetriesFailedText));
    EXPECT_TRUE(prompts.Said.last().contains(QStringLiteral("顺丰接口返回错误"))) << prompts.Said.last().toStdString();
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("打印批次异常中断")));
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' OR top_print_logistics_status = 1")), 0);
    // Both groups are still selected, which is why the next StartPrint needs no new Select().
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong = 1")), 2);

    // Two failures, then the courier answers: the run goes on.
    sim.ClearCalls();
    // Attempts 1 and 2 fail and attempt 3 gets through, which makes two retry lines and stays
    // below the limit.
    sim.SetFault(TSfSim::TFault::HttpError, 2);
    controller->StartPrint();
    EXPECT_EQ(Printed(), (QSet<qint64>{1, 2}));
    // The failed run above wrote three such lines. Two here also shows that the log started
    // afresh.
    EXPECT_EQ(Occurrences(THotPrintController::RetryText), 2);
    EXPECT_EQ(sim.OrderCount(), 2);
}

TEST_P(HotPrintTest, ARepeatedOrderIdReusesTheCouriersWaybillAndNeverAsksForASecond)
{
    // The courier placed T1 earlier, but its reply never reached the database.
    TSfOrderOptions options;
    TSfAccount account{.SfUid = QString::fromLatin1(TSfSim::CustomerCode), .SfPwd = QString::fromLatin1(TSfSim::CheckWord),
                       .SfCustid = QString(), .SfExpressType = QStringLiteral("1"), .SfPayMethod = QStringLiteral("1")};
    // Calling the API directly places the order at the courier but leaves top_out_sid of group 1
    // empty, so the controller takes the group for a new one and orders T1 again.
    TSfApi().OrderService(1, sim.WsdlUrl(), options, account);
    const QString issued = sim.Numbers(QStringLiteral("T1")).value(0);
    Select(QStringLiteral("top_xuhao IN (1,2)"));

    // Without the automatic handling the group is logged and left selected.
    controller->StartPrint();
    // A repeated order id passes over its own group and the run goes on to group 2, unlike a
    // refused look-up, which ends the run.
    EXPECT_EQ(controller->PrintedGroups(), QList<qint64>{2});
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("重复下单")));
    EXPECT_EQ(OutSid(1), QString());
    // Group 1 is the one still selected, so the run with ReplaceOnDupRequest starts from it
    // without another Select().
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong = 1")), 1);

    // With it the courier's own waybill of the parcel is taken: no order under another id.
    controller->Fields().ReplaceOnDupRequest = true;
    controller->StartPrint();
    EXPECT_EQ(controller->PrintedGroups(), QList<qint64>{1});
    EXPECT_EQ(OutSid(1), issued);
    // T1 from the direct call and T2 from the first run. Taking over the existing waybill added no
    // order.
    EXPECT_EQ(sim.OrderCount(), 2);
    // Checks the ids of all order calls, refused ones included, so a retry under a changed id
    // would show up here.
    for (const TSfSimCall &call : sim.CallsFor(QStringLiteral("OrderService")))
        EXPECT_TRUE(call.orderId == QStringLiteral("T1") || call.orderId == QStringLiteral("T2")) << call.orderId.toStdString();
    EXPECT_EQ(PrintedBarcodes(Label(1, 1)), QSet<QString>{issued});
}

TEST_P(HotPrintTest, FilteredGroupsAreLoggedAndAStopLeavesTheRestForTheNextRun)
{
    // The street number makes this hit group 3 alone, as each group has its own.
    sim.SetUnservedAddress(QStringLiteral("建国路3号"), 3, QStringLiteral("1"));
    // The stop is set from inside StartPrint, as a press of the stop button during a run would do.
    // It takes effect before a third label is printed.
    onChange = [this] {
        if (Occurrences(QStringLiteral("----------打印成功")) == 2)
            controller->SetIsStop(true);
    };
    controller->StartPrint();
    // The hook must go before the next run: that run prints two labels as well and would be
    // stopped again.
    onChange = nullptr;
    // Kept as a copy because the next run replaces PrintedGroups. Which two groups came first
    // depends on the print order of the settings, so the test does not name them.
    const QSet<qint64> first = Printed();
    EXPECT_EQ(first.size(), 2);
    EXPECT_FALSE(first.contains(3));
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("********************停止打印********************")));
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("打印批次异常中断,可以继续点打印按钮接着打印")));
    // Five less the two printed: group 3 and the two groups the stop left over.
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong = 1")), 3);

    controller->StartPrint();
    EXPECT_EQ(Printed() + first, (QSet<qint64>{1, 2, 4, 5}));
    EXPECT_EQ(Printed().size(), 2);
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("序号 3 顺丰筛单结果：不能收派  收方超范围")));
    // One call for each of the four printed groups and one for group 3. No group was ordered twice
    // across the two runs.
    EXPECT_EQ(sim.CallsFor(QStringLiteral("OrderService")).size(), 5);
    // Group 3 was refused, not printed, so it stays selected for the user to deal with.
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong = 1")), 1);
}

TEST_P(HotPrintTest, TheAccountIsKeptWithTheCheckWordEnciphered)
{
    controller->Fields().SfExpressType = QStringLiteral("2");
    controller->Fields().SfPayMethod = QStringLiteral("3");
    controller->Fields().SfCod = true;
    controller->SaveSettings();
    // The raw bytes are read, because reading through the controller would return the check word
    // already deciphered.
    QFile file(TIniApi::SetupFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains(TSfSim::CheckWord));
    // The customer code is stored as it is. Finding it proves that the account was written,
    // without which the missing check word would prove nothing.
    EXPECT_TRUE(stored.contains(TSfSim::CustomerCode));
    EXPECT_EQ(TIniApi().ReadString(THotPrintController::Section, QStringLiteral("SfExpressTypeName")), QStringLiteral("顺丰标快"));

    // A word an older version left plain is read, and stored enciphered from then on.
    TIniApi().WriteString(THotPrintController::Section, QStringLiteral("SfPwd"), QStringLiteral("plain-word"));
    // This host has no Changed callback, so the controller has to work without one.
    THotPrintController again({.Prompts = prompts});
    again.Show();
    EXPECT_EQ(again.Fields().SfPwd, QStringLiteral("plain-word"));
    EXPECT_EQ(again.Fields().SfExpressType, QStringLiteral("2"));
    EXPECT_EQ(again.Fields().SfPayMethod, QStringLiteral("3"));
    EXPECT_TRUE(again.Fields().SfCod);
    EXPECT_EQ(again.PackageHint(), QStringLiteral("非子母件必需为1"));
    QFile rewritten(TIniApi::SetupFileName());
    ASSERT_TRUE(rewritten.open(QIODevice::ReadOnly));
    // SaveSettings was not called on this controller: Show() itself replaced the plain word.
    EXPECT_FALSE(rewritten.readAll().contains("plain-word"));

    // The weight of a run is kept; an invalid insured value asks, and "否" prints nothing.
    controller->Fields().Weight = QStringLiteral("2.5");
    // "abc" is not a number and the insured value is switched on, so StartPrint has to ask before
    // it orders anything.
    controller->Fields().SfInsure = true;
    controller->Fields().InsureValue = QStringLiteral("abc");
    prompts.Answer = false;
    controller->StartPrint();
    EXPECT_TRUE(prompts.Said.contains(QStringLiteral("输入的保价金额无效，是否继续？\r\n是 - 使用默认金额， 否 - 返回修改")));
    EXPECT_EQ(sim.OrderCount(), 0);
    // The refused run ended before the weight was stored, so the key is still empty although the
    // field holds 2.5.
    EXPECT_EQ(TIniApi().ReadString(THotPrintController::Section, QStringLiteral("Weight")), QString());
    prompts.Answer = true;
    Select(QStringLiteral("top_xuhao = 1"));
    controller->StartPrint();
    ASSERT_EQ(sim.CallsFor(QStringLiteral("OrderService")).size(), 1);
    // With "yes" the run goes on and sends 99 in place of "abc", the same amount as the payment
    // seeded for the trade.
    EXPECT_TRUE(sim.CallsFor(QStringLiteral("OrderService"))[0].requestXml.contains(QStringLiteral("name=\"INSURE\" value=\"99\"")));
    EXPECT_EQ(TIniApi().ReadFloat(THotPrintController::Section, QStringLiteral("Weight")), 2.5);
}

TEST_P(HotPrintTest, PrintGroupPrintsOneGroupSilently)
{
    // All five groups are selected at this point. Group 3 alone is printed, and afterwards no
    // group is selected any more, the other four included.
    const QStringList lines = controller->PrintGroup(3);
    EXPECT_EQ(controller->PrintedGroups(), QList<qint64>{3});
    // Even the closing message of a normal run is left out, since the caller reads the outcome
    // from the returned lines.
    EXPECT_TRUE(prompts.Said.isEmpty()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("推送成功")).size(), 0);
    EXPECT_EQ(lines.filter(QStringLiteral("打印成功")).size(), 1);
    EXPECT_EQ(Count(QStringLiteral("top_xuanzhong <> 0")), 0);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 1);
}

TEST_P(HotPrintTest, TheScanWindowPrintsAParcelThroughTheSfWindowSilently)
{
    // The account the seller saved and the first service address of the deployment.
    controller->SaveSettings();
    // The adapter makes its own controller, which does not see the fields set in SetUp. The
    // account reaches it through the saved settings and the address through this variable.
    qputenv("VELMORA_SFSERVERS", sim.WsdlUrl().toUtf8());
    // The scan has to find its parcel by the barcode, without help from a selection made
    // beforehand.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = ''"));
    // Gives every order line a code to scan: the line of T2 gets 'T21'.
    Exec(QStringLiteral("UPDATE top_order SET top_oid = top_tid || '1'"));
    // The test shares ownership so that it can look into the adapter the factory made. scan is
    // declared after these locals and so is destroyed before them, which keeps the factory's
    // references valid.
    std::shared_ptr<THotPrintScanAdapter> adapter;
    QStringList made;
    TScanPrintController::TPrompts scanPrompts;
    scanPrompts.mismatch = [](const QString &) { return TScanPrintController::TMismatchAnswer::Rescan; };
    scanPrompts.reprint = [](const QString &) { return TScanPrintController::TReprintAnswer::NoToAll; };
    TScanPrintController scan(nullptr, scanPrompts, [&](const QString &code) -> IScanPrintAdapterPtr {
        made << code;
        adapter = std::make_shared<THotPrintScanAdapter>();
        adapter->Controller().SetPdfFolder(labels.path());
        return adapter;
    });
    scan.Open();
    scan.SelectTemplate(int(scan.TemplateNames().indexOf(QStringLiteral("SfHotTwo"))));
    // Cleared before the next ASSERT, which could leave the test early and let the address leak
    // into later tests of the process.
    qunsetenv("VELMORA_SFSERVERS");
    ASSERT_TRUE(scan.BarCodeEnabled()) << scan.BarCodeHint().toStdString();
    ASSERT_TRUE(adapter);
    // One SF window serves every SF template.
    EXPECT_EQ(made.size(), 1);
    EXPECT_EQ(adapter->GetTemplateCode(), QStringLiteral("SfHotTwo"));
    EXPECT_EQ(adapter->GetFeatures(), quint32(ScanPrintFeature::LogisticsOptions | ScanPrintFeature::PackageCount));
    EXPECT_EQ(adapter->GetShopAccount(), QString::fromLatin1(TSfSim::CustomerCode));
    EXPECT_TRUE(scan.ShopTexts().isEmpty());

    scan.Scan(QStringLiteral("T21"));
    // This is "T21" once more. The same code is scanned twice, and the checks below expect one
    // order, one label and one printed parcel.
    scan.Scan(QStringLiteral("T2") + QStringLiteral("1"));
    EXPECT_EQ(sim.Numbers(QStringLiteral("T2")).size(), 1) << scan.Log().join(u'\n').toStdString();
    EXPECT_EQ(PrintedBarcodes(Label(2, 1)), QSet<QString>{sim.Numbers(QStringLiteral("T2")).value(0)});
    EXPECT_EQ(scan.Printed(), 1);
    EXPECT_EQ(scan.Log().filter(QStringLiteral("----------打印成功")).size(), 1) << scan.Log().join(u'\n').toStdString();
    EXPECT_TRUE(scan.Log().filter(QStringLiteral("推送成功")).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 1);
}

TEST_P(HotPrintTest, TheScanWindowsOptionsDropDownEditsAndSavesTheAccount)
{
    // The adapter's controller reads its account from the settings file, so the account has to be
    // saved before the panel is opened.
    controller->SaveSettings();
    THotPrintScanAdapter adapter;
    adapter.SetTemplateCode(QStringLiteral("SfHotTwo"));
    QPushButton button(QStringLiteral("物流选项"));
    button.show();
    adapter.ShowOptionsAt(&button);
    // The panel is a child of the button and is found by its object name. The names used here must
    // stay in step with the form.
    auto *panel = button.findChild<THotPrintOptionsPanel *>(QStringLiteral("pnlSfOptions"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    const auto edit = [panel](const char *name) { return panel->findChild<QLineEdit *>(QString::fromLatin1(name)); };
    // Filled from the window's saved account.
    EXPECT_EQ(edit("edtSfUid")->text(), QString::fromLatin1(TSfSim::CustomerCode));
    EXPECT_EQ(edit("edtSfPwd")->text(), QString::fromLatin1(TSfSim::CheckWord));
    EXPECT_FALSE(edit("edtInsureValue")->isEnabled());
    edit("edtSfCustid")->setText(QStringLiteral("7550000001"));
    edit("edtSfPwd")->setText(QStringLiteral("new-word"));
    // The position comes from ExpressTypeIndex, so the combo box has to list the products in the
    // same order as ExpressTypes().
    panel->findChild<QComboBox *>(QStringLiteral("cbbExpressType"))->setCurrentIndex(THotPrintController::ExpressTypeIndex(QStringLiteral("5")));
    panel->findChild<QRadioButton *>(QStringLiteral("rbPayMethod2"))->setChecked(true);
    panel->findChild<QCheckBox *>(QStringLiteral("chkCod"))->setChecked(true);
    panel->findChild<QCheckBox *>(QStringLiteral("chkInsure"))->setChecked(true);
    EXPECT_TRUE(edit("edtInsureValue")->isEnabled());
    edit("edtInsureValue")->setText(QStringLiteral("300"));
    // A second press while it is open opens no second drop-down.
    adapter.ShowOptionsAt(&button);
    EXPECT_EQ(button.findChildren<THotPrintOptionsPanel *>().size(), 1);
    panel->close();
    // No event loop runs in the test, so the deferred deletion has to be delivered by hand. The
    // panel pointer must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(button.findChildren<THotPrintOptionsPanel *>().isEmpty());

    // Read after the panel is gone: closing it must already have moved the edits into the
    // controller's fields.
    const THotPrintController::TFields &f = adapter.Controller().Fields();
    EXPECT_EQ(f.SfCustid, QStringLiteral("7550000001"));
    EXPECT_EQ(f.SfExpressType, QStringLiteral("5"));
    EXPECT_EQ(f.SfPayMethod, QStringLiteral("2"));
    EXPECT_TRUE(f.SfCod);
    EXPECT_TRUE(f.SfInsure);
    EXPECT_EQ(f.InsureValue, QStringLiteral("300"));
    // Saved as the window saves its account: the SF window shown next reads them, the word enciphered.
    THotPrintController window({.Prompts = prompts});
    window.Show();
    EXPECT_EQ(window.Fields().SfPwd, QStringLiteral("new-word"));
    EXPECT_EQ(window.Fields().SfExpressType, QStringLiteral("5"));
    EXPECT_EQ(window.Fields().SfPayMethod, QStringLiteral("2"));
    EXPECT_TRUE(window.Fields().SfCod);
    EXPECT_TRUE(window.Fields().SfInsure);
    QFile file(TIniApi::SetupFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("new-word"));
}

// A TEST_P suite runs only when it is instantiated; this supplies the backends as its parameters.
VELMORA_DB_TEST_SUITE(HotPrintTest);

// A plain TEST without the fixture: these are static functions that need neither a database nor
// the simulator.
TEST(HotPrintText, ProductsAndTheQrContent)
{
    EXPECT_EQ(THotPrintController::ExpressTypes().size(), 52);
    EXPECT_EQ(THotPrintController::ExpressTypeIndex(QStringLiteral("2")), 1);
    // An entry is the product id, a bar and its name. The look-up goes by the id before the bar.
    EXPECT_EQ(THotPrintController::ExpressTypes().value(THotPrintController::ExpressTypeIndex(QStringLiteral("247"))),
              QStringLiteral("247|电商标快"));
    // An id outside the list gives -1, so a caller must check the result before using it as a list
    // position.
    EXPECT_EQ(THotPrintController::ExpressTypeIndex(QStringLiteral("3")), -1);
    // Only the value of k5 may change; the prefix, the other keys and their order stay exactly as
    // the courier sent them.
    EXPECT_EQ(THotPrintController::RewriteK5(QStringLiteral("MMM={'k1':'755WE','k2':'021WT','k5':'444000000001','k6':''}"),
                                             QStringLiteral("444000000002")),
              QStringLiteral("MMM={'k1':'755WE','k2':'021WT','k5':'444000000002','k6':''}"));
    // The fixture's code is written "Cluster" and this one "CLUSTER": the case of the letters does
    // not matter.
    EXPECT_TRUE(THotPrintController::IsClusterTemplate(QStringLiteral("SfHotTwoCLUSTER")));
    EXPECT_FALSE(THotPrintController::IsClusterTemplate(QStringLiteral("SfHotTwo")));
}
