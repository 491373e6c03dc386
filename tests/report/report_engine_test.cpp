// The report at run time: variables, datasets, user functions, prepare with append, events and printing.
#include "platform/model/shop_exception.h"
#include "report/print_fixture.h"
#include "report/report_engine.h"
#include "report/report_preview.h"
#include "runtime/log.h"
#include "support/report_text_template.h"

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

TEST(ReportEngine, VariablesAreExpressionTextsWithQuotesDoubled)
{
    TReportEngine engine;
    // Only the bracketed parts are evaluated: "[xuhao] + 1" prints "101 + 1", while "[XUHAO + 1]"
    // adds and prints 102. Variable names ignore case.
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("[姓名]"), QStringLiteral("[xuhao]"), QStringLiteral("[空]"), QStringLiteral("[xuhao] + 1 = [XUHAO + 1]")}));
    // A variable's value is itself an expression, so plain text has to be quoted first; the bare
    // O'Brien further down has an unclosed quote and throws.
    engine.SetVariable(QStringLiteral("姓名"), QuoteReportString(QStringLiteral("O'Brien '小王'")));
    engine.SetVariable(QStringLiteral("xuhao"), QStringLiteral("101"));
    engine.SetVariable(QStringLiteral("空"), QStringLiteral("''"));
    ASSERT_TRUE(engine.Prepare());
    EXPECT_EQ(PreparedReportTexts(engine), (QStringList{QStringLiteral("O'Brien '小王'"), QStringLiteral("101"), QString(),
                                         QStringLiteral("101 + 1 = 102")}));
    // A value that is no expression text is refused where it is set.
    EXPECT_THROW(engine.SetVariable(QStringLiteral("姓名"), QStringLiteral("O'Brien")), EShopException);
    engine.ClearVariables();
    EXPECT_TRUE(engine.VariableNames().isEmpty());
}

TEST(ReportEngine, AppendKeepsThePagesOfEveryGroupAndQueryDatasetsAreReadAgain)
{
    TReportRows rows{{QStringLiteral("top_plain_recv_name")}, {{QStringLiteral("李明")}}};
    // Counts how often the dataset asks for its rows, one time per prepare. The callback holds
    // rows by reference and so sees the change made between the two.
    int reads = 0;
    auto dataSet = std::make_shared<TReportTableDataSet>(QStringLiteral("订单"), [&] {
        ++reads;
        return rows;
    }, QStringLiteral("top_plain_recv_name=姓名"));
    TReportEngine engine;
    engine.AddDataSet(dataSet);
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("[订单.姓名]|[订单.top_plain_recv_name]")}, QStringLiteral("订单")));
    ASSERT_TRUE(engine.Prepare(true));
    rows.Values[0][0] = QStringLiteral("张三");  // changed in memory between groups
    ASSERT_TRUE(engine.Prepare(true));
    EXPECT_EQ(reads, 2);
    // The first page keeps the old name although the data has changed since: prepared pages hold
    // finished text.
    EXPECT_EQ(PreparedReportTexts(engine), (QStringList{QStringLiteral("李明|李明"), QStringLiteral("张三|张三")}));
    // Without append the report starts over.
    ASSERT_TRUE(engine.Prepare(false));
    EXPECT_EQ(engine.PreparedPageCount(), 1);
    engine.ClearPreparedPages();
    EXPECT_EQ(engine.PreparedPageCount(), 0);
}

TEST(ReportEngine, OneRecordDatasetsPrintEmptyFieldsWithoutAnActiveOrder)
{
    const QStringList fields{QStringLiteral("序号"), QStringLiteral("姓名")};
    // Stands for the active order. The callback reads it at each field, so an empty name makes all
    // fields empty without an error.
    QString activeName;
    TReportEngine engine;
    engine.AddDataSet(TReportUserDataSet::OneRecord(QStringLiteral("订单"), fields, [&](const QString &field) -> QVariant {
        if (activeName.isEmpty())
            return {};
        return field == QStringLiteral("姓名") ? QVariant(activeName) : QVariant(qint64(7));
    }));
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("<[订单.序号]|[订单.姓名]>")}, QStringLiteral("订单")));
    ASSERT_TRUE(engine.Prepare());
    activeName = QStringLiteral("李明");
    ASSERT_TRUE(engine.Prepare(true));
    EXPECT_EQ(PreparedReportTexts(engine), (QStringList{QStringLiteral("<|>"), QStringLiteral("<7|李明>")}));
}

TEST(ReportEngine, CallbackDatasetYieldsOneRecordPerUnitOfQuantity)
{
    TPrintFixture fixture;  // group 101: quantities 2, 1, 3
    TReportEngine engine;
    fixture.Attach(engine);
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("[udsOrderItemList.标题]/[udsOrderItemList.总数]")}, QStringLiteral("udsOrderItemList")));
    ASSERT_TRUE(engine.Prepare());
    // One page per unit: 2 + 1 + 3.
    EXPECT_EQ(engine.PreparedPageCount(), 6);
    // The line of quantity 3 prints three times, each time with the group's total and not its own
    // quantity.
    EXPECT_EQ(PreparedReportTexts(engine).count(QStringLiteral("帆布鞋 经典款/6")), 3);
    EXPECT_EQ(PreparedReportTexts(engine).first(), QStringLiteral("纯棉短袖T恤 男款 夏季/6"));
    // Prior walks back through the units.
    const IReportDataSetPtr units = engine.DataSet(QStringLiteral("udsorderitemlist"));
    // The cursor goes (0,1), (0,2), (1,1) and back to (0,2), so the title is that of the first
    // line again.
    units->First();
    units->Next();
    units->Next();
    units->Prior();
    QVariant title;
    ASSERT_TRUE(units->Value(QStringLiteral("标题"), title));
    EXPECT_EQ(title.toString(), QStringLiteral("纯棉短袖T恤 男款 夏季"));
}

TEST(ReportEngine, FunctionsGetTheirDefaultsAndAnEmptyResultPrintsEmpty)
{
    TReportEngine engine;
    engine.RegisterFunction(QStringLiteral("function MyBuyerMessage(const top_xuhao: string; const AutoMerge: Boolean=true): string;"),
                            QStringLiteral("Velmora-(订单函数)"), QStringLiteral("买家留言"));
    engine.RegisterFunction(QStringLiteral("function MyNothing(): string;"));
    QList<QVariantList> calls;
    engine.SetFunctionHandler([&](const QString &name, const QVariantList &arguments) -> QVariant {
        // Noted before anything is answered, so calls holds every call in printing order.
        calls << arguments;
        if (name == QStringLiteral("MyNothing"))
            return {};
        return arguments[1].toBool() ? QStringLiteral("合并") : QStringLiteral("不合并");
    });
    // Four ways to call: other case with the default, an explicit False, no brackets, and empty
    // brackets.
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("[mybuyermessage(101)]|[MyBuyerMessage(101, False)]|[MyNothing]|[MyNothing()]")}));
    engine.SetVariable(QStringLiteral("xuhao"), QStringLiteral("101"));
    ASSERT_TRUE(engine.Prepare());
    EXPECT_EQ(PreparedReportTexts(engine), QStringList{QStringLiteral("合并|不合并||")});
    // Each use in the text calls the handler exactly once.
    ASSERT_EQ(calls.size(), 4);
    // The literal 101 arrives as a string because the parameter is declared so, and the omitted
    // AutoMerge arrives as true.
    EXPECT_EQ(calls[0], (QVariantList{QStringLiteral("101"), true}));
    EXPECT_EQ(engine.Functions().Find(QStringLiteral("MYBUYERMESSAGE"))->Category, QStringLiteral("Velmora-(订单函数)"));
}

TEST(ReportEngine, AHandlersExceptionLeavesPrepareAndReachesTheCaller)
{
    TReportEngine engine;
    engine.RegisterFunction(QStringLiteral("function MyNumSum(const top_xuhao: string): Integer;"));
    // Lets the first prepare succeed, so that there is a page to lose when the second one fails.
    bool fail = false;
    engine.SetFunctionHandler([&](const QString &, const QVariantList &) -> QVariant {
        if (fail)
            RaiseShopError(-1, QStringLiteral("数据库连接已断开"));
        return 3;
    });
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("[MyNumSum(1)]")}));
    ASSERT_TRUE(engine.Prepare(true));
    fail = true;
    try {
        engine.Prepare(true);
        // Reached only when no exception came through.
        FAIL() << "prepare went on";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("数据库连接已断开"));
    }
    // The pages of the groups before stay as they were.
    EXPECT_EQ(PreparedReportTexts(engine), QStringList{QStringLiteral("3")});
}

TEST(ReportEngine, AnUnknownFunctionPrintsEmptyAndIsLoggedOnce)
{
    QStringList lines;
    // The sink may be called from another thread, so lines is guarded wherever it is touched.
    std::mutex lock;
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        std::lock_guard guard(lock);
        lines << line;
    });
    TReportEngine engine;
    // MyMissing is used twice, with and without an argument, yet must be logged once; the field of
    // an unknown dataset gets its own line.
    engine.LoadFromText(ReportTextTemplate({QStringLiteral("a[MyMissing(1)]b"), QStringLiteral("[MyMissing]"), QStringLiteral("[无此数据集.字段]")}),
                        QStringLiteral("Test.fr3"));
    ASSERT_TRUE(engine.Prepare());
    // Flush first, so that the lines already logged reach the sink. The sink refers to local
    // variables and must be removed before the test ends.
    TLog::Flush();
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(PreparedReportTexts(engine), (QStringList{QStringLiteral("ab"), QString(), QString()}));
    std::lock_guard guard(lock);
    EXPECT_EQ(lines.filter(QStringLiteral("[报表] 模板“Test.fr3”调用了未注册的函数或名称：MyMissing，按空文本打印")).size(), 1)
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("无此数据集.字段")).size(), 1);
}

TEST(ReportEngine, AnObjectsVisibleExpressionDecidesWhetherItPrints)
{
    TPrintFixture fixture;
    TReportEngine engine;
    fixture.Attach(engine);
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/JopCodHot.fr3"))));
    // The first pair should show the amount and the second hide it, in the same engine, so a
    // visibility left over from the first run would be noticed.
    for (const auto &[product, amount] : {std::pair{QStringLiteral("代收货款"), QStringLiteral("25.5")},
                                          std::pair{QStringLiteral("在线支付"), QStringLiteral("0")}}) {
        engine.SetVariable(QStringLiteral("产品类型"), QuoteReportString(product));
        engine.SetVariable(QStringLiteral("代收金额"), QuoteReportString(amount));
        ASSERT_TRUE(engine.Prepare());
        EXPECT_TRUE(PreparedReportTexts(engine).contains(product));
        // The template prints the amount with two decimals, hence 25.50 for the variable's 25.5.
        EXPECT_EQ(PreparedReportTexts(engine).contains(QStringLiteral("代收：25.50")), product == QStringLiteral("代收货款"));
    }
}

// A barcode's text and its wanted width in millimetres; a tag of 0 means that its natural width
// stays.
struct TFitCase {
    const char *data;
    int tag;
};

class FitBarcodeWidthsTest : public testing::TestWithParam<TFitCase> {};

TEST_P(FitBarcodeWidthsTest, MakesTheBarcodeTagMillimetresWide)
{
    TReportEngine engine;
    engine.LoadFromText(ReportTextTemplate({}, QString(), QString::fromLatin1(GetParam().data), GetParam().tag));
    ASSERT_TRUE(engine.Prepare());
    // Copied out, because the next Prepare replaces the pages. It supplies the column count that
    // the fitted width is checked against.
    const TPreparedItem natural = engine.PreparedPages()[0].Items[0];
    ASSERT_TRUE(natural.Barcode);
    EXPECT_EQ(natural.Zoom, 1);
    // At zoom 1 a column is one pixel at 96 to the inch, and the rectangle is in millimetres: 96
    // columns would be 25.4 wide.
    EXPECT_NEAR(natural.Rect.width(), natural.Barcode->Columns() * 25.4 / 96, 1e-9);

    // The handler acts during Prepare, so the report has to be prepared again after adding it.
    engine.AddBeforePrint(FitBarcodeWidths);
    ASSERT_TRUE(engine.Prepare());
    const TPreparedItem fitted = engine.PreparedPages()[0].Items[0];
    if (GetParam().tag == 0) {
        EXPECT_EQ(fitted.Zoom, 1);
        return;
    }
    // 37.7953 / 10 is the pixels in a millimetre at 96 to the inch. A tag of 50 asks for about 189
    // pixels, so a barcode of 100 columns would get a zoom of about 1.89.
    EXPECT_NEAR(fitted.Zoom, GetParam().tag * 37.7953 / 10 / natural.Barcode->Columns(), 1e-9);
    // The wider tolerance covers the rounding in that factor.
    EXPECT_NEAR(fitted.Rect.width(), GetParam().tag, 0.001);
}
INSTANTIATE_TEST_SUITE_P(Table, FitBarcodeWidthsTest,
                         testing::Values(TFitCase{"YT7512345678901", 50}, TFitCase{"4312345678901", 30},
                                         TFitCase{"SF1234567890123456789", 80}, TFitCase{"12345", 0}));

TEST(ReportEngine, PrintingRunsTheEventsAndTheOnPrintHandlerMayCancel)
{
    TPrintFixture fixture;
    TReportEngine engine;
    fixture.Attach(engine);
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/PuTongDan.fr3"))));
    // Without prepared pages Print refuses before any handler is set.
    EXPECT_FALSE(engine.Print());  // nothing prepared yet
    ASSERT_TRUE(engine.Prepare());

    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("printed.pdf"));
    engine.SetPrintToFile(out);
    // The handler reads this at every call, so the same handler first cancels and later lets the
    // print through.
    bool cancel = true;
    int onPrint = 0, afterPrint = 0;
    engine.SetOnPrintReport([&](bool &cancelled) {
        ++onPrint;
        cancelled = cancel;
    });
    engine.SetOnAfterPrintReport([&] { ++afterPrint; });
    // A cancelled print writes no file and does not raise the after-print event.
    EXPECT_FALSE(engine.Print());
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(afterPrint, 0);

    cancel = false;
    EXPECT_TRUE(engine.Print());
    EXPECT_TRUE(QFile::exists(out));
    // The cancelled attempt counts as well, while PrintCount below counts only the completed
    // print.
    EXPECT_EQ(onPrint, 2);
    EXPECT_EQ(afterPrint, 1);
    EXPECT_EQ(engine.PrintCount(), 1);

    // Flush prints what is prepared and clears it.
    QFile::remove(out);
    // The old file was removed first, so its presence afterwards proves that Flush printed. The
    // events run here too.
    engine.Flush();
    EXPECT_TRUE(QFile::exists(out));
    EXPECT_EQ(engine.PreparedPageCount(), 0);
    EXPECT_EQ(afterPrint, 2);
}

TEST(ReportPreview, ThePrintButtonPrintsWithThePresetPrinterAsOftenAsAsked)
{
    TPrintFixture fixture;
    TReportEngine engine;
    fixture.Attach(engine);
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/PuTongDan.fr3"))));
    ASSERT_TRUE(engine.Prepare());
    engine.SetPrinterName(QStringLiteral("快递单打印机"));

    QTemporaryDir dir;
    // The preview works on the engine it is given, so it is declared after it and goes first.
    TfrmReportPreview preview(engine);
    TReportPreviewController &controller = preview.Controller();
    EXPECT_EQ(controller.PageCount(), 1);
    // The page is 230 x 127 mm, shown at 96 pixels to the inch: 869 x 480.
    EXPECT_EQ(controller.PageImage(0).size(), QSize(qRound(230 / 25.4 * 96), qRound(127 / 25.4 * 96)));
    QStringList presets;
    bool accept = true;
    // Takes the place of the printer dialog: it sends the output to a PDF numbered by the calls so
    // far, and its result says whether the user agreed.
    controller.SetChoosePrinter([&](QPrinter &printer) {
        presets << printer.printerName();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("preview%1.pdf").arg(presets.size())));
        return accept;
    });
    int afterPrint = 0;
    engine.SetOnAfterPrintReport([&] { ++afterPrint; });
    EXPECT_TRUE(controller.PrintPages());
    EXPECT_TRUE(controller.PrintPages());
    accept = false;
    // A refused dialog prints nothing and raises neither the count nor the event.
    EXPECT_FALSE(controller.PrintPages());
    EXPECT_EQ(controller.PrintCount(), 2);
    EXPECT_EQ(afterPrint, 2);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("preview2.pdf"))));
    // The dialog was asked on the refused print too, so printing twice did not make it remember an
    // answer.
    ASSERT_EQ(presets.size(), 3);
}

} // namespace
