// fa_huo_pages.cpp — the to-ship tab's mode buttons over its three views, its show routine, the shipping
// commands of the order menu ("批量二次发货", "京东海外购订单发货") and the reload after a waybill print.
#include "orders/workspace/shipping/fa_huo_pages.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/grids/receiver_mask_proxy.h"
#include "data/table_api.h"
#include "data/connection/sql_dialect.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "orders/pipeline/shipping/fa_huo_log_form.h"
#include "orders/pipeline/shipping/jop_hai_wai_gou.h"
#include "orders/pipeline/shipping/wav_api.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/shipping/fa_huo_jiao_yan_form.h"
#include "orders/workspace/shipping/fa_huo_pi_liang_form.h"
#include "orders/workspace/shipping/fa_huo_sao_miao_form.h"
#include "orders/workspace/tabs/main_tabs.h"
#include "orders/workspace/tabs/order_grid_columns.h"
#include "orders/workspace/tabs/order_row_rules.h"
#include "orders/workspace/tabs/order_search_form.h"
#include "orders/workspace/tabs/order_tabs.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/click_filter.h"
#include "ui/db_grid.h"
#include "ui/grid_rules.h"
#include "ui/html_label.h"

#include <QButtonGroup>
#include <QLineEdit>
#include <QToolButton>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString FaHuoPagesLogTag = QStringLiteral("发货");

// The shipping grids mask receivers as the main grids do, but a JD order's mobile and phone keep their
// first 3 and last 4 characters: the packer compares them with the label.
class TFaHuoMaskProxy : public TReceiverMaskProxy {
public:
    using TReceiverMaskProxy::TReceiverMaskProxy;

    // Only the displayed text is changed; other roles go straight to the base proxy. The JD branch
    // reads through QIdentityProxyModel::data to skip the base class's masking, since MaskJdPhone
    // needs the full number to keep its first and last digits.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (role == Qt::DisplayRole && index.isValid())
            if (const auto *grid = qobject_cast<const TGridModel *>(sourceModel())) {
                const QString column = grid->headerData(index.column(), Qt::Horizontal).toString().toLower();
                // ColumnOf gives a negative index when the query has no top_shop_kind column; the
                // row then cannot be told to be a JD order and gets the ordinary masking.
                const int kind = grid->ColumnOf(QStringLiteral("top_shop_kind"));
                if ((column == QLatin1String("top_plain_recv_mobile") || column == QLatin1String("top_plain_recv_phone")) && kind >= 0
                    && grid->index(index.row(), kind).data(Qt::EditRole).toString() == QLatin1String("Jop"))
                    return TFaHuoPiLiangController::MaskJdPhone(QIdentityProxyModel::data(index, role).toString());
            }
        return TReceiverMaskProxy::data(index, role);
    }
};
// Finds the pages object by the address of its main controller. The constructor adds the entry and
// the destructor removes it, so a lookup does not return a deleted object.
QHash<const TMainController *, TFaHuoPages *> &FaHuoPagesRegistry()
{
    static QHash<const TMainController *, TFaHuoPages *> pages;
    return pages;
}

} // namespace

// FShared is made before the scan and verify controllers because both are given it and keep
// working on that one centre. The batch controller is not given it and is reached through its own
// Centre(). The service callbacks capture this and are meant to run later, once construction is
// over.
TFaHuoPages::TFaHuoPages(TMainController &main, QObject *parent) : QObject(parent), FMain(main)
{
    FShared = std::make_unique<TFaHuoCentre>();
    // The scan mark needs the server module and the local setting.
    FShared->ScanMarkEnabled = [this] {
        // Both conditions are read at each call, so a changed setting counts from the next scan
        // without a restart.
        return FMain.ModuleEnabled(QStringLiteral("VLM-MARKWAYBILL"))
               && FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false);
    };
    FBatch = std::make_unique<TFaHuoPiLiangController>(Services(true));
    FScan = std::make_unique<TFaHuoSaoMiaoController>(Services(false), FShared.get());
    FVerify = std::make_unique<TFaHuoJiaoYanController>(Services(false), *FShared);
    FTickApi = std::make_unique<TMyTableXuanZhongApi>(TTableNameEnum::top_trade);
    FRules = std::make_unique<TOrderRowRules>(main.LocalSettings());
    // The tick table is tied to a user, who is known only after sign-in, so the id is set again at
    // each one.
    main.OnLoginOk([this] { FTickApi->SetUserId(TableApiSession::CurrentUserId()); });
    FaHuoPagesRegistry().insert(&main, this);
}

// The log windows are deleted here, while the controllers and the shared centre still exist,
// because they were built on those centres and the members go only after this body. The pointers
// are QPointers: a window already deleted with its parent reads as null, and deleting null does
// nothing.
TFaHuoPages::~TFaHuoPages()
{
    Workers().Clear(this);
    FaHuoPagesRegistry().remove(&FMain);
    delete FBatchLog.data();
    delete FSharedLog.data();
}

// Gives null for a controller that has no pages object.
TFaHuoPages *TFaHuoPages::Of(const TMainController &main)
{
    return FaHuoPagesRegistry().value(&main);
}

// Builds the callbacks through which a controller reaches the user: messages, sounds and the
// shipping run. The batch flag matters only to ShowCentre, where it picks the log window and how
// the run starts.
TFaHuoPageServices TFaHuoPages::Services(bool batch)
{
    TFaHuoPageServices services;
    services.Inform = [this](const QString &text) {
        // The newest entry is kept first, here and in Sounds.
        Messages.prepend(text);
        FMain.Prompts().Inform(QStringLiteral("提示"), text);
    };
    services.Play = [this](const QString &name) {
        Sounds.prepend(name);
        // In the log too: what the packer heard, when a scan is asked about afterwards.
        TLog::Info(FaHuoPagesLogTag, QStringLiteral("提示音 %1").arg(name));
        TWavApi::Play(name, TPlayKindEnum::YiBuPlay);
    };
    // Runs a centre in its log window, or directly when there is no main window. The window is
    // made on first use and bound to the centre passed then; later calls with the same flag reuse
    // it and do not look at their argument. A flag must therefore always go with the same centre,
    // as it does for scan and verify, which share FShared.
    services.ShowCentre = [this, batch](TFaHuoCentre &centre) {
        TfrmMain *window = TfrmMain::Current();
        if (!window) {
            centre.Reset();
            centre.Run();
            return;
        }
        QPointer<TfrmFaHuoLog> &log = batch ? FBatchLog : FSharedLog;
        if (!log) {
            log = new TfrmFaHuoLog(centre, window);
            log->setWindowFlag(Qt::Window);
            // Connected only when the window is made, so repeated runs do not stack up refreshes.
            // Closing the batch log reloads the batch list, as the run may have changed its
            // orders.
            if (batch)
                connect(log, &QDialog::finished, this, [this] {
                    FBatch->MyRefresh(0);
                    ShowViews();
                });
        }
        log->ShowAndRun(!batch);
    };
    return services;
}

// Refreshes the controller of the current shipping mode only, then redraws the views, which read
// their state from the controllers and so must come last. The actions reach the batch controller
// alone; any mode other than scan and verify is treated as batch.
void TFaHuoPages::Show(unsigned actions)
{
    switch (FMain.Tabs().ShippingMode()) {
    case TMainTabEnum::SaoMiaoFaHuoTab:
        FScan->MyRefresh();
        break;
    case TMainTabEnum::JiaoYanFaHuoTab:
        FVerify->MyRefresh();
        break;
    default:
        FBatch->MyRefresh(actions);
        break;
    }
    // FPage stays null until BuildViews has run, which does not happen without a main window; the
    // refresh above works all the same.
    if (FPage)
        if (auto *tip = FPage->findChild<THtmlLabel *>(QStringLiteral("FaHuoTip_lbl")))
            tip->SetHtmlText(TTradeApi().GetTipByMainTab(TMainTabEnum::PiLiangFaHuoTab));
    ShowViews();
}

// The mask proxy is a child of the grid and is deleted with it.
TDBGrid *TFaHuoPages::OrderGrid(QWidget *parent, const QString &name)
{
    auto *grid = new TDBGrid(parent);
    // The main order grids' columns, masking and row colours; JD's phones as the packer needs them.
    ConfigureOrderGrid(*grid, TMainTabs::FaHuoIndex, FMain, *FRules, new TFaHuoMaskProxy(grid));
    grid->setObjectName(name);
    return grid;
}

// Every grid made here shows the one shared top_order model, so the grids have the same rows and
// the same current row. The verify view's popup relies on this when it asks the model, not the
// grid, for the current line.
TDBGrid *TFaHuoPages::LineGrid(QWidget *parent, const QString &name)
{
    auto *grid = new TDBGrid(parent);
    grid->setObjectName(name);
    grid->SetColumns(OrderGridColumns::LineColumns(TMainTabs::FaHuoIndex));
    grid->SetDataModel(TfrmClientDm::Instance().GridModel(TTableNameEnum::top_order));
    grid->SetCellRule([](const TDBGridCell &cell, TDBGridCellStyle &style) {
        TDBGridRules::BigQuantity(cell, QStringLiteral("top_num"), style);
    });
    return grid;
}

// A view that has not been built is skipped, so the controllers can run without a window. Hidden
// views are updated too, which leaves them current when the mode changes.
void TFaHuoPages::ShowViews()
{
    if (FBatchView)
        FBatchView->ShowState();
    if (FScanView)
        FScanView->ShowState();
    if (FVerifyView)
        FVerifyView->ShowState();
}

// Fills the to-ship page with the mode row and, below it, the stack of three views. Call it once
// per page: a second call would build a second set of buttons and views.
void TFaHuoPages::BuildViews(QWidget *page)
{
    FPage = page;
    auto *layout = qobject_cast<QVBoxLayout *>(page->layout());
    if (!layout)
        return;
    // Drops the page's last layout item when there is more than one: with two items, index 1 goes
    // and index 0 stays on top. Deleting the item does not delete a widget it may hold.
    if (layout->count() > 1)
        delete layout->takeAt(layout->count() - 1);

    auto *modes = new QHBoxLayout;
    auto *group = new QButtonGroup(page);
    // The position in this list is the button's id, the index of its object name below and the
    // index of its view in the stack, so all three orders must change together.
    const QList<QPair<TMainTabEnum, QString>> modeButtons{{TMainTabEnum::PiLiangFaHuoTab, QStringLiteral("批量发货模式")},
                                                          {TMainTabEnum::SaoMiaoFaHuoTab, QStringLiteral("扫描发货模式")},
                                                          {TMainTabEnum::JiaoYanFaHuoTab, QStringLiteral("校验发货模式")}};
    auto *stack = new QStackedWidget(page);
    for (int i = 0; i < modeButtons.size(); ++i) {
        auto *button = new QRadioButton(modeButtons[i].second, page);
        button->setObjectName(QStringList{"rbPiLiangFaHuo", "rbSaoMiaoFaHuo", "rbJiaoYanFaHuo"}[i]);
        button->setChecked(i == 0);
        group->addButton(button, i);
        modes->addWidget(button);
    }
    modes->addStretch();
    // The page's search: Enter or the icon lists the printed orders that match; a click into the box opens
    // the search by field.
    auto *search = new QLineEdit(page);
    search->setObjectName(QStringLiteral("YiBatchTopFieldValue_edt"));
    search->setPlaceholderText(QStringLiteral("订单编号、买家、手机、商品…"));
    search->setMinimumWidth(200);
    modes->addWidget(search);
    auto *icon = new QToolButton(page);
    icon->setObjectName(QStringLiteral("Image9"));
    icon->setText(QStringLiteral("搜索"));
    modes->addWidget(icon);
    // Without order tabs the message stays empty and nothing is reported. The views are redrawn
    // after a refused search as well.
    const auto runSearch = [this, search] {
        TOrderTabs *tabs = TOrderTabs::Of(FMain);
        const QString message = tabs ? tabs->QuickSearch(TMainTabs::FaHuoIndex, search->text()) : QString();
        if (!message.isEmpty())
            FMain.Prompts().Inform(TMainCommands::RefusalTitle, message);
        ShowViews();
    };
    connect(search, &QLineEdit::returnPressed, this, runSearch);
    connect(icon, &QToolButton::clicked, this, runSearch);
    OnWidgetClicked(search, [this, search] { TfrmOrderSearch::Open(FMain, search); });
    layout->addLayout(modes);
    // The mode is set before Show, because Show chooses the controller by it. Clicking id 1 brings
    // up stack index 1, sets SaoMiaoFaHuoTab and so refreshes FScan. The list is captured by value
    // since the local one is gone by the time of a click.
    connect(group, &QButtonGroup::idClicked, this, [this, stack, modeButtons](int id) {
        stack->setCurrentIndex(id);
        FMain.Tabs().SetShippingMode(modeButtons[id].first);
        Show(unsigned(TTradeRefreshAction::raClearSelection));
    });

    // The views are added in the order of the button ids: batch 0, scan 1, verify 2. The first
    // widget added becomes the stack's current one, which matches the button checked at the start.
    FBatchView = new TfrmFaHuoPiLiang(*this, FMain, stack);
    stack->addWidget(FBatchView);
    FScanView = new TfrmFaHuoSaoMiao(*this, FMain, stack);
    stack->addWidget(FScanView);
    FVerifyView = new TfrmFaHuoJiaoYan(*FVerify, stack);
    stack->addWidget(FVerifyView);
    layout->addWidget(stack, 1);
}

// Makes the pages object as a child of the main controller and registers the show handler, the
// print listener and the commands before looking for a window. They therefore exist without one
// too; only the views need it.
VELMORA_MAIN_PART(FaHuoPages)
{
    TMainController &c = main.Controller;
    auto *pages = new TFaHuoPages(c, &c);
    c.Tabs().SetShowHandler(TMainTabs::FaHuoIndex, [pages](TTradeRefreshActions actions) { pages->Show(actions); });
    // A print while the to-ship tab is shown brings the new parcels in.
    Workers().Wait(
        QStringLiteral("Order.Waybill.Printed"),
        [pages, &c](TJob &) {
            // Only batch mode reloads. In scan or verify mode the packer may be in the middle of a
            // parcel, and Show would refresh that controller and empty the edits of the verify
            // view.
            if (c.Tabs().ActiveIndex() == TMainTabs::FaHuoIndex
                && c.Tabs().ShippingMode() == TMainTabEnum::PiLiangFaHuoTab)
                pages->Show(unsigned(TTradeRefreshAction::raClearSelection));
        },
        pages, true);

    // The batch page's start button, as a command of its own: the button, "--run-command" and the
    // program's tests start the run the same way. The page checks the right and the selection itself.
    c.Commands().Add({.Name = QStringLiteral("StartBatchFahuo_btn"),
                      .Caption = QStringLiteral("开始批量发货"),
                      .Handler = [pages] {
                          pages->Batch().StartBatchFahuo();
                          TLog::Info(FaHuoPagesLogTag, QStringLiteral("批量发货：成功 %1 单，失败 %2 单")
                                                           .arg(pages->Batch().Centre().SuccessCount())
                                                           .arg(pages->Batch().Centre().FailCount()));
                      }});
    c.Commands().Add({.Name = QStringLiteral("miBatchResend"),
                      .Caption = QStringLiteral("批量二次发货(&B)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 16000)},
                      // Sending waybill numbers again is shipping: the batch-shipping right.
                      .Right = TRight::fahuoBatch,
                      .Handler = [&c] {
                          // Collects the codes of the platforms whose feature mask has bit 8
                          // (value 256) set, then opens the log dialog over their orders with
                          // resending switched on. The platforms are asked at each click, so the
                          // list follows what is registered at that moment.
                          QStringList codes;
                          for (int i = 0; i < ShopPlatformServices().GetCount(); ++i)
                              if (const IShopPlatformServicePtr platform = ShopPlatformServices().GetItems(i))
                                  if (platform->GetFeatures() & (1u << 8))
                                      codes << platform->GetCode();
                          // With no such platform the query would contain an empty IN (), which is
                          // not valid SQL in common databases.
                          if (codes.isEmpty())
                              return;
                          TDbParams params{{QStringLiteral(":uid"), TTradeApi().UserId()}};
                          QStringList names;
                          // Makes one placeholder per code, so the codes are bound as values and
                          // not written into the SQL. Two codes give "IN (:kind0,:kind1)" and two
                          // matching parameters.
                          for (int i = 0; i < codes.size(); ++i) {
                              names << QStringLiteral(":kind%1").arg(i);
                              params.append({names.last(), codes[i]});
                          }
                          // Re-shipping is for orders consigned after 2021-01-01.
                          params.append({QStringLiteral(":after"),
                                         TSqlDialect::DateTimeToDb(TDateTime::Parse(QStringLiteral("2021-01-01 00:00:00")))});
                          TfrmFaHuoLog log(TfrmMain::Current(), nullptr, nullptr);
                          // The resend switch and the query are set before exec, which does not
                          // return until the dialog is closed.
                          log.Centre().FEnableResend = true;
                          // The comparison is strict, so an order consigned exactly at 2021-01-01
                          // 00:00:00 is left out. The last condition limits the list to orders
                          // whose top_lock_uid is the current user.
                          log.SetSqlCode(QStringLiteral("SELECT ") + TFaHuoCentre::Columns()
                                             + QStringLiteral(" FROM top_trade WHERE top_shop_kind IN (") + names.join(u',')
                                             + QStringLiteral(") AND top_consign_time > :after AND top_lock_uid = :uid"),
                                         params);
                          log.exec();
                          c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection));
                      }});
    c.Commands().Add({.Name = QStringLiteral("miJopHaiWaiGou"),
                      .Caption = QStringLiteral("京东海外购订单发货(&H)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("其它功能化操作项(&S)"), 27060)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [&c] {
                          // The dialog is modal, so the refresh runs after it closes, whether or
                          // not anything was shipped.
                          TfrmJopHaiWaiGou window(TfrmMain::Current());
                          window.exec();
                          c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection));
                      }});

    // Without a main window the part ends here, with the commands still usable; ShowCentre then
    // runs the centre directly.
    TfrmMain *window = TfrmMain::Current();
    if (!window || !main.Window)
        return;
    pages->BuildViews(window->Page(TMainTabs::FaHuoIndex));
}
