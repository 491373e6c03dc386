// What leaves a grid: the xlsx export (read back from the workbook's own XML: every row, the plain values
// under the screen's masking, formula-like texts escaped, the name rules of the old ".xls" choice), the
// print layout and its pages in a PDF, and the selection copied to the clipboard.
#include "grid_test_rows.h"

#include "data/grids/receiver_mask_proxy.h"
#include "ui/grid_clipboard.h"
#include "ui/grid_export.h"
#include "ui/grid_print.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>


#include <map>
#include <numeric>

namespace {

// An order grid as the screen shows it: receivers masked by the proxy, the title moved first, the
// internal id hidden.
struct TOrderGrid {
    // Column numbers here are those of the model's SELECT: 0 id, 2 top_title, 6 top_shop_kind.
    // With the title moved and two columns hidden, the screen order is 2, 1, 3, 4, 5, 7, which is
    // the header row the export test expects. The source model is kept by reference in the proxy,
    // so it has to outlive the grid.
    explicit TOrderGrid(QAbstractItemModel &model)
    {
        proxy.setSourceModel(&model);
        view.setModel(&proxy);
        view.resize(900, 500);
        // moveSection works on visual positions, hence the lookup for column 2. The move changes
        // the header alone: model indexes stay as they were, so the tests still address the title
        // as column 2.
        view.horizontalHeader()->moveSection(view.horizontalHeader()->visualIndex(2), 0);
        view.setColumnHidden(0, true);
        view.setColumnHidden(6, true);
    }
    // Declared before the view so that it is destroyed after it; the view still points at this
    // proxy while it is being taken down.
    TReceiverMaskProxy proxy;
    QTableView view;
};

class GridOutputTest : public GridRowsTest {
protected:
    // A fixture object is made per test, so fixed names such as orders.xlsx do not meet between
    // tests; the folder is removed with the fixture.
    QTemporaryDir FDir;
};

TEST_P(GridOutputTest, ExportWritesEveryRowsPlainValuesWithFormulaTextsEscaped)
{
    InsertRows(120);  // more rows than one page of the model
    Model().Open();
    TOrderGrid grid(Model());
    // The model reads 50 rows at a time, so part of the table is still unread here. Without this
    // check the test could pass on an export that writes just the loaded rows.
    ASSERT_LT(Model().rowCount(), 120);
    // Proves the mask is in force on the very model handed to the export; the sheet below must
    // nevertheless hold 13800130001 in full.
    EXPECT_EQ(grid.view.model()->index(0, 7).data().toString(), QStringLiteral("*******0001"));

    const QString path = FDir.filePath("orders.xlsx");
    QString error;
    ASSERT_TRUE(WriteGridXlsx(*grid.view.model(), VisibleColumns(grid.view), path, &error)) << error.toStdString();
    const QList<QStringList> rows = ReadSheet(path);
    // One header row and 120 orders, so order n stands in rows[n].
    ASSERT_EQ(rows.size(), 121);
    EXPECT_EQ(rows[0], (QStringList{"top_title", "top_tid", "top_payment", "top_num", "top_created",
                                    "top_plain_recv_mobile"}));
    // Order 1 as InsertRows makes it: 3 followed by 18 digits, 10.5 * 1, 1 % 3 = 1, and day 1 + 1
    // % 28 = 02.
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("商品 1 号"), QStringLiteral("3000000000000000001"), "10.5", "1",
                                    "2026-01-02 09:30:00", "13800130001"}));
    EXPECT_EQ(rows[2][0], QStringLiteral("＝１＋２"));
    EXPECT_EQ(rows[3][0], QStringLiteral("＠ＳＵＭ（Ａ１）　合计"));
    // The last order lies beyond the first page of 50. Its mobile ends in 0120, and 10.5 * 120
    // comes out as 1260 with no decimals.
    EXPECT_EQ(rows[120][5], QStringLiteral("13800130120"));
    EXPECT_EQ(rows[120][2], QStringLiteral("1260"));
    // The grid itself keeps the texts as they are.
    EXPECT_EQ(Model().Value(1, QStringLiteral("top_title")).toString(), QStringLiteral("=1+2"));
}

TEST_P(GridOutputTest, PrintLaysTheRowsOutOnPagesFittedToThePageWidth)
{
    InsertRows(150);
    Model().Open();
    TOrderGrid grid(Model());
    TGridPrintDocument document(*grid.view.model(), VisibleColumns(grid.view), QStringLiteral("订单列表"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    const QString path = FDir.filePath("orders.pdf");
    printer.setOutputFileName(path);

    // Layout measures against the printer, so format and page size are set first. Its widths are
    // compared with the paint area taken at the same printer's resolution, which keeps both sides
    // in device pixels.
    const TGridPrintDocument::TLayout layout = document.Layout(printer);
    ASSERT_EQ(layout.RowHeights.size(), 150);
    const int pageWidth = printer.pageLayout().paintRectPixels(printer.resolution()).width();
    EXPECT_LE(std::accumulate(layout.Widths.begin(), layout.Widths.end(), 0), pageWidth);
    const int pages = document.Print(printer);
    EXPECT_GT(pages, 1);
    // Three counts have to agree: the page starts of the layout, the number Print returns, and the
    // page objects found in the written file.
    EXPECT_EQ(pages, int(layout.PageStarts.size()));
    EXPECT_EQ(PdfPages(path), pages);
}

TEST_P(GridOutputTest, PrintStretchesRowsForLongTextsAndKeepsNarrowGridsAtTheirOptimalWidths)
{
    InsertRows(3);
    // Changed before the model opens, so the long text is what gets read. Order 2 is the second
    // row, index 1 in RowHeights.
    Exec(QStringLiteral("UPDATE ui_orders SET top_title = '%1' WHERE id = 2").arg(QString(400, QChar(u'长'))));
    Model().Open();
    QTableView view;
    // No proxy and nothing hidden here: the columns are the eight of the SELECT in their own
    // order, which the mid(0, 2) below relies on.
    view.setModel(&Model());
    TGridOutputColumns columns = VisibleColumns(view);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(FDir.filePath("narrow.pdf"));

    TGridPrintDocument wide(Model(), columns);
    const auto layout = wide.Layout(printer);
    // The 400 characters have to wrap within their column, so this row grows to more than three
    // times the height of the ordinary row before it.
    EXPECT_GT(layout.RowHeights[1], 3 * layout.RowHeights[0]);

    TGridPrintDocument narrow(Model(), columns.mid(0, 2));  // id and order number
    const auto small = narrow.Layout(printer);
    const int pageWidth = printer.pageLayout().paintRectPixels(printer.resolution()).width();
    // Two short columns must not be spread over the page: together they stay under half its width.
    // The one-digit id also gets less room than the 19-digit order number.
    EXPECT_LT(small.Widths[0] + small.Widths[1], pageWidth / 2);
    EXPECT_LT(small.Widths[0], small.Widths[1]);
    EXPECT_EQ(narrow.Print(printer), 1);
    EXPECT_EQ(PdfPages(FDir.filePath("narrow.pdf")), 1);
}

TEST_P(GridOutputTest, CopyPutsTheSelectedCellsOnTheClipboardAsTheScreenShowsThem)
{
    InsertRows(4);
    Model().Open();
    TOrderGrid grid(Model());
    QItemSelectionModel *selection = grid.view.selectionModel();
    // Adds single cells to the selection by model row and model column; the Select flag keeps what
    // was selected before, so scattered cells can be built up.
    const auto select = [&](int row, int column) {
        selection->select(grid.view.model()->index(row, column), QItemSelectionModel::Select);
    };
    // The text covers the rows and columns touched by a selection, with an empty field for a cell
    // that is not selected itself. Row 0 lacks the order number, hence two tabs in a row; row 2
    // lacks the title, hence the leading tab; row 1 does not appear at all.
    select(0, 2);
    select(0, 7);
    select(2, 1);
    select(2, 7);
    // Screen order: title first; rows 0 and 2, columns title, order number, mobile (masked as on screen).
    EXPECT_EQ(GridSelectionText(grid.view),
              QStringLiteral("商品 1 号\t\t*******0001\r\n\t3000000000000000003\t*******0003"));

    // Emptied first, so that text left from an earlier copy cannot satisfy the comparison.
    QApplication::clipboard()->clear();
    EXPECT_TRUE(CopyGridSelection(grid.view));
    EXPECT_EQ(QApplication::clipboard()->text(), GridSelectionText(grid.view));

    // The title of order 2. The clipboard gets it unchanged, while the export turns the same text
    // into full-width characters.
    grid.view.setCurrentIndex(grid.view.model()->index(1, 2));
    EXPECT_TRUE(CopyGridCurrentCell(grid.view));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("=1+2"));

    // Clearing the selection leaves the current cell in place, so the empty result shows that the
    // text follows the selection and not the current cell.
    selection->clearSelection();
    EXPECT_EQ(GridSelectionText(grid.view), QString());
}

VELMORA_DB_TEST_SUITE(GridOutputTest);

// The first character decides. With =, -, + or @ in front the whole text is converted, for example
// 1 to １ and a space to the wide space; "a=b" and " =x" begin otherwise and stay untouched, as
// does an empty text.
TEST(GridExport, FormulaTextsBecomeFullWidth)
{
    const std::map<QString, QString> cases = {
        {QStringLiteral("=1+2"), QStringLiteral("＝１＋２")},
        {QStringLiteral("-5 件"), QStringLiteral("－５　件")},
        {QStringLiteral("+86 138"), QStringLiteral("＋８６　１３８")},
        {QStringLiteral("@cmd"), QStringLiteral("＠ｃｍｄ")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QStringLiteral(" =x"), QStringLiteral(" =x")},
        {QString(), QString()},
    };
    for (const auto &[text, escaped] : cases)
        EXPECT_EQ(EscapeExcelFormula(text), escaped) << text.toStdString();
}

TEST(GridExport, TheOldXlsChoiceIsWrittenAsXlsx)
{
    struct TCase { QString chosen, written; bool note; };
    const QList<TCase> cases = {
        {"/d/订单", "/d/订单.xlsx", false},
        {"/d/订单.xlsx", "/d/订单.xlsx", false},
        {"/d/订单.XLSX", "/d/订单.XLSX", false},
        {"/d/订单.xls", "/d/订单.xlsx", true},
        {"/d/订单.XLS", "/d/订单.xlsx", true},
        {"/d/订单.txt", "/d/订单.txt.xlsx", false},
    };
    for (const TCase &c : cases) {
        const TExportFileName name = XlsxExportFileName(c.chosen);
        EXPECT_EQ(name.FileName, c.written) << c.chosen.toStdString();
        EXPECT_EQ(!name.Note.isEmpty(), c.note) << c.chosen.toStdString();
    }
    EXPECT_EQ(QtFileFilter(TGridExportController::FileFilter), QStringLiteral("Excel表格 (*.xls *.xlsx)"));
}

TEST(GridExport, CommandSaysWhatHappened)
{
    QTemporaryDir dir;
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({QStringLiteral("单号"), QStringLiteral("金额")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("A1")));
    model.setItem(0, 1, new QStandardItem(QStringLiteral("5")));
    QString chosen;
    QStringList messages;
    QStringList questions;
    bool overwrite = false;
    TGridExportController controller;
    // The callbacks capture by reference, so changing chosen or overwrite between exports changes
    // the next answer without setting them again.
    controller.AskFileName = [&] { return chosen; };
    controller.ShowMessage = [&](const QString &text) { messages << text; };
    controller.Confirm = [&](const QString &text) {
        questions << text;
        return overwrite;
    };

    // chosen is still empty, which the controller takes as a cancelled dialog: the plain failure
    // text, with no reason attached.
    EXPECT_FALSE(controller.Export(model, ModelColumns(model)));  // cancelled
    EXPECT_EQ(messages, QStringList{QStringLiteral("导出失败")});

    messages.clear();
    chosen = dir.filePath("订单.xls");
    EXPECT_TRUE(controller.Export(model, ModelColumns(model)));
    EXPECT_EQ(controller.FileName(), dir.filePath("订单.xlsx"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("导出成功\n"))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("订单.xlsx")));
    // value(1) is the first row under the header. It gives an empty list when the sheet could not
    // be read, so a missing file fails the comparison instead of indexing out of range.
    EXPECT_EQ(ReadSheet(dir.filePath("订单.xlsx")).value(1), (QStringList{"A1", "5"}));
    EXPECT_TRUE(questions.isEmpty());

    // The same choice again: the written name exists and the dialog did not ask about it.
    messages.clear();
    // A new value in the model tells an untouched file (A1) from a rewritten one (B2). The model
    // owns its items and deletes the one replaced.
    model.setItem(0, 0, new QStandardItem(QStringLiteral("B2")));
    EXPECT_FALSE(controller.Export(model, ModelColumns(model)));
    EXPECT_EQ(questions, QStringList{TGridExportController::OverwriteText});
    EXPECT_EQ(messages, QStringList{QStringLiteral("导出失败")});
    // Refusing the overwrite must leave the earlier workbook as it was, not emptied or half
    // written.
    EXPECT_EQ(ReadSheet(dir.filePath("订单.xlsx")).value(1).value(0), QStringLiteral("A1"));
    overwrite = true;
    EXPECT_TRUE(controller.Export(model, ModelColumns(model)));
    EXPECT_EQ(ReadSheet(dir.filePath("订单.xlsx")).value(1).value(0), QStringLiteral("B2"));

    // A folder that does not exist: the failure and its reason, no file.
    messages.clear();
    chosen = dir.filePath("gone/订单.xlsx");
    EXPECT_FALSE(controller.Export(model, ModelColumns(model)));
    ASSERT_EQ(messages.size(), 1);
    // The wide colon marks a failure that carries a reason, unlike the bare text of a cancelled or
    // refused export.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("导出失败："))) << messages[0].toStdString();
    EXPECT_FALSE(QFile::exists(chosen));
}

// Where no dialog can be shown (a driven run on the offscreen platform), the save dialog and the printer
// choice take the run's scripted answers, once each; none waiting counts as cancelled, and a printer the
// computer does not have is no choice.
TEST(GridExport, WithoutAScreenTheDialogsTakeTheDrivenRunsScriptedAnswers)
{
    // Stops the test where dialogs are possible, since the calls below would then open real ones
    // and wait for somebody to answer.
    ASSERT_FALSE(CanShowDialogs());
    QTemporaryDir dir;
    QStandardItemModel model(1, 1);
    model.setHorizontalHeaderLabels({QStringLiteral("单号")});
    model.setItem(0, 0, new QStandardItem(QStringLiteral("A1")));
    TGridExportController controller;
    // This test sets no callbacks of its own; the controller's standard ones are what is being
    // tried.
    controller.UseDialogs(nullptr);
    EXPECT_FALSE(controller.Export(model, ModelColumns(model)));
    // An answer is filed under the dialog's caption, so it has to match the one the save dialog
    // uses.
    AddScriptedAnswer(QStringLiteral("导出Excel"), dir.filePath("统计.xlsx"));
    EXPECT_TRUE(controller.Export(model, ModelColumns(model)));
    EXPECT_EQ(ReadSheet(dir.filePath("统计.xlsx")).value(1), QStringList{"A1"});
    EXPECT_FALSE(controller.Export(model, ModelColumns(model))) << "the answer is taken once";

    QPrinter printer;
    EXPECT_FALSE(ChoosePrinter(nullptr, printer));
    AddScriptedAnswer(QString::fromUtf16(PrinterChoiceCaption), QStringLiteral("没有这台打印机"));
    EXPECT_FALSE(ChoosePrinter(nullptr, printer));
    // Accepting a printer can be tried just where the environment names a real one; without the
    // variable the test ends after the two refusals.
    const QString queue = qEnvironmentVariable("VELMORA_TEST_PRINTER");
    if (!queue.isEmpty()) {
        AddScriptedAnswer(QString::fromUtf16(PrinterChoiceCaption), queue);
        EXPECT_TRUE(ChoosePrinter(nullptr, printer));
        EXPECT_EQ(printer.printerName(), queue);
    }
}

} // namespace
