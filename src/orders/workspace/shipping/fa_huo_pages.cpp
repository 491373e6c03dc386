// fa_huo_pages.cpp — the to-ship tab's mode buttons over its three views, its show routine, the shipping
// commands of the order menu ("批量二次发货", "京东海外购订单发货") and the reload after a waybill print.
#include "orders/workspace/shipping/fa_huo_pages.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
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
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "ui/db_grid.h"
#include "ui/grid_rules.h"
#include "ui/html_label.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString FaHuoPagesLogTag = QStringLiteral("发货");
QHash<const TMainController *, TFaHuoPages *> &FaHuoPagesRegistry()
{
    static QHash<const TMainController *, TFaHuoPages *> pages;
    return pages;
}

} // namespace

TFaHuoPages::TFaHuoPages(TMainController &main, QObject *parent) : QObject(parent), FMain(main)
{
    FShared = std::make_unique<TFaHuoCentre>();
    // The scan mark needs the server module and the local setting.
    FShared->ScanMarkEnabled = [this] {
        return FMain.ModuleEnabled(QStringLiteral("VLM-MARKWAYBILL"))
               && FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false);
    };
    FBatch = std::make_unique<TFaHuoPiLiangController>(Services(true));
    FScan = std::make_unique<TFaHuoSaoMiaoController>(Services(false), FShared.get());
    FVerify = std::make_unique<TFaHuoJiaoYanController>(Services(false), *FShared);
    FTickApi = std::make_unique<TMyTableXuanZhongApi>(TTableNameEnum::top_trade);
    main.OnLoginOk([this] { FTickApi->SetUserId(TGlobalApi::TopUid()); });
    FaHuoPagesRegistry().insert(&main, this);
}

TFaHuoPages::~TFaHuoPages()
{
    Workers().Clear(this);
    FaHuoPagesRegistry().remove(&FMain);
    delete FBatchLog.data();
    delete FSharedLog.data();
}

TFaHuoPages *TFaHuoPages::Of(const TMainController &main)
{
    return FaHuoPagesRegistry().value(&main);
}

TFaHuoPageServices TFaHuoPages::Services(bool batch)
{
    TFaHuoPageServices services;
    services.Inform = [this](const QString &text) {
        Messages.prepend(text);
        FMain.Prompts().Inform(QStringLiteral("提示"), text);
    };
    services.Play = [this](const QString &name) {
        Sounds.prepend(name);
        // In the log too: what the packer heard, when a scan is asked about afterwards.
        TLog::Info(FaHuoPagesLogTag, QStringLiteral("提示音 %1").arg(name));
        TWavApi::Play(name, TPlayKindEnum::YiBuPlay);
    };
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
    if (FPage)
        if (auto *tip = FPage->findChild<THtmlLabel *>(QStringLiteral("FaHuoTip_lbl")))
            tip->SetHtmlText(TTradeApi().GetTipByMainTab(TMainTabEnum::PiLiangFaHuoTab));
    ShowViews();
}

TDBGrid *TFaHuoPages::Grid(QWidget *parent, const QString &name, bool orders)
{
    auto *grid = new TDBGrid(parent);
    grid->setObjectName(name);
    TfrmClientDm &dm = TfrmClientDm::Instance();
    grid->SetColumns(orders ? OrderGridColumns::TradeColumns(TMainTabs::FaHuoIndex)
                            : OrderGridColumns::LineColumns(TMainTabs::FaHuoIndex));
    grid->SetDataModel(dm.GridModel(orders ? TTableNameEnum::top_trade : TTableNameEnum::top_order));
    if (!orders)
        grid->SetCellRule([](const TDBGridCell &cell, TDBGridCellStyle &style) {
            TDBGridRules::BigQuantity(cell, QStringLiteral("top_num"), style);
        });
    return grid;
}

void TFaHuoPages::ShowViews()
{
    if (FBatchView)
        FBatchView->ShowState();
    if (FScanView)
        FScanView->ShowState();
    if (FVerifyView)
        FVerifyView->ShowState();
}

void TFaHuoPages::BuildViews(QWidget *page)
{
    FPage = page;
    auto *layout = qobject_cast<QVBoxLayout *>(page->layout());
    if (!layout)
        return;
    if (layout->count() > 1)
        delete layout->takeAt(layout->count() - 1);

    auto *modes = new QHBoxLayout;
    auto *group = new QButtonGroup(page);
    const QList<QPair<TMainTabEnum, QString>> modeButtons{{TMainTabEnum::PiLiangFaHuoTab, QStringLiteral("批量发货")},
                                                          {TMainTabEnum::SaoMiaoFaHuoTab, QStringLiteral("扫描发货")},
                                                          {TMainTabEnum::JiaoYanFaHuoTab, QStringLiteral("校验发货")}};
    auto *stack = new QStackedWidget(page);
    for (int i = 0; i < modeButtons.size(); ++i) {
        auto *button = new QRadioButton(modeButtons[i].second, page);
        button->setObjectName(QStringList{"rbPiLiangFaHuo", "rbSaoMiaoFaHuo", "rbJiaoYanFaHuo"}[i]);
        button->setChecked(i == 0);
        group->addButton(button, i);
        modes->addWidget(button);
    }
    modes->addStretch();
    layout->addLayout(modes);
    connect(group, &QButtonGroup::idClicked, this, [this, stack, modeButtons](int id) {
        stack->setCurrentIndex(id);
        FMain.Tabs().SetShippingMode(modeButtons[id].first);
        Show(unsigned(TTradeRefreshAction::raClearSelection));
    });

    FBatchView = new TfrmFaHuoPiLiang(*this, FMain, stack);
    stack->addWidget(FBatchView);
    FScanView = new TfrmFaHuoSaoMiao(*FScan, FMain, stack);
    stack->addWidget(FScanView);
    FVerifyView = new TfrmFaHuoJiaoYan(*FVerify, stack);
    stack->addWidget(FVerifyView);
    layout->addWidget(stack, 1);
}

VELMORA_MAIN_PART(FaHuoPages)
{
    TMainController &c = main.Controller;
    auto *pages = new TFaHuoPages(c, &c);
    c.Tabs().SetShowHandler(TMainTabs::FaHuoIndex, [pages](TTradeRefreshActions actions) { pages->Show(actions); });
    // A print while the to-ship tab is shown brings the new parcels in.
    Workers().Wait(
        QStringLiteral("Order.Waybill.Printed"),
        [pages, &c](TJob &) {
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
                          QStringList codes;
                          for (int i = 0; i < ShopPlatformServices().GetCount(); ++i)
                              if (const IShopPlatformServicePtr platform = ShopPlatformServices().GetItems(i))
                                  if (platform->GetFeatures() & (1u << 8))
                                      codes << platform->GetCode();
                          if (codes.isEmpty())
                              return;
                          TDbParams params{{QStringLiteral(":uid"), TTradeApi().UserId()}};
                          QStringList names;
                          for (int i = 0; i < codes.size(); ++i) {
                              names << QStringLiteral(":kind%1").arg(i);
                              params.append({names.last(), codes[i]});
                          }
                          // Re-shipping is for orders consigned after 2021-01-01.
                          params.append({QStringLiteral(":after"),
                                         TSqlDialect::DateTimeToDb(TDateTime::Parse(QStringLiteral("2021-01-01 00:00:00")))});
                          TfrmFaHuoLog log(TfrmMain::Current(), nullptr, nullptr);
                          log.Centre().FEnableResend = true;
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
                          TfrmJopHaiWaiGou window(TfrmMain::Current());
                          window.exec();
                          c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection));
                      }});

    TfrmMain *window = TfrmMain::Current();
    if (!window || !main.Window)
        return;
    pages->BuildViews(window->Page(TMainTabs::FaHuoIndex));
}
