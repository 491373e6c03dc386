/*
 * Builds the JD print windows and joins their widgets to controllers that hold the state and do
 * the work. Each window is a single kept instance whose show event reloads the controller and then
 * copies its values into the widgets. Edits travel the other way, through signal handlers or a
 * read of the fields just before a run. While a window fills its own boxes, FLoading keeps those
 * handlers from treating the filling as the seller's input. During a run the controller calls back
 * for progress, log and event processing, so the windows repaint and "停止" can be clicked.
 * RegisterJdPrintOpeners ties the two print windows to the dispatcher's hand-off.
 */
#include "print_windows/jd/jd_print_windows.h"

#include "data/couriers/logistics_company_api.h"
#include "data/trades/trade_api.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "print_windows/sf/sf_set_form.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds the window on the first call and returns the same one afterwards, so its controller keeps
// its state between openings. The QPointer turns null when the window is deleted, and a later call
// would then build a new one. Deletion is tied to aboutToQuit because the window has no parent to
// delete it.
template <class W>
W &KeptJdWindow(QPointer<W> &window)
{
    if (!window) {
        window = new W;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
    }
    return *window;
}

// The run's part of a JD window: the progress bar, the log, "停止" and the start button.
struct TJdRunPanel {
    QProgressBar *Progress = nullptr;
    QPlainTextEdit *Log = nullptr;
    QPushButton *Start = nullptr, *Stop = nullptr;

    // The owner widget owns everything made here; the returned panel only carries plain pointers
    // for the window to copy into its fields. The start button's object name is a parameter
    // because the two windows name theirs differently.
    static TJdRunPanel Add(QWidget *owner, QVBoxLayout *layout, const char *startName)
    {
        TJdRunPanel panel;
        panel.Progress = new QProgressBar(owner);
        panel.Progress->setObjectName(QStringLiteral("pbProgress"));
        layout->addWidget(panel.Progress);
        panel.Log = new QPlainTextEdit(owner);
        panel.Log->setObjectName(QStringLiteral("mmLog"));
        panel.Log->setReadOnly(true);
        // The stretch of 1 gives the log the spare height of the window.
        layout->addWidget(panel.Log, 1);
        auto *buttons = new QHBoxLayout;
        panel.Start = new QPushButton(QStringLiteral("开 始 打 印"), owner);
        panel.Start->setObjectName(QString::fromLatin1(startName));
        panel.Stop = new QPushButton(QStringLiteral("停止"), owner);
        panel.Stop->setObjectName(QStringLiteral("lblStop"));
        panel.Stop->setFlat(true);
        buttons->addStretch();
        buttons->addWidget(panel.Stop);
        buttons->addWidget(panel.Start);
        layout->addLayout(buttons);
        return panel;
    }
};

// The start button and the log as the run's state has them.
void ShowJdRunState(QPushButton *start, QPlainTextEdit *log, bool running, const QString &text)
{
    start->setEnabled(!running);
    // setPlainText resets the scroll position, so a text that compares equal is left alone. A
    // changed text is scrolled to its end, which keeps the newest line in view during a run.
    if (log->toPlainText() != text) {
        log->setPlainText(text);
        log->verticalScrollBar()->setValue(log->verticalScrollBar()->maximum());
    }
}

QLineEdit *JdEdit(QWidget *owner, const char *name)
{
    auto *e = new QLineEdit(owner);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QCheckBox *JdCheck(QWidget *owner, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, owner);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

} // namespace

// --- 京 东 热 敏 ------------------------------------------------------------------------------------------

TfrmJopHotPrint::TfrmJopHotPrint(QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController({.Prompts = FPrompts,
                   .ChoosePrinter = [this](QString &printer) { return ChooseRunPrinter(this, printer); },
                   .Changed = [this] { ShowState(); },
                   .Progress = [this](int position, int maximum) {
                       // QProgressBar shows a busy indicator when minimum and maximum are both 0.
                       // A run that reports a maximum of 0 gets qMax(0, 1) = 1 here and shows an
                       // ordinary empty bar.
                       FProgress->setMaximum(qMax(maximum, 1));
                       FProgress->setValue(position);
                   },
                   .ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }})
{
    // The callbacks handed to the controller above use FProgress, FStart and FLog, which are only
    // created further down. The controller must not call them before those widgets exist.
    setObjectName(QStringLiteral("frmJopHotPrint"));
    setWindowTitle(TJopHotPrintController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    auto *shopRow = new QHBoxLayout;
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbxShops"));
    shopRow->addWidget(FShops, 1);
    auto *contract = new QPushButton(QStringLiteral("京东快递签约店铺"), this);
    contract->setObjectName(QStringLiteral("lblCodShop"));
    contract->setFlat(true);
    shopRow->addWidget(contract);
    form->addRow(QStringLiteral("签约编号"), shopRow);
    FPromise = new QComboBox(this);
    FPromise->setObjectName(QStringLiteral("cbxPromiseTimeType"));
    FPromise->addItems(FController.PromiseTimeTypes());
    form->addRow(QStringLiteral("时效"), FPromise);
    FGoodsType = new QComboBox(this);
    FGoodsType->setObjectName(QStringLiteral("cbxGoodsType"));
    FGoodsType->addItems(FController.GoodsTypes());
    form->addRow(QStringLiteral("配送业务类型"), FGoodsType);
    FWeight = JdEdit(this, "edtWeight");
    form->addRow(QStringLiteral("重量(Kg)"), FWeight);
    FVolume = JdEdit(this, "edtVloumn");
    form->addRow(QStringLiteral("体积(cm³)"), FVolume);
    FBaoJia = JdEdit(this, "edtBaoJia");
    form->addRow(QStringLiteral("保价金额"), FBaoJia);
    FPackages = JdEdit(this, "edtPackageCount");
    form->addRow(QStringLiteral("包裹数"), FPackages);
    layout->addLayout(form);

    auto *pick = new QGroupBox(QStringLiteral("取件方式"), this);
    auto *pickLayout = new QHBoxLayout(pick);
    FPick = new QButtonGroup(pick);
    const QStringList pickTexts{QStringLiteral("上门取货"), QStringLiteral("自己送去")};
    for (int i = 0; i < pickTexts.size(); ++i) {
        auto *radio = new QRadioButton(pickTexts[i], pick);
        radio->setObjectName(QStringLiteral("rbPick%1").arg(i + 1));
        // The button ids are the pick-up codes themselves: "上门取货" is 1 and "自己送去" is 2. ReadFields
        // and ShowFields convert between id and text without a table, so the order of pickTexts
        // must not change.
        FPick->addButton(radio, i + 1);
        pickLayout->addWidget(radio);
    }
    layout->addWidget(pick);
    auto *options = new QGridLayout;
    FBreakOnline = JdCheck(this, "chkBreakOnline", QStringLiteral("拦截在线支付超区订单"));
    FAir = JdCheck(this, "chkAirplan", QStringLiteral("航空件"));
    FNoCache = JdCheck(this, "chkNoCache", QStringLiteral("补打时禁用缓存信息"));
    FOrderShopAddress = JdCheck(this, "chkOrderShopAddress", QStringLiteral("使用订单店铺地址做为取号地址"));
    options->addWidget(FBreakOnline, 0, 0);
    options->addWidget(FAir, 0, 1);
    options->addWidget(FNoCache, 1, 0);
    options->addWidget(FOrderShopAddress, 1, 1);
    layout->addLayout(options);

    const TJdRunPanel run = TJdRunPanel::Add(this, layout, "Start_btn");
    FProgress = run.Progress;
    FLog = run.Log;
    FStart = run.Start;
    FStop = run.Stop;

    // A choice goes to the controller at once by its index, which is why ReadFields does not copy
    // the shop box. The index is that of ContractShops(), the list the box was filled from.
    connect(FShops, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FLoading)
            FController.SelectContractShop(index);
    });
    // Shared by the time-limit and goods-type boxes, since the rule is checked again after a
    // change of either. The fields are read first so that the rule sees the new choice. When it
    // reports true, the boxes are refilled from the controller and the hint is shown; the refill
    // runs under FLoading and so does not enter this handler again.
    const auto fresh = [this] {
        if (FLoading)
            return;
        ReadFields();
        if (FController.ApplyFreshRule()) {
            ShowFields();
            FPrompts.Inform(TJopHotPrintController::FreshHint);
        }
    };
    connect(FPromise, &QComboBox::currentIndexChanged, this, fresh);
    connect(FGoodsType, &QComboBox::currentIndexChanged, this, fresh);
    // editingFinished comes on Enter or when the box loses the focus, so the settings are saved
    // once per edit and not on each key. ReadFields copies the other widgets too, so the save
    // includes their present state.
    for (QLineEdit *edit : {FWeight, FVolume, FBaoJia, FPackages})
        connect(edit, &QLineEdit::editingFinished, this, [this] {
            ReadFields();
            FController.SaveSettings();
        });
    // exec returns when the contract window has closed. The routine then runs again so that a
    // number changed there reaches the shop box.
    connect(contract, &QPushButton::clicked, this, [this] {
        TfrmJopCodShop::Instance().exec();
        ShowRoutine();
    });
    // The widgets are read first so the run uses what is on the screen. Afterwards they are filled
    // again from the controller, whose fields may differ by then.
    connect(FStart, &QPushButton::clicked, this, [this] {
        ReadFields();
        FController.StartPrint();
        ShowFields();
    });
    // This only raises a flag for the controller. The click can arrive in the middle of a run
    // because the run's ProcessEvents callback handles pending events, for up to 50 ms a call.
    connect(FStop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
    resize(560, 640);
}

TfrmJopHotPrint::~TfrmJopHotPrint() = default;

TfrmJopHotPrint &TfrmJopHotPrint::Instance()
{
    static QPointer<TfrmJopHotPrint> window;
    return KeptJdWindow(window);
}

void TfrmJopHotPrint::Settop_template_name(const QString &name)
{
    FController.SetTemplateName(name);
    setToolTip(name);
}

// The controller must load before the widgets are filled, as ShowFields only copies what the
// controller holds.
void TfrmJopHotPrint::ShowRoutine()
{
    FController.Show();
    ShowFields();
}

// The kept window is reloaded here each time it opens, before the base class handles the event, so
// values from the last opening are not left on the screen.
void TfrmJopHotPrint::showEvent(QShowEvent *event)
{
    ShowRoutine();
    QDialog::showEvent(event);
}

// A hidden window gets no show event, so the loading is done here; otherwise ReadFields would copy
// old or blank widgets over the controller's fields. A window already on the screen is not
// reloaded, which keeps what the seller has typed.
void TfrmJopHotPrint::DirectPrint()
{
    if (!isVisible())
        ShowRoutine();
    ReadFields();
    FController.StartPrint();
    ShowFields();
}

void TfrmJopHotPrint::ReadFields()
{
    TJopHotPrintController::TFields &f = FController.Fields();
    f.Weight = FWeight->text();
    f.Volume = FVolume->text();
    f.BaoJia = FBaoJia->text();
    f.PackageCount = FPackages->text();
    // checkedId is -1 while no button is checked, and qMax(-1, 1) = 1 then stands for "上门取货".
    f.PickMethod = QString::number(qMax(FPick->checkedId(), 1));
    f.BreakOnlineIfOutOfRange = FBreakOnline->isChecked();
    f.IsAirplan = FAir->isChecked();
    f.DisableCache = FNoCache->isChecked();
    f.UseOrderShopAddress = FOrderShopAddress->isChecked();
    f.PromiseTimeType = FPromise->currentText();
    f.GoodsType = FGoodsType->currentText();
}

// Clearing and filling the combo boxes emits change signals. FLoading is set for the whole copy;
// without it a half-filled window could select a shop or write its fields back to the controller.
void TfrmJopHotPrint::ShowFields()
{
    FLoading = true;
    const TJopHotPrintController::TFields &f = FController.Fields();
    FShops->clear();
    FShops->addItems(FController.ContractShops());
    FShops->setCurrentIndex(FController.ContractShopIndex());
    FWeight->setText(f.Weight);
    FVolume->setText(f.Volume);
    FBaoJia->setText(f.BaoJia);
    FPackages->setText(f.PackageCount);
    // Text that is not a number converts to 0. No button has that id, so the look-up gives null
    // and the present choice stays.
    if (QAbstractButton *button = FPick->button(f.PickMethod.toInt()))
        button->setChecked(true);
    FBreakOnline->setChecked(f.BreakOnlineIfOutOfRange);
    FAir->setChecked(f.IsAirplan);
    FNoCache->setChecked(f.DisableCache);
    FOrderShopAddress->setChecked(f.UseOrderShopAddress);
    // These boxes are not editable, so setCurrentText selects a matching item and leaves the
    // selection as it is when there is none.
    FPromise->setCurrentText(f.PromiseTimeType);
    FGoodsType->setCurrentText(f.GoodsType);
    FLoading = false;
    ShowState();
}

// Also serves as the controller's Changed callback, so the start button and the log follow the run
// while it is still going on.
void TfrmJopHotPrint::ShowState()
{
    ShowJdRunState(FStart, FLog, FController.Running(), FController.LogText());
}

// --- 京东快递签约编号 -----------------------------------------------------------------------------------------

TfrmJopCodShop::TfrmJopCodShop(QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController(FPrompts, [this](const QString &caption, const QString &prompt, QString &value) {
          // A scripted answer comes first and needs no dialog. Without one, and where dialogs
          // cannot be shown, the question counts as cancelled. The value is written only on
          // acceptance, so the caller's text survives a cancel.
          QString answer;
          if (TakeScriptedAnswer(caption, prompt, answer)) {
              value = answer;
              return true;
          }
          if (!CanShowDialogs())
              return false;
          bool ok = false;
          const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, value, &ok);
          if (ok)
              value = text;
          return ok;
      })
{
    setObjectName(QStringLiteral("frmJopCodShop"));
    setWindowTitle(TJopCodShopController::Caption);
    auto *layout = new QVBoxLayout(this);
    FGrid = new QTableWidget(0, 3, this);
    FGrid->setObjectName(QStringLiteral("dbgShops"));
    FGrid->setHorizontalHeaderLabels({QStringLiteral("店铺账号"), QStringLiteral("店铺名称"), QStringLiteral("签约编号")});
    FGrid->horizontalHeader()->setStretchLastSection(true);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With this policy the grid builds its context menu from its own actions, so the action added
    // below is all the menu needs.
    FGrid->setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->addWidget(FGrid, 1);
    auto *hint = new QLabel(TJopCodShopController::Hint, this);
    hint->setObjectName(QStringLiteral("lblHint"));
    auto *set = new QPushButton(QStringLiteral("设置签约编号"), this);
    set->setObjectName(QStringLiteral("btnSetCode"));
    auto *row = new QHBoxLayout;
    row->addWidget(hint, 1);
    row->addWidget(set);
    layout->addLayout(row);
    auto *action = new QAction(QStringLiteral("设置签约编号"), FGrid);
    FGrid->addAction(action);
    // Serves both the button and the context menu. The grid is refilled only when a number was
    // stored; with no current row SetCode gets -1 and returns false.
    const auto setCode = [this] {
        if (FController.SetCode(FGrid->currentRow()))
            Fill();
    };
    connect(set, &QPushButton::clicked, this, setCode);
    connect(action, &QAction::triggered, this, setCode);
    resize(560, 360);
}

TfrmJopCodShop &TfrmJopCodShop::Instance()
{
    static QPointer<TfrmJopCodShop> window;
    return KeptJdWindow(window);
}

// The rows are read from the table on each showing, so shops added since the last opening appear.
void TfrmJopCodShop::showEvent(QShowEvent *event)
{
    FController.Show();
    Fill();
    QDialog::showEvent(event);
}

// The grid's row number is used as the index into the controller's Rows(), so both must keep the
// same order; sorting in the grid would send a number to the wrong shop.
void TfrmJopCodShop::Fill()
{
    // Remembers the selected row across the refill; -1 for none becomes 0, the first row.
    const int current = qMax(FGrid->currentRow(), 0);
    FGrid->setRowCount(int(FController.Rows().size()));
    for (int r = 0; r < FController.Rows().size(); ++r) {
        const TJopCodShopController::TRow &row = FController.Rows()[r];
        const QStringList cells{row.Nick, row.Name, row.Code};
        // The table takes ownership of each item and deletes the one it replaces, so a refill
        // needs no clearing first.
        for (int c = 0; c < cells.size(); ++c)
            FGrid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    // Account and name shown whole; the number takes the rest.
    FGrid->resizeColumnToContents(0);
    FGrid->resizeColumnToContents(1);
    // Keeps the selection inside a list that has become shorter: with row 4 remembered and 3 rows
    // left, qMin(4, 2) selects row 2, the last.
    if (FGrid->rowCount() > 0)
        FGrid->selectRow(qMin(current, FGrid->rowCount() - 1));
}

// --- 京东电子面单使用情况 ---------------------------------------------------------------------------------------

TfrmWlbJingDongSearch::TfrmWlbJingDongSearch(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("frmWlbJingDongSearch"));
    setWindowTitle(TWlbJingDongSearchController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FShop = new QComboBox(this);
    FShop->setObjectName(QStringLiteral("cbxJieKouShop"));
    form->addRow(QStringLiteral("接口店铺"), FShop);
    FCompany = new QComboBox(this);
    FCompany->setObjectName(QStringLiteral("cbxCompany"));
    form->addRow(QStringLiteral("合作快递"), FCompany);
    layout->addLayout(form);
    FQuery = new QPushButton(QStringLiteral("对接查询"), this);
    FQuery->setObjectName(QStringLiteral("btnQuery"));
    layout->addWidget(FQuery, 0, Qt::AlignRight);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("mmLog"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    // Query runs on this thread and returns when the answer is in, so the log is copied in one go
    // afterwards. The button is disabled meanwhile to show that a query is under way.
    connect(FQuery, &QPushButton::clicked, this, [this] {
        FController.Shop = FShop->currentText();
        FController.Company = FCompany->currentText();
        FQuery->setEnabled(false);
        FController.Query();
        FLog->setPlainText(FController.LogText());
        FQuery->setEnabled(true);
    });
    resize(480, 420);
}

TfrmWlbJingDongSearch &TfrmWlbJingDongSearch::Instance()
{
    static QPointer<TfrmWlbJingDongSearch> window;
    return KeptJdWindow(window);
}

// Both lists are read anew on each showing and start with nothing selected, so the seller has to
// choose, unless automatic mode fills the boxes below.
void TfrmWlbJingDongSearch::showEvent(QShowEvent *event)
{
    FShop->clear();
    FShop->addItems(FController.ShopNicks());
    FCompany->clear();
    FCompany->addItems(FController.CompanyNames());
    FShop->setCurrentIndex(-1);
    FCompany->setCurrentIndex(-1);
    FLog->clear();
    QDialog::showEvent(event);
    // Clears the controller's shop and company; in automatic mode it sets them again and runs the
    // whole query before returning. A shop that is not empty afterwards therefore means automatic
    // mode, and the boxes are set to match the query.
    FController.Show();
    if (!FController.Shop.isEmpty()) {
        FShop->setCurrentText(FController.Shop);
        FCompany->setCurrentText(FController.Company);
    }
    FLog->setPlainText(FController.LogText());
}

// --- JD partner couriers ----------------------------------------------------------------------------------

TfrmJingDongSocket::TfrmJingDongSocket(QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController({.Prompts = FPrompts,
                   .ChoosePrinter = [this](QString &printer) { return ChooseRunPrinter(this, printer); },
                   .Changed = [this] { ShowState(); },
                   .Progress = [this](int position, int maximum) {
                       // Keeps the range from becoming 0 to 0, as in the JD Express window.
                       FProgress->setMaximum(qMax(maximum, 1));
                       FProgress->setValue(position);
                   },
                   .ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }})
{
    setObjectName(QStringLiteral("frmJingDongSocket"));
    setWindowTitle(QStringLiteral("京东电子面单打印"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FShop = new QComboBox(this);
    FShop->setObjectName(QStringLiteral("cbxJieKouShop"));
    form->addRow(QStringLiteral("请选择京东热敏接口店铺"), FShop);
    auto *addressRow = new QHBoxLayout;
    FAddress = new QComboBox(this);
    FAddress->setObjectName(QStringLiteral("cbxAddress"));
    addressRow->addWidget(FAddress, 1);
    auto *fetch = new QPushButton(QStringLiteral("点此获取网点的发货地址"), this);
    fetch->setObjectName(QStringLiteral("btnFetchBranches"));
    addressRow->addWidget(fetch);
    form->addRow(QStringLiteral("发货地址"), addressRow);
    FGoods = new QComboBox(this);
    FGoods->setObjectName(QStringLiteral("cbxGoodsName"));
    // The goods name may be typed freely; the listed names are only suggestions. The packaging box
    // below stays limited to its items.
    FGoods->setEditable(true);
    FGoods->addItems(TJingDongSocketController::GoodsNames());
    form->addRow(QStringLiteral("物品内容"), FGoods);
    FPackage = new QComboBox(this);
    FPackage->setObjectName(QStringLiteral("cbxPackageBy"));
    FPackage->addItems(TJingDongSocketController::PackageKinds());
    form->addRow(QStringLiteral("包装方式"), FPackage);
    layout->addLayout(form);
    auto *tools = new QHBoxLayout;
    FTip = JdCheck(this, "chkTipSelectPrinter", QStringLiteral("提示选择打印机"));
    tools->addWidget(FTip);
    tools->addStretch();
    auto *usage = new QPushButton(QStringLiteral("查看单号使用量"), this);
    usage->setObjectName(QStringLiteral("btnUsage"));
    auto *sf = new QPushButton(QStringLiteral("顺丰选项"), this);
    sf->setObjectName(QStringLiteral("btnSfOptions"));
    tools->addWidget(usage);
    tools->addWidget(sf);
    layout->addLayout(tools);
    const TJdRunPanel run = TJdRunPanel::Add(this, layout, "btnStart");
    FProgress = run.Progress;
    FLog = run.Log;
    FStart = run.Start;
    FStop = run.Stop;

    // The addresses shown come from the controller, which may hold others for the new shop, so the
    // whole window is filled again after the change.
    connect(FShop, &QComboBox::currentTextChanged, this, [this](const QString &nick) {
        if (FLoading)
            return;
        FController.SetInterfaceShop(nick);
        ShowFields();
    });
    // The box reports an empty text when it is cleared or loses its selection; that is not a
    // choice and is not passed on.
    connect(FAddress, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!FLoading && !text.isEmpty())
            FController.SelectAddress(text);
    });
    // Copies all three choices on a change of any one and saves them at once, which is why a run
    // needs no separate read of the widgets. In the editable goods box typing counts as a change
    // too.
    const auto choices = [this] {
        if (FLoading)
            return;
        FController.GoodsName = FGoods->currentText();
        FController.PackageBy = FPackage->currentText();
        FController.TipSelectPrinter = FTip->isChecked();
        FController.SaveChoices();
    };
    // Connected only after the boxes got their items, so the filling in this constructor does not
    // save the first items as the seller's choices.
    connect(FGoods, &QComboBox::currentTextChanged, this, choices);
    connect(FPackage, &QComboBox::currentTextChanged, this, choices);
    connect(FTip, &QCheckBox::toggled, this, choices);
    connect(fetch, &QPushButton::clicked, this, [this] {
        FController.FetchBranches();
        ShowFields();
    });
    connect(usage, &QPushButton::clicked, this, [this] {
        if (FController.InterfaceShop().isEmpty()) {
            FPrompts.Inform(QStringLiteral("请先选择一个开通京东面单服务的京东店铺！"));
            return;
        }
        // The look-up window is shared and reads these settings in its show event, so they must be
        // set before exec. It then opens with this shop and courier and queries without a click.
        TfrmWlbJingDongSearch &search = TfrmWlbJingDongSearch::Instance();
        search.Controller().SetIsAutoRun(true);
        search.Controller().SetSearchJieKouNick(FController.InterfaceShop());
        search.Controller().SetSearchCompanyName(FController.CompanyName());
        search.exec();
    });
    connect(sf, &QPushButton::clicked, this, [this] {
        // Only the beginning of the template code counts, in either letter case: "jdsf01" would
        // pass, while "JdYD01" gets the message.
        if (!FController.TemplateCode().startsWith(QLatin1String("JdSF"), Qt::CaseInsensitive)) {
            FPrompts.Inform(QStringLiteral("只有顺丰快递的模板才有此特殊项！"));
            return;
        }
        TfrmSfSet::ShowOptions(FController.TemplateCode(), this);
    });
    // The window is visible when the button is clicked, so DirectPrint skips the reload and starts
    // with the present choices.
    connect(FStart, &QPushButton::clicked, this, [this] { DirectPrint(); });
    connect(FStop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
    resize(600, 600);
}

TfrmJingDongSocket::~TfrmJingDongSocket() = default;

TfrmJingDongSocket &TfrmJingDongSocket::Instance()
{
    static QPointer<TfrmJingDongSocket> window;
    return KeptJdWindow(window);
}

void TfrmJingDongSocket::ShowRoutine()
{
    FController.Show();
    ShowFields();
}

void TfrmJingDongSocket::showEvent(QShowEvent *event)
{
    ShowRoutine();
    QDialog::showEvent(event);
}

// The loading that the show event would do is done here for a hidden window, so the controller
// works for the template just handed over. The widgets are not read, since each change has already
// reached the controller.
void TfrmJingDongSocket::DirectPrint()
{
    if (!isVisible())
        ShowRoutine();
    FController.StartPrint();
    ShowState();
}

// Escape and the title bar's close button also end here, by way of reject, so this one check
// covers them as well. The trade table is refreshed only once the window has really closed.
void TfrmJingDongSocket::done(int result)
{
    // The window stays while a run is under way.
    if (FController.Running())
        return;
    QDialog::done(result);
    TTradeApi().MyRefreshTable(true);
}

void TfrmJingDongSocket::ShowFields()
{
    FLoading = true;
    FShop->clear();
    FShop->addItems(FController.ShopNicks());
    // findText gives -1 for a shop that is not in the list, which leaves the box without a
    // selection and does not show the first shop as if it were chosen. The address box is handled
    // the same way.
    FShop->setCurrentIndex(FShop->findText(FController.InterfaceShop()));
    FAddress->clear();
    FAddress->addItems(FController.Addresses());
    FAddress->setCurrentIndex(FAddress->findText(FController.Address()));
    // In this editable box a name that is not in the list is still shown, as plain text.
    FGoods->setCurrentText(FController.GoodsName);
    FPackage->setCurrentText(FController.PackageBy);
    FTip->setChecked(FController.TipSelectPrinter);
    FLoading = false;
    ShowState();
}

void TfrmJingDongSocket::ShowState()
{
    ShowJdRunState(FStart, FLog, FController.Running(), FController.LogText());
}

// Registers functions only; each window is built at its first hand-off, because Instance() is
// called inside the opener. It must therefore run before the dispatcher looks for the openers.
void RegisterJdPrintOpeners()
{
    SetJingDongSocketOpener([](const TWaybillPrintHandoff &handoff) {
        TfrmJingDongSocket &window = TfrmJingDongSocket::Instance();
        // The hand-off carries only the template code, so the courier's id, code and names are
        // looked up here. They must be set before the window opens or prints, as both paths load
        // the controller, which works from them.
        const TJson row = TJson::Parse(TLogisticsCompanyApi().GetJsonByTemplateCode(handoff.templateCode));
        TJingDongSocketController &c = window.Controller();
        c.SetMyCompanyId(row.ValueByName(QStringLiteral("top_company_id")));
        c.SetMyCompanyCode(row.ValueByName(QStringLiteral("top_company_code")));
        c.SetMyCompanyName(row.ValueByName(QStringLiteral("top_company_name")));
        c.SetMyTemplateCode(handoff.templateCode);
        c.SetMyTemplateName(row.ValueByName(QStringLiteral("top_template_name")));
        // exec shows the window and so runs its show event; DirectPrint does the same loading
        // itself when the window is hidden. Both return to the dispatcher only when they are done.
        if (handoff.directPrint)
            window.DirectPrint();
        else
            window.exec();
    });
    SetJopHotPrintOpener([](const TWaybillPrintHandoff &handoff) {
        TfrmJopHotPrint &window = TfrmJopHotPrint::Instance();
        // This window needs just the template's name, set before either path so that it is in
        // place when the controller loads.
        window.Settop_template_name(TLogisticsCompanyApi().GetTemplateNameByTemplateCode(handoff.templateCode));
        if (handoff.directPrint)
            window.DirectPrint();
        else
            window.exec();
    });
}
