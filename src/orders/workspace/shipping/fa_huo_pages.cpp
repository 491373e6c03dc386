// fa_huo_pages.cpp — the to-ship tab's three mode views, its show routine, the shipping commands of the
// order menu ("批量二次发货", "京东海外购订单发货") and the reload after a waybill print.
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
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString FaHuoPagesLogTag = QStringLiteral("发货");
QHash<const TMainController *, TFaHuoPages *> &FaHuoPagesRegistry()
{
    static QHash<const TMainController *, TFaHuoPages *> pages;
    return pages;
}

TDBGrid *FaHuoGrid(QWidget *parent, const QString &name, bool orders)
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
                    if (FRefreshViews)
                        FRefreshViews();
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
    if (FRefreshViews)
        FRefreshViews();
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

    // Batch.
    auto *batch = new QWidget(stack);
    {
        auto *split = new QSplitter(Qt::Horizontal, batch);
        auto *times = new QTreeWidget(split);
        times->setObjectName(QStringLiteral("PrintTime_tree"));
        times->setHeaderLabel(QStringLiteral("打印时间"));
        auto *right = new QWidget(split);
        auto *rightLayout = new QVBoxLayout(right);
        auto *tools = new QHBoxLayout;
        auto *refresh = new QPushButton(QStringLiteral("刷新"), right);
        refresh->setObjectName(QStringLiteral("pbRefreshPrinted"));
        auto *start = new QPushButton(QStringLiteral("    开 始 批 量 发 货 > > > "), right);
        start->setObjectName(QStringLiteral("StartBatchFahuo_btn"));
        auto *refund = new QCheckBox(QStringLiteral("退款中的订单不发货"), right);
        refund->setObjectName(QStringLiteral("RefundTidNotFaHuoEnabled_chk"));
        tools->addWidget(refresh);
        tools->addWidget(start);
        tools->addWidget(refund);
        tools->addStretch();
        rightLayout->addLayout(tools);
        auto *grids = new QSplitter(Qt::Vertical, right);
        TDBGrid *orders = FaHuoGrid(grids, QStringLiteral("YiBatchTradeShowDbg"), true);
        FaHuoGrid(grids, QStringLiteral("WeiOrderShowDbg"), false);
        rightLayout->addWidget(grids, 1);
        split->addWidget(times);
        split->addWidget(right);
        split->setSizes({180, 1000});
        (new QVBoxLayout(batch))->addWidget(split);
        if (TfrmMain *window = TfrmMain::Current())
            window->BindGrid(TMainTabs::FaHuoIndex, orders, QString(), QStringLiteral("YiBatchTopTradeShow"), true);
        // Rows are picked by their check cells and Space as in the main order grids, and the grid menu's
        // selection entries act on this list and its highlighted rows.
        orders->SetTickApi(FTickApi.get());
        QPointer<TDBGrid> shown = orders;
        FMain.Tabs().SetOrderList(TMainTabs::FaHuoIndex,
                                  {orders->DataModel(), [shown] { return shown ? shown->Selection().Rows : QList<int>(); }});
        connect(refresh, &QPushButton::clicked, this, [this] { Show(AllTradeRefreshActions); });
        connect(start, &QPushButton::clicked, this, [this] { FMain.Commands().Run(QStringLiteral("StartBatchFahuo_btn")); });
        connect(refund, &QCheckBox::clicked, this, [this](bool on) { FBatch->SetRefundTidNotFaHuoEnabled(on); });
        connect(times, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { FBatch->PrintTimeClicked(item->text(0)); });
        connect(times, &QTreeWidget::itemDoubleClicked, this, [this] { FBatch->PrintTimeDoubleClicked(); });
        auto previous = FRefreshViews;
        FRefreshViews = [this, times, refund, previous] {
            if (previous)
                previous();
            times->clear();
            for (const QString &time : FBatch->PrintTimes())
                times->addTopLevelItem(new QTreeWidgetItem(QStringList{time}));
            refund->setChecked(FBatch->RefundTidNotFaHuoEnabled());
        };
    }
    stack->addWidget(batch);

    // Scan.
    auto *scan = new QWidget(stack);
    {
        auto *scanLayout = new QVBoxLayout(scan);
        auto *row = new QHBoxLayout;
        auto *byOutSid = new QRadioButton(QStringLiteral("扫描快递单号发货"), scan);
        byOutSid->setObjectName(QStringLiteral("ScanOutSidFahuoMode_rb"));
        byOutSid->setChecked(true);
        auto *outSid = new QLineEdit(scan);
        outSid->setObjectName(QStringLiteral("ScanOutSidFahuoModeTopOutSid_edt"));
        auto *byXuhaoThenOutSid = new QRadioButton(QStringLiteral("按序号搜索扫描发货"), scan);
        byXuhaoThenOutSid->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoMode_rb"));
        auto *xuhao2 = new QLineEdit(scan);
        xuhao2->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoModeTopXuhao_edt"));
        auto *outSid2 = new QLineEdit(scan);
        outSid2->setObjectName(QStringLiteral("InputXuhaoScanOutSidFahuoModeTopOutSid_edt"));
        outSid2->setPlaceholderText(QStringLiteral("扫描快递单号Enter发货"));
        auto *byXuhao = new QRadioButton(QStringLiteral("按序号搜索直接发货"), scan);
        byXuhao->setObjectName(QStringLiteral("InputXuhaoFahuoMode_rb"));
        auto *xuhao3 = new QLineEdit(scan);
        xuhao3->setObjectName(QStringLiteral("InputXuhaoFahuoModeTopXuhao_edt"));
        auto *mark = new QCheckBox(QStringLiteral("发货后自动备注扫描人信息"), scan);
        mark->setObjectName(QStringLiteral("chkAutoMarkSender"));
        for (QWidget *w : std::initializer_list<QWidget *>{byOutSid, outSid, byXuhaoThenOutSid, xuhao2, outSid2, byXuhao, xuhao3, mark})
            row->addWidget(w);
        scanLayout->addLayout(row);
        auto *grids = new QSplitter(Qt::Vertical, scan);
        FaHuoGrid(grids, QStringLiteral("YiScanTradeShowDbg"), true);
        FaHuoGrid(grids, QStringLiteral("YiScanOrderShowDbg"), false);
        scanLayout->addWidget(grids, 1);
        auto enableEdits = [this, outSid, xuhao2, outSid2, xuhao3] {
            const TFaHuoSaoMiaoController::TMode mode = FScan->Mode();
            outSid->setEnabled(mode == TFaHuoSaoMiaoController::TMode::ScanOutSid);
            xuhao2->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid);
            outSid2->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid && FScan->OutSidEditEnabled());
            xuhao3->setEnabled(mode == TFaHuoSaoMiaoController::TMode::XuhaoDirect);
        };
        auto modeOf = [this, enableEdits](TFaHuoSaoMiaoController::TMode mode) {
            return [this, enableEdits, mode](bool on) {
                if (!on)
                    return;
                FScan->SetMode(mode);
                enableEdits();
            };
        };
        connect(byOutSid, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::ScanOutSid));
        connect(byXuhaoThenOutSid, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::XuhaoThenOutSid));
        connect(byXuhao, &QRadioButton::toggled, this, modeOf(TFaHuoSaoMiaoController::TMode::XuhaoDirect));
        connect(outSid, &QLineEdit::returnPressed, this, [this, outSid] {
            FScan->ScanOutSidEnter(outSid->text());
            outSid->clear();
            outSid->setFocus();
        });
        connect(xuhao2, &QLineEdit::textEdited, this, [this, enableEdits] {
            FScan->XuhaoKeyTyped();
            enableEdits();
        });
        connect(xuhao2, &QLineEdit::returnPressed, this, [this, xuhao2, outSid2, enableEdits] {
            if (FScan->XuhaoEnter(xuhao2->text())) {
                outSid2->clear();
                enableEdits();
                outSid2->setFocus();
            } else {
                enableEdits();
                xuhao2->setFocus();
            }
        });
        connect(outSid2, &QLineEdit::returnPressed, this, [this, xuhao2, outSid2, enableEdits] {
            FScan->XuhaoOutSidEnter(xuhao2->text(), outSid2->text());
            xuhao2->clear();
            outSid2->clear();
            enableEdits();
            xuhao2->setFocus();
        });
        connect(xuhao3, &QLineEdit::textChanged, this, [this](const QString &text) { FScan->XuhaoDirectChanged(text); });
        connect(xuhao3, &QLineEdit::returnPressed, this, [this, xuhao3] {
            FScan->XuhaoDirectEnter(xuhao3->text());
            xuhao3->clear();
            xuhao3->setFocus();
        });
        mark->setVisible(FMain.ModuleEnabled(QStringLiteral("VLM-MARKWAYBILL")));
        connect(mark, &QCheckBox::clicked, this, [this](bool on) {
            if (FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false) == on)
                return;
            FMain.LocalSettings().SetByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), TJson(on));
            FMain.SaveLocalSettings();
        });
        auto previous = FRefreshViews;
        FRefreshViews = [this, outSid, xuhao2, outSid2, xuhao3, mark, enableEdits, previous] {
            if (previous)
                previous();
            for (QLineEdit *edit : {outSid, xuhao2, outSid2, xuhao3})
                edit->clear();
            mark->setChecked(FMain.LocalSettings().BoolByPath(QStringLiteral("Trade.Send.Scan.AutoMarkSender"), false));
            enableEdits();
        };
    }
    stack->addWidget(scan);

    // Verify.
    auto *verify = new QWidget(stack);
    {
        auto *verifyLayout = new QVBoxLayout(verify);
        auto *row = new QHBoxLayout;
        auto *type = new QComboBox(verify);
        type->setObjectName(QStringLiteral("JiaoYanType_cbb"));
        type->addItems({TFaHuoJiaoYanController::ByXuhao, TFaHuoJiaoYanController::ByOutSid, TFaHuoJiaoYanController::ByDayNo});
        auto *key = new QLineEdit(verify);
        key->setObjectName(QStringLiteral("JiaoYanKey_edt"));
        key->setPlaceholderText(QStringLiteral("录入或扫描查询"));
        auto *barCode = new QLineEdit(verify);
        barCode->setObjectName(QStringLiteral("JiaoYanBarCode_edt"));
        barCode->setPlaceholderText(QStringLiteral("扫描条码校验"));
        auto *outSid = new QLineEdit(verify);
        outSid->setObjectName(QStringLiteral("JiaoYanOutSid_edt"));
        outSid->setPlaceholderText(QStringLiteral("扫描快递单号"));
        auto *autoShip = new QCheckBox(QStringLiteral("快递单号已存在的，校验完成后，直接发货"), verify);
        autoShip->setObjectName(QStringLiteral("JiaoYanCompleteOutSidExistAutoFaHuoEnabled_chk"));
        row->addWidget(new QLabel(QStringLiteral("查询类型"), verify));
        for (QWidget *w : std::initializer_list<QWidget *>{type, new QLabel(QStringLiteral("→"), verify), key,
                                                            new QLabel(QStringLiteral("→"), verify), barCode,
                                                            new QLabel(QStringLiteral("→"), verify), outSid, autoShip})
            row->addWidget(w);
        verifyLayout->addLayout(row);
        TDBGrid *verifyLines = FaHuoGrid(verify, QStringLiteral("JiaoYanOrderShowDbg"), false);
        verifyLayout->addWidget(verifyLines, 1);
        // The lines' popup works on the grid's current line.
        auto *verifyMenu = new QMenu(verifyLines);
        verifyMenu->setObjectName(QStringLiteral("JiaoYanPm"));
        const auto currentLine = [] {
            TGridModel *lines = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_order);
            return lines ? lines->CurrentRow() : -1;
        };
        verifyMenu->addAction(QStringLiteral("校验通过"), this, [this, currentLine] { FVerify->PassLine(currentLine()); });
        verifyMenu->addAction(QStringLiteral("删除"), this, [this, currentLine] { FVerify->DeleteLine(currentLine()); });
        verifyMenu->addAction(QStringLiteral("修改"));  // no action of its own
        verifyLines->View()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(verifyLines->View(), &QWidget::customContextMenuRequested, verifyMenu, [verifyLines, verifyMenu](const QPoint &at) {
            verifyMenu->exec(verifyLines->View()->viewport()->mapToGlobal(at));
        });
        auto show = [this, key, barCode, outSid] {
            key->setText(FVerify->KeyText.isEmpty() && FVerify->Focus == QLatin1String("key") ? QString() : key->text());
            barCode->setText(FVerify->BarCodeText);
            outSid->setText(FVerify->OutSidText);
            if (FVerify->Focus == QLatin1String("barcode"))
                barCode->setFocus();
            else if (FVerify->Focus == QLatin1String("outsid"))
                outSid->setFocus();
            else if (FVerify->Focus == QLatin1String("key"))
                key->setFocus();
        };
        connect(type, &QComboBox::currentTextChanged, this, [this](const QString &text) { FVerify->SetType(text); });
        connect(autoShip, &QCheckBox::clicked, this, [this](bool on) { FVerify->SetAutoShip(on); });
        connect(key, &QLineEdit::returnPressed, this, [this, key, show] {
            FVerify->KeyEnter(key->text());
            show();
        });
        connect(barCode, &QLineEdit::returnPressed, this, [this, key, barCode, show] {
            FVerify->BarCodeEnter(key->text(), barCode->text());
            show();
        });
        connect(outSid, &QLineEdit::returnPressed, this, [this, key, outSid, show] {
            FVerify->OutSidEnter(key->text(), outSid->text());
            show();
        });
        auto previous = FRefreshViews;
        FRefreshViews = [this, type, key, barCode, outSid, autoShip, previous] {
            if (previous)
                previous();
            const QSignalBlocker blocker(type);
            type->setCurrentText(FVerify->Type());
            autoShip->setChecked(FVerify->AutoShip());
            key->clear();
            barCode->clear();
            outSid->clear();
        };
    }
    stack->addWidget(verify);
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
