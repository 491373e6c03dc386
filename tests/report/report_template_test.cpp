// The template file: our own format only, loaded and saved without losing what this version does not know.
#include "platform/model/shop_exception.h"
#include "report/print_fixture.h"
#include "report/report_engine.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ReportTemplate, SavingKeepsEveryMemberItDoesNotKnow)
{
    const QByteArray original = ReadFixture(QStringLiteral("report/unknown_members.fr3"));
    const TReportTemplate report = TReportTemplate::FromJsonText(original, QStringLiteral("unknown_members.fr3"));
    ASSERT_EQ(report.Pages.size(), 1u);
    ASSERT_EQ(report.Pages[0].Bands[0].Objects.size(), 4u);
    EXPECT_EQ(report.Pages[0].Bands[0].Objects[1].Zoom, 1.5);
    EXPECT_EQ(report.Pages[0].Bands[0].Objects[1].Tag, 50);
    EXPECT_EQ(report.Pages[0].MarginTop, 3);
    EXPECT_TRUE(report.Pages[0].Bands[0].Objects[2].Watermark);
    // Parsed documents are compared, not bytes, so spacing and line breaks in the file may differ.
    EXPECT_EQ(TJson::Parse(report.ToJsonText()), TJson::Parse(original));

    // A changed member is written in its place; the unknown ones stay around it.
    TReportTemplate edited = report;
    // One known member is changed in an object that also has unknown ones, then another inside its
    // nested font object.
    edited.Pages[0].Bands[0].Objects[1].Zoom = 2;
    edited.Pages[0].Bands[0].Objects[0].Font.Bold = true;
    const TJson saved = TJson::Parse(edited.ToJsonText());
    const TJson &objects = saved[QStringLiteral("pages")][0][QStringLiteral("bands")][0][QStringLiteral("objects")];
    EXPECT_EQ(objects[1].IntByName(QStringLiteral("zoom")), 2);
    EXPECT_EQ(objects[1].ValueByName(QStringLiteral("checksum")), QStringLiteral("auto"));
    // The changed member keeps its old position. Writing it by removing and adding it again would
    // move it to the end.
    EXPECT_EQ(objects[1].IndexOf(QStringLiteral("zoom")), 9);
    EXPECT_TRUE(objects[0][QStringLiteral("font")].BoolByName(QStringLiteral("bold")));
    // An unknown member beside the changed "bold" survives, so unknown members are kept in nested
    // objects too and not just at the top.
    EXPECT_EQ(objects[0][QStringLiteral("font")].IntByName(QStringLiteral("charset")), 134);
    EXPECT_EQ(objects[0].ValueByPath(QStringLiteral("highlight.condition")), QStringLiteral("1 = 1"));
    EXPECT_EQ(saved.ValueByPath(QStringLiteral("designer.guides[1]")), QStringLiteral("20.5"));
    // The position matters beyond tidiness: a file whose first member is not "format" is refused
    // on loading, as the FormatNotFirst case shows.
    EXPECT_EQ(saved.NameAt(0), QStringLiteral("format"));
    EXPECT_EQ(saved.NameAt(1), QStringLiteral("version"));

    // Through the engine's files too.
    QTemporaryDir dir;
    TReportEngine engine;
    // The same round trip through real files, where reading and writing could also lose something.
    ASSERT_TRUE(engine.LoadFromFile(FixturePath(QStringLiteral("report/unknown_members.fr3"))));
    const QString copy = dir.filePath(QStringLiteral("copy.fr3"));
    ASSERT_TRUE(engine.SaveToFile(copy));
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(TJson::Parse(file.readAll()), TJson::Parse(original));
}

// The content is a QByteArray because one case holds zero bytes. The reason is only a part of the
// expected message.
struct TForeignCase {
    const char *name;
    QByteArray content;
    const char *reason;
};

// The ZipArchive row gives its length of 8, since a plain literal would end at its first zero
// byte, after 5. NewerVersion has its own message, because that file is ours but too new. An
// unknown object type is refused, whereas unknown members of a known object are kept.
const TForeignCase ForeignCases[] = {
    {"OtherReportToolXml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.0\"><Script>begin end.</Script></TfrxReport>",
     "不是本系统的报表模板格式"},
    {"JsonWithoutFormat", "{\"pages\": []}", "不是本系统的报表模板格式"},
    {"FormatNotFirst", "{\"version\": 1, \"format\": \"velmora-report\", \"pages\": []}", "不是本系统的报表模板格式"},
    {"OtherFormat", "{\"format\": \"other\", \"version\": 1}", "不是本系统的报表模板格式"},
    {"NoVersion", "{\"format\": \"velmora-report\", \"pages\": []}", "不是本系统的报表模板格式"},
    {"NewerVersion", "{\"format\": \"velmora-report\", \"version\": 7, \"pages\": []}", "高于本程序支持的版本"},
    {"ZipArchive", QByteArray("PK\x03\x04\x14\x00\x00\x00", 8), "不是本系统的报表模板格式"},
    {"Empty", "", "不是本系统的报表模板格式"},
    {"UnknownObject", "{\"format\": \"velmora-report\", \"version\": 1, \"pages\": [{\"bands\": [{\"type\": \"masterData\", "
                      "\"objects\": [{\"type\": \"script\"}]}]}]}",
     "未知的对象类型“script”"},
};

class ForeignContentTest : public testing::TestWithParam<TForeignCase> {};

TEST_P(ForeignContentTest, IsRefusedWithAClearErrorAndLeavesAnEmptyReport)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("Foreign.fr3"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    // Closing flushes the content, which the engine then reads through the file's name.
    file.close();

    TReportEngine engine;
    // A good template is loaded first, so the checks at the end show that a failed load clears it
    // and does not leave the old report ready to print.
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/PuTongDan.fr3"))));
    try {
        engine.LoadFromFile(fileName);
        FAIL() << "loaded";
    } catch (const EShopException &e) {
        // The message names the file first and then gives the reason, so both parts are checked.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("无法打开报表模板“%1”：").arg(fileName))) << e.Message().toStdString();
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(GetParam().reason))) << e.Message().toStdString();
    }
    EXPECT_TRUE(engine.Template().IsEmpty());
    EXPECT_FALSE(engine.Prepare());
}
INSTANTIATE_TEST_SUITE_P(Table, ForeignContentTest, testing::ValuesIn(ForeignCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReportTemplate, AMissingFileLoadsNothingAndPreparesNothing)
{
    TReportEngine engine;
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/PuTongDan.fr3"))));
    // A missing file is reported by returning false, unlike foreign content, which throws. In both
    // cases the template loaded before is gone.
    EXPECT_FALSE(engine.LoadFromFile(QDir(TTestEnv::DataDir()).filePath(QStringLiteral("Template/None/Missing.fr3"))));
    EXPECT_TRUE(engine.Template().IsEmpty());
    EXPECT_TRUE(engine.FileName().isEmpty());
    EXPECT_FALSE(engine.Prepare());
    EXPECT_EQ(engine.PreparedPageCount(), 0);
}

TEST(ReportTemplate, EveryShippedTemplateLoadsAndSavesToTheSameDocument)
{
    // The comparison is exact, order included. A new shipped template must be added here in its
    // place, and the count of 9 expected by the installation test below rises with it.
    const QStringList names = DefaultReportTemplates();
    EXPECT_EQ(names, (QStringList{QStringLiteral("SaleCount/Default.fr3"), QStringLiteral("TopLogisticsCompany/JdPartnerHot.fr3"),
                                  QStringLiteral("TopLogisticsCompany/JopCodHot.fr3"), QStringLiteral("TopLogisticsCompany/JopPayHot.fr3"),
                                  QStringLiteral("TopLogisticsCompany/PuTongDan.fr3"), QStringLiteral("TopLogisticsCompany/SfHotTwo.fr3"),
                                  QStringLiteral("TopLogisticsCompany/SfHotTwoCluster.fr3"),
                                  QStringLiteral("TopOrderInvoice/Default.fr3"), QStringLiteral("TopPurchaseOrder/Default.fr3")}));
    for (const QString &name : names) {
        const QByteArray content = DefaultReportTemplate(name);
        const TReportTemplate report = TReportTemplate::FromJsonText(content, name);
        EXPECT_FALSE(report.IsEmpty()) << name.toStdString();
        // Loading and saving must not add defaults or drop members for any shipped template.
        EXPECT_EQ(TJson::Parse(report.ToJsonText()), TJson::Parse(content)) << name.toStdString();
    }
}

TEST(ReportTemplate, DefaultsAreInstalledOnceAndNeverOverwriteTheUsersFiles)
{
    QTemporaryDir dir;
    // The data directory is shared by the whole process, so the old value is kept and put back at
    // the end for the tests that follow.
    const QString previous = TAppPaths::DataDir();
    TAppPaths::SetDataDir(dir.path());
    // The result is the number of files written: all nine, because the directory is still empty.
    EXPECT_EQ(InstallDefaultReportTemplates(), 9);
    const QString invoice = ReportTemplateFile(QString::fromLatin1(InvoiceTemplateFolder), QStringLiteral("Default"));
    EXPECT_EQ(invoice, dir.filePath(QStringLiteral("Template/TopOrderInvoice/Default.fr3")));
    ASSERT_TRUE(QFile::exists(invoice));
    {
        // The inner block closes the file before the second installation and the load below look
        // at it.
        QFile file(invoice);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"format\": \"velmora-report\", \"version\": 1, \"name\": \"我的发货单\"}");
    }
    // Nothing is written this time because each file already exists. The name read back below
    // proves that the user's content was left as it was.
    EXPECT_EQ(InstallDefaultReportTemplates(), 0);
    TReportEngine engine;
    EXPECT_TRUE(engine.LoadFromFile(invoice));
    EXPECT_EQ(engine.Template().Name, QStringLiteral("我的发货单"));
    TAppPaths::SetDataDir(previous);
}

} // namespace
