/*
 * Runs the courier judgement against a small hand-filled database, one table row of expectations
 * at a time. A case is turned into an order and a top_trade row that starts with an old courier;
 * the order is offered to a batch, the batch is run, and both its answer and the stored row are
 * compared with the case. The tables and platforms must exist before an order is built, since its
 * shop comes from a registered platform. A separate test at the end reads the switches from an INI
 * file without a database.
 */
#include "tasks/logistics_company_judgement.h"

#include "data/query/aq_api.h"
#include "data/db_test.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/item_ext_attr.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "support/plain_platform.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A concrete order for the judgement to read. The actions on the marketplace do nothing, and Send
// reports failure, so a case is described by the order's own fields alone.
class TJudgeOrder : public TBaseOrderItem {
public:
    using TBaseOrderItem::TBaseOrderItem;
    void SetSellerRemarkAndFlag(const QString &, TOrderFlag) override {}
    bool Send(qint64, const QString &) override { return false; }
    void Refresh() override {}
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }
    // Writes the inherited field directly, because SetSellerRemarkAndFlag is an empty override
    // here and would drop the text.
    void SetMemo(const QString &memo) { FSellerRemark = memo; }
};

// An extended attribute of the order as number and text. A type may occur twice in one case, as
// 201 does with "0" and then "1".
struct TAttr {
    int type;
    const char *value;
};

// One order with the outcome it should get. The cases fill the fields by position, so a new field
// belongs at the end, or every row that reaches past it shifts.
struct JudgeCase {
    const char *name;
    const char *platform;
    TOrderStatus status;
    TLogisticsCompanyJudgeSettings settings;
    const char *area = "330106";
    const char *address = "文三路 1 号";
    const char *memo = "";
    const char *message = "";
    TShipType shipType = TShipType::stExpress;
    std::vector<TAttr> attrs = {};
    // Handed to Currency::FromRaw as it is, so this is the raw integer of the amount and not the
    // amount itself; 0 means nothing to collect.
    qint64 collection = 0;
    bool printed = false;
    // Expected: nothing appended, or the courier the batch answers (and the row gets unless printed).
    bool appended = true;
    // Also an input for partly sent orders: Order() puts the courier of this code on a goods line,
    // and an empty code leaves the order without goods lines.
    const char *code = "";
    const char *company = "";
    const char *reason = "";
    // Expects exception status 1 and a memo that names the code; with false the status must stay
    // 0.
    bool exception = false;
};

// GoogleTest finds this overload and prints the case name in its messages instead of the raw bytes
// of the struct.
void PrintTo(const JudgeCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds settings with one or two switches on and the others at their defaults. Pointers to
// members let a row name its switch, as in Only(&S::ByArea, &S::ByCompany).
TLogisticsCompanyJudgeSettings Only(bool TLogisticsCompanyJudgeSettings::*flag,
                                    bool TLogisticsCompanyJudgeSettings::*second = nullptr)
{
    TLogisticsCompanyJudgeSettings settings;
    settings.*flag = true;
    if (second)
        settings.*second = true;
    return settings;
}

using S = TLogisticsCompanyJudgeSettings;
// A const object without an initializer compiles only because the type gives its members their
// defaults itself.
const TLogisticsCompanyJudgeSettings None;
// The values go by position, one for each of the seven switches.
const TLogisticsCompanyJudgeSettings All{true, true, true, true, true, true, true};

// Neighbouring rows often differ in one input, which shows what decides. Area 330110 yields ZTO
// with ByArea and ByCompany on, but YTO with ByCompany alone. Area 330106001 gets the same answer
// as 330106, so a longer code has to find the six-digit area row. The attribute "zto" must come
// back as "ZTO". Company and reason texts are compared exactly, so a changed wording in the
// judgement needs a change here.
const JudgeCase Cases[] = {
    {"DesignatedCourierOfTaobaoWinsWhateverTheSwitches", "Top", osAfterPay, None, "330106", "文三路", "", "",
     TShipType::stExpress, {{14, "zto"}}, 0, false, true, "ZTO", "中通快递", "约定物流"},
    {"DesignatedCourierKnownOnlyToTheDatabase", "Top", osAfterPay, All, "330106", "文三路", "", "",
     TShipType::stExpress, {{3, "x"}, {14, "YUNDA"}}, 0, false, true, "YUNDA", "韵达快递", "约定物流"},
    {"DesignatedCourierNobodyKnowsMarksTheOrder", "Top", osAfterPay, None, "330106", "文三路", "", "",
     TShipType::stExpress, {{14, "XYZ"}}, 0, false, true, "XYZ", "<未支持快递-XYZ>", "约定物流", true},
    {"PinduoduoSfSurcharge", "Pdd", osAfterPay, None, "330106", "文三路", "加急 顺丰加价 谢谢", "",
     TShipType::stExpress, {{14, "ZTO"}}, 0, false, true, "SF", "顺丰快递", "拼多多顺丰加价"},
    {"PinduoduoSfFreeShipping", "Pdd", osAfterPay, None, "330106", "文三路", "", "", TShipType::stExpress,
     {{201, "0"}, {201, "1"}, {14, "ZTO"}}, 0, false, true, "SF", "顺丰快递", "拼多多顺丰包邮"},
    {"JdCashOnDelivery", "Jop", osAfterPay, None, "330106", "文三路", "", "", TShipType::stExpress, {}, 500000,
     false, true, "JD", "京东快递", "订单类型中提取,京东快递"},
    {"JdWithoutCollectionGoesOnToTheSwitches", "Jop", osAfterPay, Only(&S::ByDefault), "330106", "文三路", "", "",
     TShipType::stExpress, {}, 0, false, true, "YTO", "圆通速递", "圆通速递_默认优先快递"},
    {"KeywordInTheSellerMemo", "Top", osBeforePay, Only(&S::BySellerRemark), "330106", "文三路", "麻烦发中通快递", "",
     TShipType::stExpress, {}, 0, false, true, "ZTO", "中通快递", "卖家备注中提取"},
    {"KeywordInTheBuyerMessage", "Top", osAfterPay, Only(&S::ByBuyerRemark), "330106", "文三路", "", "要圆通速递",
     TShipType::stExpress, {}, 0, false, true, "YTO", "圆通速递", "买家留言中提取"},
    {"BuyerMessageSwitchDoesNotReadTheSellerMemo", "Top", osAfterPay, Only(&S::ByBuyerRemark), "330106", "文三路",
     "麻烦发中通快递", "", TShipType::stExpress, {}, 0, false, false},
    {"EmsChosenByTheBuyer", "Top", osAfterPay, Only(&S::ByShippingType), "330106", "文三路", "", "", TShipType::stEMS,
     {}, 0, false, true, "EMS", "中国邮政", "买家拍时选择"},
    {"PostChosenByTheBuyerTakesTheCourierTable", "Top", osAfterPay, Only(&S::ByShippingType), "330106", "文三路", "",
     "", TShipType::stPost, {}, 0, false, true, "POSTB", "邮政快递包裹", "买家拍时选择"},
    {"VirtualGoods", "Top", osAfterPay, Only(&S::ByShippingType), "330106", "文三路", "", "", TShipType::stVirtual, {},
     0, false, true, "VIRTUAL", "虚拟发货", "买家拍时选择"},
    {"AreaDefaultInPreciseMode", "Top", osAfterPay, Only(&S::ByArea), "330106001", "文三路", "", "",
     TShipType::stExpress, {}, 0, false, true, "YTO", "圆通速递", "圆通速递_省市区默认快递深度识别(精确模式)"},
    {"AreaDefaultIsNotOverriddenByCoverage", "Top", osAfterPay, Only(&S::ByArea, &S::ByCompany), "330106",
     "文三路", "", "", TShipType::stExpress, {}, 0, false, true, "YTO", "圆通速递",
     "圆通速递_省市区默认快递深度识别(精确模式)"},
    {"CoverageFixedModeWinsOverPrecise", "Top", osAfterPay, Only(&S::ByArea, &S::ByCompany), "330110",
     "良渚街道", "", "", TShipType::stExpress, {}, 0, false, true, "ZTO", "中通快递",
     "中通快递_软件地址库自动识别(固定模式)"},
    {"CoverageWithoutAreaSwitchTakesFixedModeAsAnyOther", "Top", osAfterPay, Only(&S::ByCompany), "330110",
     "良渚街道", "", "", TShipType::stExpress, {}, 0, false, true, "YTO", "圆通速递",
     "圆通速递_软件地址库自动识别(精确模式)"},
    {"NothingFoundClearsTheCourier", "Top", osAfterPay, Only(&S::ByArea, &S::ByCompany), "330127", "环湖路", "", "",
     TShipType::stExpress, {}, 0, false, true, "", "", "无法识别_请手工核查"},
    {"RuralAddressWithItsAreaCourier", "Top", osAfterPay, Only(&S::ByVillage), "330122", "分水镇后岩村", "", "",
     TShipType::stExpress, {}, 0, false, true, "ZTO", "中通快递", "乡镇村订单_指定快递"},
    {"RuralAddressWithoutAreaCourier", "Top", osAfterPay, Only(&S::ByVillage), "330127", "千岛湖镇", "", "",
     TShipType::stExpress, {}, 0, false, true, "TownShip", "乡镇村订单", "地址含乡镇村庄关键词"},
    {"RuralAddressCoveredInGuaranteedMode", "Top", osAfterPay, Only(&S::ByCompany), "330122", "分水镇", "", "",
     TShipType::stExpress, {}, 0, false, true, "YUNDA", "韵达快递", "韵达快递_软件地址库自动识别(包票模式)"},
    {"PartlySentOrderGoesWithItsSentCourier", "Top", osPartSent, None, "330106", "文三路", "", "",
     TShipType::stExpress, {}, 0, false, true, "ZTO", "中通快递", "从已发货部分信息中识别,中通快递"},
    {"PrintedOrderKeepsItsCourier", "Top", osAfterPay, Only(&S::ByDefault), "330106", "文三路", "", "",
     TShipType::stExpress, {}, 0, true, true, "YTO", "圆通速递", "圆通速递_默认优先快递"},
    {"NoDatabaseSwitchAppendsNothing", "Top", osAfterPay, Only(&S::BySellerRemark), "330106", "文三路", "", "",
     TShipType::stExpress, {}, 0, false, false},
    {"ShippedOrderAppendsNothing", "Top", osAfterSent, All, "330106", "文三路", "", "", TShipType::stExpress,
     {{14, "ZTO"}}, 0, false, false},
    {"PartlySentOrderWithoutCourierAppendsNothing", "Top", osPartSent, All, "330106", "文三路", "", "",
     TShipType::stExpress, {}, 0, false, false},
};

// Gives a case its own tables and platforms and turns the case into an order the judgement can
// take.
class LogisticsCompanyJudgementTest : public DbCaseTest<JudgeCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // statements below would run with no database behind them.
        if (IsSkipped())
            return;
        // The inserts give the keys themselves, so the tables do without auto-increment syntax,
        // which differs between databases.
        Exec(QStringLiteral("CREATE TABLE top_logistics_company (top_logistics_company_id INTEGER PRIMARY KEY, "
                            "top_company_code VARCHAR(50) NOT NULL DEFAULT '', top_company_name VARCHAR(200) NOT NULL "
                            "DEFAULT '', top_company_enabled INT NOT NULL DEFAULT 0, top_judge_mode VARCHAR(20) NOT NULL DEFAULT '')"));
        // Ties a courier to an area: top_target_id holds the same codes as in top_area, and the
        // two remarks name places inside and outside its coverage.
        Exec(QStringLiteral("CREATE TABLE top_logistics_partner (top_logistics_partner_id INTEGER PRIMARY KEY, "
                            "top_company_code VARCHAR(50) NOT NULL, top_company_name VARCHAR(200) NOT NULL, "
                            "top_target_id VARCHAR(50) NOT NULL, top_cover_remark TEXT NOT NULL DEFAULT '', "
                            "top_uncover_remark TEXT NOT NULL DEFAULT '')"));
        Exec(QStringLiteral("CREATE TABLE top_area (top_area_id INTEGER PRIMARY KEY, top_target_id VARCHAR(50) NOT NULL, "
                            "top_company_names VARCHAR(1000) NOT NULL DEFAULT '', top_judge_mode VARCHAR(20) NOT NULL "
                            "DEFAULT '', top_rural_company VARCHAR(50) NOT NULL DEFAULT '')"));
        // The defaults matter: the test's insert leaves out the reason and exception columns, and
        // a printed order is expected to keep the empty reason.
        Exec(QStringLiteral("CREATE TABLE top_trade (top_trade_id INTEGER PRIMARY KEY, top_tid VARCHAR(200) NOT NULL, "
                            "top_company_code VARCHAR(50) NOT NULL DEFAULT '', top_company_name VARCHAR(200) NOT NULL "
                            "DEFAULT '', top_company_reason VARCHAR(510) NOT NULL DEFAULT '', top_exception_status INT "
                            "NOT NULL DEFAULT 0, top_exception_memo VARCHAR(2000) NOT NULL DEFAULT '', "
                            "top_print_logistics_status INT NOT NULL DEFAULT 0)"));
        // Couriers in their natural order: the first enabled one is the default.
        Exec(QStringLiteral("INSERT INTO top_logistics_company VALUES (1, 'SF', '顺丰速运', 0, 'GuDing'), "
                            "(2, 'YTO', '圆通速递', 1, 'JingQue'), (3, 'ZTO', '中通快递', 1, 'GuDing'), "
                            "(4, 'YUNDA', '韵达快递', 1, '')"));
        // The four areas differ in what they offer: 330106 names two couriers, 330110 has a mode
        // but no names, 330122 has only a rural courier, and 330127 has nothing.
        Exec(QStringLiteral("INSERT INTO top_area VALUES (1, '330106', '中通快递,圆通速递', 'JingQue', ''), "
                            "(2, '330110', '', 'JingQue', ''), (3, '330122', '', '', 'ZTO'), (4, '330127', '', '', '')"));
        // Areas 330110 and 330122 are covered by two couriers each, so the judgement has to
        // choose. Area 330127 has no row, which is how a case comes to find no courier at all.
        Exec(QStringLiteral("INSERT INTO top_logistics_partner VALUES "
                            "(1, 'ZTO', '中通快递', '330106', '', '西溪湿地'), (2, 'YTO', '圆通速递', '330106', '市区全境', '偏远山区'), "
                            "(3, 'YTO', '圆通速递', '330110', '', ''), (4, 'ZTO', '中通快递', '330110', '', '乡镇不送'), "
                            "(5, 'YUNDA', '韵达快递', '330122', '', ''), (6, 'YTO', '圆通速递', '330122', '', '山区不送')"));
        FPlatforms.clear();
        // The order counts: index 0 must be Top, as the couriers below and those of partly sent
        // orders are taken from it.
        for (const char *code : {"Top", "Pdd", "Jop"}) {
            auto platform = std::make_shared<TPlainPlatform>(QString::fromLatin1(code));
            ShopPlatformServices().Register(platform);
            FPlatforms.push_back(platform);
        }
        // YUNDA and XYZ are not added here. The first can then be answered from
        // top_logistics_company, while the second is in neither place and marks the order.
        const ILogisticsServicePtr taobao = FPlatforms[0]->GetLogisticsService();
        taobao->Add(1, QStringLiteral("ZTO"), QStringLiteral("ZTO"), QStringLiteral("中通快递"));
        taobao->Add(2, QStringLiteral("YTO"), QStringLiteral("YTO"), QStringLiteral("圆通速递"));
        taobao->Add(3, QStringLiteral("POSTB"), QStringLiteral("POSTB"), QStringLiteral("邮政快递包裹"));
    }
    // GoogleTest calls this after a skipped SetUp too. Emptying the registry keeps this case's
    // platforms from being met by the next test.
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        DbCaseTest::TearDown();
    }

    // Builds the order of a case. The case's platform has to be one of the three codes from SetUp,
    // because the platform found is used at once.
    std::shared_ptr<TJudgeOrder> Order(const JudgeCase &c)
    {
        std::shared_ptr<TPlainPlatform> platform;
        for (const auto &p : FPlatforms)
            if (p->GetCode() == QString::fromLatin1(c.platform))
                platform = p;
        const IShopItemPtr shop = platform->GetShopService()->Add();
        // The serial number carries the case name and is later bound as top_tid, so the batch can
        // find the row that belongs to this order.
        auto order = std::make_shared<TJudgeOrder>(shop, QStringLiteral("T-%1").arg(QString::fromLatin1(c.name)));
        order->SetStatus(c.status);
        order->SetAreaCode(QString::fromLatin1(c.area));
        // Address, memo and message hold Chinese text and are decoded as UTF-8; the codes above
        // are plain ASCII.
        order->SetAddress(QString::fromUtf8(c.address));
        order->SetMemo(QString::fromUtf8(c.memo));
        order->SetRemark(QString::fromUtf8(c.message));
        order->SetShipType(c.shipType);
        order->SetCollectionAmount(Currency::FromRaw(c.collection));
        // For an empty code, code[0] is the terminating zero, so the order gets no goods lines and
        // there is no sent courier to find.
        if (c.status == osPartSent && c.code[0]) {
            // The first line that carries a courier gives it.
            order->GetGoodsList()->Add();
            // The line added before this one stays without a courier, so the judgement must look
            // past it. The cast is needed to reach SetCompany on the implementation class.
            const auto line = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add());
            line->SetCompany(FPlatforms[0]->GetLogisticsService()->ByCode(QString::fromUtf8(c.code)));
        }
        // Registers the definition first and then adds the value under it for this order. With 201
        // given twice the order holds both "0" and "1", and the expected SF shows that the "0"
        // must not end the search.
        for (const TAttr &attr : c.attrs)
            order->GetAttrs().Add(FAttrs.Add(attr.type, 0, QStringLiteral("top_trade"), QStringLiteral("f%1").arg(attr.type),
                                             QStringLiteral("属性")),
                                  order->GetSerialNo(), QString::fromUtf8(attr.value));
        return order;
    }

    // Holds the attribute definitions. As a member it outlives the order, which is local to the
    // test body.
    TRegisteredExtAttrs FAttrs;
    std::vector<std::shared_ptr<TPlainPlatform>> FPlatforms;
};

TEST_P(LogisticsCompanyJudgementTest, PicksTheCourierByTheRulesInOrder)
{
    const JudgeCase &c = TestCase();
    const auto order = Order(c);
    TAqApi q(Db());
    // The old courier tells an untouched row from a cleared one: when no courier is found the row
    // must hold an empty code, not "OLD".
    q.SetSql(QStringLiteral("INSERT INTO top_trade (top_trade_id, top_tid, top_company_code, top_company_name, "
                            "top_print_logistics_status) VALUES (1, :tid, 'OLD', '旧快递', :printed)"))
        .Bind(":tid", order->GetSerialNo())
        .Bind(":printed", c.printed ? 1 : 0)
        .ExecSql();

    TCompanyJudgeBatch batch;
    ASSERT_EQ(TLogisticsCompanyJudgement::Append(c.settings, batch, order), c.appended);
    // A refused order must leave the batch empty, so the return value and the count have to agree.
    ASSERT_EQ(batch.Count(), c.appended ? 1 : 0);
    // Run is called for an empty batch as well; it must then return no results and leave the row
    // alone.
    const std::vector<TCompanyJudgeResult> results = batch.Run(Db());
    // No condition is needed, as the table holds just the row inserted above.
    q.SetSql(QStringLiteral("SELECT * FROM top_trade")).Open();
    if (!c.appended) {
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_company_code")).AsString(), "OLD");
        return;
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Tid, order->GetSerialNo());
    EXPECT_EQ(results[0].CompanyCode, QString::fromUtf8(c.code));
    EXPECT_EQ(results[0].CompanyName, QString::fromUtf8(c.company));
    EXPECT_EQ(results[0].Reason, QString::fromUtf8(c.reason));
    // A printed order still gets its answer in the results, but its row keeps the old courier and
    // the empty reason.
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_company_code")).AsString(),
              c.printed ? QStringLiteral("OLD") : QString::fromUtf8(c.code));
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_company_reason")).AsString(),
              c.printed ? QString() : QString::fromUtf8(c.reason));
    // Finding no courier is not an exception: that case clears the courier and still expects 0
    // here. The designated code XYZ, which nobody knows, expects 1.
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_exception_status")).AsInteger(), c.exception ? 1 : 0);
    if (c.exception) {
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_exception_memo")).AsString(),
                  QStringLiteral("快递类型 %1 未支持，请联系客服人员处理").arg(QString::fromUtf8(c.code)));
    }
}

VELMORA_DB_CASE_SUITE(LogisticsCompanyJudgementTest, JudgeCase, Cases);

// Sets two of the switches and expects the absent ones to read as false. The key names differ from
// the fields: CompanyJudgeSoftAutoEnable ends up in ByCompany.
TEST(LogisticsCompanyJudgementSettings, ReadsTheSevenSwitchesOfItsSection)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("setup.ini"));
    {
        // The inner scope destroys the writer before LoadSettings opens the same file, so the
        // reading does not depend on when the writer saves.
        TIniApi ini(file);
        ini.WriteString(QStringLiteral("DoTopCompanyJudge"), QStringLiteral("CompanyJudgeBuyerMessageEnable"), QStringLiteral("1"));
        ini.WriteString(QStringLiteral("DoTopCompanyJudge"), QStringLiteral("CompanyJudgeSoftAutoEnable"), QStringLiteral("1"));
        // The same kind of key in another section. A reader that ignored sections would turn
        // BySellerRemark on.
        ini.WriteString(QStringLiteral("Other"), QStringLiteral("CompanyJudgeSellerMemoEnable"), QStringLiteral("1"));
    }
    TLogisticsCompanyJudgement judgement;
    judgement.LoadSettings(TIniApi(file));
    EXPECT_FALSE(judgement.Settings.BySellerRemark);
    EXPECT_TRUE(judgement.Settings.ByBuyerRemark);
    EXPECT_TRUE(judgement.Settings.ByCompany);
    EXPECT_FALSE(judgement.Settings.ByArea);
    EXPECT_FALSE(judgement.Settings.ByDefault);
}

} // namespace
