// The main window on screen (offscreen): its caption, size, pages, toolbar, menus and status line built
// from the controller, the sign-in sequence run once after it is shown, a grid's layout and the window's
// position kept across a restart, the scrambler tool and the least error window.
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "db_test.h"
#include "orders/pipeline/download/api_down_tid_form.h"
#include "orders/workspace/main/exception_form.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/commands/mi_ma_ji_suan_form.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/mi_ma_api.h"
#include <QPlainTextEdit>
#include "platform/model/shop_exception.h"
#include "server/global_api.h"
#include "support/wait_until.h"
#include "ui/application_errors.h"
#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"
#include "ui/grid_layout.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

namespace {

// Lists the top level only: a submenu appears as its own caption, with the & mnemonic kept. An
// action without text, such as a plain separator, would show up as an empty string and break the
// exact comparisons below.
QStringList ActionTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts << action->text();
    return texts;
}

// Looks at direct entries only and passes over an action with the right caption but no menu behind
// it; null when nothing matches.
const QMenu *Submenu(const QMenu *menu, const QString &caption)
{
    for (const QAction *action : menu->actions())
        if (action->text() == caption && action->menu())
            return action->menu();
    return nullptr;
}

// Members are destroyed in reverse order, so the layout store goes before the settings it was
// built on, and the temporary directory goes last. A window made by a test is a local of that test
// and is gone before any of them.
class MainFormTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TGlobalApi::SetAllRights(true);
        settings = std::make_unique<TLocalSettings>(dir.filePath("config.settings"));
        settings->Load();
        layouts = std::make_unique<TGridLayoutStore>(*settings);
        // With the callback cleared, the store has no message to put up that would wait for an
        // answer during a test.
        layouts->ShowMessage = nullptr;
    }
    // The rights are static state shared by the whole process; left granted, they would leak into
    // tests that expect a right to be missing.
    void TearDown() override { TGlobalApi::SetAllRights(false); }
    std::unique_ptr<TfrmMain> Window()
    {
        // The layout store is handed over as a plain pointer and stays owned by the fixture, so
        // the window must not outlive the test.
        return std::make_unique<TfrmMain>(TMainServices{dm, *settings, layouts.get(), {"velmora"}});
    }

    QTemporaryDir dir;
    TfrmClientDm dm;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TGridLayoutStore> layouts;
};

TEST_F(MainFormTest, TheWindowShowsItsFrame)
{
    const auto window = Window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmora - 网 店 管 理 软 件"));
    EXPECT_EQ(window->minimumSize(), QSize(1024, 700));
    EXPECT_EQ(TfrmMain::Current(), window.get());

    QTabWidget *pages = window->PageControl();
    ASSERT_EQ(pages->count(), 6);
    QStringList captions, sheets;
    // Captions and object names are collected in tab order, because code elsewhere addresses pages
    // by the TMainTabs index; a moved page would send it to the wrong tab.
    for (int i = 0; i < pages->count(); ++i) {
        captions << pages->tabText(i);
        sheets << pages->widget(i)->objectName();
    }
    EXPECT_EQ(captions, (QStringList{"已付款未打印", "已打印未发货", "等待审核订单", "全部订单", "进销存相关", "工具中心"}));
    EXPECT_EQ(sheets, (QStringList{"MainPrint_ts", "MainFahuo_ts", "MainException_ts", "MainAll_ts", "MainJinXiaoCun_ts",
                                   "MainToolCenter_ts"}));
    EXPECT_EQ(pages->currentIndex(), 0);
    ASSERT_TRUE(window->Page(0)->findChild<QLabel *>("PrintTip_lbl"));
    EXPECT_EQ(window->Page(0)->findChild<QLabel *>("PrintTip_lbl")->text(), QStringLiteral("加载中..."));

    // The toolbar from the registry, in its order.
    QStringList toolbar;
    // Only direct children are taken, and names starting with qt_ are left out, because QToolBar
    // has an internal extension button of its own that is no command.
    for (const QToolButton *button : window->Toolbar()->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (!button->objectName().isEmpty() && !button->objectName().startsWith("qt_"))
            toolbar << button->objectName() + u'=' + button->text();
    EXPECT_EQ(toolbar, (QStringList{"sbUpdate=在线升级", "sbGoodsManager=进销存", "sbPurchase=采购拿货", "sbShopManager=店铺授权",
                                    "sbTradeCount=订单统计", "sbSetup=系统设置", "sbDownOrders=下载订单", "sbRefreshOrders=刷新订单",
                                    "tcCheckOrders=订单体检", "sbCommentOrders=插旗备注", "sbZiYouDaDan=自由打单", "sbBatchFaHuo=批量发货",
                                    "sbPrintOrders=打印订单", "pbGuoGuo=裹裹发货", "miLogisticsTrace=物流跟踪"}));
    EXPECT_TRUE(window->Toolbar()->findChild<QToolButton *>("pbGuoGuo")->isCheckable());

    // The order grids' menu: each submenu where its first entry is.
    std::unique_ptr<QMenu> menu(window->BuildMenu(TradeShowPm, nullptr));
    // The menu was built with a null parent, so the unique_ptr is its only owner. The comparison
    // is exact: a new command with a place in this menu, or a changed order number, has to be
    // entered here too.
    EXPECT_EQ(ActionTexts(menu.get()),
              (QStringList{"全选(&A)", "全不选(&W)", "按店铺类型选择", "选中阴影行(&F)", "取消阴影行(&Q)", "向下选N条(&N)",
                           "批量删除选中订单(&G)", "批量删除退款订单(&L)", "单个增删订单(&Z)", "合并拆分订单(&I)", "修改快递类型(&X)",
                           "修改打印状态(&C)", "修改交易类型(&R)", "修改订单状态(&R)", "修改审核状态(&D)", "批量二次发货(&B)",
                           "批量重新生成快递单号(&B)", "批量筛选删除指定字符(&T)", "批量增加修改替换字符(&V)", "淘宝菜鸟热敏单操作项(&U)",
                           "京东无界热敏单操作项", "拼多多金虹桥热敏单操作项", "抖音电子面单操作项", "快手电子面单操作项",
                           "淘宝订单全链路操作项(&O)", "进销存相关操作项(&P)", "其它功能化操作项(&S)", "界面表格布局设置(&K)",
                           "提升软件运行速度(&J)", "订单导出Excel表格(&E)", "物流跟踪", "查看淘宝买家订单(&H)", "订单筛选", "物流查询(单个) ",
                           "批量录入筛选订单"}));
    ASSERT_TRUE(Submenu(menu.get(), "合并拆分订单(&I)"));
    EXPECT_EQ(ActionTexts(Submenu(menu.get(), "合并拆分订单(&I)")),
              (QStringList{"合并选中的订单(&A)", "拆分选中的订单(&D)", "批量合并同“买家姓名和买家地址”订单（大促限购活动）(&C)"}));
    const QMenu *fullLink = Submenu(menu.get(), "淘宝订单全链路操作项(&O)");
    ASSERT_TRUE(fullLink);
    EXPECT_EQ(ActionTexts(fullLink), (QStringList{"系统已接单(&A)", "已客审(&B)", "已通知配货(&C)", "仓库已接单(&D)",
                                                  "已打发货单(&E)", "已打快递单(&F)", "已打包(&G)", "已出库(&)"}));
    ASSERT_TRUE(Submenu(menu.get(), "其它功能化操作项(&S)"));
    EXPECT_EQ(ActionTexts(Submenu(menu.get(), "其它功能化操作项(&S)")),
              (QStringList{"快递网点专用功能项(&S)", "批量识别快递类型(&U)", "批量反向生成快递单号(&P)", "批量无需物流虚拟发货(&F)",
                           "仅导出订单主表为Excel(&J)", "京东海外购订单发货(&H)", "天猫抽检归类待审核(&Z)", "安全功能加密算法(&B)",
                           "批量修改卖出店铺(&X)"}));
    EXPECT_EQ(ActionTexts(Submenu(menu.get(), "进销存相关操作项(&P)")), (QStringList{"选中订单批量出库(&C)"}));
    EXPECT_EQ(ActionTexts(Submenu(menu.get(), "界面表格布局设置(&K)")), (QStringList{"保存当前表格布局(&D)", "恢复软件默认布局(&F)"}));

    // The status line follows the controller.
    auto *hint = window->findChild<QLabel *>("lblStatusHint");
    auto *gauge = window->findChild<QProgressBar *>("cgProgress");
    auto *poll = window->findChild<QToolButton *>("pbPollStatus");
    ASSERT_TRUE(hint && gauge && poll);
    // The window is not shown in this test, so isVisible() would be false for every child;
    // isHidden() tells whether the widget itself was hidden. A percentage of 35 brings up the
    // gauge.
    window->Controller().MarkStatus(QStringLiteral("正在打印"), 35);
    EXPECT_EQ(hint->text(), QStringLiteral("正在打印"));
    EXPECT_FALSE(gauge->isHidden());
    EXPECT_EQ(gauge->value(), 35);
    // With the icon argument and true, the text also becomes the poll button's tooltip, and a
    // percentage of 0 hides the gauge again.
    window->Controller().MarkStatus(QStringLiteral("同步中"), 0, true, TStatusIcon::siPushService);
    EXPECT_FALSE(poll->isHidden());
    EXPECT_EQ(poll->toolTip(), QStringLiteral("同步中"));
    EXPECT_TRUE(gauge->isHidden());
    // The same icon with false takes the button away.
    window->Controller().MarkStatus(QString(), 0, false, TStatusIcon::siPushService);
    EXPECT_TRUE(poll->isHidden());

    // A page change through the tab bar drops the page's filters and reloads it.
    int shown = 0;
    TTradeRefreshActions actions = 0;
    // The handler records how often the page is asked to show itself and with which refresh
    // actions; it refers to this test's locals.
    window->Controller().Tabs().SetShowHandler(TMainTabs::AllIndex, [&](TTradeRefreshActions a) {
        ++shown;
        actions = a;
    });
    // Changing the tab widget's index takes the same path as a click on the tab: the controller
    // follows, and the page is shown exactly once with all refresh actions.
    pages->setCurrentIndex(TMainTabs::AllIndex);
    EXPECT_EQ(window->Controller().Tabs().ActiveIndex(), TMainTabs::AllIndex);
    EXPECT_EQ(window->Controller().Tabs().ActiveTab(), TMainTabEnum::AllTab);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(actions, AllTradeRefreshActions);
    // The caption is set on a page that is not the active one, which must work without switching
    // to it.
    window->Controller().Tabs().SetCaption(TMainTabs::ExceptionIndex, QStringLiteral("等待审核订单（3）"));
    // This is the opposite direction: the controller's index moves the tab widget.
    window->Controller().Tabs().SetActiveIndex(TMainTabs::PrintIndex);
    EXPECT_EQ(pages->currentIndex(), TMainTabs::PrintIndex);
    EXPECT_EQ(pages->tabText(TMainTabs::ExceptionIndex), QStringLiteral("等待审核订单（3）"));
}

// The batch and scan shipping modes list the printed orders with the order columns the seller ticks and
// reads (a grid without columns shows its rows empty).
TEST_F(MainFormTest, TheShippingModesListTheirOrdersInTheOrderColumns)
{
    const auto window = Window();
    for (const char *name : {"YiBatchTradeShowDbg", "YiScanTradeShowDbg"}) {
        const auto *grid = window->Page(TMainTabs::FaHuoIndex)->findChild<TDBGrid *>(QString::fromLatin1(name));
        ASSERT_TRUE(grid) << name;
        QStringList titles;
        for (const TDBGridColumn &column : grid->Columns())
            if (column.Visible)
                titles << column.Title;
        // These titles must be among the visible ones; the list is not complete, so further
        // columns do not break the test.
        for (const char *title : {"选中", "买家旺旺", "快递类型", "订单编号", "快递单号", "快递单打印时间", "承诺发货时间"})
            EXPECT_TRUE(titles.contains(QString::fromUtf8(title))) << name << " " << title << ": " << titles.join(u',').toStdString();
        // Their statement has no tag column: no empty "订单标记" column.
        EXPECT_FALSE(titles.contains(QStringLiteral("订单标记"))) << name;
        // The view shows those columns (none of its sections hidden where the column is visible).
        const QHeaderView *header = grid->View()->horizontalHeader();
        int shownSections = 0;
        for (int i = 0; i < header->count(); ++i)
            shownSections += header->isSectionHidden(i) ? 0 : 1;
        // Titles holds the visible columns only, so equal counts mean that the header hides as
        // many sections as the column list does. A grid whose columns were set without reaching
        // the view would fail here.
        EXPECT_EQ(shownSections, titles.size()) << name;
    }
    // The page's modes by their captions, and its quick search.
    QStringList modes;
    for (const QRadioButton *mode : window->Page(TMainTabs::FaHuoIndex)->findChildren<QRadioButton *>())
        modes << mode->text();
    for (const char *mode : {"批量发货模式", "扫描发货模式", "校验发货模式"})
        EXPECT_TRUE(modes.contains(QString::fromUtf8(mode))) << mode;
    EXPECT_TRUE(window->Page(TMainTabs::FaHuoIndex)->findChild<QLineEdit *>(QStringLiteral("YiBatchTopFieldValue_edt")));
}

TEST_F(MainFormTest, TheSignInSequenceRunsOnceAfterTheWindowIsShown)
{
    const auto window = Window();
    int signIns = 0;
    QList<TLoginOutcome> outcomes;
    TLoginSequenceHooks &hooks = window->Controller().Sequence().Hooks();
    // The database step has to succeed for the sequence to get as far as SignIn. The hooks are
    // replaced before show(), since showing the window is what queues the sequence.
    hooks.EnsureDatabase = [] { return true; };
    hooks.SignIn = [&] {
        ++signIns;
        return false;
    };
    window->OnSequenceFinished = [&](const TLoginOutcome &outcome) { outcomes << outcome; };
    EXPECT_EQ(signIns, 0);
    window->show();
    // Queued behind the show, as the window is painted first.
    EXPECT_EQ(signIns, 0);
    // The sequence runs only when events are processed, so the test has to wait for the outcome
    // and cannot read it straight after show().
    ASSERT_TRUE(WaitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(signIns, 1);
    // A refused sign-in still reports an outcome, with Finished false, so a caller must look at
    // the flag and not just at the call.
    EXPECT_FALSE(outcomes[0].Finished);
    window->hide();
    window->show();
    // The condition never holds, so this waits the full 100 ms to give a second sequence the
    // chance to start; running out of time is the expected result.
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(outcomes.size(), 1);
}

TEST_F(MainFormTest, ClosingSavesThePositionAtOnce)
{
    {
        const auto window = Window();
        // Both hooks are stubbed before show(), which queues the sign-in sequence, so the test
        // needs neither a real database check nor a real reaction to the outcome.
        window->Controller().Sequence().Hooks().EnsureDatabase = [] { return false; };
        window->OnSequenceFinished = [](const TLoginOutcome &) {};
        window->setGeometry(QRect(40, 30, 1100, 760));
        window->show();
        window->close();
        EXPECT_TRUE(window->Controller().Closed());
    }
    // A second settings object reads the file itself, so the checks below see what closing wrote
    // to disk and not what the fixture's settings hold in memory.
    TLocalSettings again(dir.filePath("config.settings"));
    ASSERT_TRUE(again.Load());
    const TJson positions = again.ItemByPath("Positions");
    EXPECT_EQ(positions.IntByPath("WindowState"), 0);
    // Right is stored as an exclusive edge: a left of 40 and a width of 1100 give 1140, where
    // QRect::right() would answer 1139. Comparing differences leaves the window's place on the
    // screen out of the check.
    EXPECT_EQ(positions.IntByPath("Right") - positions.IntByPath("Left"), 1100);
    EXPECT_EQ(positions.IntByPath("Bottom") - positions.IntByPath("Top"), 760);
}

TEST(MiMaJiSuanTest, EachGroupScramblesItsTrimmedTextWithTheKeyScrambler)
{
    TfrmMiMaJiSuan form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Velmora加密算法器"));
    ASSERT_TRUE(form.findChild<QLineEdit *>("YuanMiYao_edt") && form.findChild<QPushButton *>("YiWei_btn"));
    // Each click draws a fresh seed, so the forms differ and each reads back as the trimmed text.
    QStringList results;
    for (int group = 0; group < 3; ++group) {
        form.Source(group)->setText(QStringLiteral("  velmora "));
        form.Button(group)->click();
        results << form.Result(group)->text();
        // The blank text below gives 2 characters, so the 7 letters of "velmora" account for the
        // other 14, two for each. Untrimmed, the 10 characters would have given 22, so the length
        // also proves the trimming.
        EXPECT_EQ(results.back().size(), 16) << group;
        // The scrambled text changes with the seed and cannot be compared with a fixed string;
        // reading it back is the stable check.
        EXPECT_EQ(TMiMaApi().JieMiByMiYao(results.back()), QStringLiteral("velmora")) << group;
    }
    // A blank text gives the scrambler an empty one: the seed alone.
    form.Source(1)->setText(QStringLiteral("   "));
    form.Scramble(1);
    EXPECT_EQ(form.Result(1)->text().size(), 2);
    EXPECT_TRUE(TMiMaApi().JieMiByMiYao(form.Result(1)->text()).isEmpty());
    // Every show starts with empty boxes.
    form.show();
    // Groups 0 and 2 still held their text and result from the loop above, so this shows that the
    // boxes are cleared and were not merely empty already.
    for (int group = 0; group < 3; ++group) {
        EXPECT_TRUE(form.Source(group)->text().isEmpty());
        EXPECT_TRUE(form.Result(group)->text().isEmpty());
    }
}

// An event handler's error reaches the application's handler: logged, shown once, and the program goes
// on with the next event.
class TThrowingObject : public QObject {
public:
    // Only QEvent::User throws; everything else goes to QObject, so the object otherwise behaves
    // normally.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw EDatabaseErrorLike();
        return QObject::event(event);
    }
    // Derives from std::runtime_error, so what() is the text that has to reach the user.
    struct EDatabaseErrorLike : std::runtime_error {
        EDatabaseErrorLike() : std::runtime_error("no such table: top_trade") {}
    };
};

TEST(ApplicationErrorsTest, AnErrorInAnEventHandlerIsShownAndTheProgramGoesOn)
{
    QStringList shown;
    // The replacement collects the texts and opens no window. It refers to a local list, so it
    // must not stay installed after this test.
    TApplicationErrors::SetShow([&](const std::exception_ptr &, const QString &text) { shown << text; });
    // The counter belongs to the whole process and earlier tests may have raised it, so only the
    // difference is compared.
    const int before = TApplicationErrors::Count();
    TThrowingObject object;
    QEvent event(QEvent::User);
    // That sendEvent returns at all shows the exception was caught on the way; false means the
    // event counts as not handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&object, &event));
    // A posted event belongs to Qt's queue, which deletes it, so it must come from the heap,
    // unlike the one sent above. The next call delivers it at once, for this object only.
    QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&object);
    // One error from the sent event and one from the posted event, each counted and shown once.
    EXPECT_EQ(TApplicationErrors::Count(), before + 2);
    EXPECT_EQ(shown, (QStringList{"no such table: top_trade", "no such table: top_trade"}));
    // A notice is a notice; without a screen the window shows nothing (the error was logged).
    EXPECT_EQ(TApplicationErrors::Text(std::make_exception_ptr(ENoticeOnlyError(QStringLiteral("请输入天数")))),
              QStringLiteral("请输入天数"));
    InstallApplicationErrorWindow();
    TApplicationErrors::Handle(std::make_exception_ptr(std::runtime_error("x")), QStringLiteral("测试"));
    // Takes the process-wide callback out again, so that later tests start without one.
    TApplicationErrors::SetShow(nullptr);
}

// A grid of a page keeps its layout across a restart: saved by the order menu's command, restored when
// the next window binds the grid with its rows open.
class MainFormGridTest : public DbTestBase {
protected:
    void SetUp() override
    {
        OpenBackend(TTestBackend::Sqlite);
        Exec("CREATE TABLE ws_orders (id INTEGER PRIMARY KEY, top_tid VARCHAR(40), top_title VARCHAR(200), top_payment NUMERIC(18,4))");
        // QString::arg replaces every %1 in the text, so i = 2 inserts (2, 'T2', '商品 2', 2).
        for (int i = 1; i <= 5; ++i)
            Exec(QStringLiteral("INSERT INTO ws_orders VALUES (%1, 'T%1', '商品 %1', %1)").arg(i));
        ASSERT_TRUE(dir.isValid());
        TGlobalApi::SetAllRights(true);
    }
    void TearDown() override
    {
        TGlobalApi::SetAllRights(false);
        DbTestBase::TearDown();
    }
    QList<TDBGridColumn> Columns() const
    {
        QList<TDBGridColumn> columns;
        // The first element names std::pair so that the list has a type to take; the bare braces
        // after it are converted to that type.
        for (const auto &[field, title] : {std::pair{"top_tid", "订单编号"}, {"top_title", "商品标题"}, {"top_payment", "实付金额"}}) {
            TDBGridColumn column;
            column.Field = QString::fromLatin1(field);
            column.Title = QString::fromUtf8(title);
            // Every column starts at 90, so a different width after the restart can come only from
            // the saved layout.
            column.Width = 90;
            columns << column;
        }
        return columns;
    }
    // The to-print page's order grid, bound as its page would bind it.
    TDBGrid *AddOrderGrid(TfrmMain &window, TGridModel &model) const
    {
        // In place of the batch shipping page's own order grid, one over the test's rows under its name.
        delete window.Page(TMainTabs::FaHuoIndex)->findChild<TDBGrid *>("YiBatchTradeShowDbg");
        auto *grid = new TDBGrid(window.Page(TMainTabs::FaHuoIndex));
        // The object name is part of the settings key, gridLayout.frmMain.YiBatchTradeShowDbg, so
        // both windows must use the same one for the layout to be found again.
        grid->setObjectName("YiBatchTradeShowDbg");
        grid->SetColumns(Columns());
        grid->SetDataModel(&model);
        // Columns and model are set before the grid is bound, because binding is where a saved
        // layout is applied. The last argument separates the page's order grid (true) from its
        // line grid (false, used further down), which the two save commands treat apart.
        window.BindGrid(TMainTabs::FaHuoIndex, grid, QString(), QString(), true);
        // The layout commands take no page argument and a new window starts on its first page, so
        // the grid's page is made the active one.
        window.Controller().Tabs().SetActiveIndex(TMainTabs::FaHuoIndex);
        return grid;
    }
    QTemporaryDir dir;
};

TEST_F(MainFormGridTest, AGridsLayoutComesBackAfterARestart)
{
    TGridQuery query(QStringLiteral("SELECT id, top_tid, top_title, top_payment FROM ws_orders ORDER BY id"));
    TGridModel model(query, Db(), QStringLiteral("id"), 50);
    // The model is opened before either window exists and is declared outside the block, so it
    // outlives the grids that show it in both runs.
    model.Open();
    {
        TLocalSettings settings(dir.filePath("config.settings"));
        settings.Load();
        TGridLayoutStore store(settings);
        store.ShowMessage = nullptr;
        TfrmMain window(TMainServices{Dm(), settings, &store, {"velmora"}});
        TDBGrid *grid = AddOrderGrid(window, model);
        // Section 1 is top_title, the second of the three columns, widened from 90 to 333.
        grid->View()->horizontalHeader()->resizeSection(1, 333);
        ASSERT_EQ(window.Controller().Commands().Run("miSaveGridLayout"), TCommandOutcome::Ran);
        EXPECT_TRUE(settings.Contains("gridLayout.frmMain.YiBatchTradeShowDbg"));
        // The line menu's "保存当前表格布局" keeps the page's line grid.
        auto *lines = new TDBGrid(window.Page(TMainTabs::FaHuoIndex));
        lines->setObjectName("WsLinesDbg");
        lines->SetColumns(Columns());
        lines->SetDataModel(&model);
        // Bound with false, this grid is saved by the line menu's command under its own key,
        // beside the order grid's entry.
        window.BindGrid(TMainTabs::FaHuoIndex, lines, QString(), QString(), false);
        ASSERT_EQ(window.Controller().Commands().Run("miSaveLineGridLayout"), TCommandOutcome::Ran);
        EXPECT_TRUE(settings.Contains("gridLayout.frmMain.WsLinesDbg"));
        // Ends the first run through the controller, as the window itself is not shown here.
        window.Controller().FormClose();
    }
    // A new settings object stands for the restart: the width has to pass through the file and not
    // through shared memory.
    TLocalSettings settings(dir.filePath("config.settings"));
    ASSERT_TRUE(settings.Load());
    TGridLayoutStore store(settings);
    store.ShowMessage = nullptr;
    TfrmMain window(TMainServices{Dm(), settings, &store, {"velmora"}});
    TDBGrid *grid = AddOrderGrid(window, model);
    // The width is read from the grid's column list, so the restored layout has reached the
    // columns and not just the header.
    EXPECT_EQ(grid->Columns()[1].Width, 333);

    // "恢复软件默认布局(&F)" forgets it and closes the window.
    window.Controller().Sequence().Hooks().EnsureDatabase = [] { return false; };
    window.OnSequenceFinished = [](const TLoginOutcome &) {};
    // The window is shown first; otherwise the later check that it is not visible would hold
    // without the command having closed it.
    window.show();
    ASSERT_EQ(window.Controller().Commands().Run("miClearGridLayout"), TCommandOutcome::Ran);
    EXPECT_FALSE(settings.Contains("gridLayout.frmMain.YiBatchTradeShowDbg"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.Controller().Closed());
    model.Close();
}

} // namespace

namespace {

class MainFormAuditTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base class's SetUp returns from that function only, so this one has to
        // stop by itself.
        if (IsSkipped())
            return;
        ASSERT_TRUE(dir.isValid());
        TGlobalApi::SetAllRights(true);
    }
    void TearDown() override
    {
        // The audit switch is written through TIniApi and not into the test's own directory, so it
        // is erased here to keep it from affecting other tests.
        TIniApi().EraseSection(QStringLiteral("DoExceptionTid"));
        TGlobalApi::SetAllRights(false);
        ShippedDbTest::TearDown();
    }
    QTemporaryDir dir;
};
VELMORA_DB_TEST_SUITE(MainFormAuditTest);

} // namespace

// The audit after a download marks an order for review: the review tab's caption shows the new count,
// whichever tab the seller looks at.
TEST_P(MainFormAuditTest, TheAuditAfterADownloadShowsItsCountOnTheReviewTab)
{
    // The switch is set before the window is built and before the download starts, so the audit
    // finds it on.
    TIniApi().WriteBool(QStringLiteral("DoExceptionTid"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled"), true);
    Exec("INSERT INTO top_shop (top_shop_kind, top_seller_nick, top_shop_name) VALUES ('NoShop', '门店', '门店')");
    // The order has the same shop kind and seller nick as the shop row above. top_exception_status
    // is not given a value, so the 1 read back later must have been written during the download.
    Exec("INSERT INTO top_trade (top_tid, top_xuhao, top_status, top_shop_kind, top_seller_nick, top_buyer_nick, top_buyer_message) "
         "VALUES ('R1', 1, 'WAIT_SELLER_SEND_GOODS', 'NoShop', '门店', '买家', '拒收就退')");
    TLocalSettings settings(dir.filePath("config.settings"));
    settings.Load();
    TGridLayoutStore layouts(settings);
    layouts.ShowMessage = nullptr;
    TfrmMain window(TMainServices{Dm(), settings, &layouts, {"velmora"}});
    auto *console = window.findChild<TfrmApiDownTid *>();
    ASSERT_TRUE(console);
    // The to-print tab is active, so the new caption cannot come from opening the review tab.
    ASSERT_EQ(window.PageControl()->currentIndex(), TMainTabs::PrintIndex);
    // The results are read straight after the click with no wait in between, so the test relies on
    // download and audit both finishing inside the click.
    console->StartXiaZai_btn->click();
    EXPECT_EQ(Dm().QueryValue("SELECT top_exception_status FROM top_trade WHERE top_tid = 'R1'").toInt(), 1);
    EXPECT_EQ(window.PageControl()->tabText(TMainTabs::ExceptionIndex), QStringLiteral("等待审核订单（1）"));
}
