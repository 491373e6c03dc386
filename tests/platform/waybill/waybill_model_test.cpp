// The waybill model: the paper table, templates and the platform they belong to, custom-area files,
// subscriptions and their services, print data, and the conversion between editor pixels and template
// units.
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_paper.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"
#include "runtime/app_paths.h"

#include "platform/qt_print.h"
#include "runtime/http_test_server.h"
#include "support/fixture_platform.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(WaybillPaperTest, FindsTheBuiltInPapersBySizeAndByName)
{
    const TWaybillPapers &papers = TBaseWaybillPaper::GetPapers();
    ASSERT_EQ(papers.size(), 6u);
    // Comparing addresses shows that the table is shared and returned by reference, not rebuilt on
    // each call.
    EXPECT_EQ(&TBaseWaybillPaper::GetPapers(), &papers);

    // The six built-in sizes are followed by two misses. 75x100 is one short of 76x100, and
    // 180x100 is 100x180 turned round, so a size must match exactly and in the given orientation.
    struct Case {
        qint32 width, height;
        const char *name;  // nullptr: none
    } cases[] = {{100, 180, "二/三联单"}, {76, 130, "一联单"},    {100, 113, "京东"},  {76, 100, "拼多多邮政小包"},
                 {100, 150, "顺丰无界"},  {100, 210, "顺丰10x21"}, {75, 100, nullptr}, {180, 100, nullptr}};
    for (const Case &c : cases) {
        const IWaybillPaperPtr paper = TBaseWaybillPaper::FindPaper(c.width, c.height);
        if (!c.name) {
            EXPECT_EQ(paper, nullptr) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(paper, nullptr) << c.name;
        EXPECT_EQ(paper->GetName(), QString::fromUtf8(c.name));
    }
    const IWaybillPaperPtr single = TBaseWaybillPaper::FindPaper(QStringLiteral("一联单"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetWidth(), 76);
    EXPECT_EQ(single->GetHeight(), 130);
    // The table spells this name with a small "x", so the hit shows that names compare without
    // regard to case. It also ties the paper to the last place in the table.
    EXPECT_EQ(TBaseWaybillPaper::FindPaper(QStringLiteral("顺丰10X21")), papers[5]);
    // A part of "拼多多邮政小包" is not enough; the whole name has to match.
    EXPECT_EQ(TBaseWaybillPaper::FindPaper(QStringLiteral("邮政小包")), nullptr);
}

TEST(WaybillPaperTest, ANewPrintConfigIsEmpty)
{
    TBaseWaybillPrintConfig config;
    EXPECT_TRUE(config.GetName().isEmpty());
    EXPECT_EQ(config.GetPrintLogos(), 0);
    EXPECT_EQ(config.GetOffset(), QPointF(0, 0));
    EXPECT_EQ(config.GetPaper(), nullptr);
    config.SetOffset(QPointF(1.1, -2.5));
    // Both sides are narrowed to float, so the check does not depend on the offset keeping full
    // double precision.
    EXPECT_FLOAT_EQ(float(config.GetOffset().x()), 1.1f);
}

// Templates find their platform through the process-wide registry, so it is emptied before and
// after each test. Otherwise platforms left by one test would change what the next one resolves.
class WaybillTemplateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ShopPlatformServices().Clear();
        for (const char *code : {"Top", "Jop", "Pdd"}) {
            auto platform = std::make_shared<TPlainPlatform>(QLatin1String(code));
            ShopPlatformServices().Register(platform);
        }
    }
    void TearDown() override { ShopPlatformServices().Clear(); }

    // Builds a template for courier "ZTO". An empty provider leaves the "Provider" key out
    // altogether, so the platform then has to come from the template code.
    static std::shared_ptr<TBaseWaybillTemplate> Template(const QString &code, const QString &provider = QString())
    {
        auto result = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ZTO"));
        result->SetCode(code);
        if (!provider.isEmpty())
            result->GetExts().Set(QStringLiteral("Provider"), TJson(provider));
        return result;
    }
    static QString PlatformCode(const IWaybillTemplatePtr &t)
    {
        const IShopPlatformServicePtr platform = t->GetPlatform();
        return platform ? platform->GetCode() : QStringLiteral("<none>");
    }
};

TEST_F(WaybillTemplateTest, BelongsToThePlatformItsProviderOrCodeNames)
{
    // Without a provider the start of the code decides: "cn_" and "C1001" lead to Top, "PDD_" to
    // Pdd, "jd_" and "Jop" to Jop. A provider takes precedence, as "SF_1" with "JD" gives Jop. An
    // unknown provider does not fall back to the code: "cn_1" with "JingDong" has no platform, and
    // "caiNiao" fails because case matters.
    struct Case {
        const char *code, *provider, *platform;
    } cases[] = {
        {"cn_zto_1", "", "Top"},      {"C1001", "", "Top"},         {"PDD_ZTO", "", "Pdd"},
        {"jd_std", "", "Jop"},        {"Jop100", "", "Jop"},        {"SF_1", "", "<none>"},
        {"SF_1", "CaiNiao", "Top"},   {"SF_1", "Pdd", "Pdd"},       {"SF_1", "JD", "Jop"},
        {"cn_1", "JingDong", "<none>"}, {"cn_1", "caiNiao", "<none>"}, {"cn_1", "Company", "<none>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlatformCode(Template(QLatin1String(c.code), QLatin1String(c.provider))), QLatin1String(c.platform))
            << c.code << " / " << c.provider;

    // "Company" templates are a courier's own: they reach a platform only where one is registered as "Fake".
    ShopPlatformServices().Register(std::make_shared<TPlainPlatform>(QStringLiteral("Fake")));
    EXPECT_EQ(PlatformCode(Template(QStringLiteral("cn_1"), QStringLiteral("Company"))), QStringLiteral("Fake"));
}

TEST_F(WaybillTemplateTest, FindsItsCompanyByCodeThenByInternalCodeAndKeepsIt)
{
    // The couriers go into Top's service because the template codes used below start with "C" and
    // so resolve to Top.
    const ILogisticsServicePtr couriers = ShopPlatformServices().ByCode(QStringLiteral("Top"))->GetLogisticsService();
    const ILogisticsCompanyPtr zto = couriers->Add(1, QStringLiteral("ZTO"), QStringLiteral("zhongtong"), QStringLiteral("中通"));
    const ILogisticsCompanyPtr yto = couriers->Add(2, QStringLiteral("YTO"), QStringLiteral("YTO_IN"), QStringLiteral("圆通"));

    const auto byCode = Template(QStringLiteral("C1"));
    EXPECT_EQ(byCode->GetCompany(), zto);
    // "YTO_IN" is no courier's code, only the internal code of the second one, so finding it
    // proves the second lookup step.
    auto byInternal = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("YTO_IN"));
    byInternal->SetCode(QStringLiteral("C2"));
    EXPECT_EQ(byInternal->GetCompany(), yto);

    // With the list emptied, a fresh lookup can find nothing. The first template still returns its
    // company because it kept the result, while the new template "C3" gets null.
    couriers->Clear();
    EXPECT_EQ(byCode->GetCompany(), zto);  // kept
    EXPECT_EQ(Template(QStringLiteral("C3"))->GetCompany(), nullptr);
    EXPECT_EQ(Template(QStringLiteral("XX"))->GetCompany(), nullptr);  // no platform
}

TEST_F(WaybillTemplateTest, PrintBatchSizeFollowsTheBillType)
{
    // One template is reused for all types, so the batch size has to follow the current type and
    // cannot be fixed at the first call.
    const auto t = Template(QStringLiteral("C1"));
    const std::pair<TWaybillType, int> cases[] = {
        {TWaybillType::wtCustom, 10},        {TWaybillType::wtStandard_3Lite, 10}, {TWaybillType::wtGiggitStandard, 1},
        {TWaybillType::wtStandard_1, 1},     {TWaybillType::wtJdHot, 1}};
    for (const auto &[type, size] : cases) {
        t->SetBillType(type);
        EXPECT_EQ(t->GetPrintBatchSize(), size) << int(type);
    }
}

TEST_F(WaybillTemplateTest, ListsFindTemplatesByCodeIgnoringCase)
{
    auto list = std::make_shared<TBaseWaybillTemplates>();
    list->Add(Template(QStringLiteral("cn_zto_1")));
    list->Add(Template(QStringLiteral("PDD_ZTO")));
    // The list holds "PDD_ZTO"; the lower-case search finds it, and the entry keeps its own
    // spelling.
    const IPrintTemplatePtr found = list->ByCode(QStringLiteral("pdd_zto"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetCode(), QStringLiteral("PDD_ZTO"));
    EXPECT_EQ(list->GetWaybillTemplates(0)->GetCode(), QStringLiteral("cn_zto_1"));
    EXPECT_EQ(list->ByCode(QStringLiteral("SF")), nullptr);
    // Two templates were added, so index 2 is the first one past the end. A bad index throws,
    // whereas an unknown code gives null.
    EXPECT_THROW(list->GetWaybillTemplates(2), std::out_of_range);
}

TEST_F(WaybillTemplateTest, ContentIsFetchedFromTheTemplateAddress)
{
    TTestHttpServer server;
    QByteArray method;
    // The handler writes to the local variable by reference, which lets the test check the request
    // method after the content has arrived.
    server.Route(QStringLiteral("/template/zto.xml"), [&method](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        method = request.method() == QHttpServerRequest::Method::Get ? "GET" : "other";
        responder.write(QStringLiteral("<layout>中通</layout>").toUtf8(), "text/xml");
    });
    server.Start();
    const auto t = Template(QStringLiteral("C1"));
    t->SetUrl(server.Url(QStringLiteral("/template/zto.xml")));
    // The body is sent as UTF-8 bytes with Chinese text in it, so equality also covers the
    // decoding.
    EXPECT_EQ(t->GetContent(), QStringLiteral("<layout>中通</layout>"));
    EXPECT_EQ(method, QByteArray("GET"));

    // Returns the error code of a failed fetch, or 0 if nothing was thrown. Since 0 satisfies
    // neither expectation below, a fetch that wrongly succeeds fails the test.
    const auto codeOf = [](const QString &url) {
        const auto missing = Template(QStringLiteral("C2"));
        missing->SetUrl(url);
        try {
            missing->GetContent();
        } catch (const EShopException &error) {
            return error.Code();
        }
        return 0;
    };
    // An HTTP error status is reported as -1000 minus the status, so 404 becomes -1404. A
    // connection that cannot be made must give -13000 or lower, which keeps it apart from the HTTP
    // statuses.
    EXPECT_EQ(codeOf(server.Url(QStringLiteral("/template/none.xml"))), -1404);
    EXPECT_LE(codeOf(QStringLiteral("http://127.0.0.1:1/template.xml")), -1000 - 12000);
}

// A custom-area file in the Pinduoduo print engine's place.
class TTestCustomTemplate : public TBaseUserCustomTemplate {
public:
    using TBaseUserCustomTemplate::TBaseUserCustomTemplate;
    // Named after the parent template's code, so two templates with different plain codes get
    // different files in the shared folder.
    QString GetFileName() override
    {
        return CustomAreaTemplateFile(CustomAreaTemplateDir(), GetParent()->GetCode(), QStringLiteral(".custom.xml"));
    }
    void CreateDefaultFile() override
    {
        // Counted before the file is opened, so the number shows how often a default was asked
        // for, even if writing it fails.
        ++Defaults;
        QFile file(GetFileName());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<page/>");
    }
    std::shared_ptr<pugi::xml_document> GetXmlContent() override { return nullptr; }
    int Defaults = 0;
};

TEST_F(WaybillTemplateTest, CustomTemplateIsMadeOnceAndItsUrlReloadsThePreparedFile)
{
    const auto plain = Template(QStringLiteral("C1"));
    // Without a custom template class there is nothing to create, and the result is null rather
    // than an error.
    EXPECT_EQ(plain->GetCustomTemplate(), nullptr);

    // The space and the Chinese characters in the code end up in the file name, so the URL checks
    // below also cover escaping.
    const auto t = Template(QStringLiteral("PDD 模板"));
    int made = 0;
    t->SetCustomTemplateClass([&made](const IPrintTemplatePtr &parent) {
        ++made;
        return std::make_shared<TTestCustomTemplate>(parent);
    });
    const IUserCustomTemplatePtr custom = t->GetCustomTemplate();
    ASSERT_NE(custom, nullptr);
    // The second call has to return the stored object; the factory's counter confirms that it ran
    // once.
    EXPECT_EQ(t->GetCustomTemplate(), custom);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(custom->GetParent(), t);

    // The file outlives the test run. A copy left from an earlier run would make the default
    // unnecessary, and the counter would stay at 0.
    QFile::remove(custom->GetFileName());
    // The first call finds no file and has the default written; the second finds it and leaves it
    // alone, so the counter stops at 1.
    const QString first = custom->GetUrl();
    const QString second = custom->GetUrl();
    EXPECT_EQ(dynamic_cast<TTestCustomTemplate &>(*custom).Defaults, 1);
    EXPECT_TRUE(QFile::exists(custom->GetFileName()));
    EXPECT_EQ(custom->GetPath(), QStringLiteral("PDD 模板.custom.xml"));

    // Splits the URL into the file part and a query value of sixteen letters. The value must
    // differ between calls, so a consumer that caches by URL sees a new address each time although
    // the file is the same.
    static const QRegularExpression form(QStringLiteral("^(file:///.+)\\?aonce=([A-Za-z]{16})$"));
    const QRegularExpressionMatch a = form.match(first), b = form.match(second);
    ASSERT_TRUE(a.hasMatch()) << first.toStdString();
    ASSERT_TRUE(b.hasMatch()) << second.toStdString();
    EXPECT_NE(a.captured(2), b.captured(2));
    // The query is left out of the first capture; converting that part back must give the exact
    // path on disk, with the space and Chinese characters restored.
    EXPECT_EQ(QUrl(a.captured(1)).toLocalFile(), custom->GetFileName());
    EXPECT_TRUE(custom->GetFileName().startsWith(TAppPaths::TemplateDir() + QStringLiteral("/TopLogisticsCompany/")));
}

TEST(WaybillTemplateFileTest, ATemplateCodeNeverLeavesItsFolder)
{
    const QString dir = QStringLiteral("/data/Template/TopLogisticsCompany");
    // Slashes and backslashes become "_", and a name that starts with a dot or is empty gets a
    // leading "_". So "../../config" first turns into ".._.._config" and then "_.._.._config", a
    // plain file name. Spaces and Chinese characters stay as they are.
    const std::pair<const char *, const char *> cases[] = {
        {"PDD_ZTO_1", "PDD_ZTO_1.custom.xml"},   {"../../config", "_.._.._config.custom.xml"},
        {"a\\b", "a_b.custom.xml"},              {"..", "_...custom.xml"},
        {"", "_.custom.xml"},                    {"模板 1", "模板 1.custom.xml"}};
    for (const auto &[code, name] : cases)
        EXPECT_EQ(CustomAreaTemplateFile(dir, QString::fromUtf8(code), QStringLiteral(".custom.xml")),
                  dir + u'/' + QString::fromUtf8(name))
            << code;
    EXPECT_EQ(CustomAreaTemplateFile(CaiNiaoTemplateDir(), QStringLiteral("C1001"), QStringLiteral(".xml")),
              TAppPaths::DataDir() + QStringLiteral("/CaiNiaoTemplate/C1001.xml"));
}

class WaybillSubscribeTest : public testing::Test {
protected:
    // The members are initialised in the order they are declared, and each one is built from those
    // before it: platform, shop, list, entry. Reordering them would use a member before it exists.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("sub-shop"));
    std::shared_ptr<TBaseWaybillSubscribes> list =
        std::make_shared<TBaseWaybillSubscribes>(shop, QStringLiteral("ZTO"), QStringLiteral("BR1"));
    std::shared_ptr<TBaseWaybillSubscribeItem> entry =
        std::make_shared<TBaseWaybillSubscribeItem>(list, QStringLiteral("5101"), QStringLiteral("中通杭州网点"));

    // Makes a new object on each call, so two services with the same code can still be told apart
    // by pointer.
    IWaybillLogisticsServicePtr Service(const QString &code)
    {
        auto service = std::make_shared<TBaseWaybillLogisticsService>(entry);
        service->SetIdent(code);
        return service;
    }
    static QStringList Codes(const TWaybillLogisticsServices &services)
    {
        QStringList codes;
        for (const auto &service : services)
            codes.append(service->GetIdent());
        return codes;
    }
};

TEST_F(WaybillSubscribeTest, ListIsAGroupOfTheShopsEntriesForOneCourier)
{
    EXPECT_EQ(list->GetDisplayName(), QStringLiteral("电子面单订阅列表"));
    EXPECT_TRUE(list->GetIsGroup());
    EXPECT_EQ(list->GetCompanyCode(), QStringLiteral("ZTO"));
    EXPECT_EQ(list->GetBrandCode(), QStringLiteral("BR1"));
    EXPECT_EQ(list->GetShop(), shop);
    list->Add(entry);
    EXPECT_EQ(list->GetSubscribeItems(0), entry);
    EXPECT_EQ(entry->GetOwner(), list);
    EXPECT_THROW(list->GetSubscribeItems(1), std::out_of_range);

    // No courier is registered yet. The same call succeeds after the Add() below, so a failed
    // lookup must not be remembered.
    EXPECT_EQ(list->GetCompany(), nullptr);
    const ILogisticsCompanyPtr zto =
        platform->GetLogisticsService()->Add(7, QStringLiteral("ZTO"), QStringLiteral("zto"), QStringLiteral("中通"));
    EXPECT_EQ(list->GetCompany(), zto);
}

TEST_F(WaybillSubscribeTest, EntryFromJsonReadsTheBranch)
{
    const TJson json = TJson::Parse(QByteArray(R"({"branchName":"中通西湖","branchCode":"33011"})"));
    TBaseWaybillSubscribeItem fromJson(list, json);
    EXPECT_EQ(fromJson.GetDisplayName(), QStringLiteral("中通西湖"));
    // The branch code arrives as the text "33011" and is read as a number; an object without the
    // key gives 0.
    EXPECT_EQ(fromJson.GetId(), 33011);
    EXPECT_FALSE(fromJson.GetIsGroup());
    TBaseWaybillSubscribeItem empty(list, TJson::Object());
    EXPECT_EQ(empty.GetId(), 0);
    EXPECT_TRUE(empty.GetDisplayName().isEmpty());
}

TEST_F(WaybillSubscribeTest, MergeServicesPutsTheGivenFirstAndKeepsOwnOnesNotGiven)
{
    const auto a = Service(QStringLiteral("A")), b = Service(QStringLiteral("B")), c = Service(QStringLiteral("C"));
    const auto givenB = Service(QStringLiteral("B"));

    // The entry has no services yet, so the given list is taken as it is, and the repeated "A"
    // stays.
    entry->MergeServices({a, a, b});
    EXPECT_EQ(Codes(entry->GetServices()), QStringList({"A", "A", "B"}));  // empty: a plain copy

    entry->SetServices({b, c});
    // The given A and B come first. The entry's own B is dropped because its code was given, and
    // its own C follows at the end, which makes A, B, C.
    entry->MergeServices({a, givenB});
    const TWaybillLogisticsServices merged = entry->GetServices();
    EXPECT_EQ(Codes(merged), QStringList({"A", "B", "C"}));
    // Both B services have the same code, so only the pointer shows that the given object replaced
    // the entry's own.
    EXPECT_EQ(merged[1], givenB);
    EXPECT_EQ(merged[2], c);

    entry->MergeServices({Service(QStringLiteral("b"))});  // codes compare exactly
    EXPECT_EQ(Codes(entry->GetServices()), QStringList({"b", "A", "B", "C"}));
}

TEST_F(WaybillSubscribeTest, SenderAddressesAreCopiesFoundByTheirFullLine)
{
    std::vector<TSplitAddress> given{
        TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路100号")),
        TSplitAddress(QStringLiteral("上海"), QStringLiteral("上海市"), QStringLiteral("浦东新区"), QStringLiteral("世纪大道1号"))};
    entry->SetSplitAddress(given);
    // Changes the caller's vector after the call; the stored address must keep its old detail
    // because the entry holds copies.
    given[0].SetDetail(QStringLiteral("changed"));
    ASSERT_EQ(entry->GetSplitAddress().size(), 2u);
    // The stored copies are tied to the entry that holds them, which the addresses passed in were
    // not given.
    EXPECT_EQ(entry->GetSplitAddress()[0].Owner(), entry.get());
    // The full line joins province, city, district and detail with single spaces. The search
    // compares this whole line, so the trailing space in the second lookup below is enough to
    // miss.
    EXPECT_EQ(entry->GetAddresses(),
              QStringList({QStringLiteral("浙江省 杭州市 西湖区 文三路100号"), QStringLiteral("上海 上海市 浦东新区 世纪大道1号")}));
    EXPECT_EQ(entry->IndexOfAddress(QStringLiteral("上海 上海市 浦东新区 世纪大道1号")), 1);
    EXPECT_EQ(entry->IndexOfAddress(QStringLiteral("上海 上海市 浦东新区 世纪大道1号 ")), -1);
    entry->SetSplitAddress({});
    EXPECT_TRUE(entry->GetSplitAddress().empty());
    EXPECT_EQ(entry->IndexOfAddress(QString()), -1);
}

TEST_F(WaybillSubscribeTest, ServiceAndAttributeDefaultsAndTheEnumValueList)
{
    const auto service = std::make_shared<TBaseWaybillLogisticsService>(entry);
    EXPECT_EQ(service->GetValueIdent(), QStringLiteral("value"));
    EXPECT_EQ(service->GetSubscribe(), entry);
    EXPECT_TRUE(service->GetIdent().isEmpty());

    TBaseWaybillLogisticsServiceAttr attr(service);
    EXPECT_EQ(attr.GetMultiplier(), 1.0);
    // Infinite limits mean that a new attribute restricts no finite number until limits are set.
    EXPECT_EQ(attr.GetMinValue(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(attr.GetMaxValue(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(attr.GetValueType(), TLogisticsAttrValueType::latString);
    // The value list belongs to the enum type; a string attribute has none and returns null, so
    // callers must check before using it.
    EXPECT_EQ(attr.GetValues(), nullptr);
    EXPECT_EQ(attr.GetOwner(), service);

    attr.SetValueType(TLogisticsAttrValueType::latEnum);
    QStringList *values = attr.GetValues();
    ASSERT_NE(values, nullptr);
    values->append(QStringLiteral("保价"));
    // Setting the type it already has must not start a new list: the pointer and the one entry
    // survive.
    attr.SetValueType(TLogisticsAttrValueType::latEnum);
    EXPECT_EQ(attr.GetValues(), values);
    EXPECT_EQ(attr.GetValues()->size(), 1);
    // Leaving the enum type takes the list away, so the pointer fetched earlier must not be used
    // from here on.
    attr.SetValueType(TLogisticsAttrValueType::latNumeric);
    EXPECT_EQ(attr.GetValues(), nullptr);
}

TEST(WaybillPrintDataTest, ItemsCreateTheirNodesOnFirstUse)
{
    TBaseWaybillPrintData data(nullptr);
    EXPECT_EQ(data.GetCount(), 0);
    // Item 0 has code, hint and data, while item 1 is an empty object. Together they cover reading
    // present fields and falling back to 0 or empty text.
    data.Data().Add(TJson::Parse(QByteArray(R"({"code":12,"hint":"余额不足","data":{"waybillCode":"YT100"}})")));
    data.Data().Add(TJson::Object());
    ASSERT_EQ(data.GetCount(), 2);

    EXPECT_EQ(data.GetCode(0), 12);
    EXPECT_EQ(data.GetErrorMsg(0), QStringLiteral("余额不足"));
    EXPECT_EQ(data.GetWaybillCode(0), QStringLiteral("YT100"));
    EXPECT_EQ(data.GetCode(1), 0);
    EXPECT_TRUE(data.GetWaybillCode(1).isEmpty());
    EXPECT_TRUE(data.GetUserTemplateUrl(1).isEmpty());

    // Item 1 has no such node, so asking for it creates an empty object inside the item and
    // returns a reference to it.
    TJson &userData = data.GetUserData(1);
    EXPECT_TRUE(userData.IsObject());
    EXPECT_EQ(userData.Count(), 0);
    userData.Set(QStringLiteral("memo"), TJson("x"));
    // A second call must return the existing node; making a new one would lose the "memo" written
    // through the first reference. The path check below shows where the node sits.
    EXPECT_EQ(&data.GetUserData(1), &userData);
    EXPECT_EQ(data.Data()[1].ValueByPath(QStringLiteral("customArea.userData.memo")), QStringLiteral("x"));

    // Item 0 was parsed without a template URL, so the setter has to create the place where it is
    // kept.
    data.SetUserTemplateUrl(0, QStringLiteral("http://127.0.0.1/custom.xml"));
    EXPECT_EQ(data.GetUserTemplateUrl(0), QStringLiteral("http://127.0.0.1/custom.xml"));
    EXPECT_TRUE(data.GetData(1).IsObject());

    // With two items the valid indexes are 0 and 1. Both the first index past the end and a
    // negative one throw.
    EXPECT_THROW(data.GetCode(2), std::out_of_range);
    EXPECT_THROW(data.GetUserData(-1), std::out_of_range);
    data.Clear();
    EXPECT_EQ(data.GetCount(), 0);
}

// An editor control with its own PPI.
class TTestControl : public IWaybillControl {
public:
    // Holds whatever bounds it is given, without a real window, so the pixels computed by a box
    // can be read back unchanged.
    explicit TTestControl(int ppi, QRect bounds = QRect()) : Ppi(ppi), Bounds(bounds) {}
    QRect GetBounds() const override { return Bounds; }
    void SetBounds(const QRect &bounds) override { Bounds = bounds; }
    int GetCurrentPPI() const override { return Ppi; }
    int Ppi;
    QRect Bounds;
};

// A box of an adapter with its own scale and origin.
class TTestBox : public TWaybillBaseObject, public virtual IWaybillBoxObject {
public:
    // Scale and origin come from the test, while the length conversions below return their
    // argument and the object scale is 1. The results therefore depend on the scale, the origin
    // and the control's PPI.
    TTestBox(QPointF scale, QPointF origin) : TWaybillBaseObject(QStringLiteral("box"), QString()), Scale(scale), Origin(origin) {}
    QPointF GetScale() const override { return Scale; }
    QPointF GetOrigin() const override { return Origin; }
    float GetHeight() const override { return Height; }
    void SetHeight(float v) override { Height = v; }
    float GetWidth() const override { return Width; }
    void SetWidth(float v) override { Width = v; }
    QString GetTemplateSource() const override { return {}; }
    IWaybillBaseObjectPtr GetParentObject() const override { return nullptr; }
    IWaybillControl *CreateControl(QObject *) override { return nullptr; }
    float UnitsToLengthX(float v) const override { return v; }
    float UnitsToLengthY(float v) const override { return v; }
    float LengthToUnitsX(float v) const override { return v; }
    float LengthToUnitsY(float v) const override { return v; }
    QPointF GetObjectScale() const override { return {1, 1}; }
    void SetObjectScale(const QPointF &) override {}
    float GetLeft() const override { return Left; }
    void SetLeft(float v) override { Left = v; }
    float GetTop() const override { return Top; }
    void SetTop(float v) override { Top = v; }
    QPointF Scale, Origin;
    float Left = 0, Top = 0, Width = 0, Height = 0;
};

TEST(WaybillObjectTest, PixelsAndTemplateUnitsConvertAtTheControlsPpi)
{
    // A position is origin + pixels * scale / PPI, and a size is the same without the origin. With
    // scale 100, origin (5, 140) and 96 PPI, a left of 96 px gives 5 + 100 = 105 and a width of 96
    // px gives 100. The same units at 300 PPI need more pixels: 300 px for 100 units.
    struct Case {
        double scale, originX, originY;
        int ppi;
        QRect pixels;   // left, top, width, height
        QRectF units;   // left, top, width, height
    } cases[] = {
        {100, 0, 0, 96, QRect(96, 48, 192, 24), QRectF(100, 50, 200, 25)},
        {100, 0, 0, 300, QRect(300, 150, 600, 75), QRectF(100, 50, 200, 25)},
        {192, 0, 0, 96, QRect(10, 20, 30, 40), QRectF(20, 40, 60, 80)},
        {192, 0, 0, 300, QRect(25, 50, 100, 300), QRectF(16, 32, 64, 192)},
        {30, 0, 0, 96, QRect(32, 64, 96, 16), QRectF(10, 20, 30, 5)},
        {30, 0, 0, 300, QRect(100, 200, 300, 50), QRectF(10, 20, 30, 5)},
        {100, 5, 140, 96, QRect(96, 0, 96, 96), QRectF(105, 140, 100, 100)},
        {100, 5, 140, 300, QRect(0, 300, 300, 300), QRectF(5, 240, 100, 100)},
    };
    for (const Case &c : cases) {
        TTestBox box(QPointF(c.scale, c.scale), QPointF(c.originX, c.originY));
        TTestControl control(c.ppi, c.pixels);
        EXPECT_EQ(box.GetControlBounds(control), c.units) << c.scale << " @" << c.ppi;
        TTestControl placed(c.ppi);
        // Going back, the control must receive the original pixels. QRectF's bottom right is
        // exactly left + width and top + height, so building the rectangle from its corners keeps
        // its size.
        box.SetControlBounds(placed, QRectF(c.units.topLeft(), c.units.bottomRight()));
        EXPECT_EQ(placed.Bounds, c.pixels) << c.scale << " @" << c.ppi;
    }
}

TEST(WaybillObjectTest, UnitsRoundToHundredthsAndPixelsTruncate)
{
    TTestBox box(QPointF(100, 100), QPointF(0, 0));
    // One pixel is 100 / 96 = 1.041666 units and seven are 7.291666; both are kept to two
    // decimals.
    TTestControl control(96, QRect(1, 0, 7, 0));
    const QRectF units = box.GetControlBounds(control);
    EXPECT_FLOAT_EQ(float(units.left()), 1.04f);   // 1.041666…
    EXPECT_FLOAT_EQ(float(units.width()), 7.29f);  // 7.291666…

    TTestControl placed(96);
    // The edges are cut to whole pixels separately and the width is their difference: 95 and 96
    // give 1. Cutting the width itself, 0.01 units or about 0.0096 px, would give 0 and make the
    // control vanish.
    box.SetControlBounds(placed, QRectF(QPointF(99.99, 0), QPointF(100.0, 0)));  // 95.99 px, 96 px
    EXPECT_EQ(placed.Bounds.left(), 95);
    EXPECT_EQ(placed.Bounds.width(), 1);
    TTestControl at300(300);
    box.SetControlBounds(at300, QRectF(QPointF(33.33, 0), QPointF(66.66, 0)));  // 99.99 px, 199.98 px
    EXPECT_EQ(at300.Bounds.left(), 99);
    // The right edge is cut to 199, so the width is 199 - 99 = 100. It is computed as left + width
    // because QRect::right() returns one less.
    EXPECT_EQ(at300.Bounds.left() + at300.Bounds.width(), 199);
}

TEST(WaybillObjectTest, ControlsTakeAndGiveBackTheBoxPosition)
{
    TTestBox box(QPointF(192, 192), QPointF(0, 0));
    box.Left = 40;
    box.Top = 80;
    box.Width = 192;
    box.Height = 96;
    TTestControl control(96);
    box.ApplyToControl(&control);
    // At 192 units per inch and 96 PPI, two units make one pixel, so the box values 40, 80, 192
    // and 96 are halved.
    EXPECT_EQ(control.Bounds, QRect(20, 40, 96, 48));
    // A missing control is accepted and nothing happens; the test passes if the call returns.
    box.ApplyToControl(nullptr);

    // Left moves by one pixel and the width is halved, while top and height stay. Reading back
    // doubles the values: 21 px becomes 42 units and 48 px becomes 96.
    control.Bounds = QRect(21, 40, 48, 48);
    box.ReadFromControl(&control);
    EXPECT_FLOAT_EQ(box.Left, 42);
    EXPECT_FLOAT_EQ(box.Top, 80);
    EXPECT_FLOAT_EQ(box.Width, 96);
    EXPECT_FLOAT_EQ(box.Height, 96);
}

} // namespace
