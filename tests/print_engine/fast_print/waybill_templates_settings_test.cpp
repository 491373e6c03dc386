// The waybill template list and a template's fast-print settings.
#include "print_engine_test.h"

#include "platform/couriers/logistics_service.h"
#include "platform/helpers/ini_api.h"
#include "platform/waybill/waybill_subscribes.h"

namespace {
// Fixture for the template list: a test writes courier rows with Template(), builds a
// TWaybillTemplates over them and reads entries back with Find().
class TemplatesTest : public PrintEngineTest {
protected:
    QString PlatformCode() const override { return QStringLiteral("Top"); }
    // Writes one row and checks nothing, so a test can store the same code twice on purpose. The
    // company name is derived from the code ("ZTO" becomes "ZTO快递"), while top_company_id is 7 for
    // whichever courier is passed, so rows of different couriers can be told apart by company code
    // but not by id.
    void Template(const QString &code, const QString &name, const QString &exts, const QString &company = QStringLiteral("ZTO"))
    {
        Row("top_logistics_company", {{"top_company_code", company}, {"top_company_name", company + QStringLiteral("快递")},
                                      {"top_company_id", QStringLiteral("7")}, {"top_template_code", code},
                                      {"top_template_name", name}, {"top_exts", exts}});
    }
    // Null comes back both for an unknown code and for an entry that is not an IWaybillTemplate,
    // because the cast of a null pointer is null too. Callers assert on the result before they
    // dereference it.
    IWaybillTemplatePtr Find(TWaybillTemplates &list, const QString &code)
    {
        return std::dynamic_pointer_cast<IWaybillTemplate>(list.ByCode(code));
    }
};
VELMORA_DB_TEST_SUITE(TemplatesTest);

// Adds one Cainiao template and a subscription list of two branches, held by the fixture so that
// several settings objects in one test work on the same template and node objects.
class SettingsTest : public TemplatesTest {
protected:
    void SetUp() override
    {
        TemplatesTest::SetUp();
        tpl = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ZTO"));
        tpl->SetCode(QStringLiteral("CxZTO"));
        // GetExts() hands out a reference, so the parsed document replaces the template's own. It
        // offers a default package (纸箱) and one service with two attributes: "value" is a number
        // whose type_desc is JSON inside a string, "kind" an ENUM whose type_desc is a plain
        // object, so both shapes are present.
        tpl->GetExts() = TJson::Parse(QStringLiteral(
            "{\"Provider\":\"CaiNiao\",\"Defaults\":{\"PackageBy\":\"纸箱\"},\"LogisticsService\":[{\"service_code\":\"SVC-INSURE\","
            "\"service_name\":\"保价\",\"service_attributes\":[{\"attribute_code\":\"value\",\"attribute_type\":\"number\","
            "\"type_desc\":\"{\\\"min\\\":0}\"},{\"attribute_code\":\"kind\",\"attribute_type\":\"ENUM\",\"type_desc\":{\"desc\":"
            "{\"A\":\"甲\",\"B\":\"乙\"}}}]}]}"));
        subscribes = std::make_shared<TBaseWaybillSubscribes>(shop, QStringLiteral("ZTO"), QString());
        // The ident goes into each address detail, giving "node-1一号仓" up to "node-2二号仓". The four
        // details differ, so a single Detail() check proves both the branch and the address within
        // it.
        for (const char *ident : {"node-1", "node-2"}) {
            auto item = std::make_shared<TBaseWaybillSubscribeItem>(subscribes, QString::fromLatin1(ident), QString::fromLatin1(ident));
            item->SetSplitAddress({TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"),
                                                 QString::fromLatin1(ident) + QStringLiteral("一号仓")),
                                   TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"),
                                                 QString::fromLatin1(ident) + QStringLiteral("二号仓"))});
            subscribes->Add(item);
        }
    }
    // The order matters: setting the template is the step that loads stored values, and a stored
    // branch can only be matched against subscriptions that are already there. The provider is
    // passed as a raw pointer, so the fixture's provider has to outlive the settings.
    std::shared_ptr<TWaybillPrintSettings> NewSettings(const IWaybillTemplatePtr &t)
    {
        auto settings = std::make_shared<TWaybillPrintSettings>(nullptr, provider.get());
        settings->SetSubscribes(subscribes);
        settings->SetWaybillTemplate(t);
        return settings;
    }
    // Counts from 0 while the idents count from 1: Node(0) is "node-1" and Node(1) is "node-2".
    IWaybillSubscribeItemPtr Node(int i) { return subscribes->GetSubscribeItems(i); }

    std::shared_ptr<TBaseWaybillTemplate> tpl;
    std::shared_ptr<TBaseWaybillSubscribes> subscribes;
};
VELMORA_DB_TEST_SUITE(SettingsTest);
}  // namespace

TEST_P(TemplatesTest, ListIsBuiltFromTheTableAndTheCatalogueWithoutDuplicates)
{
    // Registered before the list is refreshed, because the JdSF1 template further down has to
    // resolve to this platform and to its courier object.
    const auto jd = std::make_shared<TFixturePlatform>(QStringLiteral("Jop"));
    ShopPlatformServices().Register(jd);
    // The two rows share a code but not a name, so the display name shows which one was kept: the
    // first, 中通二联.
    Template(QStringLiteral("CxZTO"), QStringLiteral("中通二联"), QString());
    Template(QStringLiteral("CxZTO"), QStringLiteral("中通重复"), QString());
    Template(QStringLiteral("C1Ky"), QStringLiteral("中通快运"), QStringLiteral("{\"Provider\":\"CaiNiao\"}"));
    Template(QStringLiteral("CxKy"), QStringLiteral("安能快运"), QStringLiteral("{\"Provider\":\"CaiNiao\"}"), QStringLiteral("ANE56"));
    Template(QStringLiteral("C3Ky"), QStringLiteral("德邦快运"), QStringLiteral("{\"Provider\":\"CaiNiao\"}"), QStringLiteral("DBKD"));
    Template(QStringLiteral("JdSF1"), QStringLiteral("京东顺丰"), QStringLiteral("{\"Provider\":\"JingDong\"}"), QStringLiteral("SF"));
    Template(QStringLiteral("Own1"), QStringLiteral("自有"), QStringLiteral("{\"Provider\":\"Company\"}"));
    TWaybillTemplates list(provider);
    // Checked before the first Refresh(), so the known templates are there from construction and
    // do not depend on the table's rows.
    EXPECT_GT(list.KnownTemplateCount(), 40);
    list.Refresh();
    list.Refresh();
    // Seven rows were written and CxZTO is in two of them, which leaves six codes.
    ASSERT_EQ(list.GetCount(), 6) << "the second CxZTO row and the second refresh add nothing";
    EXPECT_EQ(list.ByCode(QStringLiteral("CxZTO"))->GetDisplayName(), QStringLiteral("中通二联"));

    // Asked for in lower case although the row says CxZTO: the lookup by code ignores case.
    const IWaybillTemplatePtr zto = Find(list, QStringLiteral("cxzto"));
    ASSERT_NE(zto, nullptr);
    // The CxZTO row was written with no exts, so this id can only have been filled in from the
    // known templates.
    EXPECT_EQ(zto->GetExts().IntByName(QStringLiteral("standard_template_id")), 301);
    EXPECT_EQ(zto->GetUrl(), list.FindKnownTemplate(QStringLiteral("CxZTO")).ValueByName(QStringLiteral("standard_template_url")));
    // Without this check the comparison above would also pass if both addresses were blank.
    EXPECT_FALSE(zto->GetUrl().isEmpty());
    EXPECT_EQ(zto->GetPlatform(), platform);
    ASSERT_NE(zto->GetCompany(), nullptr);
    EXPECT_EQ(zto->GetCompany()->GetCode(), QStringLiteral("ZTO"));
    for (const char *code : {"C1Ky", "CxKy", "C3Ky", "JdSF1", "Own1"})
        ASSERT_NE(Find(list, QLatin1String(code)), nullptr) << code;
    // All three rows carry the same provider and codes ending in "Ky", yet each gets its own bill
    // type, so the provider alone does not decide it.
    EXPECT_EQ(Find(list, QStringLiteral("C1Ky"))->GetBillType(), TWaybillType::wtStandard_1);
    EXPECT_EQ(Find(list, QStringLiteral("CxKy"))->GetBillType(), TWaybillType::wtGiggitStandard);
    EXPECT_EQ(Find(list, QStringLiteral("C3Ky"))->GetBillType(), TWaybillType::wtGiggitStandard_3);
    // "JingDong" is JD's older provider name, which only the list knows: the template gets the JD
    // marketplace and its courier from the list (so JD's print settings stay its own).
    const IWaybillTemplatePtr jdSf = Find(list, QStringLiteral("JdSF1"));
    EXPECT_EQ(jdSf->GetBillType(), TWaybillType::wtJdHot);
    ASSERT_NE(jdSf->GetPlatform(), nullptr);
    EXPECT_EQ(jdSf->GetPlatform()->GetCode(), QStringLiteral("Jop"));
    ASSERT_NE(jdSf->GetCompany(), nullptr);
    // Compares pointers: the template refers to the very courier object held by the platform's
    // logistics service, not to a copy with the same code.
    EXPECT_EQ(jdSf->GetCompany(), jd->GetLogisticsService()->ByCode(QStringLiteral("SF")));
    // The row does name ZTO as its company, but a template of provider "Company" still reports
    // none, so code using GetCompany() has to allow for null.
    EXPECT_EQ(Find(list, QStringLiteral("Own1"))->GetCompany(), nullptr);
    // Both ids that the table lists twice are known under both codes.
    EXPECT_EQ(list.FindKnownTemplate(QStringLiteral("C3BESTQJTCluster")).IntByName(QStringLiteral("standard_template_id")), 250934);
}

TEST_P(SettingsTest, SavedSettingsComeBackWithTheirBranchAddress)
{
    auto settings = NewSettings(tpl);
    EXPECT_FALSE(settings->IsConfigReady());
    EXPECT_EQ(settings->GetBranchAddr(), nullptr) << "nothing saved, nothing in setup.ini";

    // The key joins the template's courier code and the branch ident, so "ZTO_node-2" belongs to
    // Node(1) only. The insured value is stored as the text "300".
    Row("top_attrs", {{"src_table", QStringLiteral("top_wlb_add")}, {"src_key", QStringLiteral("ZTO_node-2")}, {"type_id", 30},
                      {"val", QStringLiteral("{\"PackageBy\":\"编织袋\",\"SVC-INSURE\":{\"value\":\"300\"}}")}});
    TWaybillPrintSettings::LoadTemplateServices(tpl, Node(1));
    settings->SetBranchNode(Node(1));
    EXPECT_EQ(settings->GetPackageDescription(), QStringLiteral("编织袋"));
    // A whole number of a number attribute is written as an integer, the text indented.
    EXPECT_EQ(settings->GetLogisticsService(), QStringLiteral("{\n  \"SVC-INSURE\": {\n    \"value\": 300\n  }\n}"));
    settings->SetBranchNode(Node(0));  // no options row: the template's defaults
    EXPECT_EQ(settings->GetPackageDescription(), QStringLiteral("纸箱"));
    // Goes back to node-2 before saving, since Node(0) had switched the package to the default 纸箱
    // and the reload below expects 编织袋 again.
    settings->SetBranchNode(Node(1));
    // Takes the second address, so a reload that simply fell back to the first one would fail the
    // Detail() check.
    settings->SetBranchAddr(Node(1)->GetSplitAddress()[1]);
    settings->SetPrinter(QStringLiteral("VelmoraPDF"));
    settings->SetOffset(QPointF(1.5, -2));
    // The logos are a bit mask in which the enum value is the bit's position, hence the shift.
    settings->SetPrintLogos(1u << quint8(TWaybillLogo::wlBottom));
    settings->SetUseNodeAddr(true);
    settings->SetPackageCount(3);
    settings->SetGoodsName(QStringLiteral("茶叶"));
    settings->SetPaper(TBaseWaybillPaper::FindPaper(100, 180));
    settings->SaveSettings();

    // A new object over the same template: whatever it reports beyond its subscriptions and
    // template must have been loaded.
    auto again = NewSettings(tpl);
    // NewSettings() never calls SetShop(), so the shop is worked out while the settings are put
    // together.
    EXPECT_EQ(again->GetShop(), shop);
    EXPECT_EQ(again->GetPrinter(), QStringLiteral("VelmoraPDF"));
    EXPECT_EQ(again->GetOffset(), QPointF(1.5, -2));
    EXPECT_EQ(again->GetPrintLogos(), 1u << quint8(TWaybillLogo::wlBottom));
    EXPECT_TRUE(again->GetUseNodeAddr());
    EXPECT_EQ(again->GetPackageCount(), 3);
    EXPECT_EQ(again->GetPackageDescription(), QStringLiteral("编织袋"));
    EXPECT_EQ(again->GetGoodsName(), QStringLiteral("茶叶"));
    ASSERT_NE(again->GetPaper(), nullptr);
    EXPECT_EQ(again->GetPaper()->GetHeight(), 180);
    EXPECT_EQ(again->GetBranchNode(), Node(1));
    ASSERT_NE(again->GetBranchAddr(), nullptr);
    EXPECT_EQ(again->GetBranchAddr()->Detail(), QStringLiteral("node-2二号仓"));
    EXPECT_FALSE(again->IsConfigReady()) << "set only by taking over setup.ini";
    // The same template again does not reload.
    again->SetPrinter(QStringLiteral("changed"));
    again->SetWaybillTemplate(tpl);
    EXPECT_EQ(again->GetPrinter(), QStringLiteral("changed"));

    // "paper" without sizes is the 100 x 180 paper; no "paper" leaves it unset.
    localSettings->SetByPath(QStringLiteral("Waybill.FastPrint.CxZTO.paper"), TJson::Object());
    EXPECT_EQ(NewSettings(tpl)->GetPaper()->GetWidth(), 100);
    localSettings->RemoveByPath(QStringLiteral("Waybill.FastPrint.CxZTO.paper"));
    EXPECT_EQ(NewSettings(tpl)->GetPaper(), nullptr);
}

TEST_P(SettingsTest, OlderIniValuesAreTakenOver)
{
    TIniApi ini;
    // A Cainiao template: the shop of "CaiNiaoPrint", the branch by ident and address text.
    ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QStringLiteral("shop-a"));
    // The part before the bar is the branch ident, the part after it the full address. Here it is
    // the first address of node-2, so the expected detail is "node-2一号仓".
    ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("shop-a_DefaultNode"),
                    QStringLiteral("node-2|") + Node(1)->GetSplitAddress()[0].GetFullAddress());
    ini.WriteString(QStringLiteral("CxZTO"), QStringLiteral("AssignPrinter"), QStringLiteral("热敏1"));
    ini.WriteFloat(QStringLiteral("CxZTO"), QStringLiteral("OffsetLeft"), 2.5);
    ini.WriteInteger(QStringLiteral("CxZTO"), QStringLiteral("CpLogoUp"), 1);
    ini.WriteString(QStringLiteral("CxZTO"), QStringLiteral("GoodsName"), QStringLiteral("日用品"));
    // Built by hand instead of with NewSettings(), which would set the template, and so load,
    // before the shop could be given.
    auto cainiao = std::make_shared<TWaybillPrintSettings>(nullptr, provider.get());
    cainiao->SetSubscribes(subscribes);
    cainiao->SetShop(shop);
    // The ini path finds the subscriptions through the shop's waybill service; the fixture shop has none,
    // so it takes the list the test gives.
    cainiao->SetWaybillTemplate(tpl);
    EXPECT_EQ(cainiao->GetPrinter(), QStringLiteral("热敏1"));
    EXPECT_EQ(cainiao->GetOffset().x(), 2.5);
    EXPECT_EQ(cainiao->GetPrintLogos(), 1u << quint8(TWaybillLogo::wlTop));
    EXPECT_EQ(cainiao->GetGoodsName(), QStringLiteral("日用品"));
    EXPECT_EQ(cainiao->GetShop(), shop);
    EXPECT_TRUE(cainiao->IsConfigReady());
    ASSERT_NE(cainiao->GetBranchAddr(), nullptr);
    EXPECT_EQ(cainiao->GetBranchAddr()->Detail(), QStringLiteral("node-2一号仓"));
    EXPECT_EQ(cainiao->GetBranchNode(), Node(1));

    // A Cainiao parent-child template asks for at least two parcels.
    auto cluster = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ANE56"));
    cluster->SetCode(QStringLiteral("CxANE56Cluster"));
    cluster->GetExts() = TJson::Parse(QStringLiteral("{\"Provider\":\"CaiNiao\"}"));
    // The prompts are answered in turn: "1" is below the minimum of two, so the question is put
    // again and "4" is accepted, which makes two inputs.
    prompts->Entries = {QStringLiteral("1"), QStringLiteral("4")};
    EXPECT_EQ(NewSettings(cluster)->GetPackageCount(), 4);
    EXPECT_EQ(prompts->Inputs.size(), 2);

    // A JD SF template: the services text from the SF options.
    ShopPlatformServices().Register(std::make_shared<TFixturePlatform>(QStringLiteral("Jop")));
    auto sf = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("SF"));
    sf->SetCode(QStringLiteral("JdSF1"));
    sf->GetExts() = TJson::Parse(QStringLiteral("{\"Provider\":\"JD\"}"));
    // RECEIVER-PAY becomes expressPayMethod 2 and NEXT-DAY becomes expressType 2 in the text
    // expected below.
    ini.WriteString(QStringLiteral("JdSF1"), QStringLiteral("PAYMENT-TYPE"), QStringLiteral("RECEIVER-PAY"));
    ini.WriteString(QStringLiteral("JdSF1"), QStringLiteral("TIMED-DELIVERY"), QStringLiteral("NEXT-DAY"));
    ini.WriteString(QStringLiteral("JdSF1"), QStringLiteral("printer"), QStringLiteral("京东热敏"));
    auto jd = NewSettings(sf);
    EXPECT_EQ(jd->GetLogisticsService(), QStringLiteral("{\"expressPayMethod\":2,\"expressType\":2}"));
    EXPECT_EQ(jd->GetPrinter(), QStringLiteral("京东热敏"));
    // An empty delivery option gives expressType 1, and MONTHLY gives expressPayMethod 1.
    EXPECT_EQ(TWaybillPrintSettings::SfServicesText(QStringLiteral("MONTHLY"), QString()),
              QStringLiteral("{\"expressPayMethod\":1,\"expressType\":1}"));
    EXPECT_EQ(TWaybillPrintSettings::SfServicesText(QStringLiteral("THIRD-PARTY-PAY"), QStringLiteral("NEXT-DAY")),
              QStringLiteral("{\"expressPayMethod\":3,\"expressType\":2}"));

    // A courier's own template: its own section.
    auto own = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ZTO"));
    own->SetCode(QStringLiteral("Own1"));
    own->GetExts() = TJson::Parse(QStringLiteral("{\"Provider\":\"Company\"}"));
    // The printer's key depends on the kind of template: "AssignPrinter" for the Cainiao one,
    // "printer" for JD's and "Printer" here.
    ini.WriteString(QStringLiteral("Own1"), QStringLiteral("Printer"), QStringLiteral("针式"));
    ini.WriteInteger(QStringLiteral("Own1"), QStringLiteral("PackageCount"), 2);
    ini.WriteString(QStringLiteral("Own1"), QStringLiteral("PackageDescription"), QStringLiteral("木箱"));
    auto mine = NewSettings(own);
    EXPECT_EQ(mine->GetPrinter(), QStringLiteral("针式"));
    EXPECT_EQ(mine->GetPackageCount(), 2);
    EXPECT_EQ(mine->GetPackageDescription(), QStringLiteral("木箱"));
    // Unlike the Cainiao template above, values read from a courier's own section leave the flag
    // unset.
    EXPECT_FALSE(mine->IsConfigReady());
}
