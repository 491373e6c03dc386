// The Cainiao custom-area designer's work on both backends, with vendor-sim's Taobao shop and print-sim's
// Cainiao print client over real sockets: the editor's sizes by template code and extension data, the
// print settings of the newer keys before the older ones, the boxes kept inside the design area and
// numbered velmora0 … velmora100, the save (boxes without text left out, the LPML file written), the
// settings exported and imported, the printer list and the test print with its configuration, standard
// template and custom area, and the font dialog's and the offset fields' checks.
#include "adapters/taobao/cainiao_custom_area.h"
#include "adapters/taobao/cainiao_new_edt_controller.h"
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "data/couriers/logistics_company_api.h"
#include "db_test.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "print_engine/templates/custom_template_file.h"
#include "print_sim/print_sim.h"
#include "taobao_sim_shop.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Fixture for the designer tests. SetUp starts print-sim, points the local settings at its port,
// signs in at vendor-sim and inserts four templates; the tests then build a controller from host
// and read back what it did from told, setup.ini, the layout file and the simulator's records.
// TearDown undoes this in reverse dependency order.
class CaiNiaoNewEdtTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // GTEST_SKIP in the base SetUp returns from the base alone, so this has to stop too. It
        // leaves session and local null, which is why TearDown tests them.
        if (IsSkipped())
            return;
        // Keys saved by an earlier test would otherwise be read as this test's settings, and
        // LoadBoxes would give a stored list where the default is expected.
        QFile::remove(TIniApi::SetupFileName());
        // The simulator has to be listening before its port is written to the settings below;
        // Port() is read from the running server.
        ASSERT_NE(printer.Start(0), 0);
        printer.SetPrinters({QStringLiteral("Sim Printer 1")});
        // SetCurrent takes a raw pointer, so ownership stays with this fixture and the previous
        // settings are kept to be put back.
        local = std::make_unique<TLocalSettings>(QFileInfo(TIniApi::SetupFileName()).absolutePath() + QStringLiteral("/config.settings"));
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.WSPort"), QString::number(printer.Port()));
        // This test program owns print-sim's socket, so it stands in for the print client.
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.Process"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        session = SignInAtSim(vendor.Start());
        // The call is static and needs no shop object, so what it clears does not belong to one
        // fixture. It runs before the shop is added, so no test starts from templates another one
        // fetched.
        TCainiaoWaybillShopService::ClearTemplateCache();
        shop = AddSimTaobaoShop();
        // One template to insert. An empty exts leaves the sizes to the template code; the JSON in
        // C3ZTO's row overrides them.
        struct TRow {
            const char *code, *name, *exts;
        };
        // The courier columns are the same in all four rows, C3ZTO's included, so the tests tell
        // the templates apart by code and name. Names hold Chinese text and go through fromUtf8;
        // codes and extension data are plain ASCII, for which fromLatin1 is enough.
        for (const TRow &row : {TRow{"CxYTO", "圆通菜鸟", ""}, TRow{"C1YTO", "圆通76", ""}, TRow{"C3YTO", "圆通100", ""},
                                TRow{"C3ZTO", "中通", R"({"Editor":{"Width":380,"Height":600},"Page":{"CustomArea":{"Height":35}}})"}})
            TLogisticsCompanyApi::Insert(QStringLiteral("1"), QStringLiteral("YTO"), QStringLiteral("圆通速递"), QString(),
                                         QString::fromLatin1(row.code), QString::fromUtf8(row.name), 1, 1, QString(),
                                         QString::fromLatin1(row.exts), &Db());
        // The callbacks capture this fixture, so a controller built from host must not outlive the
        // test body. Messages land in told in the order they were given, which lets tests check
        // told.last() or compare the whole list.
        host.Prompts.Inform = [this](const QString &text) { told << text; };
        // The controller gets the same path function the tests call themselves, so both look at
        // one layout file.
        host.CustomTemplateFile = [](const QString &code, const QString &extension) { return GetCustomTemplateFileName(code, extension); };
        host.OpenUrl = [this](const QString &url) { opened << url; };
    }
    // Also runs after a skipped SetUp, when nothing was signed in. The shop is released before the
    // session it was made under is disconnected.
    void TearDown() override
    {
        shop.reset();
        if (session) {
            DisconnectFromSim(vendor);
            session.reset();
        }
        // The global pointer must leave this object before the unique_ptr member destroys it, or
        // later code would reach freed settings.
        if (local)
            TLocalSettings::SetCurrent(previous);
        printer.Stop();
        ShippedDbTest::TearDown();
    }
    // Sets just name, bounds and text. Alignment and font keep the struct's defaults, which show
    // up in the saved style as left, 黑体, 9 and normal.
    static TCaiNiaoBox Box(const QString &name, QRect bounds, const QString &text)
    {
        TCaiNiaoBox box;
        box.Name = name;
        box.Bounds = bounds;
        box.Text = text;
        return box;
    }
    // Gives an empty string when the file cannot be opened, so a check that some text is absent
    // would pass for a missing file. Pair it with a check that some text is present.
    static QString Read(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }

    TPrintSim printer;
    TVendorSim vendor;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
    TCaiNiaoNewEdtController::THost host;
    QStringList told, opened;
};

// Walks one controller through four codes, so sizes left over from the previous code would show as
// a failure.
TEST_P(CaiNiaoNewEdtTest, TheEditorIsSizedByTheTemplateCodeUnlessItsExtensionSaysSo)
{
    struct TCase {
        const char *code;
        QSize editor, area, client, paper;
    };
    // In these rows the design area is as wide as the editor, and the window is 300 wider at the
    // same height: C1YTO's 305 gives 605. C3ZTO takes 380 by 600 from its extension data and a
    // design height of 150 instead of 160, while its test paper stays 100 by 180.
    const TCase cases[] = {
        {"C1YTO", {305, 521}, {305, 160}, {605, 521}, {76, 130}},
        {"C3YTO", {400, 720}, {400, 160}, {700, 720}, {100, 180}},
        {"CxYTO", {400, 724}, {400, 160}, {700, 724}, {100, 180}},
        {"C3ZTO", {380, 600}, {380, 150}, {680, 600}, {100, 180}},
    };
    TCaiNiaoNewEdtController c(host);
    for (const TCase &t : cases) {
        c.SetMyTemplateCode(QString::fromLatin1(t.code));
        EXPECT_EQ(c.EditorSize(), t.editor) << t.code;
        EXPECT_EQ(c.DesignAreaSize(), t.area) << t.code;
        EXPECT_EQ(c.ClientSize(), t.client) << t.code;
        EXPECT_EQ(c.TestPaperSize(), t.paper) << t.code;
    }
    // The loop ended on C3ZTO, so the caption carries that template's name; reordering the cases
    // changes this expectation.
    EXPECT_EQ(c.WindowCaption(), QStringLiteral("电子面单自定义模板设计-中通"));
    // No inserted template has this code, so there is no name to append and the bare caption
    // remains.
    c.SetMyTemplateCode(QStringLiteral("Unknown"));
    EXPECT_EQ(c.WindowCaption(), TCaiNiaoNewEdtController::Caption);
}

TEST_P(CaiNiaoNewEdtTest, SettingsBoxesAndTheSaveWithItsLayoutFile)
{
    TIniApi ini;
    // The newer key wins over the older one; alone, the older ones are read (with their opposite sense).
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("topLogo"), QStringLiteral("0"));
    // Read alone, this 0 would mean the top logo is on, because the older key has the opposite
    // sense. topLogo says off, so the false result below shows which of the two was used.
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("CpLogoUp"), QStringLiteral("0"));
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("AssignPrinter"), QStringLiteral("P1"));
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("OffsetTop"), QStringLiteral("2"));
    // No newer key is written for the bottom logo, so this 0 is read and inverted to true.
    // OffsetLeft has no key of either kind and comes back as "0".
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("CpLogoDown"), QStringLiteral("0"));
    TCaiNiaoNewEdtController c(host);
    c.SetMyTemplateCode(QStringLiteral("CxYTO"));
    TCaiNiaoPrintOptions options = c.LoadOptions();
    EXPECT_EQ(options.Printer, QStringLiteral("P1"));
    EXPECT_EQ(options.OffsetTop, QStringLiteral("2"));
    EXPECT_EQ(options.OffsetLeft, QStringLiteral("0"));
    EXPECT_FALSE(options.TopLogo);
    EXPECT_TRUE(options.BottomLogo);

    // The wide default; a stored box outside the area comes back into it.
    std::vector<TCaiNiaoBox> boxes = c.LoadBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The default for a 400 wide area leaves 4 on both sides: 4 + 392 + 4 = 400.
    EXPECT_EQ(boxes[0].Bounds, QRect(4, 4, 392, 130));
    EXPECT_TRUE(boxes[1].Bold);
    TJson stored = TJson::Parse(QStringLiteral(R"([{"name":"velmora0","left":-50,"top":300,"width":150,"height":21,"text":"x",)"
                                               R"("style":"align:right;fontFamily:宋体;fontSize:12;fontWeight:bold;"}])"));
    CainiaoCustomArea::StoreItems(ini, QStringLiteral("CxYTO"), stored);
    boxes = c.LoadBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The box is moved, not shrunk. Left -50 becomes 0, and top 300 becomes 160 - 21 = 139, the
    // lowest place where the full height still fits in the area.
    EXPECT_EQ(boxes[0].Bounds, QRect(0, 139, 150, 21));
    EXPECT_EQ(boxes[0].Align, QStringLiteral("right"));
    EXPECT_EQ(boxes[0].FontFamily, QStringLiteral("宋体"));
    EXPECT_EQ(boxes[0].FontSize, 12);

    EXPECT_EQ(TCaiNiaoNewEdtController::NextBoxName({QStringLiteral("velmora0"), QStringLiteral("velmora1")}), QStringLiteral("velmora2"));
    // All 101 names from velmora0 to velmora100 are taken. The empty result means no name is left,
    // so a caller must test for it before creating a box.
    QStringList all;
    for (int i = 0; i <= 100; ++i)
        all << QStringLiteral("velmora%1").arg(i);
    EXPECT_TRUE(TCaiNiaoNewEdtController::NextBoxName(all).isEmpty());

    // Saved: the box without text is left out, the older keys go, the layout file follows the list.
    options.Printer = QStringLiteral(" Sim Printer 1 ");
    options.OffsetLeft = QStringLiteral("-1.5");
    options.TopLogo = true;
    // The first text has a line break and two bracketed fields, which must survive storage; the
    // second box has bounds but no text and must vanish from both the list and the layout file.
    const std::vector<TCaiNiaoBox> edited{Box(QStringLiteral("velmora0"), {6, 10, 150, 21}, QStringLiteral("订单：[订单编号]\r\n[卖家备注]")),
                                          Box(QStringLiteral("velmora1"), {0, 40, 100, 21}, QString())};
    ASSERT_TRUE(c.SaveTemplateSettings(QStringLiteral("CxYTO"), true, options, edited));
    EXPECT_EQ(told.last(), QStringLiteral("保存成功"));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CxYTO"), QStringLiteral("AssignPrinter")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("CxYTO"), QStringLiteral("CpLogoUp")));
    // The spaces around the name were trimmed on saving. The name is later matched against the
    // client's printer list, where padding would make it a different printer.
    EXPECT_EQ(ini.ReadString(QStringLiteral("CxYTO"), QStringLiteral("printer")), QStringLiteral("Sim Printer 1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CxYTO"), QStringLiteral("xOffset")), QStringLiteral("-1.5"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CxYTO"), QStringLiteral("topLogo")), QStringLiteral("1"));
    // Compared as one string, so member order and the closing semicolon of the style count too.
    // The \r\n inside the raw literal is JSON's escape, not a real line break.
    EXPECT_EQ(CainiaoCustomArea::StoredItems(ini, QStringLiteral("CxYTO")),
              QStringLiteral(R"([{"name":"velmora0","left":6,"top":10,"width":150,"height":21,"text":"订单：[订单编号]\r\n[卖家备注]",)"
                             R"("style":"align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;"}])"));
    const QString xml = Read(GetCustomTemplateFileName(QStringLiteral("CxYTO"), QStringLiteral(".xml")));
    // The layout numbers match a quarter of the pixels with halves rounded to the even number: 6 /
    // 4 = 1.5 gives 2, 10 / 4 = 2.5 also gives 2, 150 / 4 = 37.5 gives 38, and 21 / 4 = 5.25 gives
    // 5. Ordinary half-up rounding would turn the top into 3.
    EXPECT_TRUE(xml.contains(QStringLiteral("<layout left=\"2\" top=\"2\" width=\"38\" height=\"5\"><text editor:_printName_=\"velmora0\"")))
        << xml.toStdString();
    EXPECT_FALSE(xml.contains(QStringLiteral("velmora1")));

    // Applied to every Cainiao template.
    c.ApplyToAll(options, edited);
    // Nothing was stored under this code before, so a matching list can have come from ApplyToAll
    // alone.
    EXPECT_EQ(CainiaoCustomArea::StoredItems(ini, QStringLiteral("C3BESTQJTCluster")), CainiaoCustomArea::StoredItems(ini, QStringLiteral("CxYTO")));
    // Pins the length of the code list; adding or dropping a template code means changing this
    // number as well.
    EXPECT_EQ(TCaiNiaoNewEdtController::AllTemplateCodes().size(), 42);

    // The default back: the list of the template's width.
    c.RestoreDefault();
    // One box with text was stored, so a count of two shows the default list is back.
    EXPECT_EQ(c.LoadBoxes().size(), 2u);
}

TEST_P(CaiNiaoNewEdtTest, SettingsTravelInAnExportFileAndComeBackWhenImported)
{
    TIniApi ini;
    TCaiNiaoNewEdtController c(host);
    c.SetMyTemplateCode(QStringLiteral("CxYTO"));
    TCaiNiaoPrintOptions options;
    options.Printer = QStringLiteral("Sim Printer 1");
    options.OffsetTop = QStringLiteral("3");
    options.BottomLogo = true;
    const std::vector<TCaiNiaoBox> boxes{Box(QStringLiteral("velmora0"), {8, 8, 200, 40}, QStringLiteral("[物品明细]"))};
    // ExportSettings is handed the options but no boxes, so the boxes have to be saved before the
    // export.
    ASSERT_TRUE(c.SaveTemplateSettings(QStringLiteral("CxYTO"), false, options, boxes));
    QTemporaryDir dir;
    // The name is given without an extension; the file is found below as mine.ini.
    ASSERT_TRUE(c.ExportSettings(dir.filePath(QStringLiteral("mine")), options));
    EXPECT_EQ(told.last(), QStringLiteral("导出成功"));
    const TIniFile exported(dir.filePath(QStringLiteral("mine.ini")));
    EXPECT_EQ(exported.ReadString(QStringLiteral("CaiNiaoCommon"), QStringLiteral("AssignPrinter")), QStringLiteral("Sim Printer 1"));
    // The export uses the older key names with their opposite sense: TopLogo is false and is
    // written as 1, BottomLogo is true and is written as 0.
    EXPECT_EQ(exported.ReadString(QStringLiteral("CaiNiaoCommon"), QStringLiteral("CpLogoUp")), QStringLiteral("1"));
    EXPECT_EQ(exported.ReadString(QStringLiteral("CaiNiaoCommon"), QStringLiteral("CpLogoDown")), QStringLiteral("0"));

    // Another template that was saved before takes the imported settings and boxes.
    c.SetMyTemplateCode(QStringLiteral("C3YTO"));
    // Saved with an empty box list, so the single box found after the import must come from the
    // file.
    ASSERT_TRUE(c.SaveTemplateSettings(QStringLiteral("C3YTO"), false, TCaiNiaoPrintOptions(), {}));
    ASSERT_TRUE(c.ImportSettings(dir.filePath(QStringLiteral("mine.ini"))));
    EXPECT_EQ(told.last(), QStringLiteral("导入成功"));
    const TCaiNiaoPrintOptions imported = c.LoadOptions();
    EXPECT_EQ(imported.Printer, QStringLiteral("Sim Printer 1"));
    EXPECT_EQ(imported.OffsetTop, QStringLiteral("3"));
    // The exported 1 is inverted again on the way in, so both logo settings end as they started.
    EXPECT_FALSE(imported.TopLogo);
    EXPECT_TRUE(imported.BottomLogo);
    ASSERT_EQ(c.LoadBoxes().size(), 1u);
    EXPECT_EQ(c.LoadBoxes()[0].Text, QStringLiteral("[物品明细]"));
}

// An export file whose item list is no list (an object, an item without a name, not Base64) is refused
// whole with a message; a broken list in setup.ini is told and the default shows.
TEST_P(CaiNiaoNewEdtTest, ABrokenItemListIsNeitherImportedNorShownSilently)
{
    TIniApi ini;
    TCaiNiaoNewEdtController c(host);
    c.SetMyTemplateCode(QStringLiteral("CxYTO"));
    TCaiNiaoPrintOptions options;
    options.OffsetTop = QStringLiteral("1");
    ASSERT_TRUE(c.SaveTemplateSettings(QStringLiteral("CxYTO"), false, options,
                                       {Box(QStringLiteral("velmora0"), {8, 8, 200, 40}, QStringLiteral("[物品明细]"))}));
    // The reference for the cases below: after each refused import the stored list must equal this
    // text.
    const QString before = CainiaoCustomArea::StoredItems(ini, QStringLiteral("CxYTO"));
    QTemporaryDir dir;
    struct TCase {
        const char *what;
        QString stored;
    };
    // The list is kept in the ini file as Base64 of its JSON, so a broken list has to be encoded
    // as well to get past decoding and fail on its content.
    const auto base64 = [](const char *json) { return QString::fromLatin1(QByteArray(json).toBase64()); };
    // The first four decode properly and fail as JSON or by their shape; the last one already
    // fails at the Base64 step.
    for (const TCase &k : {TCase{"an object", base64(R"({"name":"velmora0"})")},
                           TCase{"an item without a name", base64(R"([{"left":1,"text":"x"}])")},
                           TCase{"an item that is text", base64(R"(["velmora0"])")},
                           TCase{"JSON cut short", base64(R"([{"name":"velmora0","text":)")},
                           TCase{"no Base64", QStringLiteral("%%not base64%%")}}) {
        SCOPED_TRACE(k.what);
        const QString file = dir.filePath(QString::fromLatin1(k.what) + QStringLiteral(".ini"));
        {
            // The inner block ends this object's life before ImportSettings opens the same file.
            TIniFile out(file);
            // This offset is valid by itself. If the import took settings before checking the
            // list, 9 would replace the stored 1.
            out.WriteString(QStringLiteral("CaiNiaoCommon"), QStringLiteral("OffsetTop"), QStringLiteral("9"));
            out.WriteString(QStringLiteral("CaiNiaoCommon"), QStringLiteral("CustomProgramData"), k.stored);
        }
        // Emptied so that the comparison below also proves there was exactly one message.
        told.clear();
        EXPECT_FALSE(c.ImportSettings(file));
        EXPECT_EQ(told, QStringList{TCaiNiaoNewEdtController::ImportBrokenText});
        EXPECT_EQ(CainiaoCustomArea::StoredItems(ini, QStringLiteral("CxYTO")), before);
        EXPECT_EQ(c.LoadOptions().OffsetTop, QStringLiteral("1"));
    }

    // A list broken in setup.ini itself: told, and the default list shows.
    ini.WriteString(QStringLiteral("CxYTO"), QStringLiteral("CustomProgramData"), base64(R"({"name":"velmora0"})"));
    told.clear();
    // The stored value is sound Base64 and sound JSON, but an object instead of a list, so the two
    // default boxes appear.
    EXPECT_EQ(c.LoadBoxes().size(), 2u);
    EXPECT_EQ(told, QStringList{TCaiNiaoNewEdtController::StoredListBrokenText});
    // A sound list is shown without a word.
    told.clear();
    ASSERT_TRUE(c.SaveTemplateSettings(QStringLiteral("CxYTO"), false, options,
                                       {Box(QStringLiteral("velmora0"), {8, 8, 200, 40}, QStringLiteral("[物品明细]"))}));
    // Drops anything the save reported, so the empty list below speaks for LoadBoxes alone.
    told.clear();
    EXPECT_EQ(c.LoadBoxes().size(), 1u);
    EXPECT_TRUE(told.isEmpty());
}

TEST_P(CaiNiaoNewEdtTest, TheTestPrintConfiguresThePrinterAndPrintsTheCustomAreaWithTheStandardTemplate)
{
    TCaiNiaoNewEdtController c(host);
    c.SetMyTemplateCode(QStringLiteral("CxYTO"));
    EXPECT_EQ(c.GetPrinters(), QStringList{QStringLiteral("Sim Printer 1")});
    TCaiNiaoPrintOptions options;
    options.Printer = QStringLiteral("Sim Printer 1");
    options.OffsetLeft = QStringLiteral("-2");
    options.OffsetTop = QStringLiteral("1.5");
    options.TopLogo = true;
    const std::vector<TCaiNiaoBox> boxes{Box(QStringLiteral("velmora0"), {4, 4, 392, 40}, QStringLiteral("测试 [订单编号]"))};
    // GetPrinters has already talked to the simulator; clearing here makes the count of two below
    // cover the test print alone.
    printer.ClearCommands();
    ASSERT_TRUE(c.TestPrint(options, boxes)) << told.join(u'\n').toStdString();
    EXPECT_EQ(told.last(), QStringLiteral("发送打印任务成功"));
    // The print's layout file is written under CxYTO_Test, so the selected code has to be CxYTO
    // again afterwards, or later saves would go to the test template. The failing print at the end
    // is checked for the same.
    EXPECT_EQ(c.MyTemplateCode(), QStringLiteral("CxYTO"));

    const QList<TJson> commands = printer.Commands();
    // The order matters: the printer configuration goes out first, so the offsets, logos and paper
    // are set before the page is printed.
    ASSERT_EQ(commands.size(), 2);
    const TJson &config = commands[0];
    EXPECT_EQ(config.ValueByName(QStringLiteral("cmd")), QStringLiteral("setPrinterConfig"));
    // The offsets are text in the options but must be JSON numbers here: "-2" becomes -2 and "1.5"
    // stays 1.5. The paper size is the selected template's test paper.
    EXPECT_EQ(config[QStringLiteral("printer")].ToString(),
              QStringLiteral(R"({"name":"Sim Printer 1","needTopLogo":true,"needBottomLogo":false,"horizontalOffset":-2,)"
                             R"("verticalOffset":1.5,"paperSize":{"width":100,"height":180}})"));
    const TJson &print = commands[1];
    EXPECT_EQ(print.ValueByName(QStringLiteral("cmd")), QStringLiteral("print"));
    const TJson &task = print[QStringLiteral("task")];
    // The fallback is true, so a task without the preview member fails this check instead of
    // passing by accident.
    EXPECT_FALSE(task.BoolByName(QStringLiteral("preview"), true));
    EXPECT_EQ(task.ValueByName(QStringLiteral("notifyMode")), QStringLiteral("allInOne"));
    const TJson &contents = task[QStringLiteral("documents")][0][QStringLiteral("contents")];
    EXPECT_EQ(contents[0].ValueByName(QStringLiteral("templateURL")), QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
    EXPECT_EQ(contents[0].ValueByName(QStringLiteral("signature")), QStringLiteral("velmora"));
    const TJson &data = contents[0][QStringLiteral("data")];
    // Members are looked up by position, so this checks the order in which the data is written as
    // well as the names.
    EXPECT_EQ(data.NameAt(0), QStringLiteral("recipient"));
    EXPECT_EQ(data.NameAt(3), QStringLiteral("waybillCode"));
    EXPECT_EQ(data.ValueByPath(QStringLiteral("recipient.address.detail")), QStringLiteral("测试数据，供您打印测试，调整偏移使用。"));
    // The custom area of the test code, a little lower on the paper, read by the print client from its file.
    const QString file = GetCustomTemplateFileName(QStringLiteral("CxYTO_Test"), QStringLiteral(".xml"));
    EXPECT_TRUE(contents[1].ValueByName(QStringLiteral("templateURL")).startsWith(QStringLiteral("file:///")));
    const QList<TPrintSim::TFetch> fetches = printer.TemplateFetches();
    // One fetch is recorded, and its body matches the custom area's file byte for byte.
    ASSERT_EQ(fetches.size(), 1);
    EXPECT_EQ(fetches[0].status, 200);
    EXPECT_EQ(fetches[0].body, Read(file).toUtf8());
    EXPECT_TRUE(fetches[0].body.contains("top=\"140\""));
    EXPECT_EQ(printer.PrintedDocuments().size(), 1);

    // A printer the client does not have: the configuration is refused and nothing prints.
    options.Printer = QStringLiteral("没有的打印机");
    printer.ClearCommands();
    EXPECT_FALSE(c.TestPrint(options, boxes));
    // The client's own reason follows the colon, so just the fixed beginning is compared.
    EXPECT_TRUE(told.last().startsWith(QStringLiteral("配置打印机失败，程序退出，失败原因："))) << told.last().toStdString();
    // The one command is the refused configuration; the print command was never sent.
    EXPECT_EQ(printer.Commands().size(), 1);
    EXPECT_EQ(c.MyTemplateCode(), QStringLiteral("CxYTO"));
}

// A plain TEST without the fixture: the functions called here are static and need neither database
// nor simulators.
TEST(CaiNiaoFontAndOffsets, TheChecksFailInTheirOrderAndTheFieldsTakeOnlyANumber)
{
    const QStringList installed{QStringLiteral("黑体"), QStringLiteral("宋体")};
    struct TCase {
        const char *family, *size, *align, *weight, *message;
    };
    // Each row but the last breaks a single field and names the message for it; 楷体 is filled in
    // but not among the installed fonts. The last row passes all checks, which CheckFont reports
    // as an empty string.
    const TCase cases[] = {
        {"", "9", "左对齐", "标准", "请选择字体类型！"},
        {"楷体", "9", "左对齐", "标准", "字体类型不存在，请核查！"},
        {"黑体", "", "左对齐", "标准", "请输入字体大小！"},
        {"黑体", "9", "", "标准", "请选择对齐方式！"},
        {"黑体", "9", "左对齐", "", "请选择字体粗细！"},
        {"宋体", "12", "居中对齐", "加粗", ""},
    };
    for (const TCase &t : cases)
        EXPECT_EQ(TCaiNiaoNewEdtController::CheckFont(QString::fromUtf8(t.family), installed, QString::fromUtf8(t.size),
                                                      QString::fromUtf8(t.align), QString::fromUtf8(t.weight)),
                  QString::fromUtf8(t.message))
            << t.family << t.size;
    TCaiNiaoBox box;
    TCaiNiaoNewEdtController::ApplyFont(box, QStringLiteral("宋体"), QStringLiteral("12"), QStringLiteral("居中对齐"), QStringLiteral("加粗"));
    // The dialog's Chinese words become the stored ones, 居中对齐 to center and 加粗 to bold, in the
    // same style format that LoadBoxes reads back.
    EXPECT_EQ(TCaiNiaoNewEdtController::StyleOf(box), QStringLiteral("align:center;fontFamily:宋体;fontSize:12;fontWeight:bold;"));

    EXPECT_TRUE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("1"), u'5'));
    // The check gets the field's text and the key, not the cursor position. A minus is therefore
    // accepted while the text has none, even though "1" is already there; a second minus or a
    // second point is refused.
    EXPECT_TRUE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("1"), u'-'));
    EXPECT_FALSE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("-1"), u'-'));
    EXPECT_TRUE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("-1"), u'.'));
    EXPECT_FALSE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("-1.5"), u'.'));
    EXPECT_FALSE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("1"), u'a'));
    // Backspace arrives as a character too; refusing it would leave the user unable to correct the
    // field.
    EXPECT_TRUE(TCaiNiaoNewEdtController::OffsetKeyAllowed(QStringLiteral("1"), u'\b'));
}

// GoogleTest runs TEST_P cases for the parameters a suite is instantiated with, so a new fixture
// in this style needs its own such line.
VELMORA_DB_TEST_SUITE(CaiNiaoNewEdtTest);

} // namespace
