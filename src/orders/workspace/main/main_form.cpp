/*
 * Shows the main window and carries events between its widgets and the TMainController that it
 * owns. The constructor creates the controller, builds the widgets, passes the controller a set of
 * window callbacks and starts a one-second timer. State flows one way: when the controller reports
 * a change in status, tabs or commands, the window reads the new values and redraws. User actions
 * go back as controller calls or as commands run by name. The first show event queues the sign-in,
 * whose outcome decides whether the program goes on. Teardown must silence the timer and the focus
 * handler before the controller goes, because both use it.
 */
#include "orders/workspace/main/main_form.h"

#include "orders/workspace/main/main_helpers.h"
#include "orders/workspace/main/startup_log.h"
#include "orders/workspace/main/window_position.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/download_cache.h"
#include "runtime/log.h"
#include "runtime/quit_signals.h"
#include "runtime/workers.h"
#include "ui/application_errors.h"
#include "ui/balloon_hint.h"
#include "ui/db_grid.h"
#include "ui/db_grid_layout.h"
#include "ui/flash_controler.h"
#include "ui/grid_layout.h"
#include "ui/html_label.h"
#include "ui/message_dialog.h"
#include "ui/web_view.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString MainFormLogTag = QStringLiteral("主窗口");
// Set by the constructor, so the window built last is the current one. The QPointer turns null by
// itself when that window is destroyed.
QPointer<TfrmMain> CurrentMain;
// How long a reload waits for further "Orders.Changed" of the same burst.
constexpr int RefreshDelayMs = 150;

} // namespace

// ---- prompts

void TMainFormPrompts::Inform(const QString &title, const QString &text)
{
    // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the title is
    // not replaced by the text.
    TLog::Info(MainFormLogTag, QStringLiteral("%1：%2").arg(title, text));
    if (CanShowDialogs())
        QMessageBox::information(FParent, title, text);
}

// True means an explicit yes: closing the box, pressing No or having no scripted answer gives
// false.
bool TMainFormPrompts::Ask(const QString &title, const QString &text)
{
    TLog::Info(MainFormLogTag, QStringLiteral("%1：%2").arg(title, text));
    // Nobody can answer without a screen: the question counts as declined, unless a scripted run answers.
    if (!CanShowDialogs()) {
        QString answer;
        // Both conditions must hold: an answer was found for this title and text, and it is
        // exactly "是". Other wording declines.
        return TakeScriptedAnswer(title, text, answer) && answer == QStringLiteral("是");
    }
    return QMessageBox::question(FParent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TMainFormPrompts::Error(const QString &title, const QString &text)
{
    TLog::Error(MainFormLogTag, QStringLiteral("%1：%2").arg(title, text));
    if (CanShowDialogs())
        QMessageBox::critical(FParent, title, text);
}

void TMainFormPrompts::CopyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

// The text works both ways: its value on entry is offered for editing, and it is overwritten only
// after OK. A cancelled dialog returns false and leaves the caller's value as it was.
bool TMainFormPrompts::Input(const QString &title, const QString &prompt, QString &text)
{
    TLog::Info(MainFormLogTag, QStringLiteral("%1：%2").arg(title, prompt));
    if (!CanShowDialogs())
        return TakeScriptedAnswer(title, prompt, text);
    bool ok = false;
    const QString typed = QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, text, &ok);
    if (ok)
        text = typed;
    return ok;
}

// Unlike Input, the field starts empty and masks what is typed, so the current value of the text
// is not shown. The log gets the title and prompt, not the entry.
bool TMainFormPrompts::InputSecret(const QString &title, const QString &prompt, QString &text)
{
    TLog::Info(MainFormLogTag, QStringLiteral("%1：%2").arg(title, prompt));
    if (!CanShowDialogs())
        return TakeScriptedAnswer(title, prompt, text);
    bool ok = false;
    const QString typed = QInputDialog::getText(FParent, title, prompt, QLineEdit::Password, QString(), &ok);
    if (ok)
        text = typed;
    return ok;
}

// ---- the window

TfrmMain::TfrmMain(TMainServices services, QWidget *parent) : QMainWindow(parent), FPrompts(this)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(TMainController::Caption);
    setMinimumSize(TWindowPosition::MinWidth, TWindowPosition::MinHeight);
    // The controller must exist before BuildWidgets, which asks it for the tab captions.
    FController = std::make_unique<TMainController>(std::move(services), FPrompts, this);
    CurrentMain = this;
    BuildWidgets();

    // The controller reaches the window through these callbacks. They capture the window itself,
    // so they are valid only while it lives.
    TMainWindowHost host;
    host.IsActive = [this] { return isActiveWindow(); };
    // For a maximized window normalGeometry is the rectangle it would return to, which is the one
    // worth keeping. The current geometry serves when Qt has no valid one.
    host.Bounds = [this] { return normalGeometry().isValid() ? normalGeometry() : geometry(); };
    // Returns 1 for minimized, 2 for maximized and 0 otherwise. Minimized is tested first, so a
    // window that was maximized and then minimized, with both flags set, gives 1.
    host.WindowState = [this] {
        if (windowState() & Qt::WindowMinimized)
            return 1;
        return windowState() & Qt::WindowMaximized ? 2 : 0;
    };
    host.ApplyBounds = [this](const QRect &bounds) { setGeometry(bounds); };
    // This is the whole screen rectangle, while UsableArea below leaves out taskbars and docks.
    // With no screen at all both return an empty rectangle.
    host.WorkArea = [this] {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->geometry() : QRect();
    };
    host.UsableArea = [this] {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    };
    host.OpenUrl = [](const QString &url) { return QDesktopServices::openUrl(QUrl(url)); };
    host.ShowManualRefreshHint = [this] {
        // The order pages' refresh buttons come with their pages; the status line says it meanwhile.
        FController->MarkStatus(TTradeRefresh::ManualHint);
    };
    // A burst of "Orders.Changed" (a download's pages, a batch tool's rows) reloads the page once.
    host.DeferRefresh = [this](std::function<void()> decide) { QTimer::singleShot(RefreshDelayMs, this, std::move(decide)); };
    host.ShowWebBrowser = [this](const QString &caption, const QString &url) { return ::ShowWebBrowser(caption, url, false, this); };
    host.AddBrowserTab = [this](const QString &caption, const QString &url) { return AddBrowserTab(caption, url); };
    // The control is found by its object name, so renaming a widget silently drops its hints: an
    // unknown name shows nothing.
    host.ForceHint = [this](const QString &control, const QString &title, const QString &text) {
        if (QWidget *at = findChild<QWidget *>(control))
            ::ForceHint(at, title, TBalloonHint::TIcon::Warning, text);
    };
    host.RepaintGrids = [this] {
        for (TDBGrid *grid : findChildren<TDBGrid *>())
            grid->View()->viewport()->update();
    };
    FController->SetWindowHost(std::move(host));

    TMainController &c = *FController;
    // The handlers are set before Create so that changes made while it runs already reach the
    // window. They use the pages and status widgets, which is why BuildWidgets has to come
    // earlier.
    c.Status().Changed = [this] { ShowStatus(); };
    c.Tabs().Changed = [this] {
        const int active = FController->Tabs().ActiveIndex();
        // Setting the index emits currentChanged, whose handler compares with ActiveIndex again.
        // As both now agree it does nothing, and the two sides do not call each other in a loop.
        if (FPages->currentIndex() != active)
            FPages->setCurrentIndex(active);
        for (int i = 0; i < FPages->count(); ++i)
            FPages->setTabText(i, FController->Tabs().Caption(i));
    };
    c.Commands().SetChangedHandler([this] {
        // Many parts add commands at once: the view is rebuilt once they are done.
        if (FRebuildQueued)
            return;
        // RebuildCommands clears the flag, so changes made before it runs share one rebuild.
        // Queuing also matters when a clicked command alters the registry: rebuilding at once
        // would delete the button whose click is still being handled.
        FRebuildQueued = true;
        QMetaObject::invokeMethod(this, [this] { RebuildCommands(); }, Qt::QueuedConnection);
    });

    c.Create(this);
    // Called directly so that the buttons exist before the window is shown. A rebuild queued
    // during Create still runs later, and it simply replaces these buttons.
    RebuildCommands();
    ShowStatus();
    const QRect bounds = c.RestoredBounds();
    if (bounds.isValid())
        setGeometry(bounds);

    connect(qApp, &QApplication::focusChanged, this, &TfrmMain::FocusChanged);
    // The controller ticks first, so the button states read right after it already reflect what
    // the tick changed.
    connect(&tmCommonTimer, &QTimer::timeout, this, [this] {
        FController->TimerTick();
        UpdateCommandStates();
    });
    tmCommonTimer.start(1000);
    // Wherever the focus is: the running state into the log.
    for (const QKeySequence &keys : {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K), QKeySequence(Qt::CTRL | Qt::ALT | Qt::KeypadModifier | Qt::Key_Plus)}) {
        auto *shortcut = new QShortcut(keys, this);
        // With the application context the keys also work while another window of the program has
        // the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { FController->SaveStackToLog(); });
    }
}

// Order matters: the timer and the focus signal are cut off first, because their handlers
// dereference the controller. The two flashes are cancelled while their buttons still exist.
TfrmMain::~TfrmMain()
{
    tmCommonTimer.stop();
    disconnect(qApp, &QApplication::focusChanged, this, &TfrmMain::FocusChanged);
    TFlashControler::Instance().Cancel(pbPollStatus);
    TFlashControler::Instance().Cancel(pbWaybillLog);
    // closeEvent normally has run FormClose already. This covers a window destroyed without being
    // closed.
    if (!FController->Closed())
        FController->FormClose();
    // The grids are child widgets and die later, in the base class destructors. Their destroyed
    // connections use the controller as context, so they end here and cannot call a controller
    // that is gone.
    FController.reset();
}

TfrmMain *TfrmMain::Current()
{
    // Null before the first window is built and after the current one is destroyed, so callers
    // have to check.
    return CurrentMain.data();
}

QWidget *TfrmMain::Page(int index) const
{
    // The index is the position of the tab, browser tabs included. Out of range gives null.
    return FPages->widget(index);
}

// Creates the fixed frame of widgets; the command buttons come later from RebuildCommands. Object
// names are set throughout because other code finds widgets by them. The tab signal is connected
// after the built-in pages are added, so the currentChanged that Qt emits for the first one does
// not count as a page switch.
void TfrmMain::BuildWidgets()
{
    // pnlMainBar: the toolbar, filled from the command registry.
    FToolbar = addToolBar(QStringLiteral("pnlMainBar"));
    FToolbar->setObjectName(QStringLiteral("pnlMainBar"));
    FToolbar->setMovable(false);
    FToolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("Main_pc"));
    // Sheets are added in list order, and their position then serves as the tab index shared with
    // the controller.
    for (const TMainTabPage &page : TMainTabs::Pages()) {
        auto *sheet = new QWidget(FPages);
        sheet->setObjectName(page.SheetName);
        auto *layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(4, 4, 4, 4);
        if (page.Tab) {
            // The header status label of an order page; its page fills in the rest.
            auto *tip = new THtmlLabel(sheet);
            tip->setObjectName(page.TipLabel);
            tip->SetHtmlText(TMainTabs::LoadingText);
            layout->addWidget(tip);
            layout->addStretch(1);
            sheet->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(sheet, &QWidget::customContextMenuRequested, this, [this, sheet](const QPoint &at) {
                // Built anew for each right click, so captions, checks and enabled states are
                // those of that moment. It is disposed of after exec returns, and an empty menu is
                // not opened.
                QMenu *menu = BuildMenu(TradeShowPm, this);
                if (!menu->isEmpty())
                    menu->exec(sheet->mapToGlobal(at));
                menu->deleteLater();
            });
        } else {
            // The page without an order tab holds the tool centre. RebuildCommands uses this
            // pointer and its grid layout unchecked, so the page list must contain such a page.
            FToolCentre = new QWidget(sheet);
            FToolCentre->setObjectName(QStringLiteral("ToolCentre_pnl"));
            new QGridLayout(FToolCentre);
            layout->addWidget(FToolCentre);
            layout->addStretch(1);
        }
        FPages->addTab(sheet, FController->Tabs().Caption(page.Index));
    }
    // The page control follows the controller: the page that appears reloads without filters.
    connect(FPages, &QTabWidget::currentChanged, this, [this](int index) {
        // A browser tab of a web module shows its page again each time it is shown.
        if (auto *web = FPages->widget(index) ? FPages->widget(index)->findChild<TWebView *>() : nullptr;
            web && index >= int(TMainTabs::Pages().size())) {
            // The address was stored on the sheet by AddBrowserTab. Returning here leaves the
            // controller's active index alone: going from page 0 to a browser tab and back to 0
            // finds the index still equal, so ChangeTab is not called.
            web->Navigate(QUrl(FPages->widget(index)->property("moduleUrl").toString()));
            return;
        }
        if (index != FController->Tabs().ActiveIndex())
            FController->ChangeTab(index);
    });
    auto *centre = new QWidget(this);
    centre->setObjectName(QStringLiteral("pnlMainCentre"));
    auto *row = new QHBoxLayout(centre);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(FPages, 1);
    FRightPanel = new QWidget(centre);
    FRightPanel->setObjectName(QStringLiteral("pnlMainRight"));
    auto *right = new QVBoxLayout(FRightPanel);
    right->setContentsMargins(0, 0, 0, 0);
    row->addWidget(FRightPanel);
    setCentralWidget(centre);

    // The banners sit in a bar of their own after the toolbar.
    QToolBar *banners = addToolBar(QStringLiteral("pnlBanner"));
    banners->setObjectName(QStringLiteral("pnlBannerBar"));
    banners->setMovable(false);
    FBannerPanel = new QWidget(banners);
    FBannerPanel->setObjectName(QStringLiteral("pnlBanner"));
    FBannerPanel->setFixedSize(360, 48);
    new QVBoxLayout(FBannerPanel);
    FBannerPanel->layout()->setContentsMargins(0, 0, 0, 0);
    banners->addWidget(FBannerPanel);

    // The status line: the HTML text, the gauge, the order-sync status button, the quick-print log
    // button, and the panel of status-panel commands.
    lblStatusHint = new THtmlLabel(this);
    lblStatusHint->setObjectName(QStringLiteral("lblStatusHint"));
    lblStatusHint->setTextFormat(Qt::RichText);
    cgProgress = new QProgressBar(this);
    cgProgress->setObjectName(QStringLiteral("cgProgress"));
    // Status progress is a value from 0 to 100; QProgressBar ignores values outside its range and
    // keeps the old one.
    cgProgress->setRange(0, 100);
    cgProgress->setMaximumWidth(160);
    cgProgress->hide();
    pbPollStatus = new QToolButton(this);
    pbPollStatus->setObjectName(QStringLiteral("pbPollStatus"));
    pbPollStatus->setText(QStringLiteral("订单同步"));
    pbPollStatus->setAutoRaise(true);
    pbPollStatus->hide();
    pbWaybillLog = new QToolButton(this);
    pbWaybillLog->setObjectName(QStringLiteral("pbWaybillLog"));
    pbWaybillLog->setText(QStringLiteral("快捷打印日志"));
    pbWaybillLog->setAutoRaise(true);
    pbWaybillLog->hide();
    FStatusPanel = new QWidget(this);
    FStatusPanel->setObjectName(QStringLiteral("pnlStatusCommands"));
    auto *panel = new QHBoxLayout(FStatusPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(lblStatusHint, 1);
    // Permanent widgets stay visible while the status bar shows a temporary message, which can
    // cover the ones added with addWidget.
    statusBar()->addPermanentWidget(cgProgress);
    statusBar()->addPermanentWidget(pbPollStatus);
    statusBar()->addPermanentWidget(pbWaybillLog);
    statusBar()->addPermanentWidget(FStatusPanel);
    // The order-sync button wakes the poller at once.
    connect(pbPollStatus, &QToolButton::clicked, this, [this] { FController->Pool().Signal(QStringLiteral("Order.Poll.Start")); });
    connect(pbWaybillLog, &QToolButton::clicked, this, [this] {
        // The status is told first, so it learns of the click even when no command is registered
        // to open the log.
        FController->Status().WaybillLogShown();
        // The log window belongs to the print engine, which registers the command that opens it.
        if (FController->Commands().Find(QStringLiteral("pbWaybillLog")))
            FController->Commands().Run(QStringLiteral("pbWaybillLog"));
    });
}

// Throws away the command buttons of the toolbar, tool centre and status panel and creates them
// again from the registry. Pointers to these buttons must not be kept across a call.
void TfrmMain::RebuildCommands()
{
    FRebuildQueued = false;
    TMainCommands &commands = FController->Commands();
    FToolbar->clear();
    // Clearing a toolbar removes its actions but does not delete the buttons placed in it, hence
    // the separate list. The QPointer is null for a button that has already gone, and deleting
    // null does nothing.
    for (const QPointer<QToolButton> &button : std::as_const(FToolbarButtons))
        delete button.data();
    FToolbarButtons.clear();
    FCommandButtons.clear();
    QList<const TMainCommand *> dropDowns;
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::Toolbar)) {
        if (!TMainCommands::PlaceOf(*command, TCommandPlaceKind::Toolbar)->Path.isEmpty()) {
            // A path names the button whose menu takes the entry. That button may come later in
            // the list, so such entries wait until the buttons exist.
            dropDowns << command;
            continue;
        }
        auto *button = new QToolButton(FToolbar);
        button->setObjectName(command->Name);
        button->setText(command->Caption);
        button->setToolTip(command->Hint.isEmpty() ? command->Caption : command->Hint);
        button->setCheckable(command->Checkable);
        button->setToolButtonStyle(command->IconUrl.isEmpty() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextUnderIcon);
        if (!command->IconUrl.isEmpty())
            LookupIcon(button, command->IconUrl, 32, 0);
        // The name is captured by value instead of the command pointer, so a click looks the
        // command up afresh and does not depend on the registry keeping the object in place.
        const QString name = command->Name;
        connect(button, &QToolButton::clicked, this, [this, name] { RunCommand(name); });
        FToolbar->addWidget(button);
        FToolbarButtons << button;
        FCommandButtons.insert(name, button);
    }
    // The entries of a button's drop-down menu ("打印订单" › "扫码打印").
    for (const TMainCommand *command : std::as_const(dropDowns)) {
        // At this point the map holds toolbar buttons alone, so a path can name only one of those.
        // An entry whose button is missing is left out.
        QToolButton *button = FCommandButtons.value(TMainCommands::PlaceOf(*command, TCommandPlaceKind::Toolbar)->Path);
        if (!button)
            continue;
        // The first entry creates the menu and later ones join it. In this popup mode the button
        // itself still runs its own command, and just the arrow opens the menu.
        if (!button->menu()) {
            button->setMenu(new QMenu(button));
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        const QString name = command->Name;
        QAction *action = button->menu()->addAction(command->Caption, this, [this, name] { RunCommand(name); });
        action->setObjectName(name);
    }
    // The tool centre: its buttons in rows of four.
    auto *grid = static_cast<QGridLayout *>(FToolCentre->layout());
    // takeAt hands over the layout item but not the widget in it, so both are deleted, the widget
    // first because it is reached through the item.
    while (QLayoutItem *item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int cell = 0;
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::ToolCentre)) {
        auto *button = new QToolButton(FToolCentre);
        button->setObjectName(command->Name);
        button->setText(command->Caption);
        button->setMinimumSize(160, 48);
        if (!command->IconUrl.isEmpty()) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            LookupIcon(button, command->IconUrl, 48, 0);
        }
        // A module's superscript (64 × 64, top right) and subscript (24 × 24, bottom right) over the button.
        const auto mark = [this, button](const QString &url, int size, bool top) {
            if (url.isEmpty())
                return;
            auto *label = new QLabel(button);
            label->setObjectName(button->objectName() + (top ? QStringLiteral("_super") : QStringLiteral("_sub")));
            // Clicks on the mark pass through to the button beneath it.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setFixedSize(size, size);
            label->setScaledContents(true);
            // The label is the target whose life is checked. It is a child of the button, so while
            // it exists the captured button does too.
            LookupPicture(label, url, 0, [label, button, size, top](const QPixmap &picture) {
                label->setPixmap(picture);
                // Placed when the picture arrives, not when the label is made, because the new
                // button has not been laid out yet. On a button 200 wide a 64 mark starts at x =
                // 136.
                label->move(button->width() - size, top ? 0 : button->height() - size);
                label->raise();
            });
        };
        mark(command->SuperIconUrl, 64, true);
        mark(command->SubIconUrl, 24, false);
        const QString name = command->Name;
        connect(button, &QToolButton::clicked, this, [this, name] { RunCommand(name); });
        // Cell 5, the sixth button, lands in row 1, column 1.
        grid->addWidget(button, cell / 4, cell % 4);
        FCommandButtons.insert(name, button);
        ++cell;
    }
    QLayout *panel = FStatusPanel->layout();
    while (QLayoutItem *item = panel->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::StatusPanel)) {
        auto *button = new QToolButton(FStatusPanel);
        button->setObjectName(command->Name);
        button->setText(command->Caption);
        button->setAutoRaise(true);
        const QString name = command->Name;
        connect(button, &QToolButton::clicked, this, [this, name] { RunCommand(name); });
        panel->addWidget(button);
        FCommandButtons.insert(name, button);
    }
    UpdateCommandStates();
}

void TfrmMain::LookupIcon(QToolButton *button, const QString &url, int size, int tries)
{
    LookupPicture(button, url, tries, [button, size](const QPixmap &picture) {
        button->setIcon(QIcon(picture));
        button->setIconSize(QSize(size, size));
    });
}

// Fetches a picture through the shared cache and passes it to apply on the GUI thread. Nothing
// happens if the download fails or if the target or window has gone by then, so the widget just
// stays without its picture.
void TfrmMain::LookupPicture(QWidget *target, const QString &url, int tries, std::function<void(const QPixmap &)> apply)
{
    // Counts this attempt. A caller passes 0, so the attempts are numbered 1, 2 and 3; after the
    // third damaged file the test below is 3 < 3 and the retries end.
    ++tries;
    QPointer<QWidget> alive(target);
    QPointer<TfrmMain> self(this);
    TDownloadCache::Shared().Fetch(url, [self, alive, url, tries, apply](const TDownloadCacheItem &item) {
        if (!item.Ok())
            return;
        // A QPixmap belongs on the GUI thread, so the work is queued there whichever thread the
        // callback runs on. The application object is the receiver because the window may already
        // be gone; both pointers are tested only after the switch.
        QMetaObject::invokeMethod(
            qApp,
            [self, alive, url, tries, apply, file = item.File] {
                if (!self || !alive)
                    return;
                QPixmap picture;
                if (picture.load(file)) {
                    apply(picture);
                    return;
                }
                // A damaged picture is fetched again, at most twice more.
                TDownloadCache::Shared().Forget(url);
                if (tries < 3)
                    self->LookupPicture(alive, url, tries, apply);
            },
            Qt::QueuedConnection);
    });
}

// Adds the tab without loading anything: the page is opened by the currentChanged handler when the
// tab is shown. False means the web engine could not be started, and no tab was added.
bool TfrmMain::AddBrowserTab(const QString &caption, const QString &url)
{
    if (!InitWebEngine())
        return false;
    auto *sheet = new QWidget(FPages);
    sheet->setObjectName(QStringLiteral("tsWebModule%1").arg(FPages->count()));
    // The currentChanged handler reads this property under the same name to know where to
    // navigate.
    sheet->setProperty("moduleUrl", url);
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *web = new TWebView(sheet);
    web->SetSignalFilter([](const QString &) { return true; });
    web->LinkClicked = [](const QUrl &link) { PostOpenUrl(link.toString()); };
    layout->addWidget(web);
    FPages->addTab(sheet, caption);
    return true;
}

// Brings enabled, checked and marked states up to date. It runs every second, after a command and
// after a rebuild, so the callbacks it asks should be quick.
void TfrmMain::UpdateCommandStates()
{
    TMainCommands &commands = FController->Commands();
    for (auto it = FCommandButtons.begin(); it != FCommandButtons.end(); ++it) {
        const TMainCommand *command = commands.Find(it.key());
        // A command can leave the registry while the rebuild is still queued, and its button then
        // remains for a moment.
        if (!command)
            continue;
        it.value()->setEnabled(commands.IsEnabled(it.key()));
        if (command->Checkable && command->Checked)
            it.value()->setChecked(command->Checked());
        const bool marked = command->Marked && command->Marked();
        // Setting a style sheet makes Qt restyle the widget, so it is done only on a change. A new
        // button has no such property, which reads as false and matches its plain look.
        if (marked != (it.value()->property("marked").toBool())) {
            it.value()->setProperty("marked", marked);
            it.value()->setStyleSheet(marked ? QStringLiteral("color: red;") : QString());
        }
    }
}

// Builds a popup from the commands placed in the named menu. The states are read once, so the
// result is meant for immediate use, and the caller disposes of it.
QMenu *TfrmMain::BuildMenu(const QString &menuName, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(menuName);
    TMainCommands &commands = FController->Commands();
    QMap<QString, QMenu *> submenus;
    // Finds or creates the submenu for a path, level by level. "A/B" creates "A" and then "A/B"; a
    // later "A/C" finds "A" in the map and adds just "C". An empty path is the menu itself.
    auto submenu = [&](const QString &path) -> QMenu * {
        if (path.isEmpty())
            return menu;
        QMenu *above = menu;
        QString sofar;
        for (const QString &caption : path.split(u'/')) {
            sofar = sofar.isEmpty() ? caption : sofar + u'/' + caption;
            // The reference points into the map, where a new key starts as null, so assigning to
            // it also stores the submenu for the next command.
            QMenu *&entry = submenus[sofar];
            if (!entry)
                entry = above->addMenu(caption);
            above = entry;
        }
        return above;
    };
    for (const TMainCommand *command : commands.At(TCommandPlaceKind::Popup, menuName)) {
        const TCommandPlace *place = TMainCommands::PlaceOf(*command, TCommandPlaceKind::Popup, menuName);
        QAction *action = submenu(place ? place->Path : QString())->addAction(command->Caption);
        action->setObjectName(command->Name);
        action->setEnabled(commands.IsEnabled(command->Name));
        if (command->Checkable) {
            action->setCheckable(true);
            action->setChecked(command->Checked && command->Checked());
        }
        const QString name = command->Name;
        connect(action, &QAction::triggered, this, [this, name] { RunCommand(name); });
    }
    return menu;
}

// Ties a grid to the layout store and registers it with the controller under its tab. Without a
// grid or a store it does nothing, and the grid keeps its own layout.
void TfrmMain::BindGrid(int tabIndex, TDBGrid *grid, const QString &alias, const QString &legacySection, bool orderGrid)
{
    TGridLayoutStore *store = FController->Layouts();
    if (!grid || !store)
        return;
    TDBGridLayout *binding = TDBGridLayout::Bind(*grid, *store, QStringLiteral("TfrmMain"));
    FController->RegisterGrid(tabIndex, *binding, alias, legacySection, orderGrid);
    // The binding goes with the grid; the controller forgets it (only its address is compared).
    TMainController *controller = FController.get();
    connect(grid, &QObject::destroyed, controller, [controller, binding] { controller->UnregisterGrid(*binding); });
}

void TfrmMain::RunCommand(const QString &name)
{
    // Exceptions must not travel through Qt's signal delivery, so they end here and are reported
    // with the command's name. The states are refreshed after a failure too, since the command may
    // have changed something before it threw.
    try {
        FController->Commands().Run(name);
    } catch (...) {
        TApplicationErrors::Handle(std::current_exception(), name);
    }
    UpdateCommandStates();
}

// Copies the whole status line into the widgets each time, so it can be called at any point and
// does not depend on what changed.
void TfrmMain::ShowStatus()
{
    const TStatusLine &line = FController->Status().Line();
    lblStatusHint->SetHtmlText(line.Html);
    lblStatusHint->setToolTip(line.LabelHint);
    cgProgress->setVisible(line.ProgressVisible);
    cgProgress->setValue(line.Progress);
    pbPollStatus->setVisible(line.PollVisible);
    pbPollStatus->setToolTip(line.PollHint);
    pbPollStatus->setDown(line.PollPressed);
    TFlashControler &flash = TFlashControler::Instance();
    // Flashing is started or cancelled only when it differs from the wanted state, so frequent
    // status updates do not restart a running flash.
    if (line.PollFlashing && !flash.IsFlashing(pbPollStatus))
        flash.Flash(pbPollStatus, QString(), TFlashControler::Forever);
    else if (!line.PollFlashing && flash.IsFlashing(pbPollStatus))
        flash.Cancel(pbPollStatus);
    // There is no matching hide: once the log button has appeared it stays for the life of the
    // window.
    if (line.WaybillLogSelected)
        pbWaybillLog->show();
    pbWaybillLog->setChecked(line.WaybillLogSelected);
    if (line.WaybillLogFlashing && !flash.IsFlashing(pbWaybillLog))
        flash.Flash(pbWaybillLog, line.WaybillLogFlashHint, TFlashControler::Forever);
    else if (!line.WaybillLogFlashing && flash.IsFlashing(pbWaybillLog))
        flash.Cancel(pbWaybillLog);
}

void TfrmMain::FocusChanged(QWidget *, QWidget *now)
{
    // Null means that no widget of the program has the focus, for example after switching to
    // another application.
    if (!now)
        return;
    TSelectAllHelper::Attach(now);
    if (FController->ShowActiveInformation()) {
        QWidget *form = now->window();
        setWindowTitle(TMainController::ActiveInformationCaption(
            form ? QString::fromLatin1(form->metaObject()->className()) : QString(), now->objectName()));
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events also come when a hidden window is shown again, and the sign-in must not start a
    // second time.
    if (FShown)
        return;
    FShown = true;
    QStringList pages;
    for (int i = 0; i < FPages->count(); ++i)
        pages << FPages->tabText(i);
    LogStartupStep(QStringLiteral("主窗口已显示（%1，%2×%3，页：%4；状态栏：%5）")
                       .arg(windowTitle())
                       .arg(width())
                       .arg(height())
                       .arg(pages.join(QStringLiteral("、")),
                            QStringList{lblStatusHint->objectName(), cgProgress->objectName(), pbPollStatus->objectName()}
                                .join(QStringLiteral("、"))));
    // The sign-in runs once the window is on screen, behind the dialogs it opens.
    QMetaObject::invokeMethod(this, [this] { ShowLoginAndChuShiHua(); }, Qt::QueuedConnection);
}

// Runs the sign-in sequence and acts on its outcome. An exception is reported and leaves the
// outcome at its initial values, which the checks below then judge like any other result.
void TfrmMain::ShowLoginAndChuShiHua()
{
    TLoginOutcome outcome;
    try {
        outcome = FController->ShowLoginAndChuShiHua();
    } catch (...) {
        TApplicationErrors::Handle(std::current_exception(), QStringLiteral("登录流程"));
    }
    // Signed in, the seller works in the main window: it comes to the front, and a refresh that waited
    // for it (the sign-in's own, a download's) runs.
    if (outcome.Finished && isVisible()) {
        raise();
        activateWindow();
        FController->MainActivated();
    }
    // A handler set here takes over the ending completely: the program is then not terminated,
    // even when the sequence did not finish.
    if (OnSequenceFinished) {
        OnSequenceFinished(outcome);
        return;
    }
    if (!outcome.Finished)
        TerminateApplication(outcome.ExitCode);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Runs before the close is accepted, while the widgets are still there. The destructor asks
    // Closed() so as not to repeat it.
    FController->FormClose();
    event->accept();
    QMainWindow::closeEvent(event);
}

void TfrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends this event both when the window gains and when it loses activation, so the second
    // test keeps the gains.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FController->MainActivated();
        // With nothing focused FocusChanged returns early and sets no caption, so the window
        // describes itself here.
        if (FController->ShowActiveInformation() && !QApplication::focusWidget())
            setWindowTitle(TMainController::ActiveInformationCaption(QString::fromLatin1(metaObject()->className()), QString()));
    }
}
