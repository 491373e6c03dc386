// The spreadsheet importer with the tracking window's settings, on both backends, over the .xls and .xlsx
// files LibreOffice made from tests/fixtures/spreadsheets/waybills.csv: columns named like a label map
// themselves, a saved mapping brings the rest back, rows are inserted once (a second import skips them),
// cells with quotes and SQL in them stay values; a damaged file, a missing mapping or no shop import
// nothing; rows without an order number get unique ids. The tracking window's export is read back by
// python3-openpyxl.
#include "data/query/aq_api.h"
#include "db_test.h"
#include "orders/pipeline/tracking/logistics_trace_controller.h"
#include "orders/pipeline/spreadsheets/xls_importer_controller.h"
#include "pipeline_test_support.h"
#include "support/test_env.h"
#include "ui/presets.h"
#include "support/xlsx_rows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Stands in for the dialogs of both controllers, so one object can be handed to the tracking
// window and to the importer, and their messages land in one list in the order they were raised.
// Answers are set beforehand through the fields.
class TImporterTestPrompts : public ITracePrompts, public IImporterPrompts {
public:
    void Message(const QString &title, const QString &text, const QString &detail) override
    {
        // The three parts are joined with bars, so a message with an empty detail still ends in a
        // bar. Expectations that compare the whole string have to include it, as the import totals
        // do.
        messages << title + u'|' + text + u'|' + detail;
    }
    // Records only title and text, without a closing bar, unlike Message. The answer is whatever
    // the test put in choice; the offered buttons are ignored.
    int Choose(const QString &title, const QString &text, const QString &, const QStringList &) override
    {
        messages << title + u'|' + text;
        return choice;
    }
    bool Ask(const QString &, const QString &) override { return true; }
    QString SaveFileName(const QString &) override { return saveName; }
    void OpenFile(const QString &fileName) override { opened << fileName; }
    void OpenFolder(const QString &fileName) override { opened << fileName; }
    // Hands out the queued answers front to back. An empty queue behaves like a cancelled dialog:
    // false, with text left as it was.
    bool Input(const QString &, const QString &, QString &text) override
    {
        if (inputs.isEmpty())
            return false;
        text = inputs.takeFirst();
        return true;
    }
    QStringList messages, opened, inputs;
    QString saveName;
    int choice = 0;
};

// Pairs a case name with a fixture file under spreadsheets/. The test body has its expected values
// written in, so a file added here must hold the same columns and the same four rows.
struct TSheetImportCase {
    const char *name;
    const char *file;
};

const TSheetImportCase SheetImportCases[] = {{"Xls", "waybills.xls"}, {"Xlsx", "waybills.xlsx"}};

// The importer's world: the schema, the Taobao couriers, an offline shop with the sender's address.
void ImporterWorld(TDbConnection &db)
{
    // The schema has to be in place before the shop row below can be inserted.
    UpgradeTo(db, ShippedDocument());
    RegisterTaobaoPlatform();
    // Nick and name come back from the importer as one entry, "线下店|维摩拉门店". The seller columns
    // matter too: the import test expects the address to turn up as the sender's address of the
    // waybill.
    TAqApi(db)
        .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_state,"
                               "top_seller_city,top_seller_district,top_seller_address,top_seller_name,top_seller_mobile,"
                               "top_seller_phone) VALUES ('NoShop',:nick,:name,'浙江省','杭州市','余杭区','仓前街道1号',"
                               "'王发货','13900001111','0571-8888')"))
        .Bind(":nick", QStringLiteral("线下店"))
        .Bind(":name", QStringLiteral("维摩拉门店"))
        .ExecSql();
}

QString WaybillValue(TDbConnection &db, const QString &column, const QString &number)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT %1 FROM top_waybill WHERE top_waybill_no = :no").arg(column)).Bind(":no", number).Open();
    return q.Eof() ? QStringLiteral("<none>") : q.Data().Field(0).AsString();
}

int WaybillCount(TDbConnection &db)
{
    TAqApi q(db);
    // COUNT(*) without grouping returns one row even for an empty table, so no Eof check is needed
    // before reading it.
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_waybill")).Open();
    return q.Data().Field(0).AsInteger();
}

class XlsImporterFileTest : public DbCaseTest<TSheetImportCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TSheetImportCase>::SetUp();
        // A skip raised inside the base SetUp returns only from that function, so this one goes on
        // running. Without the check it would use a database that may not have been opened.
        if (!IsSkipped())
            ImporterWorld(Db());
    }
};

class XlsImporterTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (!IsSkipped())
            ImporterWorld(Db());
        options.UserId = QStringLiteral("velmora");
        // The settings file lives in a temporary directory made for this test object and removed
        // with it, so no test reads settings left by another.
        options.IniFile = dir.filePath(QStringLiteral("setup.ini"));
    }
    QTemporaryDir dir;
    TImporterTestPrompts prompts;
    TLogisticsTraceController::TOptions options;
};

} // namespace

// Two importers work in turn on the same database: the first ends with a saved mapping and no
// rows, the second has to get its missing mappings from the preset alone. The second then runs
// twice to show that known waybills are skipped.
TEST_P(XlsImporterFileTest, ImportsTheSheetWithASavedMappingOnceOnly)
{
    TImporterTestPrompts prompts;
    TLogisticsTraceController::TOptions options;
    options.UserId = QStringLiteral("velmora");
    QTemporaryDir dir;
    options.IniFile = dir.filePath(QStringLiteral("setup.ini"));
    TLogisticsTraceController trace(prompts, options);
    const QString file = FixturePath(QStringLiteral("spreadsheets/") + QString::fromLatin1(TestCase().file));
    TJsonPresetAdapter store;
    // The deleter does nothing because store is a local variable and the pointer must not free it.
    // Declaring store first also makes it outlive the pointer.
    const auto adapter = std::shared_ptr<TJsonPresetAdapter>(&store, [](TJsonPresetAdapter *) {});

    // The first time: the columns named like a label are mapped as the sheet loads; the seller maps the
    // rest and saves the mapping.
    {
        // The block ends this importer's life, so none of its mappings can reach the second
        // importer except through the saved preset.
        TXlsImporterController importer(prompts, trace.ImportSetup());
        importer.LoadShops();
        EXPECT_EQ(importer.Shops(), QStringList{QStringLiteral("线下店|维摩拉门店")});
        ASSERT_TRUE(importer.OpenFile(file)) << prompts.messages.join(u'\n').toStdString();
        EXPECT_EQ(importer.Sheets(), QStringList{QStringLiteral("waybills")});
        EXPECT_EQ(importer.Mappings().size(), 8);
        // Columns are mapped by name, so each needs one: a column without a caption gets a
        // placeholder with a number, and a repeated caption gets a suffix, here "备注" and "备注_1".
        EXPECT_TRUE(importer.Columns().contains(QStringLiteral("<未定义列13>")));
        EXPECT_TRUE(importer.Columns().contains(QStringLiteral("备注_1")));
        // Labels lists what is still unmapped. The first two are required, as the refusal below
        // shows; "买家电话" is never mapped in this test and the import still runs, so it is optional.
        EXPECT_EQ(importer.Labels(), (QStringList{QStringLiteral("快递类型"), QStringLiteral("快递单号"), QStringLiteral("买家电话"),
                                                  QStringLiteral("买家乡镇")}));
        // Without the required mappings nothing is written.
        EXPECT_FALSE(importer.Start());
        // The detail names the missing required labels, each ended by a carriage return and line
        // feed.
        EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("字段映射不匹配|缺少必需映射的字段映射关系。|")));
        EXPECT_TRUE(prompts.messages.last().contains(QStringLiteral("快递类型\r\n快递单号\r\n"))) << prompts.messages.last().toStdString();
        EXPECT_EQ(WaybillCount(Db()), 0);
        ASSERT_TRUE(importer.Match(QStringLiteral("快递公司"), QStringLiteral("快递类型")));
        ASSERT_TRUE(importer.Match(QStringLiteral("运单号"), QStringLiteral("快递单号")));
        // The remarks column holds the cells with quotes and SQL. Mapping it to the township label
        // is what brings those texts into top_receiver_township, where they are checked after the
        // import.
        ASSERT_TRUE(importer.Match(QStringLiteral("备注"), QStringLiteral("买家乡镇")));
        // The preset is filled through a callback that reads the importer by reference. The group
        // key must be spelled here exactly as in SetSelected below, or the preset would not be
        // found.
        adapter->Save(QStringLiteral("LogsticsTracer"), QStringLiteral("快递单导入"),
                      [&importer](IPresetAdapter &, TJson &preset) { preset = importer.MappingPreset(); });
    }
    // Next time the saved mapping is applied and the rows go in.
    TXlsImporterController importer(prompts, trace.ImportSetup());
    importer.LoadShops();
    ASSERT_TRUE(importer.OpenFile(file));
    // Index 0 is the one preset saved above. The sheet is opened first, so its columns are there
    // when the preset is applied.
    adapter->SetSelected(QStringLiteral("LogsticsTracer"), 0,
                         [&importer](IPresetAdapter &, const TJson &preset, bool) { importer.ApplyPreset(preset); }, false);
    // Eight mappings made while loading plus the three from the first importer: 8 + 3 = 11.
    EXPECT_EQ(importer.Mappings().size(), 11);
    ASSERT_TRUE(importer.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("导入完成|导入操作成功完成,本次导入 4 条记录，忽略 0 条记录。|"));
    EXPECT_EQ(WaybillCount(Db()), 4);
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_tid"), QStringLiteral("773012345678")), QStringLiteral("T1001"));
    // Courier names from the sheet are stored as codes. A name without a match becomes "Other" and
    // its row is still imported.
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_company_code"), QStringLiteral("773012345678")), QStringLiteral("YTO"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_company_code"), QStringLiteral("YT9988776655")), QStringLiteral("ZTO"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_company_code"), QStringLiteral("SF1234567890")), QStringLiteral("Other"))
        << "a courier nobody knows";
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_receiver_addr"), QStringLiteral("773012345678")), QStringLiteral("文三路1号,3幢"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_receiver_name"), QStringLiteral("773012345678")), QStringLiteral("张三"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_receiver_township"), QStringLiteral("773012345679")), QStringLiteral("他说\"放门口\""));
    // The text must arrive character for character. Had it run as a statement, the later count of
    // 4 would fail as well.
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_receiver_township"), QStringLiteral("SF1234567890")),
              QStringLiteral("x'); DELETE FROM top_waybill; --"));
    // Sender address, shop kind and nick match the shop row that ImporterWorld inserted.
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_sender_addr"), QStringLiteral("773012345678")), QStringLiteral("仓前街道1号"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_shop_kind"), QStringLiteral("773012345678")), QStringLiteral("NoShop"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_seller_nick"), QStringLiteral("773012345678")), QStringLiteral("线下店"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_last_status"), QStringLiteral("773012345678")), QStringLiteral("等待物流信息反馈"));
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_state"), QStringLiteral("773012345678")), QStringLiteral("0"));
    // The order number column is mapped: a row without one keeps it empty.
    EXPECT_EQ(WaybillValue(Db(), QStringLiteral("top_tid"), QStringLiteral("773012345679")), QString());
    // A second import of the same sheet finds every row there.
    ASSERT_TRUE(importer.Start());
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("导入完成|导入操作成功完成,本次导入 0 条记录，忽略 4 条记录。|"));
    // The run that inserted nothing does not reset the count: it still reads 4, and that is what
    // the window is given below.
    EXPECT_EQ(importer.Imported(), 4);
    EXPECT_EQ(WaybillCount(Db()), 4);
    // The window shows the new rows under "暂无信息".
    trace.FormCreate();
    trace.AfterImport(importer.Imported());
    EXPECT_EQ(trace.Node(), TWaybillNode::NoInfo);
    EXPECT_EQ(trace.RowCount(), 4);
}

VELMORA_DB_CASE_SUITE(XlsImporterFileTest, TSheetImportCase, SheetImportCases);

TEST_P(XlsImporterTest, RowsWithoutAMappedOrderNumberGetUniqueIds)
{
    TLogisticsTraceController trace(prompts, options);
    TXlsImporterController importer(prompts, trace.ImportSetup());
    importer.LoadShops();
    ASSERT_TRUE(importer.OpenFile(FixturePath(QStringLiteral("spreadsheets/waybills.xlsx"))));
    // Unmatch takes a position in the mapping list, so this relies on the order number being
    // mapped first.
    importer.Unmatch(0);  // 订单编号
    ASSERT_TRUE(importer.Match(QStringLiteral("快递公司"), QStringLiteral("快递类型")));
    ASSERT_TRUE(importer.Match(QStringLiteral("运单号"), QStringLiteral("快递单号")));
    ASSERT_TRUE(importer.Start());
    const QString first = WaybillValue(Db(), QStringLiteral("top_tid"), QStringLiteral("773012345678"));
    const QString second = WaybillValue(Db(), QStringLiteral("top_tid"), QStringLiteral("YT9988776655"));
    EXPECT_TRUE(first.endsWith(QStringLiteral("-000001"))) << first.toStdString();
    EXPECT_TRUE(second.endsWith(QStringLiteral("-000002"))) << second.toStdString();
    // Seven characters are the dash and the six-digit sequence. What remains is the prefix shared
    // by the rows of one import, so only the sequence tells them apart.
    EXPECT_EQ(first.chopped(7), second.chopped(7));
    // Digits run 0-9, A-Z, a-z with the lowest place first: 61 is "z", and 62 is 0 + 1 × 62, hence
    // "01". Zero yields no digits. UniqueId joins its parts the same way: 62 gives "01", 10 gives
    // "A", and 7 is padded to "000007".
    EXPECT_EQ(TXlsImporterController::Base62(0), QString());
    EXPECT_EQ(TXlsImporterController::Base62(61), QStringLiteral("z"));
    EXPECT_EQ(TXlsImporterController::Base62(62), QStringLiteral("01"));
    EXPECT_EQ(TXlsImporterController::UniqueId(62, 10, 7), QStringLiteral("01A-000007"));
}

// One importer goes through the failures in a row, so each refusal must also leave it usable for
// the next step.
TEST_P(XlsImporterTest, ADamagedFileAMissingShopOrAMissingMappingImportNothing)
{
    TLogisticsTraceController trace(prompts, options);
    TXlsImporterController importer(prompts, trace.ImportSetup());
    importer.LoadShops();
    EXPECT_FALSE(importer.OpenFile(FixturePath(QStringLiteral("spreadsheets/truncated.xlsx"))));
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("打开文件失败|不是有效的 Excel 2007 (.xlsx) 文件|")));
    EXPECT_FALSE(importer.Start());
    EXPECT_EQ(WaybillCount(Db()), 0);
    // A file that is text under a workbook's name.
    EXPECT_FALSE(importer.OpenFile(FixturePath(QStringLiteral("spreadsheets/text_named.xls"))));
    EXPECT_TRUE(prompts.messages.last().contains(QStringLiteral("不是有效的 Excel 97-2003 (.xls) 文件")));
    // No shop chosen.
    ASSERT_TRUE(importer.OpenFile(FixturePath(QStringLiteral("spreadsheets/waybills.xls"))));
    // Clears the shop that was already chosen after LoadShops. The courier and waybill number are
    // unmapped here too, yet the message is about the shop, so that is the refusal the user sees.
    importer.SetShop(QString());
    EXPECT_FALSE(importer.Start());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("未选择导入店铺|导入数据需要先选择目标店铺|")));
    EXPECT_EQ(WaybillCount(Db()), 0);
    // An offline shop added by its account; an empty one is refused.
    prompts.inputs = {QStringLiteral("   "), QStringLiteral(" 新门店 ")};
    // Each call takes one queued answer. Three spaces trim to nothing and are refused; the second
    // answer is trimmed, used as both nick and name, and becomes the current shop.
    EXPECT_FALSE(importer.AddShop());
    EXPECT_TRUE(prompts.messages.last().contains(QStringLiteral("店铺旺旺不能为空，请重新操作！")));
    EXPECT_TRUE(importer.AddShop());
    EXPECT_TRUE(importer.Shops().contains(QStringLiteral("新门店|新门店")));
    EXPECT_EQ(importer.Shop(), QStringLiteral("新门店|新门店"));
}

TEST_P(XlsImporterTest, TheExportIsReadBackByOpenpyxl)
{
    // The system interpreter is preferred because a distribution's openpyxl package installs for
    // it, while another python3 earlier on the path may lack the module.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");
    QProcess probe;
    probe.start(python, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    // waitForFinished also returns false when the process could not start, so a machine without
    // Python skips the test just as one without the module does.
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        GTEST_SKIP() << "python3-openpyxl is not installed";
    TLogisticsTraceController trace(prompts, options);
    TXlsImporterController importer(prompts, trace.ImportSetup());
    importer.LoadShops();
    ASSERT_TRUE(importer.OpenFile(FixturePath(QStringLiteral("spreadsheets/waybills.xlsx"))));
    ASSERT_TRUE(importer.Match(QStringLiteral("快递公司"), QStringLiteral("快递类型")));
    ASSERT_TRUE(importer.Match(QStringLiteral("运单号"), QStringLiteral("快递单号")));
    ASSERT_TRUE(importer.Start());
    trace.FormCreate();
    // Selected rows are positions in the list on show, so the node is chosen and its four rows
    // confirmed before the selection is built.
    trace.SelectNode(TWaybillNode::All);
    ASSERT_EQ(trace.RowCount(), 4);
    TTraceSelection two;
    two.Kind = TTraceSelection::TKind::Rows;
    two.Rows = {0, 1};
    trace.SetSelection(two);
    // Chosen as .xls, written as .xlsx; "打开文件" opens it.
    prompts.saveName = dir.filePath(QStringLiteral("物流.xls"));
    prompts.choice = 0;
    ASSERT_TRUE(trace.Export());
    const QString written = dir.filePath(QStringLiteral("物流.xlsx"));
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(prompts.opened, QStringList{written});
    const TXlsxRows sheet = ReadXlsxRows(written);
    ASSERT_TRUE(sheet.Finished);
    ASSERT_EQ(sheet.ExitCode, 0) << sheet.Error.toStdString();
    const QStringList &lines = sheet.Rows;
    // An assertion that stops the test, because the lines are indexed directly below.
    ASSERT_EQ(lines.size(), 3) << "the captions and the two selected rows";
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("订单编号|快递类型|快递单号|揽收时间|当前状态|在途时长|更新时间|最后流转信息|卖出店铺|买家姓名|")))
        << lines[0].toStdString();
    // Positions follow the captions checked above: 2 is the waybill number, 4 the status, 6 the
    // update time, 8 the shop. value() gives an empty string for a missing cell, so a short row
    // fails the comparison instead of reading out of range.
    const QStringList cells = lines[1].split(u'|');
    // Compared with the window's own first row, so the test does not depend on which waybill is
    // listed first.
    EXPECT_EQ(cells.value(2), trace.Row(0).LogisticsNo);
    EXPECT_EQ(cells.value(4), QStringLiteral("暂时未知"));
    EXPECT_EQ(cells.value(8), QStringLiteral("线下店"));
    // The time differs from run to run, so only its shape is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")).match(cells.value(6)).hasMatch())
        << "the update time as a date-time: " << cells.value(6).toStdString();
    EXPECT_TRUE(prompts.messages.contains(QStringLiteral("导出完成|恭喜，导出操作已经成功完成！")));
}

VELMORA_DB_TEST_SUITE(XlsImporterTest);
