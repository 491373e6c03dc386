// JD's own print windows without a screen: the alpha client's signed request text against a golden
// value, and, on both backends against vendor-sim over real sockets, the JD Express thermal run (a number
// with its sorting data, the Cod/Pay twin of each group, the reprint from the cached sorting data, the
// input checks), the contract numbers and the usage look-up.
#include "data/db_test.h"
#include "data/couriers/logistics_company_api.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "jd_db_sim_test.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "print_windows/jd/jd_print_controllers.h"
#include "print_windows/jd/jd_print_windows.h"
#include "print_windows/jd/jing_dong_socket_controller.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "print_windows/jd/jop_hot_print_controller.h"
#include "print_windows/jd/jop_remin_api.h"
#include "printing_test_support.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "vendor_sim/jd_waybill_methods.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>

namespace {

// The key travels in the request text as app_key, while the secret does not appear in the expected
// text at all. Both go to BuildRequest, so changing either one also invalidates the golden sign
// value.
const QString JdTestKey = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
const QString JdTestSecret = QStringLiteral("0123456789abcdef0123456789abcdef");

// Compares the complete text, so the order of the members, the escaping and the signature are
// pinned together. The braces, quotes, colons and comma of the JSON come out as percent codes, as
// do the space and colons of the time, while the token keeps its plus and slash as they are.
TEST(JopReminApiTest, TheRequestTextIsSignedOverTheUnencodedValuesAndEncodesOnlyTheJsonAndTheTimestamp)
{
    TJson parameters = TJson::Object();
    // The members must appear in the JSON in the order they are added: waybillCode stays before
    // providerCode, although sorting by name would swap them. Reordering these two lines changes
    // the expected text.
    parameters.Add(QStringLiteral("waybillCode"), QStringLiteral("JDVA001"));
    parameters.Add(QStringLiteral("providerCode"), QStringLiteral("ZTO"));
    // The timestamp is passed in rather than read from a clock, which is what makes a fixed
    // signature possible.
    const QString text = TJopReminApi::BuildRequest(QStringLiteral("jingdong.ldop.alpha.vendor.bigshot.query"), parameters,
                                                    QStringLiteral("tok+en/1"), QStringLiteral("2026-12-28 10:05:09"), JdTestKey,
                                                    JdTestSecret);
    EXPECT_EQ(text, QStringLiteral("360buy_param_json=%7B%22waybillCode%22%3A%22JDVA001%22%2C%22providerCode%22%3A%22ZTO%22%7D"
                                   "&access_token=tok+en/1&app_key=0123456789ABCDEF0123456789ABCDEF"
                                   "&method=jingdong.ldop.alpha.vendor.bigshot.query&timestamp=2026-12-28%2010%3A05%3A09&v=2.0"
                                   "&sign=386DED25E63BC9107EBF1AD4FF76B011"));
}

// A default-constructed request is serialized, so this pins which members are written when nothing
// has been filled in. The list is in sending order and has to be extended at the right place when
// the request gains a member.
TEST(JopReminApiTest, AnEmptyRequestStillSendsEveryMemberWithTheNestedAddresses)
{
    const TJson json = RJingDongWaybillRequest().ToJson();
    const QStringList names{"waybillType",     "waybillCount", "providerCode", "branchCode",     "settlementCode", "salePlatform",
                            "platformOrderNo", "vendorCode",   "vendorName",   "vendorOrderCode", "fromAddress",    "toAddress",
                            "weight",          "volume",       "goodsName",    "promiseTimeType", "payType",        "goodsMoney",
                            "shouldPayMoney",  "needGuarantee", "guaranteeMoney", "receiveTimeType", "expressPayMethod", "expressType"};
    // Stops the test on a differing count, since NameAt would otherwise be asked for positions
    // that may not exist. It also catches a surplus member at the end, which the loop would miss.
    ASSERT_EQ(json.Count(), names.size());
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(json.NameAt(i), names[i]);
    EXPECT_EQ(json["toAddress"].Count(), 8);
    EXPECT_EQ(json["fromAddress"].ValueByName("mobile"), QString());
    // The fallback passed here is true, the opposite of what is expected, so a missing member
    // cannot pass for one written as false.
    EXPECT_FALSE(json.BoolByName("needGuarantee", true));
}

// Needs neither a database nor the simulator: the platform codes come from a static mapping, and
// the call is expected to end in an exception with code -98 instead of a result.
TEST(JopReminApiTest, TheSalePlatformFollowsTheShopKindAndEveryCallEndsAtTheRelay)
{
    EXPECT_EQ(TJopReminApi::GetSalePlatformByShopKind("Jop"), "0010001");
    EXPECT_EQ(TJopReminApi::GetSalePlatformByShopKind("Top"), "0010002");
    EXPECT_EQ(TJopReminApi::GetSalePlatformByShopKind("Pdd"), "0030001");
    try {
        TJopReminApi().JingdongSellerVenderInfoGet(QStringLiteral("token"));
        // Reached only if the call returns normally. Without this line a call that stopped
        // throwing would let the test pass with nothing checked.
        ADD_FAILURE() << "the relay answered";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -98);
        EXPECT_EQ(e.Message(), QStringLiteral("方法不再受支持"));
    }
}

// The flag alone decides the result, whichever half of the pair the run was started with.
// JopPayHot with cod true gives JopCodHot, and JopCodHot with cod true stays as it is.
TEST(JopHotPrintTwinTest, EachGroupsPaymentPicksItsTemplateOfThePair)
{
    const struct {
        const char *code;
        bool cod;
        const char *twin;
    } cases[] = {{"JopPayHot", true, "JopCodHot"},
                 {"JopCodHot", true, "JopCodHot"},
                 {"JopCodHot", false, "JopPayHot"},
                 {"JopPayHot", false, "JopPayHot"}};
    for (const auto &c : cases)
        EXPECT_EQ(TJopHotPrintController::TwinFor(QString::fromLatin1(c.code), c.cod), QString::fromLatin1(c.twin)) << c.code;
}

// Runs the JD Express controller against a seeded database and a simulated JD server. The shop
// exists twice, as the loaded object and as a top_shop row, and both must carry the same name and
// customer code for the lookups to agree. Three trades are seeded, selected and locked for user
// u1, so a test that calls no Select works on all of them.
class JopHotPrintTest : public TJdDbSimFixture<DbTest> {
protected:
    void SetUp() override
    {
        TJdDbSimFixture<DbTest>::SetUp();
        // A skip in the base SetUp only returns from that function. Without this check the code
        // below would go on to use a database that was never prepared.
        if (IsSkipped())
            return;
        // Settings in this file outlive a test, and one test below writes the partner window's
        // shop through TIniApi. Removing the file first keeps such values from leaking into the
        // next test.
        QFile::remove(TIniApi::SetupFileName());
        // This id must match the top_lock_uid written by Seed and Select, because the lock is what
        // ties the selected trades to the current user.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        TGlobalApi::SetAllRights(true);
        InstallDefaultReportTemplates();
        settings = std::make_unique<TLocalSettings>(TAppPaths::DataDir() + QStringLiteral("/jd.settings"));
        // Only a raw pointer is handed over while the fixture keeps ownership, so TearDown has to
        // clear it before the settings object is destroyed.
        TLocalSettings::SetCurrent(settings.get());
        shop->SetCustomerCode(QString::fromLatin1(SimJdWaybill::CustomerCode));
        shop->SetName(QString::fromUtf8(SimJd::ShopName));
        TContactData &seller = shop->GetSeller();
        seller.SetName(QStringLiteral("京店长"));
        seller.SetMobile(QStringLiteral("13800138000"));
        seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 2 号"));
        // Both halves of the template pair are registered. A run switches between them by the
        // payment of the group, and one test deletes a half to see the run refused.
        for (const auto &[code, name] : {std::pair{"JopPayHot", "京东在线支付"}, std::pair{"JopCodHot", "京东货到付款"}})
            TLogisticsCompanyApi::Insert(QStringLiteral("2"), QStringLiteral("JD"), QStringLiteral("京东快递"), QStringLiteral("京东"),
                                         QString::fromLatin1(code), QString::fromUtf8(name), 1, 1, QString(), QString(), &this->Db());
        Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                            "top_seller_state,top_seller_city,top_seller_district,top_seller_address,top_jcod_uid) VALUES "
                            "('Jop',:nick,:nick,'京店长','13800138000','浙江省','杭州市','西湖区','文三路 2 号',:code)"),
             {{":nick", QString::fromUtf8(SimJd::ShopName)}, {":code", QString::fromLatin1(SimJdWaybill::CustomerCode)}});
        // Group 1 is cash on delivery, groups 2 and 3 are paid online. Tests that need a run to
        // succeed therefore select only group 3.
        for (int g = 1; g <= 3; ++g)
            Seed(g, g == 1 ? QStringLiteral("cod") : QStringLiteral("fixed"));
        // The template name and the PDF folder are set before Show, and Show comes after the shop,
        // templates and trades are stored, so that the controller opens on complete data.
        controller = std::make_unique<TJopHotPrintController>(TJopHotPrintHost{.Prompts = prompts});
        controller->SetPdfFolder(copies.path());
        controller->SetTemplateName(QStringLiteral("京东在线支付"));
        controller->Show();
        // Forgets whatever was requested while setting up, so that Receives counts from zero in
        // the test body.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The controller goes first, while the settings, the user id source and the database it
        // works with are still in place. After a skipped SetUp the pointer is null and reset does
        // nothing.
        controller.reset();
        TLocalSettings::SetCurrent(nullptr);
        TableApiSession::SetUserIdSource({});
        TJdDbSimFixture<DbTest>::TearDown();
    }
    // Binds values by name as strings, and one name may stand for several places: the shop insert
    // binds :nick once and uses it for both the nick and the shop name.
    void Exec(const QString &sql, const QList<QPair<QString, QString>> &binds = {})
    {
        TAqApi q(this->Db());
        q.SetSql(sql);
        for (const auto &[name, value] : binds)
            q.Bind(name, value);
        q.ExecSql();
    }
    // Writes one trade and its single order line. For g = 3 that gives trade J3 of buyer 买家3,
    // received by 收件人3, with the JD shop's nick linking it to the loaded shop.
    void Seed(int g, const QString &type)
    {
        TAqApi(this->Db())
            .SetSql(QStringLiteral(
                "INSERT INTO top_trade (top_xuhao,top_tid,top_shop_kind,top_seller_nick,top_buyer_nick,top_payment,top_type,"
                "top_plain_recv_name,top_plain_recv_mobile,top_plain_recv_addr,top_receiver_state,top_receiver_city,"
                "top_receiver_district,top_status,top_lock_uid,top_xuanzhong) VALUES (:g,:tid,'Jop',:nick,:buyer,"
                "99,:type,:name,'13900001111',:addr,'浙江省','杭州市','余杭区','WAIT_SELLER_SEND_GOODS','u1',1)"))
            .Bind(":g", g)
            .Bind(":tid", QStringLiteral("J%1").arg(g))
            .Bind(":nick", QString::fromUtf8(SimJd::ShopName))
            .Bind(":buyer", QStringLiteral("买家%1").arg(g))
            .Bind(":type", type)
            .Bind(":name", QStringLiteral("收件人%1").arg(g))
            .Bind(":addr", QStringLiteral("余杭区文一西路 %1 号").arg(g))
            .ExecSql();
        // The order line repeats both the group number and the trade id, so both must stay equal
        // to those of the trade above.
        TAqApi(this->Db())
            .SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_title,top_num,top_status) VALUES "
                                   "(:g,:tid,'保温杯',2,'WAIT_SELLER_SEND_GOODS')"))
            .Bind(":g", g)
            .Bind(":tid", QStringLiteral("J%1").arg(g))
            .ExecSql();
    }
    QString Value(const QString &sql) { return this->Dm().QueryValue(sql).toString(); }
    // Clears selection and lock on all trades first, so exactly the rows matching the condition
    // remain. It is needed again before a repeated run, because a finished run releases its
    // selection. The condition is pasted into the SQL as written.
    void Select(const QString &where)
    {
        Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = ''"));
        Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'u1' WHERE ") + where);
    }
    // An empty result means the trade has no waybill number yet.
    QString OutSid(int group) { return Value(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_xuhao = %1").arg(group)); }
    // Counts the number requests the simulator received. This is how the tests tell a fresh
    // request from a print that used cached data.
    int Receives() const { return int(sim.RequestsFor(QStringLiteral("JingdongLdopWaybillReceive")).size()); }

    TRecordedPrompts prompts;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TJopHotPrintController> controller;
    QTemporaryDir copies;
};

TEST_P(JopHotPrintTest, APaidGroupGetsItsNumberWithSortingDataPrintsOneCopyPerPackageAndIsMarked)
{
    Select(QStringLiteral("top_xuhao = 3"));
    // The count is the text of an input field, not a number. One number is requested for both
    // packages, but two copies are printed.
    controller->Fields().PackageCount = QStringLiteral("2");
    controller->StartPrint();
    ASSERT_EQ(controller->PrintedGroups(), QList<qint64>{3}) << controller->LogText().toStdString();
    const QString number = OutSid(3);
    EXPECT_TRUE(number.startsWith(QLatin1String("JDVA"))) << number.toStdString();
    EXPECT_EQ(Receives(), 1);
    EXPECT_EQ(controller->PrintedCopies(), 2);
    EXPECT_TRUE(QFile::exists(QDir(copies.path()).filePath(QStringLiteral("3.pdf"))));
    EXPECT_EQ(controller->PrintedTemplates().value(3), QStringLiteral("JopPayHot"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_print_logistics_status FROM top_trade WHERE top_xuhao = 3")), QStringLiteral("1"));
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("获取分配单号成功")));
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("京东热敏打印成功")));
    // The sorting data is stored under type 12001 with the group number as its key. The package
    // count is kept with it, and a later reprint depends on that.
    const TJson cached = TJson::Parse(Value(QStringLiteral("SELECT val FROM top_attrs WHERE type_id = 12001 AND src_key = '3'")));
    EXPECT_EQ(cached.IntByName("packageCount"), 2);
    EXPECT_EQ(cached.ValueByName("Site.Name"), QStringLiteral("杭州西湖营业部"));
    // The run's end releases the selection.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1")), QStringLiteral("0"));
}

// Three runs over the same group. The first requests a number, the second finds matching cached
// data and sends nothing, and the third asks for 3 packages, which the cached entry does not fit,
// so the request count rises from 1 to 2 while the number stays.
TEST_P(JopHotPrintTest, AReprintUsesTheCacheOfItsPackageCountAndAnotherCountAsksAgainKeepingTheNumber)
{
    Select(QStringLiteral("top_xuhao = 3"));
    controller->StartPrint();
    const QString number = OutSid(3);
    ASSERT_FALSE(number.isEmpty()) << controller->LogText().toStdString();
    ASSERT_EQ(Receives(), 1);

    Select(QStringLiteral("top_xuhao = 3"));
    controller->StartPrint();
    EXPECT_EQ(Receives(), 1);
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("单号已存在,转成补打成功"))) << controller->LogText().toStdString();
    // The list covers the latest run only: after two runs it holds 3 once, not twice.
    EXPECT_EQ(controller->PrintedGroups(), QList<qint64>{3});

    Select(QStringLiteral("top_xuhao = 3"));
    controller->Fields().PackageCount = QStringLiteral("3");
    controller->StartPrint();
    EXPECT_EQ(Receives(), 2);
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("单号已存在,但缓存信息不存在，禁用缓存打印")));
    EXPECT_EQ(OutSid(3), number);
    // One cache row per group, holding the last request's data.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE type_id = 12001 AND src_key = '3'")), QStringLiteral("1"));
    EXPECT_EQ(TJson::Parse(Value(QStringLiteral("SELECT val FROM top_attrs WHERE type_id = 12001"))).IntByName("packageCount"), 3);
}

// The failing amount query stops the run at group 1, but what was already printed stays printed.
// Group 1 gets no number, so the amount is asked for before a number is assigned.
TEST_P(JopHotPrintTest, ACashOnDeliveryGroupEndsTheRunWithJdsAnswerAfterTheGroupsBefore)
{
    // The groups print from the last: 3 and 2 are paid online, 1 is cash on delivery.
    controller->StartPrint();
    EXPECT_EQ(controller->PrintedGroups(), (QList<qint64>{3, 2})) << controller->LogText().toStdString();
    EXPECT_TRUE(OutSid(1).isEmpty());
    const QString text = QStringLiteral("获取京东代收货款金额失败,京东服务器返回: 方法不再受支持");
    EXPECT_TRUE(controller->LogText().contains(text));
    // Reading with value yields an empty string when nothing was said, so the check fails normally
    // instead of indexing an empty list.
    EXPECT_EQ(prompts.Said.value(prompts.Said.size() - 1), text);
}

TEST_P(JopHotPrintTest, TheInputsAndTheTemplatePairAreCheckedBeforeAnythingIsAsked)
{
    // The accepted range is 1 to 64, so 0 and 65 are the nearest values outside it. The third case
    // is text that is no integer and is quoted back in the message.
    const struct {
        const char *packages;
        const char *said;
    } cases[] = {{"0", "包裹数不能小于1"}, {"65", "包裹数不能大于64个"}, {"x", "'x' 不是有效的整数"}};
    for (const auto &c : cases) {
        prompts.Said.clear();
        controller->Fields().PackageCount = QString::fromLatin1(c.packages);
        controller->StartPrint();
        EXPECT_EQ(prompts.Said, QStringList{QString::fromUtf8(c.said)}) << c.packages;
    }
    // An emptied count raises no package message, which leaves the missing template as the only
    // thing reported.
    controller->Fields().PackageCount.clear();
    // The deleted template is not the one chosen on the next line. The run is still refused,
    // because a group paid online would need it.
    Exec(QStringLiteral("DELETE FROM top_logistics_company WHERE top_template_code = 'JopPayHot'"));
    controller->SetTemplateName(QStringLiteral("京东货到付款"));
    prompts.Said.clear();
    controller->StartPrint();
    EXPECT_EQ(prompts.Said, QStringList{TJopHotPrintController::TwinMissingText});
    // Covers all four attempts of this test: none of them got as far as asking JD for a number.
    EXPECT_EQ(Receives(), 0);
    EXPECT_TRUE(controller->PrintedGroups().isEmpty());
}

// Trades are selected and the template is valid, so the missing right is the only reason for the
// run to stop. The user gets exactly one message.
TEST_P(JopHotPrintTest, WithoutTheRightNothingRuns)
{
    TGlobalApi::SetRight(TRight::printLogistics, false);
    controller->StartPrint();
    EXPECT_EQ(prompts.Said.size(), 1);
    EXPECT_EQ(Receives(), 0);
    // Rights are held statically and outlast this test, so the removed one is given back here.
    TGlobalApi::SetAllRights(true);
}

TEST_P(JopHotPrintTest, TheContractNumberIsStoredTrimmedAndReachesTheLoadedShop)
{
    QString answer = QStringLiteral("  020K999  ");
    // Stands in for the input dialog: it fills in the answer and returns true, as if the user had
    // confirmed. The blanks around the text must be gone both in the table and in the loaded shop.
    TJopCodShopController codes(prompts, [&answer](const QString &, const QString &, QString &value) {
        value = answer;
        return true;
    });
    codes.Show();
    ASSERT_EQ(codes.Rows().size(), 1);
    EXPECT_EQ(codes.Rows()[0].Code, QString::fromLatin1(SimJdWaybill::CustomerCode));
    EXPECT_TRUE(codes.SetCode(0));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_jcod_uid FROM top_shop WHERE top_shop_kind = 'Jop'")), QStringLiteral("020K999"));
    EXPECT_EQ(shop->GetTags().Values(QStringLiteral("CustomerCode")), QStringLiteral("020K999"));
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("操作成功"));
    // The controller was already shown in SetUp with the old code, so it is shown again to pick up
    // the new one. The entry then reads 020K999, the nick and the shop name, and the last two are
    // equal here.
    controller->Show();
    EXPECT_EQ(controller->ContractShops(), QStringList{QStringLiteral("020K999|%1|%1").arg(QString::fromUtf8(SimJd::ShopName))});
}

// Walks through the refusals in the order they are checked: no shop, then a shop without a
// courier, then a complete query that JD answers with an error.
TEST_P(JopHotPrintTest, TheUsageLookUpSaysWhyItFoundNothing)
{
    TWlbJingDongSearchController usage(prompts);
    usage.Query();
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("请先选择一个开通电子面单服务的店铺！"));
    usage.Shop = QString::fromUtf8(SimJd::ShopName);
    usage.Query();
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("请选择一个合作快递！"));
    // With automatic running on, Show itself performs the query using the shop and courier set
    // below, so Query is not called a third time.
    usage.SetIsAutoRun(true);
    usage.SetSearchJieKouNick(QString::fromUtf8(SimJd::ShopName));
    usage.SetSearchCompanyName(QStringLiteral("京东快递"));
    usage.Show();
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("获取网点信息失败，京东返回：方法不再受支持"));
    // The log holds this one line only, so the two earlier input messages were shown to the user
    // but not logged.
    EXPECT_EQ(usage.LogText(), QStringLiteral("获取网点信息失败，京东返回：方法不再受支持\r\n"));
}

// The partner-courier window: the vendor no longer relays JD's alpha methods, so every group fails with
// JD's answer, nothing prints, and the summary says so.
TEST_P(JopHotPrintTest, APartnerRunWhoseNumbersAllFailPrintsNothingAndCountsEveryGroupFailed)
{
    TLogisticsCompanyApi::Insert(QStringLiteral("3"), QStringLiteral("ZTO"), QStringLiteral("中通快递"), QStringLiteral("中通"),
                                 QStringLiteral("JdZTO"), QStringLiteral("京东中通"), 1, 1, QString(), QString(), &this->Db());
    // The first argument, the vendor id, is left empty on purpose. The first run below depends on
    // that gap, and the later UPDATE of top_seller_id fills it.
    TWlbAddApi(&this->Db()).Insert(QString(), QString::fromUtf8(SimJd::ShopName), QStringLiteral("Jop"), QStringLiteral("ZTO"),
                                   QStringLiteral("中通快递"), QStringLiteral("2"), QStringLiteral("571001-K01"), QStringLiteral("3301"),
                                   QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文新街道"),
                                   QStringLiteral("文三路 2 号"), QStringLiteral("1"), QStringLiteral("15"), QStringLiteral("1213"),
                                   QStringLiteral("3408"), QStringLiteral("3301"), QStringLiteral("K01"), QStringLiteral("杭州西湖网点"), QString());
    TJingDongSocketController partner(TJingDongSocketHost{.Prompts = prompts});
    partner.SetTemplateCode(QStringLiteral("JdZTO"));
    ASSERT_TRUE(partner.SetInterfaceShop(QString::fromUtf8(SimJd::ShopName)));
    ASSERT_EQ(partner.Addresses().size(), 1);
    EXPECT_TRUE(partner.Address().startsWith(QStringLiteral("571001-K01 | 3301 | 浙江省 杭州市 西湖区 文新街道")));

    // Without the branch's vendor id the run asks JD for it, and ends with JD's answer.
    partner.StartPrint();
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("获取打单店铺信息失败，京东返回：方法不再受支持"));
    // The run ended before any group was counted, unlike the second run, where both groups are
    // counted and fail one by one.
    EXPECT_EQ(partner.Total(), 0);

    Exec(QStringLiteral("UPDATE top_wlb_add SET top_seller_id = '1000502'"));
    // Leaves out the cash on delivery group, so the run has exactly two groups and the summary
    // must read 2 in total, 0 printed and 2 failed.
    Select(QStringLiteral("top_xuhao IN (2, 3)"));
    partner.StartPrint();
    EXPECT_EQ(partner.Total(), 2);
    EXPECT_EQ(partner.Failed(), 2);
    EXPECT_TRUE(partner.PrintedGroups().isEmpty());
    EXPECT_EQ(int(partner.LogText().count(QStringLiteral("----------获取京东电子面单失败，京东返回：方法不再受支持"))), 2)
        << partner.LogText().toStdString();
    EXPECT_TRUE(partner.LogText().contains(QStringLiteral("【共 2 单，打印成功了 0 单，失败了 2 单】")));
    EXPECT_TRUE(OutSid(2).isEmpty());
}

// Calls BuildRequest directly with a hand-made sender and order, so no run, selection or server
// answer is involved.
TEST_P(JopHotPrintTest, APartnerRequestTakesTheReceiversOtherNumberAndTheSeventyCharacterOrigin)
{
    TJingDongSocketController partner(TJingDongSocketHost{.Prompts = prompts});
    // Phone is empty and only Mobile is filled, so the request must use 13800138000 as the
    // sender's phone as well.
    const TJingDongSocketController::TSender sender{.BranchCode = QStringLiteral("571001"), .BranchName = {}, .SettlementCode = {},
                                                    .VendorCode = QStringLiteral("1000502"), .Province = QStringLiteral("浙江省"),
                                                    .City = QStringLiteral("杭州市"), .District = QStringLiteral("西湖区"), .Town = {},
                                                    .Address = QStringLiteral("文三路 2 号"), .Name = QStringLiteral("京店长"),
                                                    .Phone = {}, .Mobile = QStringLiteral("13800138000")};
    // The order has a mobile but no phone and no district, which makes the builder fall back: the
    // phone repeats 13900001111, and the city takes the place of the district.
    TJson order = TJson::Parse(QStringLiteral(R"({"top_tid":"J2","top_shop_kind":"Pdd","top_receiver_state":"浙江省",
        "top_receiver_city":"杭州市","top_plain_recv_addr":"文一西路 2 号","top_plain_recv_name":"收件人2",
        "top_plain_recv_mobile":"13900001111"})"));
    RJingDongWaybillRequest r = partner.BuildRequest(2, order, sender, QStringLiteral("ZTO"), 500, 0);
    EXPECT_EQ(r.salePlatform, QStringLiteral("0030001"));
    EXPECT_EQ(r.toAddress.phone, QStringLiteral("13900001111"));
    EXPECT_EQ(r.toAddress.mobile, QStringLiteral("13900001111"));
    EXPECT_EQ(r.toAddress.countryName, QStringLiteral("杭州市"));  // no district: the city
    EXPECT_EQ(r.fromAddress.phone, QStringLiteral("13800138000"));
    EXPECT_EQ(r.expressPayMethod, QString());
    // Probes both sides of the length limit. A text of 70 characters replaces the receiver's
    // mobile in the request, while one of 69 is ignored and the plain number is used.
    const struct {
        int length;
        bool sent;
    } origins[] = {{70, true}, {69, false}};
    for (const auto &o : origins) {
        order.Set(QStringLiteral("top_search_recv_mobile"), QString(o.length, u'a'));
        r = partner.BuildRequest(2, order, sender, QStringLiteral("ZTO"), 500, 0);
        EXPECT_EQ(r.toAddress.mobile == QString(o.length, u'a'), o.sent) << o.length;
    }
    // An empty name is refused with an exception that names the trade, so the seller can find the
    // order. The failure line after the call catches a builder that lets it through.
    order.Set(QStringLiteral("top_plain_recv_name"), QString());
    try {
        partner.BuildRequest(2, order, sender, QStringLiteral("ZTO"), 500, 0);
        ADD_FAILURE() << "a receiver without a name was accepted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -2);
        EXPECT_EQ(e.Message(), QStringLiteral("订单 J2 收件人姓名不能为空，请检查数据。"));
    }
}

// The windows as the seller sees them: the JD Express window lists the contract shop and the goods types,
// the partner-courier window the interface shop's branch address; their pictures are kept where
// VELMORA_KEEP_PICTURES names a folder.
TEST_P(JopHotPrintTest, TheWindowsShowTheContractShopAndTheBranchAddress)
{
    TWlbAddApi(&this->Db()).Insert(QStringLiteral("1000502"), QString::fromUtf8(SimJd::ShopName), QStringLiteral("Jop"), QStringLiteral("ZTO"),
                                   QStringLiteral("中通快递"), QStringLiteral("2"), QStringLiteral("571001-K01"), QStringLiteral("3301"),
                                   QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文新街道"),
                                   QStringLiteral("文三路 2 号"), QStringLiteral("1"), QStringLiteral("15"), QStringLiteral("1213"),
                                   QStringLiteral("3408"), QStringLiteral("3301"), QStringLiteral("K01"), QStringLiteral("杭州西湖网点"), QString());
    // Stored before either window exists. The test later expects the partner window's shop box to
    // show this name, although it never sets the shop on that window directly.
    TIniApi().WriteString(QStringLiteral("JingDongPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimJd::ShopName));
    const QString keep = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
    // Saves nothing when the environment variable is unset or empty, so an ordinary run leaves no
    // picture files behind.
    const auto picture = [&keep](QWidget &window, const char *name) {
        if (!keep.isEmpty())
            window.grab().save(QDir(keep).filePath(QString::fromLatin1(name)));
    };
    TfrmJopHotPrint express;
    express.Settop_template_name(QStringLiteral("京东在线支付"));
    express.show();
    // The controls are found by object name, and findChild returns null when none matches.
    // Renaming a control in the window therefore crashes this test instead of failing a
    // comparison.
    EXPECT_EQ(express.findChild<QComboBox *>(QStringLiteral("cbxShops"))->currentText(),
              QStringLiteral("%1|%2|%2").arg(QString::fromLatin1(SimJdWaybill::CustomerCode), QString::fromUtf8(SimJd::ShopName)));
    EXPECT_GT(express.findChild<QComboBox *>(QStringLiteral("cbxGoodsType"))->count(), 0);
    EXPECT_TRUE(express.findChild<QPushButton *>(QStringLiteral("Start_btn"))->isEnabled());
    picture(express, "jd-express-window.png");

    TfrmJingDongSocket partner;
    // Courier and template are set before show, as the address list checked below belongs to the
    // ZTO branch stored above.
    partner.Controller().SetMyCompanyCode(QStringLiteral("ZTO"));
    partner.Controller().SetMyCompanyName(QStringLiteral("中通快递"));
    partner.Controller().SetMyTemplateCode(QStringLiteral("JdZTO"));
    partner.show();
    EXPECT_EQ(partner.findChild<QComboBox *>(QStringLiteral("cbxJieKouShop"))->currentText(), QString::fromUtf8(SimJd::ShopName));
    EXPECT_TRUE(partner.findChild<QComboBox *>(QStringLiteral("cbxAddress"))->currentText().startsWith(QStringLiteral("571001-K01 | 3301")));
    picture(partner, "jd-partner-window.png");
    partner.hide();
    express.hide();

    // This window is only opened and pictured. What it does with a contract number is checked
    // through its controller in an earlier test.
    TfrmJopCodShop codes;
    codes.show();
    picture(codes, "jd-contract-window.png");
    codes.hide();
}

// TEST_P bodies run only for the parameters a suite is instantiated with, so the tests above
// depend on this line.
VELMORA_DB_TEST_SUITE(JopHotPrintTest);

} // namespace
