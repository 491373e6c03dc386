/*
 * Builds a window over FConsole and keeps the two in step in both directions. A control's signal
 * writes into the console or its filters, and the console answers through the view hooks set in
 * the constructor, where Changed leads to Refresh. FRefreshing is up while the window itself sets
 * controls, so that the handlers that test it do not send the console's own values back as if a
 * user had entered them. Refresh covers the time range, start button, progress and shops;
 * RefreshFilters covers the platform tabs. Closing, minimising and Escape all end in hide(), so
 * the controls outlive each showing.
 */
#include "orders/pipeline/download/api_down_tid_form.h"

#include "orders/pipeline/download/comn_filter_form.h"
#include "orders/pipeline/download/download_console.h"
#include "ui/column_combo_box.h"
#include "ui/date_time_picker.h"
#include "ui/message_dialog.h"
#include "ui/progress_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The position in this list is also the index into the flag arrays of the filters, so the order
// must not change on its own. For example TopFlags[3] belongs to the box 绿.
const char *const ApiDownTidFormFlagNames[] = {"灰", "红", "黄", "绿", "蓝", "紫"};

// Selects text by exact match. If it is not among the items, an editable box shows it as typed
// text, while a fixed box stays on its first item, where addItems leaves it.
QComboBox *Combo(const QStringList &items, const QString &text, QWidget *parent, bool editable = false)
{
    auto *box = new QComboBox(parent);
    box->addItems(items);
    box->setEditable(editable);
    const int at = box->findText(text);
    if (at >= 0)
        box->setCurrentIndex(at);
    else if (editable)
        box->setEditText(text);
    return box;
}

// N comes from the array passed in, so the number of boxes follows the member's size. It may be at
// most 6, the number of names; the five boxes of AopFlag_chk get 灰 to 蓝 and no 紫.
template <size_t N>
QHBoxLayout *FlagRow(QCheckBox *(&boxes)[N], QWidget *parent)
{
    auto *row = new QHBoxLayout;
    for (size_t i = 0; i < N; ++i) {
        boxes[i] = new QCheckBox(QString::fromUtf8(ApiDownTidFormFlagNames[i]), parent);
        row->addWidget(boxes[i]);
    }
    row->addStretch();
    return row;
}

// The range is edited in separate date and time pickers; this joins one pair into a moment, the
// reverse of what PushPickers does.
TDateTime Combine(const TDateTimePicker *date, const TDateTimePicker *time)
{
    return TDateTime::FromQDateTime(QDateTime(date->date(), time->time()));
}

// Same matching as Combo, but for a box already in use: a text that a fixed box does not have
// leaves its current choice as it was.
void SetCombo(QComboBox *box, const QString &text)
{
    const int at = box->findText(text);
    if (at >= 0)
        box->setCurrentIndex(at);
    else if (box->isEditable())
        box->setEditText(text);
}

} // namespace

// The order matters here: first all controls, then their names and signals, then the hooks, and
// Refresh last, because the hooks and Refresh use the controls without testing for null.
TfrmApiDownTid::TfrmApiDownTid(TDownloadConsole &console, QWidget *parent) : QWidget(parent, Qt::Window), FConsole(console)
{
    setWindowTitle(QStringLiteral("VelmoraAPI接口平台"));
    resize(860, 620);
    auto *layout = new QVBoxLayout(this);

    // The time range.
    auto *range = new QHBoxLayout;
    // This text is only the first choice; the Refresh at the end of the constructor replaces it
    // with the console's TimeType.
    cbxTimeTypes = Combo(DownloadTimeTypeTexts(), QStringLiteral("最近 1 月"), this);
    StartCreatedDate_dtp = new TDateTimePicker(TDateTimePicker::TKind::Date, this);
    StartCreatedTime_dtp = new TDateTimePicker(TDateTimePicker::TKind::Time, this);
    EndCreatedDate_dtp = new TDateTimePicker(TDateTimePicker::TKind::Date, this);
    EndCreatedTime_dtp = new TDateTimePicker(TDateTimePicker::TKind::Time, this);
    auto *sbDecDay = new QToolButton(this);
    sbDecDay->setText(QStringLiteral("<"));
    sbDecDay->setToolTip(QStringLiteral("前推24小时"));
    auto *sbIncDay = new QToolButton(this);
    sbIncDay->setText(QStringLiteral(">"));
    sbIncDay->setToolTip(QStringLiteral("后推24小时"));
    range->addWidget(new QLabel(QStringLiteral("时间范围"), this));
    range->addWidget(cbxTimeTypes);
    range->addWidget(sbDecDay);
    range->addWidget(StartCreatedDate_dtp);
    range->addWidget(StartCreatedTime_dtp);
    range->addWidget(new QLabel(QStringLiteral("至"), this));
    range->addWidget(EndCreatedDate_dtp);
    range->addWidget(EndCreatedTime_dtp);
    range->addWidget(sbIncDay);
    range->addStretch();
    // The filters several platforms share, in their own window (made on the first click).
    lblComnFilter = new QLabel(QStringLiteral("<a href=\"comn\">查看更多平台公有可筛选项</a>"), this);
    connect(lblComnFilter, &QLabel::linkActivated, this, [this] { ComnFilter().exec(); });
    range->addWidget(lblComnFilter);
    layout->addLayout(range);

    // The platform tabs and the log tab.
    Platforms = new QTabWidget(this);
    // The tab order is tied to the kinds list in the shop handler below, which uses its index as
    // the tab index: "Pdd" is kinds[4] and 拼多多 is tab 4. A new platform tab has to go into both at
    // the same place, before the log tab.
    Platforms->addTab(BuildTaobaoTab(), QStringLiteral("淘宝、天猫、分销"));
    Platforms->addTab(BuildJdTab(), QStringLiteral("京东商城"));
    Platforms->addTab(BuildAopTab(), QStringLiteral("阿里巴巴"));
    Platforms->addTab(BuildSuningTab(), QStringLiteral("苏宁平台"));
    Platforms->addTab(BuildPddTab(), QStringLiteral("拼多多"));
    Platforms->addTab(BuildDouyinTab(), QStringLiteral("抖音系店铺"));
    Platforms->addTab(BuildKsTab(), QStringLiteral("快手"));
    FLogTab = new QWidget(this);
    auto *logs = new QHBoxLayout(FLogTab);
    auto *split = new QSplitter(FLogTab);
    // Giving the splitter as parent is enough to place both editors in it, side by side. The error
    // log stays hidden until Refresh finds ErrorLogVisible() true.
    mmLogs = new QPlainTextEdit(split);
    mmLogs->setReadOnly(true);
    mmErrors = new QPlainTextEdit(split);
    mmErrors->setReadOnly(true);
    mmErrors->hide();
    logs->addWidget(split);
    Platforms->addTab(FLogTab, QStringLiteral("日志"));
    layout->addWidget(Platforms, 1);

    // The shop choice and the start.
    auto *bottom = new QHBoxLayout;
    TopSellerNick_ccb = new TColumnComboBox(this);
    TopSellerNick_ccb->SetColumns({QStringLiteral("店铺账号"), QStringLiteral("平台"), QStringLiteral("店铺名称")});
    TopSellerNick_ccb->setEditable(true);
    TopSellerNick_ccb->setMinimumWidth(260);
    StartXiaZai_btn = new QPushButton(QStringLiteral("开 始 下 载"), this);
    chkHideAfterStart = new QCheckBox(QStringLiteral("自动隐藏下载窗口"), this);
    bottom->addWidget(new QLabel(QStringLiteral("选择店铺"), this));
    bottom->addWidget(TopSellerNick_ccb);
    bottom->addWidget(StartXiaZai_btn);
    bottom->addWidget(chkHideAfterStart);
    bottom->addStretch();
    layout->addLayout(bottom);

    fmProgress = new TfmProgress(this);
    fmProgress->hide();
    layout->addWidget(fmProgress);

    // The controls go by their own names (the window's layout, and the program's smoke tests, find them so).
    const std::pair<QWidget *, const char *> named[] = {
        {this, "frmApiDownTid"}, {cbxTimeTypes, "cbxTimeTypes"}, {StartCreatedDate_dtp, "StartCreatedDate_dtp"},
        {StartCreatedTime_dtp, "StartCreatedTime_dtp"}, {EndCreatedDate_dtp, "EndCreatedDate_dtp"},
        {EndCreatedTime_dtp, "EndCreatedTime_dtp"}, {sbDecDay, "sbDecDay"}, {sbIncDay, "sbIncDay"},
        {Platforms, "Platforms"}, {mmLogs, "mmLogs"}, {mmErrors, "mmErrors"}, {TopSellerNick_ccb, "TopSellerNick_ccb"},
        {StartXiaZai_btn, "StartXiaZai_btn"}, {chkHideAfterStart, "chkHideAfterStart"}, {fmProgress, "fmProgress"},
        {TopType_cbb, "TopType_cbb"}, {TopStatus_cbb, "TopStatus_cbb"}, {AopBuyerLoginId_edt, "AopBuyerLoginId_edt"},
        {AopOrderStatus_cbb, "AopOrderStatus_cbb"}, {AopTradeType_cbb, "AopTradeType_cbb"},
        {AopNeedOuter_chk, "AopNeedOuter_chk"}, {chkIgnoreAliStore, "chkIgnoreAliStore"},
        {cbxSunOrderStatus, "cbxSunOrderStatus"}};
    for (const auto &[widget, name] : named)
        widget->setObjectName(QString::fromLatin1(name));

    // The controls tell the console; the console tells the window what changed.
    connect(cbxTimeTypes, &QComboBox::activated, this, [this](int index) {
        FConsole.SetTimeType(TDownloadTimeType(index));
    });
    // Whichever of the four pickers changes, the console gets the whole range.
    for (TDateTimePicker *picker : {StartCreatedDate_dtp, StartCreatedTime_dtp, EndCreatedDate_dtp, EndCreatedTime_dtp})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this] {
            // PushPickers sets the pickers one after another, and each step emits this signal.
            // Without the test the console would be handed a half-updated range, such as the new
            // start date with the old start time.
            if (!FRefreshing)
                FConsole.PickerChanged(Combine(StartCreatedDate_dtp, StartCreatedTime_dtp), Combine(EndCreatedDate_dtp, EndCreatedTime_dtp));
        });
    connect(sbDecDay, &QToolButton::clicked, this, [this] { FConsole.ShiftDays(-1); });
    connect(sbIncDay, &QToolButton::clicked, this, [this] { FConsole.ShiftDays(1); });
    // The row number serves as index into ShopList() because Refresh adds one row per entry in the
    // same order. Only an entry with Value 0 can switch the tab; for other entries the current tab
    // stays in front.
    connect(TopSellerNick_ccb, &QComboBox::activated, this, [this](int index) {
        FConsole.SelectShop(index);
        const QString kind = FConsole.ShopKindHint();
        static const char *const kinds[] = {"Top", "Jop", "Aop", "Sun", "Pdd", "Dou", "Ks"};
        for (int i = 0; i < 7; ++i)
            if (FConsole.ShopList()[size_t(index)].Value == 0 && kind == QLatin1String(kinds[i]))
                Platforms->setCurrentIndex(i);
    });
    // The signal also fires when a row is selected by code, since that changes the edit text,
    // hence the test during a refresh.
    connect(TopSellerNick_ccb, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!FRefreshing)
            FConsole.SetShopText(text);
    });
    connect(chkHideAfterStart, &QCheckBox::toggled, this, [this](bool on) { FConsole.SetHideAfterStart(on); });
    connect(StartXiaZai_btn, &QPushButton::clicked, this, &TfrmApiDownTid::StartClick);
    fmProgress->SetOnCancel([this](TfmProgress &) { FConsole.Cancel(); });

    // Each hook captures this, so the console must not call them after the window is gone; the
    // destructor sees to that.
    TDownloadConsole::TViewHooks hooks;
    // appendPlainText starts a new paragraph by itself, so one trailing newline is cut off: "a\n"
    // is added as "a", and no blank line follows it.
    hooks.LogAppended = [this](const QString &text) { mmLogs->appendPlainText(text.endsWith(u'\n') ? text.chopped(1) : text); };
    hooks.ErrorAppended = [this](const QString &text) {
        mmErrors->appendPlainText(text.endsWith(u'\n') ? text.chopped(1) : text);
    };
    // Besides emptying both logs, this brings the log tab to the front, so that what is logged
    // next can be seen.
    hooks.LogsCleared = [this] {
        mmLogs->clear();
        mmErrors->clear();
        Platforms->setCurrentWidget(FLogTab);
    };
    hooks.Changed = [this] { Refresh(); };
    hooks.Hide = [this] { hide(); };
    hooks.IsVisible = [this] { return isVisible(); };
    hooks.ShowMessage = [this](const QString &text) {
        ShowMessageDialog(this, QStringLiteral("提示"), QString(), text);
    };
    FConsole.SetViewHooks(std::move(hooks));
    Refresh();
}

// Empty hooks replace those that capture this window. The console is held by reference and used
// here, so it must outlive the window.
TfrmApiDownTid::~TfrmApiDownTid()
{
    FConsole.SetViewHooks({});
}

// Ties a list to one text field of the filters, given as a pointer to member, so one handler
// serves many lists. Callers fill the list first and bind it afterwards, so the initial choice is
// not written to the filters.
void TfrmApiDownTid::BindText(QComboBox *box, QString TDownloadFilters::*choice)
{
    // currentTextChanged fires for typed text, user choices and changes by code alike, which is
    // why FRefreshing must be tested.
    connect(box, &QComboBox::currentTextChanged, this, [this, choice](const QString &text) {
        if (!FRefreshing)
            FConsole.Filters().*choice = text;
    });
}

// The counterpart of BindText for filters kept as a row number instead of a text. The number is
// meaningful only with the list's order, and -1 stands for no selection.
void TfrmApiDownTid::BindIndex(QComboBox *box, int TDownloadFilters::*choice)
{
    connect(box, &QComboBox::currentIndexChanged, this, [this, choice](int index) {
        if (!FRefreshing)
            FConsole.Filters().*choice = index;
    });
}

QWidget *TfrmApiDownTid::BuildTaobaoTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    TopType_cbb = Combo(TaobaoTradeTypeTexts(), FConsole.Filters().TopType, tab);
    // The statuses offered depend on the order type, so the list is asked for with the type in the
    // filters. It is editable, so a status outside the list can still be shown and typed.
    TopStatus_cbb = Combo(TaobaoStatusTexts(FConsole.Filters().TopType), FConsole.Filters().TopStatus, tab, true);
    form->addRow(QStringLiteral("订单类型"), TopType_cbb);
    form->addRow(QStringLiteral("订单状态"), TopStatus_cbb);
    form->addRow(QStringLiteral("旗帜"), FlagRow(TopSellerFlag_chk, tab));
    connect(TopType_cbb, &QComboBox::activated, this, [this] {
        // The console is told the type first, because the status texts below are looked up by the
        // type its filters hold.
        FConsole.SetTaobaoType(TopType_cbb->currentText());
        TopStatus_cbb->clear();
        TopStatus_cbb->addItems(TaobaoStatusTexts(FConsole.Filters().TopType));
        SetCombo(TopStatus_cbb, FConsole.Filters().TopStatus);
    });
    BindText(TopStatus_cbb, &TDownloadFilters::TopStatus);
    for (int i = 0; i < 6; ++i)
        connect(TopSellerFlag_chk[i], &QCheckBox::toggled, this, [this, i](bool on) {
            // Without this test, showEvent's refill of the boxes would call SaveTaobaoFlags once
            // for each box whose state changes.
            if (FRefreshing)
                return;
            FConsole.Filters().TopFlags[size_t(i)] = on;
            FConsole.SaveTaobaoFlags();
        });
    return tab;
}

// Unlike the Taobao flags, the flags of this tab go into the filters only; no save is called when
// one is toggled.
QWidget *TfrmApiDownTid::BuildJdTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    JopOrderState_cbb = Combo(JdStatusTexts(), FConsole.Filters().JdStatus, tab);
    form->addRow(QStringLiteral("订单状态"), JopOrderState_cbb);
    form->addRow(QStringLiteral("旗帜"), FlagRow(JdFlag_chk, tab));
    form->addRow(new QLabel(QStringLiteral("最多可查询最近30天的订单"), tab));
    BindText(JopOrderState_cbb, &TDownloadFilters::JdStatus);
    for (int i = 0; i < 6; ++i)
        connect(JdFlag_chk[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!FRefreshing)
                FConsole.Filters().JdFlags[size_t(i)] = on;
        });
    return tab;
}

QWidget *TfrmApiDownTid::BuildAopTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    AopBuyerLoginId_edt = new QLineEdit(tab);
    AopOrderStatus_cbb = Combo(AopStatusTexts(), FConsole.Filters().AopStatus, tab);
    // These texts come from the console object, while the status texts above come from a free
    // function. The list is editable, so a trade type outside it can be entered.
    AopTradeType_cbb = Combo(FConsole.AopTradeTypeTexts(), FConsole.Filters().AopTradeType, tab, true);
    form->addRow(QStringLiteral("买家账号"), AopBuyerLoginId_edt);
    form->addRow(QStringLiteral("订单状态"), AopOrderStatus_cbb);
    form->addRow(QStringLiteral("订单类型"), AopTradeType_cbb);
    form->addRow(QStringLiteral("旗帜"), FlagRow(AopFlag_chk, tab));
    // Two switches the seller does not see; their settings stand as stored.
    AopNeedOuter_chk = new QCheckBox(QStringLiteral("是否需要一级、二级商家编码（慢）"), tab);
    AopNeedOuter_chk->setVisible(false);
    chkIgnoreAliStore = new QCheckBox(QStringLiteral("不下载阿里仓发货的订单"), tab);
    chkIgnoreAliStore->setVisible(false);
    connect(AopNeedOuter_chk, &QCheckBox::clicked, this, [this](bool on) { FConsole.SetAopNeedOuter(on); });
    connect(chkIgnoreAliStore, &QCheckBox::clicked, this, [this](bool on) { FConsole.SetIgnoreAliStore(on); });
    connect(AopBuyerLoginId_edt, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FRefreshing)
            FConsole.Filters().AopBuyer = text;
    });
    BindText(AopOrderStatus_cbb, &TDownloadFilters::AopStatus);
    BindText(AopTradeType_cbb, &TDownloadFilters::AopTradeType);
    // The bound is the size of AopFlag_chk, five here where the other tabs have six;
    // RefreshFilters uses the same bound.
    for (int i = 0; i < 5; ++i)
        connect(AopFlag_chk[i], &QCheckBox::toggled, this, [this, i](bool on) {
            if (!FRefreshing)
                FConsole.Filters().AopFlags[size_t(i)] = on;
        });
    return tab;
}

QWidget *TfrmApiDownTid::BuildSuningTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    cbxSunOrderStatus = Combo(SuningStatusTexts(), QString(), tab);
    // Adding items selects the first one, so the selection is cleared to show that nothing is
    // chosen yet. This happens before BindIndex, so the -1 does not reach the filters through the
    // signal.
    cbxSunOrderStatus->setCurrentIndex(-1);
    form->addRow(QStringLiteral("订单状态"), cbxSunOrderStatus);
    BindIndex(cbxSunOrderStatus, &TDownloadFilters::SunStatus);
    return tab;
}

QWidget *TfrmApiDownTid::BuildPddTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    // The text is only what the list shows at first; RefreshFilters later selects the row number
    // held in PddStatus.
    cbxPddOrderState = Combo(PddStatusTexts(), QStringLiteral("买家已付款"), tab);
    chkPddSmartDown = new QCheckBox(QStringLiteral("使用新模式下载（速度更快）"), tab);
    chkPddDownRiskOrders = new QCheckBox(QStringLiteral("下载风控订单"), tab);
    form->addRow(QStringLiteral("订单状态"), cbxPddOrderState);
    form->addRow(chkPddSmartDown);
    form->addRow(chkPddDownRiskOrders);
    form->addRow(QStringLiteral("旗帜"), FlagRow(PddFlag_chk, tab));
    BindIndex(cbxPddOrderState, &TDownloadFilters::PddStatus);
    // clicked is emitted for the user's clicks but not by setChecked, so the refill in
    // RefreshFilters does not come back through these setters and no FRefreshing test is needed.
    // Changing it to toggled would require one.
    connect(chkPddSmartDown, &QCheckBox::clicked, this, [this](bool on) { FConsole.SetPddSmartDown(on); });
    connect(chkPddDownRiskOrders, &QCheckBox::clicked, this, [this](bool on) { FConsole.SetPddRiskOrders(on); });
    for (int i = 0; i < 6; ++i)
        connect(PddFlag_chk[i], &QCheckBox::clicked, this, [this, i](bool on) { FConsole.SetPddFlag(i, on); });
    return tab;
}

QWidget *TfrmApiDownTid::BuildDouyinTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    // Both choices of this tab are kept as texts, so the filters do not depend on the order of the
    // rows.
    cbxDouyinOrderStatus = Combo(DouyinStatusTexts(), FConsole.Filters().DouStatus, tab);
    cbxDouyinTradeType = Combo(DouyinTradeTypeTexts(), FConsole.Filters().DouType, tab);
    form->addRow(QStringLiteral("订单状态"), cbxDouyinOrderStatus);
    form->addRow(QStringLiteral("订单类型"), cbxDouyinTradeType);
    form->addRow(new QLabel(QStringLiteral("【注意】抖音系店铺货到付款订单需要先商家确认后才能进入买家已付款状态"), tab));
    form->addRow(new QLabel(QStringLiteral("支持抖音、鲁班、火山、今日头条、西瓜平台"), tab));
    BindText(cbxDouyinOrderStatus, &TDownloadFilters::DouStatus);
    BindText(cbxDouyinTradeType, &TDownloadFilters::DouType);
    return tab;
}

QWidget *TfrmApiDownTid::BuildKsTab()
{
    auto *tab = new QWidget(this);
    auto *form = new QFormLayout(tab);
    cbxKsTradeType = Combo(KsTradeTypeTexts(), QStringLiteral("普通订单"), tab);
    // The status list belongs to a trade type, here type 0, and KsDefaultStatusIndex gives the row
    // to start on for that type. Row numbers of one type's list must not be used with another's.
    cbxKsTradeStatus = Combo(KsStatusTexts(0), QString(), tab);
    cbxKsTradeStatus->setCurrentIndex(KsDefaultStatusIndex(0));
    form->addRow(QStringLiteral("订单类型"), cbxKsTradeType);
    form->addRow(QStringLiteral("订单状态"), cbxKsTradeStatus);
    connect(cbxKsTradeType, &QComboBox::activated, this, [this](int index) {
        FConsole.Filters().KsType = index;
        FConsole.Filters().KsStatus = KsDefaultStatusIndex(index);
        RefreshFilters();
    });
    BindIndex(cbxKsTradeStatus, &TDownloadFilters::KsStatus);
    return tab;
}

// Splits each end of the range into its date and time picker: a start of 8:30 on 1 May sets the
// date picker to 1 May and the time picker to 8:30. Each setter emits dateTimeChanged, so the
// caller must have FRefreshing up, as Refresh does.
void TfrmApiDownTid::PushPickers()
{
    const QDateTime start = FConsole.StartTime().ToQDateTime();
    const QDateTime end = FConsole.EndTime().ToQDateTime();
    // A time that gives no valid QDateTime leaves its two pickers as they are; start and end are
    // judged separately.
    if (start.isValid()) {
        StartCreatedDate_dtp->setDate(start.date());
        StartCreatedTime_dtp->setTime(start.time());
    }
    if (end.isValid()) {
        EndCreatedDate_dtp->setDate(end.date());
        EndCreatedTime_dtp->setTime(end.time());
    }
}

// Copies the console's filter values into the tabs. The setters emit the same signals as a user's
// change, so showEvent raises FRefreshing around the call.
void TfrmApiDownTid::RefreshFilters()
{
    const TDownloadFilters &f = FConsole.Filters();
    for (int i = 0; i < 6; ++i) {
        TopSellerFlag_chk[i]->setChecked(f.TopFlags[size_t(i)]);
        JdFlag_chk[i]->setChecked(f.JdFlags[size_t(i)]);
        PddFlag_chk[i]->setChecked(f.PddFlags[size_t(i)]);
    }
    for (int i = 0; i < 5; ++i)
        AopFlag_chk[i]->setChecked(f.AopFlags[size_t(i)]);
    SetCombo(TopType_cbb, f.TopType);
    // Setting the type by code emits no activated, so the status list is not refilled here. A
    // stored status that the list lacks still appears, as edit text.
    SetCombo(TopStatus_cbb, f.TopStatus);
    SetCombo(JopOrderState_cbb, f.JdStatus);
    AopBuyerLoginId_edt->setText(f.AopBuyer);
    AopNeedOuter_chk->setChecked(FConsole.AopNeedOuter());
    chkIgnoreAliStore->setChecked(FConsole.IgnoreAliStore());
    chkPddSmartDown->setChecked(f.PddSmartDown);
    chkPddDownRiskOrders->setChecked(FConsole.PddRiskOrders());
    cbxPddOrderState->setCurrentIndex(f.PddStatus);
    if (cbxKsTradeType->currentIndex() != f.KsType || cbxKsTradeStatus->count() != KsStatusTexts(f.KsType).size()) {
        cbxKsTradeType->setCurrentIndex(f.KsType);
        cbxKsTradeStatus->clear();
        cbxKsTradeStatus->addItems(KsStatusTexts(f.KsType));
    }
    cbxKsTradeStatus->setCurrentIndex(f.KsStatus);
}

// Runs on each Changed hook and at the end of the constructor. A call that arrives while
// FRefreshing is up is dropped, which stops a setter's signal from starting a second pass inside
// the first.
void TfrmApiDownTid::Refresh()
{
    if (FRefreshing)
        return;
    FRefreshing = true;
    cbxTimeTypes->setCurrentIndex(int(FConsole.TimeType()));
    PushPickers();
    StartXiaZai_btn->setEnabled(FConsole.StartEnabled());
    mmErrors->setVisible(FConsole.ErrorLogVisible());
    const TDownloadProgress &p = FConsole.Progress();
    if (p.Visible) {
        fmProgress->SetCaption(p.Caption);
        // An empty hint keeps the one shown before instead of blanking it.
        if (!p.Hint.isEmpty())
            fmProgress->SetHint(p.Hint);
        fmProgress->SetCanCancel(p.Cancelable);
        fmProgress->SetIsMarquee(p.Marquee);
        // A marquee bar has no measured progress, so Percent is used only without it.
        if (!p.Marquee)
            fmProgress->SetProgress(p.Percent);
        if (!fmProgress->isVisible())
            fmProgress->show();
    } else if (fmProgress->isVisible()) {
        fmProgress->HideProgress();
    }
    // The shop list as the console has it.
    const auto &shops = FConsole.ShopList();
    if (TopSellerNick_ccb->RowCount() != int(shops.size())) {
        // The rows are rebuilt in ShopList() order, each carrying the entry's Value; the shop
        // handler and the selection below both rely on row number and list index being equal.
        TopSellerNick_ccb->ClearRows();
        for (const TDownloadShopEntry &entry : shops)
            TopSellerNick_ccb->AddRow({entry.Nick, entry.PlatformName, entry.ShopName}, entry.Value);
    }
    // A negative ShopIndex means no row to select, and the box is left alone.
    if (FConsole.ShopIndex() >= 0 && TopSellerNick_ccb->currentIndex() != FConsole.ShopIndex())
        TopSellerNick_ccb->setCurrentIndex(FConsole.ShopIndex());
    // The text goes after the index, since selecting a row overwrites the edit text and would lose
    // a typed one. Setting it only when it differs also keeps the cursor in place while the user
    // types.
    if (TopSellerNick_ccb->currentText() != FConsole.ShopText())
        TopSellerNick_ccb->setEditText(FConsole.ShopText());
    FRefreshing = false;
}

void TfrmApiDownTid::LoadShopList()
{
    FConsole.LoadShopList();
}

// Nothing is returned here; progress, log lines and messages of the run come back through the
// hooks.
void TfrmApiDownTid::StartClick()
{
    FConsole.Start();
}

// show() does nothing for a window already open, so raise and activateWindow bring it to the
// front. If it was hidden, show() runs showEvent first, and that leaves a running download's state
// alone.
void TfrmApiDownTid::ShowConsole()
{
    show();
    raise();
    activateWindow();
    if (FConsole.Running())
        fmProgress->show();
}

void TfrmApiDownTid::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window shown again during a run keeps the run's range and logs.
    if (!FConsole.Running()) {
        // Show and LoadShopList are called with FRefreshing down, because a Changed hook that came
        // while it is up would be dropped by Refresh. RefreshFilters follows Show so that it reads
        // the filters as Show leaves them.
        FConsole.Show();
        FRefreshing = true;
        RefreshFilters();
        FRefreshing = false;
        LoadShopList();
        Platforms->setCurrentIndex(0);
    }
}

void TfrmApiDownTid::closeEvent(QCloseEvent *event)
{
    // The window is kept: closing hides it and stores the Taobao flags.
    FConsole.SaveTaobaoFlags();
    // An accepted close event would let Qt close the window itself; ignoring it leaves hide() as
    // the only effect.
    event->ignore();
    hide();
}

void TfrmApiDownTid::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized()) {
        // The minimised state is cleared before hiding, otherwise the next show() would bring the
        // window back minimised. This may send another WindowStateChange, which the isMinimized()
        // test lets pass without effect.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
}

// Escape hides the window directly, without a close event, so closeEvent's SaveTaobaoFlags does
// not run; the flag boxes have already saved on each toggle by the user. Other keys get the
// default handling.
void TfrmApiDownTid::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Made on first use and then reused, so repeated calls give the same window. It is a child of this
// one, which deletes it; the reference must not be kept longer than that.
TfrmComnFilter &TfrmApiDownTid::ComnFilter()
{
    if (!FComnFilter)
        FComnFilter = new TfrmComnFilter(this);
    return *FComnFilter;
}
