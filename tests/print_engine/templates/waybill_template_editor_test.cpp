// The template library's script editor against vendor-sim's Taobao shop: the Cainiao print family, its
// couriers and the courier's standard templates from the shop, an entry's extension object completed, and
// the insert, update and delete scripts it copies compared with golden files (VELMORA_UPDATE_GOLDEN=1
// writes them anew under tests/fixtures/print_engine/script_editor/). The scripts are text: nothing runs them.
#include "print_engine/templates/waybill_template_editor.h"
#include "taobao_sim_shop.h"
#include "support/test_env.h"

#include "adapters/taobao/cainiao_waybill_shop_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

void ExpectGolden(const QString &script, const QString &name)
{
    const QString golden = SourceDir() + QStringLiteral("/tests/fixtures/print_engine/script_editor/") + name;
    if (qEnvironmentVariable("VELMORA_UPDATE_GOLDEN") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        QFile out(golden);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(script.toUtf8());
        return;
    }
    QFile in(golden);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << golden.toStdString() << " is missing: run with VELMORA_UPDATE_GOLDEN=1";
    EXPECT_EQ(script.toUtf8(), in.readAll()) << name.toStdString();
}

class WaybillTemplateEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        session = SignInAtSim(vendor.Start());
        TCainiaoWaybillShopService::ClearTemplateCache();
        shop = AddSimTaobaoShop();
        prompts.Inform = [this](const QString &text) { told << text; };
        prompts.Copy = [this](const QString &text) { clipboard = text; };
    }
    void TearDown() override
    {
        shop.reset();
        DisconnectFromSim(vendor);
    }
    // The Cainiao family, the courier and the standard template chosen as the combos do.
    void Choose(TWaybillTemplateEditorController &c, const QString &courier, const QString &standard)
    {
        c.SelectFamily(int(c.FamilyNames().indexOf(QStringLiteral("菜鸟电子面单服务"))));
        ASSERT_GE(c.Family(), 0) << c.FamilyNames().join(u',').toStdString();
        c.SelectCourier(int(c.CourierTexts().indexOf(courier)));
        ASSERT_GE(c.Courier(), 0);
        c.SelectTemplate(int(c.TemplateNames().indexOf(standard)));
        ASSERT_GE(c.Template(), 0) << c.TemplateNames().join(u',').toStdString();
    }

    TVendorSim vendor;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    TEditorPrompts prompts;
    QStringList told;
    QString clipboard;
};

TEST_F(WaybillTemplateEditorTest, ANewEntryGivesTheInsertScript)
{
    TWaybillTemplateEditorController c(prompts);
    EXPECT_EQ(c.ScriptCaption(), QStringLiteral("生成插入脚本"));
    EXPECT_FALSE(c.DeleteVisible());
    EXPECT_FALSE(c.GenerateScript());
    EXPECT_EQ(told.last(), QStringLiteral("请先选择一个电子面单平台"));
    c.SelectFamily(int(c.FamilyNames().indexOf(QStringLiteral("菜鸟电子面单服务"))));
    EXPECT_FALSE(c.GenerateScript());
    EXPECT_EQ(told.last(), QStringLiteral("请先选择一个快递公司"));
    c.SelectCourier(int(c.CourierTexts().indexOf(QStringLiteral("YTO|圆通速递"))));
    EXPECT_EQ(c.TemplateNames(), (QStringList{QStringLiteral("圆通标准模板"), QStringLiteral("圆通一联单")}));
    EXPECT_FALSE(c.GenerateScript());
    EXPECT_EQ(told.last(), QStringLiteral("请先选择对应的官方模板"));

    Choose(c, QStringLiteral("YTO|圆通速递"), QStringLiteral("圆通一联单"));
    c.Name = QStringLiteral("圆通一联单（自定义）");
    c.Code = QStringLiteral("CxYTO76");
    // A backslash and a quote reach the literal doubled.
    c.CustomText = QStringLiteral("  <layout name='velmora0'>C:\\Template</layout>\n");
    c.WidthText = QStringLiteral("300");
    c.HeightText = QStringLiteral("105");
    ASSERT_TRUE(c.GenerateScript());
    EXPECT_EQ(told.last(), TWaybillTemplateEditorController::Copied);
    EXPECT_EQ(clipboard, c.LastScript());
    ExpectGolden(clipboard, QStringLiteral("insert.sql"));
    EXPECT_EQ(c.Exts()[QStringLiteral("send_company_code")].ToString(), QStringLiteral(R"({"Default":"YTO"})"));
}

TEST_F(WaybillTemplateEditorTest, AnEntryOfTheLibraryGivesTheUpdateAndDeleteScripts)
{
    TWaybillTemplateEditorController c(prompts);
    // As "修改模板" hands it over: the courier picks the family of "Provider" and the template of its address.
    c.SetExts(QStringLiteral(R"({"Provider":"CaiNiao","standard_template_url":"HTTP://cloudprint.cainiao.com/template/standard/101/3",)"
                             R"("custom_template":"old","Editor":{"Width":1,"Height":1},"Page":{"Height":180}})"));
    c.SetCompanyCode(QStringLiteral("YTO"));
    c.SetTemplateCode(QStringLiteral("CxYTO"));
    c.Name = QStringLiteral("圆通标准");
    ASSERT_GE(c.Family(), 0);
    EXPECT_EQ(c.CourierTexts().value(c.Courier()), QStringLiteral("YTO|圆通速递"));
    EXPECT_EQ(c.TemplateNames().value(c.Template()), QStringLiteral("圆通标准模板"));
    EXPECT_EQ(c.ScriptCaption(), QStringLiteral("生成更新脚本"));
    EXPECT_TRUE(c.DeleteVisible());

    c.Code = QStringLiteral("CxYTO2");
    c.CustomText = QStringLiteral("[{\"name\":\"velmora0\",\"text\":\"It's\"}]");
    c.WidthText = QStringLiteral("400");
    c.HeightText = QStringLiteral("abc");
    ASSERT_TRUE(c.GenerateScript());
    ExpectGolden(clipboard, QStringLiteral("update.sql"));
    // One member each, the new values in the old places.
    int customs = 0, editors = 0;
    for (int i = 0; i < c.Exts().Count(); ++i) {
        customs += c.Exts().NameAt(i) == QLatin1String("custom_template");
        editors += c.Exts().NameAt(i) == QLatin1String("Editor");
    }
    EXPECT_EQ(customs, 1);
    EXPECT_EQ(editors, 1);
    EXPECT_EQ(c.Exts()[QStringLiteral("Editor")].ToString(), QStringLiteral(R"({"Width":400,"Height":0})"));

    // A width of 0 leaves "Editor" as it was.
    c.WidthText = QStringLiteral("0");
    ASSERT_TRUE(c.GenerateScript());
    EXPECT_EQ(c.Exts()[QStringLiteral("Editor")].ToString(), QStringLiteral(R"({"Width":400,"Height":0})"));

    ASSERT_TRUE(c.GenerateDeleteScript());
    ExpectGolden(clipboard, QStringLiteral("delete.sql"));
}

} // namespace
