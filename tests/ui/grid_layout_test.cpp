// Grid layouts in the local settings document: saved, restored after a restart only once the grid's rows
// are open and only once automatically, refused for the columns when the grid's column count changed,
// matched by id then field, shared under an alias, saved once after a burst; the older ini layouts read
// once at start and overruled by the settings document.
#include "grid_test_rows.h"

#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "support/wait_until.h"
#include "ui/grid_layout.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>


namespace {

// A fatal ASSERT leaves only this helper, so a test that calls it runs on after the failure is
// recorded.
void SettlePool(TWorkers &pool) { ASSERT_TRUE(SettleWorkers(pool)); }

// A window of the program with one order grid over the test rows.
struct TGridWindow {
    // The layout member is built before this body runs, while the view still has no name and no
    // model. The name set here later forms the last part of the layout key, so it has to be in
    // place before a save or restore. The width of 80 is the baseline: a column still at 80 after
    // a restore was not touched by the record.
    explicit TGridWindow(QAbstractItemModel &model, const QString &gridName = QStringLiteral("WeiTopTradeShow_dbg"))
    {
        view.setObjectName(gridName);
        view.setModel(&model);
        view.setSortingEnabled(false);
        view.resize(900, 400);
        for (int c = 0; c < model.columnCount(); ++c)
            view.setColumnWidth(c, 80);
    }
    // Must stay declared ahead of layout, which takes its address on construction and is destroyed
    // before it.
    QTableView view;
    TTableViewLayout layout{&view, QStringLiteral("TfrmMain")};
};

// Every test gets its own temporary directory, so the settings file does not exist until something
// in the test writes it.
class GridLayoutTest : public GridRowsTest {
protected:
    void SetUp() override
    {
        GridRowsTest::SetUp();
        // A skip raised in the base SetUp returns only from that function; without this check the
        // insert below would still run for a skipped test.
        if (IsSkipped())
            return;
        InsertRows(5);
    }
    QString SettingsPath() const { return FDir.filePath("config.settings"); }
    // Building a second object on the same path plays a program restart: it knows only what an
    // earlier one wrote to the file.
    std::unique_ptr<TLocalSettings> StartSettings()
    {
        auto settings = std::make_unique<TLocalSettings>(SettingsPath(), &FPool);
        settings->Load();
        return settings;
    }
    // Walks the screen positions from left to right and maps each back to its model column. Hidden
    // sections keep their position in the header, so their fields are listed too.
    static QStringList ScreenOrder(const QTableView &view)
    {
        QStringList fields;
        for (int visual = 0; visual < view.horizontalHeader()->count(); ++visual)
            fields << view.model()->headerData(view.horizontalHeader()->logicalIndex(visual), Qt::Horizontal).toString();
        return fields;
    }

    // A store that shows no messages, over the open rows.
    TGridLayoutStore &QuietStore()
    {
        FSettings = StartSettings();
        FStore = std::make_unique<TGridLayoutStore>(*FSettings);
        FStore->ShowMessage = nullptr;
        Model().Open();
        return *FStore;
    }

    // Members are destroyed from the bottom up: the store goes before the settings it works on,
    // and the settings before the pool whose address they were given and the directory of their
    // file.
    QTemporaryDir FDir;
    TWorkers FPool{1};
    QStringList FMessages;
    std::unique_ptr<TLocalSettings> FSettings;
    std::unique_ptr<TGridLayoutStore> FStore;
};

TEST_P(GridLayoutTest, SavedLayoutComesBackAfterARestartOnceTheRowsAreOpen)
{
    {
        // The inner block is the first program run. Its settings, store and window are gone at the
        // closing brace, so what is checked below can come only from the file.
        auto settings = StartSettings();
        TGridLayoutStore store(*settings);
        store.ShowMessage = [this](const QString &text) { FMessages << text; };
        Model().Open();
        TGridWindow window(Model());
        QHeaderView *header = window.view.horizontalHeader();
        // moveSection takes screen positions, hence the visualIndex call. Widths and hiding go by
        // model column, so index 2 still means the title after the move.
        header->moveSection(header->visualIndex(2), 0);  // the title first
        window.view.setColumnWidth(2, 240);
        window.view.setColumnHidden(4, true);
        window.layout.SetFrozenCols(2);
        // The order is grid, footer, title: after the restore the view has 12, the footer 10 and
        // the header 11.
        window.layout.SetFontSizes({12, 10, 11});
        window.view.setSortingEnabled(true);
        window.view.sortByColumn(3, Qt::DescendingOrder);

        store.SaveGridLayout(window.layout);
        EXPECT_EQ(FMessages, QStringList{TGridLayoutStore::SavedText});
        // The key joins a fixed prefix, the window name TfrmMain without its leading T, and the
        // view's object name.
        EXPECT_EQ(store.LayoutKey(window.layout), QStringLiteral("gridLayout.frmMain.WeiTopTradeShow_dbg"));
        // Writes at once; a normal save reaches the file only after a delay, which this block
        // would not wait for.
        settings->SaveNow();
        Model().Close();
    }

    // The next start: the record is in the file, the grid comes up in its designed layout.
    auto settings = StartSettings();
    const TJson record = settings->ItemByPath(QStringLiteral("gridLayout.frmMain.WeiTopTradeShow_dbg"));
    ASSERT_TRUE(record.IsObject());
    EXPECT_EQ(record.IntByName("frozenCols"), 2);
    EXPECT_EQ(record.IntByPath("fonts.title.size"), 11);
    EXPECT_EQ(record["sortBy"].Count(), 1);
    EXPECT_TRUE(record["sortBy"][0].BoolByName("desc"));
    // Hidden columns are recorded as well, and entries stand in screen order: the title, model
    // column 2, was moved to the front and is therefore entry 0.
    ASSERT_EQ(record["columns"].Count(), ColumnCount);
    EXPECT_EQ(record["columns"][0].ValueByName("field"), QStringLiteral("top_title"));

    TGridLayoutStore store(*settings);
    TGridWindow window(Model());
    window.view.setSortingEnabled(true);
    // Closed rows: nothing happens and the grid stays unmarked, so the window's activation restores later.
    EXPECT_FALSE(store.RestoreGridLayout(window.layout, false));
    EXPECT_FALSE(TGridLayoutStore::LayoutRestored(window.layout));

    Model().Open();
    EXPECT_TRUE(store.RestoreGridLayout(window.layout, false));
    EXPECT_EQ(ScreenOrder(window.view).first(), QStringLiteral("top_title"));
    EXPECT_EQ(window.view.columnWidth(2), 240);
    EXPECT_TRUE(window.view.isColumnHidden(4));
    EXPECT_EQ(window.layout.FrozenCols(), 2);
    EXPECT_EQ(window.view.font().pointSize(), 12);
    EXPECT_EQ(window.view.horizontalHeader()->font().pointSize(), 11);
    EXPECT_EQ(window.layout.FontSizes().Footer, 10);
    EXPECT_EQ(window.view.horizontalHeader()->sortIndicatorSection(), 3);
    EXPECT_EQ(window.view.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // Automatic restores leave a restored grid alone; a forced one applies the record again.
    window.view.setColumnWidth(2, 99);
    EXPECT_FALSE(store.RestoreGridLayout(window.layout, false));
    EXPECT_EQ(window.view.columnWidth(2), 99);
    // The hand-set 99 survived the automatic call because the grid is already marked; force
    // ignores the mark and brings back the 240.
    EXPECT_TRUE(store.RestoreGridLayout(window.layout, true));
    EXPECT_EQ(window.view.columnWidth(2), 240);
}

TEST_P(GridLayoutTest, ActivatedWindowRestoresItsGridsOnce)
{
    TGridLayoutStore &store = QuietStore();
    {
        TGridWindow saved(Model());
        saved.view.setColumnWidth(1, 222);
        store.SaveGridLayout(saved.layout);
    }
    // Declared before the window on purpose: the view becomes a child of the form but is a member
    // of TGridWindow. Destroyed first, it takes itself off the form; in the other order the form
    // would delete a member object.
    QWidget form;
    TGridWindow window(Model());
    window.view.setParent(&form);
    EXPECT_EQ(store.RestoreGridsOf(&form), 1);
    EXPECT_EQ(window.view.columnWidth(1), 222);
    // The result counts grids restored by this call, so a grid already marked adds nothing.
    EXPECT_EQ(store.RestoreGridsOf(&form), 0);

    // Another window becoming the active one restores its grids by itself.
    store.WatchActiveWindows();
    // Same order as above: the parent has to outlive the grid whose view it adopts.
    QWidget other;
    auto *edit = new QLineEdit(&other);
    TGridWindow grid(Model());
    grid.view.setParent(&other);
    other.show();
    QApplication::setActiveWindow(&other);
    edit->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(TGridLayoutStore::LayoutRestored(grid.layout));
    EXPECT_EQ(grid.view.columnWidth(1), 222);
}

TEST_P(GridLayoutTest, ColumnsOfARecordWithAnotherColumnCountAreNotApplied)
{
    TGridLayoutStore &store = QuietStore();
    TLocalSettings *settings = FSettings.get();
    TGridWindow window(Model());
    store.SaveGridLayout(window.layout);
    // A program update added a column since: the stored record has one column fewer.
    TJson record = settings->ItemByPath(store.LayoutKey(window.layout));
    // Leaves ColumnCount - 1 entries, which no longer match the grid. The remaining ones get width
    // 150, so an entry applied by mistake would show up against the 80 of the window.
    record.Find(QStringLiteral("columns"))->RemoveAt(5);
    for (int i = 0; i < record["columns"].Count(); ++i)
        record.Find(QStringLiteral("columns"))->ItemAt(i).Set(QStringLiteral("width"), TJson(150));
    record.Set(QStringLiteral("frozenCols"), TJson(3));
    settings->SetByPath(store.LayoutKey(window.layout), record);

    // Refusing the columns does not make the restore fail: the rest of the record is applied and
    // the result is still true.
    EXPECT_TRUE(store.RestoreGridLayout(window.layout, true));
    for (int c = 0; c < ColumnCount; ++c)
        EXPECT_EQ(window.view.columnWidth(c), 80) << c;
    EXPECT_EQ(window.layout.FrozenCols(), 3);  // frozen columns, fonts and sorting still apply
}

TEST_P(GridLayoutTest, EntriesAreMatchedByIdThenFieldAndAnIdOfAnotherFieldIsLeftAlone)
{
    TGridLayoutStore &store = QuietStore();
    TLocalSettings *settings = FSettings.get();
    TGridWindow window(Model());
    store.SaveGridLayout(window.layout);
    TJson record = settings->ItemByPath(store.LayoutKey(window.layout));
    // Nothing was moved before the save, so entry n describes model column n. The edits work on
    // the local record and count only once SetByPath stores it.
    TJson &columns = *record.Find(QStringLiteral("columns"));
    columns.ItemAt(1).Set(QStringLiteral("width"), TJson(171));   // id 1 is top_tid: applied
    columns.ItemAt(2).Set(QStringLiteral("id"), TJson(77));       // unknown id, found by its field top_title
    columns.ItemAt(2).Set(QStringLiteral("width"), TJson(172));
    columns.ItemAt(3).Set(QStringLiteral("field"), TJson("top_gone"));  // id 3 now shows another field
    columns.ItemAt(3).Set(QStringLiteral("width"), TJson(173));
    settings->SetByPath(store.LayoutKey(window.layout), record);

    EXPECT_TRUE(store.RestoreGridLayout(window.layout, true));
    EXPECT_EQ(window.view.columnWidth(1), 171);
    EXPECT_EQ(window.view.columnWidth(2), 172);
    // An id that matches is not enough: its field differs, and top_gone names no column of the
    // grid, so 173 is dropped.
    EXPECT_EQ(window.view.columnWidth(3), 80);
}

TEST_P(GridLayoutTest, GridsUnderOneAliasShareARecordAndClearRemovesIt)
{
    TGridLayoutStore &store = QuietStore();
    TLocalSettings *settings = FSettings.get();
    TGridWindow first(Model(), QStringLiteral("ItemInlogShow_dbg"));
    TGridWindow second(Model(), QStringLiteral("ItemOutlogShow_dbg"));
    store.RegisterGridAlias(first.layout, QStringLiteral("SkuLogs"));
    store.RegisterGridAlias(second.layout, QStringLiteral("SkuLogs"));
    EXPECT_EQ(store.LayoutKey(second.layout), QStringLiteral("gridLayout.frmMain.SkuLogs"));

    first.view.setColumnWidth(0, 133);
    store.SaveGridLayout(first.layout);
    // The second grid never saved anything; it finds the first one's width through the common key.
    EXPECT_TRUE(store.RestoreGridLayout(second.layout, false));
    EXPECT_EQ(second.view.columnWidth(0), 133);

    store.ClearGridLayout(second.layout);
    EXPECT_FALSE(settings->Contains(QStringLiteral("gridLayout.frmMain.SkuLogs")));
    EXPECT_TRUE(settings->Contains(QStringLiteral("gridLayout.frmMain")));
    // Forced, so a grid already marked as restored cannot be the reason for the false: there is no
    // record left.
    EXPECT_FALSE(store.RestoreGridLayout(first.layout, true));
}

TEST_P(GridLayoutTest, ABurstOfSavesWritesTheFileOnceASecondAfterTheLast)
{
    TManualClock clock;
    // The override has to be active before the settings and store are made, so that their delay
    // runs on the manual clock.
    TClockOverride useClock(clock);
    TGridLayoutStore &store = QuietStore();
    TGridWindow window(Model());
    // Saves fall at 0, 50, ... 450 ms, and each one restarts the wait of a second. The write is
    // thus due at 1450 ms: nothing at 1449, the file one millisecond later.
    for (int i = 0; i < 10; ++i) {
        if (i > 0)
            clock.Advance(50);
        window.view.setColumnWidth(0, 100 + i);
        store.SaveGridLayout(window.layout);
    }
    clock.Advance(999);  // ten requests within 0.45 s; 999 ms after the last one
    // Waits for the pool first, so that a write started too early would be seen by the check.
    SettlePool(FPool);
    EXPECT_FALSE(QFile::exists(SettingsPath()));
    clock.Advance(1);
    SettlePool(FPool);
    ASSERT_TRUE(QFile::exists(SettingsPath()));
    auto restarted = StartSettings();
    // Only the last of the ten widths, 100 + 9, is in the file.
    EXPECT_EQ(restarted->ItemByPath(store.LayoutKey(window.layout))["columns"][0].IntByName("width"), 109);
}

TEST_P(GridLayoutTest, OlderIniLayoutIsReadOnceAtStartAndTheSettingsDocumentWins)
{
    const QString iniPath = FDir.filePath("MainDbgridLayout.ini");
    {
        TIniFile ini(iniPath);
        // An entry reads position, width, visible: payment goes first with width 155, top_tid
        // second with 144, and top_num is hidden by its final 0. The unknown field and the
        // unreadable value below are passed over without failing the section.
        ini.WriteString(QStringLiteral("WeiTopTradeShow"), QStringLiteral("top_payment"), QStringLiteral("0,155,1"));
        ini.WriteString(QStringLiteral("WeiTopTradeShow"), QStringLiteral("top_tid"), QStringLiteral("1,144,1"));
        ini.WriteString(QStringLiteral("WeiTopTradeShow"), QStringLiteral("top_num"), QStringLiteral("2,60,0"));
        ini.WriteString(QStringLiteral("WeiTopTradeShow"), QStringLiteral("top_unknown"), QStringLiteral("3,10,1"));
        ini.WriteString(QStringLiteral("WeiTopTradeShow"), QStringLiteral("top_title"), QStringLiteral("bad"));
    }
    const TLegacyGridLayouts legacy(iniPath);  // start-up reads the file
    QFile::remove(iniPath);                   // later changes of the file are not seen

    Model().Open();
    TGridWindow window(Model());
    EXPECT_FALSE(legacy.Apply(QStringLiteral("AllTopTradeShow"), window.layout));
    EXPECT_TRUE(legacy.Apply(QStringLiteral("WeiTopTradeShow"), window.layout));
    EXPECT_EQ(ScreenOrder(window.view).mid(0, 2), (QStringList{"top_payment", "top_tid"}));
    EXPECT_EQ(window.view.columnWidth(3), 155);
    EXPECT_EQ(window.view.columnWidth(1), 144);
    EXPECT_TRUE(window.view.isColumnHidden(4));
    EXPECT_EQ(window.view.columnWidth(2), 80);  // its entry is unreadable

    // A layout in the settings document, restored when the grid shows rows, overrules the ini one.
    auto settings = StartSettings();
    TGridLayoutStore store(*settings);
    store.ShowMessage = nullptr;
    {
        TGridWindow saved(Model());
        saved.view.setColumnWidth(3, 201);
        store.SaveGridLayout(saved.layout);
    }
    // Not forced and still true: applying the ini layout does not mark the grid as restored. The
    // record then replaces that layout as a whole, so column 4 is visible again and id is back in
    // front.
    EXPECT_TRUE(store.RestoreGridLayout(window.layout, false));
    EXPECT_EQ(window.view.columnWidth(3), 201);
    EXPECT_FALSE(window.view.isColumnHidden(4));
    EXPECT_EQ(ScreenOrder(window.view).first(), QStringLiteral("id"));
}

TEST_P(GridLayoutTest, IniLayoutSavedByAGridIsReadBackAndErased)
{
    const QString iniPath = FDir.filePath("OtherDbgridLayout.ini");
    Model().Open();
    TGridWindow window(Model());
    window.view.setColumnWidth(5, 177);
    window.view.setColumnHidden(0, true);
    TLegacyGridLayouts legacy(iniPath);
    EXPECT_TRUE(legacy.Save(QStringLiteral("SimpleSaleCountShow"), window.layout));

    TGridWindow other(Model());
    // A fresh object reads the file again, which proves that Save wrote to disk and did not just
    // change the copy in memory.
    EXPECT_TRUE(TLegacyGridLayouts(iniPath).Apply(QStringLiteral("SimpleSaleCountShow"), other.layout));
    EXPECT_EQ(other.view.columnWidth(5), 177);
    EXPECT_TRUE(other.view.isColumnHidden(0));

    EXPECT_TRUE(legacy.Erase(QStringLiteral("SimpleSaleCountShow")));
    // Checked twice: in the object that erased the section, then through a new one that sees only
    // the file.
    EXPECT_FALSE(legacy.HasSection(QStringLiteral("SimpleSaleCountShow")));
    EXPECT_FALSE(TLegacyGridLayouts(iniPath).HasSection(QStringLiteral("SimpleSaleCountShow")));
}

VELMORA_DB_TEST_SUITE(GridLayoutTest);

} // namespace
