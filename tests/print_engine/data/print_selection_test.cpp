// The print kind of a template code and the checks of a selection before it is printed, on both backends,
// with two users' selections side by side: only the signed-in user's rows are read or changed.
#include "print_test.h"

namespace {

class PrintSelectionTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        if (IsSkipped())
            return;
        // u1 selected a Pdd and a Top order; u2 selected a Pdd order; one Pdd order is selected by nobody.
        struct TOrder {
            qint64 group;
            const char *tid, *kind, *user;
            int xuan;
        };
        const TOrder orders[] = {{31, "P1", "Pdd", "u1", 1}, {32, "T1", "Top", "u1", 1}, {33, "P2", "Pdd", "u2", 1},
                                 {34, "P3", "Pdd", "", 0}};
        for (const TOrder &o : orders)
            Row("top_trade", {{"top_xuhao", o.group}, {"top_tid", o.tid}, {"top_shop_kind", o.kind}, {"top_lock_uid", o.user},
                              {"top_xuanzhong", o.xuan}});
    }
    void Template(const char *code, const char *courier, const QString &exts = QString())
    {
        Row("top_logistics_company", {{"top_template_code", code}, {"top_company_code", courier}, {"top_exts", exts}});
    }
    void Assigned(const char *tid, const char *courier)
    {
        Row("top_attrs", {{"src_table", "top_trade"}, {"src_key", tid}, {"type_id", 14}, {"val", courier}});
    }
    int Selected(const char *user)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1 AND top_lock_uid = :u")).Bind(":u", user).Open();
        return q.Data().Field(0).AsInteger();
    }
};

} // namespace

TEST_P(PrintSelectionTest, ThePrintKindOfATemplateCode)
{
    Template("CnSTO", "STO", QStringLiteral(R"({"Provider":"Jdwl"})"));
    Template("CnZTO", "ZTO", QStringLiteral(R"({"Provider":"Normal"})"));
    Template("CxYTO", "YTO", QStringLiteral("not json"));
    Template("MyOwn", "ZTO", QStringLiteral(R"({"Provider":"cainiao"})"));
    Template("MyNone", "ZTO", QStringLiteral(R"({"Provider":"None"})"));
    Template("MyKs", "ZTO", QStringLiteral(R"({"Provider":"KuaiShou"})"));
    const std::pair<const char *, TPrintTypeEnum> cases[] = {
        {"CnSTO", TPrintTypeEnum::Jdwl},           // the Provider decides
        {"CnZTO", TPrintTypeEnum::CaiNiaoOldHot},  // "Normal" falls through to the lists
        {"CxYTO", TPrintTypeEnum::CaiNiaoNewHot},  // so does a value that is no JSON
        {"MyOwn", TPrintTypeEnum::CaiNiaoNewHot},  // the later of the two Cainiao kinds
        {"MyNone", TPrintTypeEnum::NoneHot},
        {"MyKs", TPrintTypeEnum::KuaiShouHot},
        {"cnsto15", TPrintTypeEnum::CaiNiaoOldHot},
        {"cxDBKDCluster", TPrintTypeEnum::CaiNiaoNewHot},
        {"YtoHot18Cm", TPrintTypeEnum::KuaiDiHot},
        {"sfhotold", TPrintTypeEnum::KuaiDiHot},
        {"SfHotFour", TPrintTypeEnum::PuTongDan},
        {"JOPCODHOT", TPrintTypeEnum::JopHot},
        {"JopHot", TPrintTypeEnum::JopHot},
        {"jophot", TPrintTypeEnum::PuTongDan},
        {"MyJdTemplate", TPrintTypeEnum::JingDongRemin},
        {"myjdtemplate", TPrintTypeEnum::PuTongDan},
        {"PddStandard", TPrintTypeEnum::PddHot},
        {"DyStandard", TPrintTypeEnum::DouyinHot},
        {"PuTongDan", TPrintTypeEnum::PuTongDan},
    };
    for (const auto &[code, kind] : cases)
        EXPECT_EQ(PrintTypeName(api.GetPrintTypeByTemplateCode(QString::fromLatin1(code))), PrintTypeName(kind)) << code;
}

TEST_P(PrintSelectionTest, PlatformOrdersOfTheUsersSelectionOnly)
{
    EXPECT_FALSE(api.HasPlatformOrders({}));
    EXPECT_TRUE(api.HasPlatformOrders({QStringLiteral("Pdd")}));
    EXPECT_TRUE(api.HasPlatformOrders({QStringLiteral("Dou"), QStringLiteral("Top")}));
    EXPECT_FALSE(api.HasPlatformOrders({QStringLiteral("Dou")}));
    EXPECT_FALSE(api.HasPlatformOrders({QStringLiteral("Pdd' OR '1'='1")}));
    api.SetUserId(QStringLiteral("u3"));
    EXPECT_FALSE(api.HasPlatformOrders({QStringLiteral("Pdd")}));
}

TEST_P(PrintSelectionTest, AssignedCouriersTheTemplatesCourierAccepts)
{
    Template("EmsTpl", "EMS");
    Template("ZtoTpl", "ZTO");
    Template("ZtoTpl", "YZXB");  // of two rows with one code the last counts
    // Every code of the postal family passes with a Pdd selection, the longer ones too.
    for (const char *code : {"EMS", "YZXB", "POSTB", "EYB", "ZGYZZHDD", "EMSBZ"}) {
        Exec(QStringLiteral("DELETE FROM top_attrs"));
        Assigned("P1", code);
        EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {QStringLiteral("Pdd")})) << code;
    }
    // The postal family is a Pdd allowance: a Top order assigned POSTB is refused.
    Assigned("T1", "POSTB");
    EXPECT_FALSE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {QStringLiteral("Top")}));
    Exec(QStringLiteral("DELETE FROM top_attrs"));
    Assigned("P1", "POSTB");
    EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("ZtoTpl"), {QStringLiteral("Pdd")}));  // YZXB is postal
    // A part of a code is no code: "EMS" of the template does not accept "EM".
    Exec(QStringLiteral("DELETE FROM top_attrs"));
    Assigned("P1", "EM");
    EXPECT_FALSE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {QStringLiteral("Pdd")}));
    EXPECT_FALSE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {}));
    EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {QStringLiteral("Top")}));  // P1 is no Top order
    EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("NoSuchTpl"), {QStringLiteral("Pdd")}));
    // Another user's order and an order without an assigned code are not checked.
    Exec(QStringLiteral("DELETE FROM top_attrs"));
    Assigned("P2", "SF");
    Assigned("P1", "");
    EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {QStringLiteral("Pdd")}));
    Assigned("T1", "ems");
    EXPECT_TRUE(api.CheckAssignedLogistics(QStringLiteral("EmsTpl"), {}));
}

TEST_P(PrintSelectionTest, DeselectingReleasesOnlyTheUsersOwnOrders)
{
    int remain = -7;
    EXPECT_EQ(api.DeselectPlateformOrders({}, remain), 0);
    EXPECT_EQ(remain, -7);
    EXPECT_EQ(api.DeselectPlateformOrders({QStringLiteral("Pdd")}, remain), 1);
    EXPECT_EQ(remain, 1);  // u1's Top order
    EXPECT_EQ(Selected("u1"), 1);
    EXPECT_EQ(Selected("u2"), 1);  // u2's Pdd order keeps its tick
    EXPECT_EQ(Text(QStringLiteral("SELECT top_lock_uid FROM top_trade WHERE top_tid = 'P1'")), "");
    EXPECT_EQ(Value(QStringLiteral("SELECT top_xuanzhong FROM top_trade WHERE top_tid = 'P1'")).toInt(), 0);
    EXPECT_EQ(api.DeselectPlateformOrders({QStringLiteral("Top"), QStringLiteral("Pdd")}, remain), 1);
    EXPECT_EQ(remain, 0);
    EXPECT_EQ(Selected("u2"), 1);
}

TEST_P(PrintSelectionTest, AGroupIsPartlySentWhenItsLinesAreInBothKindsOfState)
{
    const std::pair<qint64, const char *> lines[] = {{41, "WAIT_SELLER_SEND_GOODS"}, {41, "WAIT_SELLER_SEND_GOODS"},
                                                      {42, "WAIT_BUYER_CONFIRM_GOODS"}, {42, "WAIT_SELLER_SEND_GOODS"},
                                                      {43, "TRADE_CLOSED"}, {43, "WAIT_BUYER_PAY"},
                                                      {44, "TRADE_FINISHED"}, {44, "WAIT_BUYER_CONFIRM_GOODS"}};
    for (const auto &[group, status] : lines)
        Row("top_order", {{"top_xuhao", group}, {"top_tid", "X"}, {"top_status", status}});
    EXPECT_FALSE(api.IsPartSent(41));
    EXPECT_TRUE(api.IsPartSent(42));
    EXPECT_FALSE(api.IsPartSent(43));
    EXPECT_FALSE(api.IsPartSent(44));
    EXPECT_FALSE(api.IsPartSent(45));
}

VELMORA_DB_TEST_SUITE(PrintSelectionTest);
