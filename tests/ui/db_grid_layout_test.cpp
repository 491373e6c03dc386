// The data grid in the layout store and on its way out: a layout saved by G, restored after a restart
// with the columns' order, widths, visibility, frozen count, fonts and sort marks; refused for the
// columns when the window's list changed its count; the rows exported with plain values and code texts,
// printed to a PDF, and the highlighted rows copied as shown.
#include "grid_test_rows.h"

#include "data/grids/receiver_mask_proxy.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"
#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"
#include "ui/grid_export.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>


namespace {

// The position in this list matters to the tests: it is the id the saved sort mark carries and the
// logical section number the header calls use. The list has seven columns, or eight with the extra
// one.
QList<TDBGridColumn> DesignColumns(bool withExtra = false)
{
    QList<TDBGridColumn> columns;
    // The reference points into the list, and a later append may move its storage, so each chained
    // assignment must finish before the next add.
    const auto add = [&](const char *field, const char *title, int width = 80) -> TDBGridColumn & {
        TDBGridColumn c;
        c.Field = QString::fromUtf8(field);
        c.Title = QString::fromUtf8(title);
        c.Width = width;
        columns << c;
        return columns.last();
    };
    add("top_tid", "订单编号", 150);
    add("top_title", "商品标题", 200);
    add("top_payment", "实付金额").Format = QStringLiteral("0.00");
    add("top_num", "件数").KeyList = {{QStringLiteral("0"), QStringLiteral("无")}, {QStringLiteral("1"), QStringLiteral("一件")},
                                      {QStringLiteral("2"), QStringLiteral("两件")}};
    add("top_plain_recv_mobile", "买家|手机");
    add("top_shop_kind", "买家|平台");
    add("id", "标签").Kind = TDBGridColumnKind::Tags;
    if (withExtra)
        add("top_created", "下单时间");
    return columns;
}

// The model comes from outside and must outlive this object. The grid is declared after the mask,
// so it is destroyed first and never holds a dead mask.
struct TWindowGrid {
    TWindowGrid(TGridModel &model, bool withExtra = false)
    {
        mask.setSourceModel(&model);
        grid.setObjectName(QStringLiteral("WeiTopTradeShow_dbg"));
        grid.SetColumns(DesignColumns(withExtra));
        grid.SetDataModel(&model, &mask);
        grid.resize(1100, 500);
        grid.show();
    }
    // The fields come in the order the columns now stand in, so a section moved in the header
    // shows up here too.
    QStringList Fields() const
    {
        QStringList fields;
        for (const TDBGridColumn &c : grid.Columns())
            fields << c.Field;
        return fields;
    }
    TReceiverMaskProxy mask;
    TDBGrid grid;
};

class DbGridLayoutTest : public GridRowsTest {
protected:
    void SetUp() override
    {
        GridRowsTest::SetUp();
        // A skip raised in the base SetUp returns only from that function, so this override has to
        // stop by itself before it touches the database.
        if (IsSkipped())
            return;
        // Eighty rows are more than the model reads at first, which the export test needs to show
        // that the rest is fetched.
        InsertRows(80);
    }
    // Each call builds a fresh object over the same file, so a second call sees what an earlier
    // one wrote to disk, as a restarted program would.
    std::unique_ptr<TLocalSettings> StartSettings()
    {
        auto settings = std::make_unique<TLocalSettings>(FDir.filePath("config.settings"), &FPool);
        settings->Load();
        return settings;
    }
    // The directory is declared before the pool and therefore removed after the pool is gone.
    QTemporaryDir FDir;
    TWorkers FPool{1};
};

TEST_P(DbGridLayoutTest, LayoutSavedByGComesBackAfterARestart)
{
    {
        // The inner block ends the first run: settings, store and grid are destroyed, so the
        // second half can learn the layout from the file alone.
        auto settings = StartSettings();
        TGridLayoutStore store(*settings);
        QStringList messages;
        store.ShowMessage = [&](const QString &text) { messages << text; };
        Model().Open();
        TWindowGrid window(Model());
        TDBGridLayout *binding = TDBGridLayout::Bind(window.grid, store, QStringLiteral("TfrmMain"));
        QHeaderView *header = window.grid.View()->horizontalHeader();
        // moveSection takes visual positions, so logical section 2 is translated first. The shown
        // order becomes payment, order number, title and then the rest.
        header->moveSection(header->visualIndex(2), 0);  // payment first
        // resizeSection takes a logical index, which the move left alone: 1 is still the title. It
        // is shown third by now, so the restored width is looked for at Columns()[2].
        header->resizeSection(1, 321);                  // the title wider
        window.grid.SetFrozenCols(1);
        TDBGridFonts fonts = window.grid.Fonts();
        fonts.Content.setPointSize(13);
        window.grid.SetFonts(fonts);
        window.grid.SetSortMarks({{QStringLiteral("top_payment"), true}});
        ASSERT_EQ(window.Fields().first(), QStringLiteral("top_payment"));

        window.grid.View()->setFocus();
        QTest::keyClick(window.grid.View(), Qt::Key_G);
        EXPECT_EQ(messages, QStringList{TGridLayoutStore::SavedText});
        const TJson record = settings->ItemByPath(store.LayoutKey(*binding));
        EXPECT_EQ(record["columns"].Count(), 7);
        EXPECT_EQ(record["sortBy"][0].IntByName("id"), 2);  // ids in the window's column order
        // The second settings object reads the file, so the record has to be on disk before this
        // block ends.
        settings->SaveNow();
        // Closing the rows gives the second half a model that is not open, the case in which the
        // first restore must return false.
        Model().Close();
    }

    auto settings = StartSettings();
    TGridLayoutStore store(*settings);
    TWindowGrid window(Model());
    TDBGridLayout *binding = TDBGridLayout::Bind(window.grid, store, QStringLiteral("TfrmMain"));
    EXPECT_FALSE(store.RestoreGridLayout(*binding, false));  // rows not open yet
    Model().Open();
    EXPECT_TRUE(store.RestoreGridLayout(*binding, false));
    EXPECT_EQ(window.Fields().mid(0, 3), (QStringList{"top_payment", "top_tid", "top_title"}));
    EXPECT_EQ(window.grid.Columns()[2].Width, 321);
    EXPECT_EQ(window.grid.FrozenCols(), 1);
    EXPECT_EQ(window.grid.Fonts().Content.pointSize(), 13);
    EXPECT_EQ(window.grid.SortMarks(), (QList<TDBGridSortMark>{{QStringLiteral("top_payment"), true}}));
    // The mark is applied as well as listed: sorted downwards, the largest amount stands in row 0.
    EXPECT_EQ(window.grid.DisplayText(0, window.grid.ColumnIndex(QStringLiteral("top_payment"))), QStringLiteral("840.00"));
}

TEST_P(DbGridLayoutTest, AWindowListOfAnotherColumnCountKeepsItsDesignedColumns)
{
    auto settings = StartSettings();
    TGridLayoutStore store(*settings);
    // Saving has to work without a message callback too.
    store.ShowMessage = nullptr;
    Model().Open();
    {
        TWindowGrid window(Model());
        TDBGridLayout *binding = TDBGridLayout::Bind(window.grid, store, QStringLiteral("TfrmMain"));
        // The order number goes to the fourth place, so a restore that applied the saved order
        // would put the title first. That makes the check on the first field below meaningful.
        window.grid.View()->horizontalHeader()->moveSection(0, 3);
        window.grid.SetFrozenCols(2);
        store.SaveGridLayout(*binding);
    }
    // The program's next version lists one column more.
    TWindowGrid window(Model(), true);
    TDBGridLayout *binding = TDBGridLayout::Bind(window.grid, store, QStringLiteral("TfrmMain"));
    // The restore still counts as done: the saved columns are passed over because seven do not
    // match eight, while the frozen count of 2, never set on this window, comes from the record.
    EXPECT_TRUE(store.RestoreGridLayout(*binding, false));
    EXPECT_EQ(window.Fields().first(), QStringLiteral("top_tid"));
    EXPECT_EQ(window.Fields().size(), 8);
    EXPECT_EQ(window.grid.FrozenCols(), 2);
}

TEST_P(DbGridLayoutTest, ExportPrintAndCopyTakeTheRowsTheGridShows)
{
    Model().Open();
    TWindowGrid window(Model());
    ASSERT_LT(Model().rowCount(), 80);  // one page read so far
    const int mobile = window.grid.ColumnIndex(QStringLiteral("top_plain_recv_mobile"));
    EXPECT_EQ(window.grid.DisplayText(0, mobile), QStringLiteral("*******0001"));

    const QString path = FDir.filePath("orders.xlsx");
    QString error;
    ASSERT_TRUE(ExportDBGrid(window.grid, path, &error)) << error.toStdString();
    // A workbook is a zip archive, and cell texts may stand in the sheet itself or in the shared
    // strings, so both parts are searched as one text.
    const QString sheet = QString::fromUtf8(ZipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml")));
    const QString strings = QString::fromUtf8(ZipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
    // One title row and 80 data rows, although fewer were loaded when the export began. The blank
    // after the tag name keeps longer tag names out of the count.
    EXPECT_EQ(sheet.count(QStringLiteral("<row ")), 81);
    const QString all = sheet + strings;
    EXPECT_TRUE(all.contains(QStringLiteral("买家|手机")));
    EXPECT_FALSE(all.contains(QStringLiteral("标签")));            // the tag column draws, it has no value
    EXPECT_TRUE(all.contains(QStringLiteral("13800130080")));      // plain, not masked
    EXPECT_FALSE(all.contains(QStringLiteral("*******")));
    EXPECT_TRUE(all.contains(QStringLiteral("两件")));             // the code's text
    EXPECT_TRUE(all.contains(QStringLiteral("＝１＋２")));          // escaped
    EXPECT_FALSE(all.contains(QStringLiteral(">=1+2<")));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(FDir.filePath("orders.pdf"));
    const int pages = PrintDBGrid(window.grid, printer, QStringLiteral("订单"));
    EXPECT_GE(pages, 2);
    EXPECT_EQ(PdfPages(FDir.filePath("orders.pdf")), pages);

    window.grid.View()->selectRow(1);
    // Copying differs from the export: the phone number stays masked and the formula-like title is
    // unescaped. The tag column adds no field, so six texts are joined by tabs.
    EXPECT_EQ(DBGridSelectionText(window.grid),
              QStringLiteral("3000000000000000002\t=1+2\t21.00\t两件\t*******0002\tTop"));
    EXPECT_TRUE(CopyDBGridSelection(window.grid));
    EXPECT_EQ(QApplication::clipboard()->text(), DBGridSelectionText(window.grid));
}

VELMORA_DB_TEST_SUITE(DbGridLayoutTest);

} // namespace
