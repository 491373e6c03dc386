/*
 * Builds the settings centre window: navigation trees on the left, a stack of twelve pages on the
 * right, and the wiring between the page widgets and their controllers. The pages are built once,
 * in the constructor, but take their values from a loader that OnShown registers and PageShown
 * runs when the page becomes current. Edits on the pages with a save button are copied into the
 * controller's values there and then saved, while some boxes act at the click. One window at a
 * time can be kept in Kept and reached from outside. Guarded and BackupGuarded log and show the
 * failures of the work they are given.
 */
#include "settings/setup_center_form.h"

#include "accounts/password_forms.h"
#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/connection/db_error.h"
#include "orders/pipeline/couriers/custom_da_tou_bi_form.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/couriers/show_mark_company_names_form.h"
#include "orders/pipeline/download/sku_prop_replace_form.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/session/progress_view.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "settings/capture_setup.h"
#include "settings/company_judge_setup.h"
#include "settings/about_form.h"
#include "settings/db_backup.h"
#include "settings/fa_huo_setup.h"
#include "settings/print_setup.h"
#include "settings/report_template_list.h"
#include "settings/server_template_form.h"
#include "settings/template_design.h"
#include "settings/waybill_template_list.h"
#include "ui/balloon_hint.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

namespace {

const QString CentreTag = QStringLiteral("系统设置");

// What the surrounding program supplies to the window, one object for the whole process. Its
// functions are empty until SetHost is called, so they have to be tested before use, as
// CurrentGroup does.
TfrmSetupCenter::THost &CentreHost()
{
    static TfrmSetupCenter::THost host;
    return host;
}

// The window that Shared, Existing and ShowModalAndFree work with. A QPointer turns null by itself
// when the window is destroyed, for instance together with its parent, so a stale address is not
// handed out.
QPointer<TfrmSetupCenter> &Kept()
{
    static QPointer<TfrmSetupCenter> kept;
    return kept;
}

// The box is made without a parent and gets one from the layout. When that layout is not yet part
// of a widget, as with a button row, the parent is set once the row is added to the page's layout,
// so a row left out would leave its widgets without an owner.
QCheckBox *Check(const QString &name, const QString &caption, QLayout *layout)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(name);
    layout->addWidget(box);
    return box;
}

QPushButton *Button(const QString &name, const QString &caption, QLayout *layout)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    layout->addWidget(button);
    return button;
}

// Unlike Check and Button this does not place the widget: the caller has to add it to a layout or
// a form row, which also gives it its owner. The same holds for Edit.
QComboBox *Combo(const QString &name, const QStringList &items)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->addItems(items);
    return box;
}

QLineEdit *Edit(const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    return edit;
}

// A page inside a scroll area, so the long pages fit small screens.
QWidget *Scrolled(const QString &name, QWidget *content)
{
    auto *area = new QScrollArea;
    area->setObjectName(name);
    area->setWidgetResizable(true);
    area->setWidget(content);
    return area;
}

// Read-only, with one whole row selected at a time: the list pages use the grid's row number as
// the index into their controller's rows, so the grid must not be sorted or edited on its own.
QTableWidget *Grid(const QString &name, const QStringList &titles)
{
    auto *grid = new QTableWidget;
    grid->setObjectName(name);
    grid->setColumnCount(int(titles.size()));
    grid->setHorizontalHeaderLabels(titles);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->horizontalHeader()->setStretchLastSection(true);
    return grid;
}

// Replaces the grid's content and selects row current; -1 or a number past the end selects
// nothing. Setting the row count drops surplus rows, and setItem deletes the item it replaces. A
// row with fewer texts than the grid has columns leaves the remaining cells as they were. Filling
// and selecting can move the current cell, so callers that listen to that signal block it first.
void FillGrid(QTableWidget *grid, const QList<QStringList> &rows, int current)
{
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    if (current >= 0 && current < rows.size())
        grid->selectRow(current);
}

// Handles EShopException and lets other exceptions through. After a reported failure it returns
// normally, so the caller's next lines run whether the work succeeded or not; code that depends on
// success belongs inside work.
void Guarded(QWidget *parent, const std::function<void()> &work)
{
    try {
        work();
    } catch (const EShopException &e) {
        TLog::Error(CentreTag, e.Message());
        TWidgetPipelinePrompts(parent).Inform(e.Message());
    }
}

// The backup page's operations raise the database's own errors too.
void BackupGuarded(QWidget *parent, const std::function<void()> &work)
{
    // Guarded sits inside, so an EShopException is already dealt with there and the handler here
    // sees just what it lets through.
    try {
        Guarded(parent, work);
    } catch (const EDatabaseError &e) {
        TLog::Error(CentreTag, e.Message());
        TWidgetPipelinePrompts(parent).Inform(e.Message());
    }
}

// 0 when the host has supplied no function. The template pages hand this to their controllers as
// an opener, so the group is asked for at the time it is needed and not when the page is built.
qint64 CurrentGroup()
{
    return CentreHost().CurrentGroup ? CentreHost().CurrentGroup() : 0;
}

} // namespace

// Replaces the whole host, so functions set by an earlier call are lost unless they are passed
// again.
void TfrmSetupCenter::SetHost(THost host)
{
    CentreHost() = std::move(host);
}

// Creates the window on the first call and returns the same one afterwards, with the page and
// widgets as they were left. parent counts only for the call that creates it; once that window is
// destroyed, the next call makes a new one.
TfrmSetupCenter &TfrmSetupCenter::Shared(QWidget *parent)
{
    if (!Kept())
        Kept() = new TfrmSetupCenter(parent);
    return *Kept();
}

// Null when no window is kept; unlike Shared it does not create one.
TfrmSetupCenter *TfrmSetupCenter::Existing()
{
    return Kept();
}

void TfrmSetupCenter::ShowModalAndFree(QWidget *parent)
{
    // A window that Shared made earlier is used again here and is destroyed at the end too, so a
    // reference from Shared must not be held across this call. It is stored in Kept before exec so
    // that code running while the window is open reaches this one through Shared or Existing.
    TfrmSetupCenter *window = Kept() ? Kept().data() : new TfrmSetupCenter(parent);
    Kept() = window;
    window->exec();
    // Cleared before deleteLater, which destroys the window only when control is back in the event
    // loop. A call to Shared in between would otherwise return a window about to disappear.
    Kept() = nullptr;
    window->deleteLater();
}

TfrmSetupCenter::TfrmSetupCenter(QWidget *parent)
    : QDialog(parent), FPrompts(std::make_unique<TWidgetPipelinePrompts>(this))
{
    setObjectName(QStringLiteral("frmSetupCenter"));
    setWindowTitle(TSetupCenterController::Caption);
    resize(1100, 720);
    // These controllers have to exist before the page makers run, because the makers dereference
    // them and keep references in their lambdas. FPrompts comes first of all, as most are built on
    // it. The backup controller and the three report template controllers are made by their own
    // pages further down.
    FCapture = std::make_unique<TCaptureSetupController>(*FPrompts);
    FPrint = std::make_unique<TPrintSetupController>(*FPrompts);
    FFaHuo = std::make_unique<TFaHuoSetupController>(*FPrompts);
    FChuKu = std::make_unique<TChuKuSetupController>(*FPrompts);
    FJudge = std::make_unique<TCompanyJudgeSetupController>();
    FWaybills = std::make_unique<TWaybillTemplateListController>(*FPrompts);

    auto *layout = new QHBoxLayout(this);
    auto *panels = new QToolBox;
    panels->setObjectName(QStringLiteral("NavPanels"));
    panels->setFixedWidth(200);
    layout->addWidget(panels);
    FPages = new QStackedWidget;
    FPages->setObjectName(QStringLiteral("Right_pgc"));
    layout->addWidget(FPages, 1);
    for (const TSetupTree &tree : TSetupCenterController::Trees()) {
        auto *view = new QTreeWidget;
        view->setObjectName(tree.Name);
        view->setHeaderHidden(true);
        for (const QString &node : tree.Nodes)
            view->addTopLevelItem(new QTreeWidgetItem({node}));
        connect(view, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
            Guarded(this, [&] {
                // A dialog node has already opened its window inside NodeClicked and yields -1, so
                // the page on the right stays. For a page node, setCurrentIndex emits
                // currentChanged just when the page differs, so a click on the node of the page
                // already shown does not reload it or discard its edits.
                const int index = FController.NodeClicked(item->text(0), this);
                if (index >= 0)
                    FPages->setCurrentIndex(index);
            });
        });
        panels->addItem(view, tree.Panel);
    }
    // In the order of the page list.
    const std::vector<std::function<QWidget *()>> makers{
        [this] { return WelcomePage(); },
        [this] { return PrintPage(); },
        [this] { return FaHuoPage(); },
        [this] { return WaybillTemplatePage(); },
        [this] { return CompanyJudgePage(); },
        [this] { return ReportTemplatePage(TReportTemplatePage::Invoice(), FInvoices); },
        [this] { return ReportTemplatePage(TReportTemplatePage::Purchase(), FPurchases); },
        [this] { return ChuKuPage(); },
        [this] { return ReportTemplatePage(TReportTemplatePage::Sale(), FSales); },
        [this] { return BackupPage(); },
        [this] { return CapturePage(); },
        [this] { return UserPage(); },
    };
    // Sized before the first maker runs: the makers call OnShown, which writes into FLoaders by
    // page index and does not grow it.
    FLoaders.resize(makers.size());
    // Maker i builds page i of Pages(), so the two lists must have the same length and order.
    // Maker 3, for example, builds the waybill template page and gets the fourth entry's name and
    // caption. A maker in the wrong place would show its page under another node and run another
    // page's loader.
    for (size_t i = 0; i < makers.size(); ++i) {
        QWidget *page = makers[i]();
        page->setObjectName(TSetupCenterController::Pages()[int(i)].second);
        page->setWindowTitle(TSetupCenterController::Pages()[int(i)].first);
        FPages->addWidget(page);
    }
    // Connected after the pages are in, because adding the first page to an empty stack makes it
    // current and emits the signal. No loader runs during construction this way.
    connect(FPages, &QStackedWidget::currentChanged, this, [this](int index) { PageShown(index); });
}

TfrmSetupCenter::~TfrmSetupCenter()
{
    // ~QObject would clear the QPointer as well, but later. Clearing it here keeps Existing and
    // Shared from returning this window while its members are being destroyed.
    if (Kept() == this)
        Kept() = nullptr;
}

// Runs at each showing, since a window from Shared can be hidden and shown again. The version line
// is read anew and the welcome page comes up, so a page chosen with ShowPage has to be chosen
// after the window is shown. The welcome page has no loader, so nothing else is loaded here.
void TfrmSetupCenter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FVersion->setText(TSetupCenterController::VersionLine());
    if (FPages->currentIndex() != 0)
        FPages->setCurrentIndex(0);
}

void TfrmSetupCenter::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the window as "OK": nothing unsaved on a page is written.
    if (event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// caption must be one of the captions in Pages(): PageIndex gives -1 for another one, which is no
// valid index into FLoaders. A second loader for the same page replaces the first.
void TfrmSetupCenter::OnShown(const QString &caption, std::function<void()> loader)
{
    const int index = TSetupCenterController::PageIndex(caption);
    FLoaders[size_t(index)] = std::move(loader);
}

// Runs the loader of the page at index, if it has one; the welcome page has none. A failing load
// is reported by Guarded and the page stays current with whatever the loader had filled in by
// then.
void TfrmSetupCenter::PageShown(int index)
{
    if (index >= 0 && index < int(FLoaders.size()) && FLoaders[size_t(index)])
        Guarded(this, FLoaders[size_t(index)]);
}

// Brings up the page with this caption and has it loaded once in either case. An unknown caption
// changes nothing.
void TfrmSetupCenter::ShowPage(const QString &caption)
{
    const int index = TSetupCenterController::PageIndex(caption);
    if (index < 0)
        return;
    // setCurrentIndex emits no signal for the page that is already current, so the loader is run
    // directly then. Calling both would load a newly opened page twice.
    if (FPages->currentIndex() == index)
        PageShown(index);
    else
        FPages->setCurrentIndex(index);
}

// The stack's index can be used in Pages() because the constructor adds the pages in that order.
// Empty when the stack has no current page.
QString TfrmSetupCenter::CurrentPage() const
{
    const int index = FPages->currentIndex();
    return index >= 0 ? TSetupCenterController::Pages()[index].first : QString();
}

// Needs no loader: showEvent fills FVersion, and since showEvent uses the pointer without a test,
// the label must be created here.
QWidget *TfrmSetupCenter::WelcomePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *welcome = new QLabel(QStringLiteral("欢迎使用系统设置中心。请在左侧选择要设置的项目。"));
    welcome->setWordWrap(true);
    layout->addWidget(welcome);
    FVersion = new QLabel;
    FVersion->setObjectName(QStringLiteral("lblVersionInfo"));
    layout->addWidget(FVersion);
    layout->addStretch();
    return page;
}

QWidget *TfrmSetupCenter::UserPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *name = new QLabel;
    name->setObjectName(QStringLiteral("lblUserName"));
    auto *mobile = new QLabel;
    mobile->setObjectName(QStringLiteral("lblUserMobile"));
    layout->addWidget(name);
    layout->addWidget(mobile);
    auto *buttons = new QHBoxLayout;
    QPushButton *password = Button(QStringLiteral("btnChangePassword"), QStringLiteral("修改密码"), buttons);
    QPushButton *change = Button(QStringLiteral("btnChangeMobile"), QStringLiteral("修改手机号"), buttons);
    layout->addLayout(buttons);
    layout->addStretch();
    connect(password, &QPushButton::clicked, this, [this] {
        TfrmUserReset reset({}, this);
        reset.setWindowTitle(QStringLiteral("重置密码"));
        reset.exec();
    });
    connect(change, &QPushButton::clicked, this, [this, mobile] {
        Guarded(this, [&] {
            // ChangeMobile gives an empty line when one of the two verifications was given up, and
            // the label then keeps the old number. An EShopException leaves it as it is too,
            // because the text is set after the call returns.
            const QString line = FController.ChangeMobile(TSetupCenterController::DialogSteps());
            if (!line.isEmpty())
                mobile->setText(line);
        });
    });
    // The account name and mobile are asked for again each time the page comes up, so opening the
    // window costs no request for them.
    OnShown(QStringLiteral("用户信息"), [this, name, mobile] {
        name->setText(TSetupCenterController::UserNameLine());
        mobile->setText(FController.MobileLine());
    });
    return page;
}

// Builds the order download page. The widgets are plain local pointers that the lambdas copy,
// which works because the window owns them as long as the connections exist. Values move in two
// directions: load copies the controller's values into the widgets, and the save handler copies
// the widgets back before calling Save. A new setting therefore needs a line in both, or an entry
// in the saved list, which serves both.
QWidget *TfrmSetupCenter::CapturePage()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    TCaptureSetupController &c = *FCapture;
    QCheckBox *autoFlag = Check(QStringLiteral("chkTongBuHouChaQiEnabled"),
                                QStringLiteral("开启下载订单后自动插旗【仅淘宝、天猫、分销平台】（速度变慢，默认关闭）"), layout);
    QComboBox *flag = Combo(QStringLiteral("TopSellerFlag_cbb"), QStringList{QString()} + TCaptureSetupController::FlagColours());
    layout->addWidget(flag);
    QCheckBox *payMerge = Check(QStringLiteral("chkPayHeDanEnabled"), QStringLiteral("开启下载订单时自动合并【在线支付】订单（强烈建议勾选）"), layout);
    QCheckBox *codMerge = Check(QStringLiteral("chkCodHeDanEnabled"), QStringLiteral("开启下载订单时自动合并【货到付款】订单功能"), layout);
    auto *provinces = new QListWidget;
    provinces->setObjectName(QStringLiteral("TopReceiverState_clb"));
    for (const QString &item : TCaptureSetupController::ProvinceItems()) {
        auto *entry = new QListWidgetItem(item, provinces);
        // The entries lack ItemIsUserCheckable on purpose of the click handler below: with that
        // flag Qt would toggle the mark at a click on the box and the handler would toggle it
        // back.
        entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        entry->setCheckState(Qt::Unchecked);
    }
    provinces->setMaximumHeight(160);
    layout->addWidget(provinces);
    auto *marks = new QHBoxLayout;
    QPushButton *all = Button(QStringLiteral("lblProvinceAll"), QStringLiteral("全选"), marks);
    QPushButton *none = Button(QStringLiteral("lblProvinceNone"), QStringLiteral("全不选"), marks);
    QPushButton *invert = Button(QStringLiteral("lblProvinceInvert"), QStringLiteral("反选"), marks);
    layout->addLayout(marks);
    QCheckBox *shortTitle = Check(QStringLiteral("CaiJiShiGetShortTitleEnabled_chk"),
                                  QStringLiteral("开启下载订单时自动从进销存中获取【商品简称】和【二级简称】"), layout);
    QCheckBox *barCode = Check(QStringLiteral("CaiJiShiGetBarCodeEnabled_chk"), QStringLiteral("开启下载订单时自动从进销存中获取【商品条码】"), layout);
    QCheckBox *logo = Check(QStringLiteral("chkShowSkuLogo"), QStringLiteral("在主界面上显示用户购买商品平台主图"), layout);
    QCheckBox *customEngine = Check(QStringLiteral("chkCustomHttpClientEngine"), QStringLiteral("自定义网络引擎"), layout);
    QComboBox *engine = Combo(QStringLiteral("cbxWebClientEngine"), TCaptureSetupController::Engines());
    layout->addWidget(engine);
    // Boxes that need nothing but loading and saving, each paired with the field it stands for.
    // The load, save and read-back loops run over this list, so a further plain switch needs one
    // entry here. A braced list is evaluated from left to right, so the boxes appear on the page
    // in this order.
    const QList<QPair<QCheckBox *, bool TCaptureSetup::*>> saved{
        {Check(QStringLiteral("chkCalcWeightVolumn"), QStringLiteral("下载订单时自动从进销存中获取商品重量和体积"), layout), &TCaptureSetup::UpdateWeightAndVolumn},
        {Check(QStringLiteral("chkUseHttpDns"), QStringLiteral("不使用本地 DNS 解析"), layout), &TCaptureSetup::UseHttpDns},
        {Check(QStringLiteral("chkReplacePropNames"), QStringLiteral("下载订单时自动替换销售属性"), layout), &TCaptureSetup::ReplacePropNames},
        {Check(QStringLiteral("chkUseLocalSkuImage"), QStringLiteral("下载订单时使用进销存中采集的商品子图"), layout), &TCaptureSetup::UseLocalSkuImage},
        {Check(QStringLiteral("chkUseSpaceSplitJdAttrs"), QStringLiteral("使用空格来区分京东商品名称和销售属性(名称不含空格)"), layout), &TCaptureSetup::UseSpaceSplitJdAttrs},
        {Check(QStringLiteral("chkUsePlatformIdOnEmpty"), QStringLiteral("商品商家编码和二级编码为空时使用平台编码替换"), layout), &TCaptureSetup::UsePlatformIdOnEmpty},
        {Check(QStringLiteral("chkNoInvoiceCapture"), QStringLiteral("默认不下载发票信息"), layout), &TCaptureSetup::NoInvoiceCapture},
        {Check(QStringLiteral("chkNoSSLVerify"), QStringLiteral("下载订单时不验证数字证书有效性(不建议选，有隐私泄露风险)"), layout), &TCaptureSetup::NoSslVerify},
        {Check(QStringLiteral("chkDownloadRefundGoods"), QStringLiteral("不自动拆分部分退款成功订单信息"), layout), &TCaptureSetup::DownloadRefundGoods},
    };
    QCheckBox *jd = Check(QStringLiteral("chkDetectJdTruncatedProps"), QStringLiteral("开启京东销售属性过长并自动匹配"), layout);
    QPushButton *rules = Button(QStringLiteral("btnSkuPropReplaceRules"), QStringLiteral("设置替换规则"), layout);
    QPushButton *save = Button(QStringLiteral("btnSaveCaptureSetup"), QStringLiteral("保 存 设 置"), layout);
    layout->addStretch();

    // Reads the stored settings again at each showing of the page, so edits that were not saved
    // are gone after a visit to another page.
    const auto load = [=, &c] {
        c.Load();
        const TCaptureSetup &v = c.Values();
        autoFlag->setChecked(v.AutoFlag);
        // findText gives -1 for a text that is not in the list; qMax turns that into 0, the empty
        // entry put in front of the colours. An unknown stored colour is thus shown as no colour.
        flag->setCurrentIndex(qMax(0, flag->findText(v.FlagText)));
        payMerge->setChecked(v.PayMerge);
        codMerge->setChecked(v.CodMerge);
        // The stored provinces are matched to the entries by their full text, so rewording an item
        // in ProvinceItems makes a province stored under the old text appear unmarked.
        for (int i = 0; i < provinces->count(); ++i)
            provinces->item(i)->setCheckState(v.Provinces.contains(provinces->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
        shortTitle->setChecked(v.GetShortTitle);
        barCode->setChecked(v.GetBarCode);
        logo->setChecked(v.ShowSkuLogo);
        customEngine->setChecked(v.CustomEngine);
        engine->setCurrentIndex(v.EngineIndex);
        for (const auto &[box, field] : saved)
            box->setChecked(v.*field);
        // Loading shows no warning: only a click asks.
        const QSignalBlocker quiet(jd);
        jd->setChecked(v.DetectJdTruncatedProps);
    };
    OnShown(QStringLiteral("订单采集设置"), load);
    // The handlers listen to clicked, which is emitted for the user's clicks and not for
    // setChecked. With toggled, filling the page in load would call the setters as if the user had
    // changed something.
    connect(autoFlag, &QCheckBox::clicked, this, [&c](bool on) { c.SetAutoFlag(on); });
    // The setter's result is the state to show, so the controller can answer a click with another
    // state than the one clicked. Writing it back with setChecked emits no clicked signal and does
    // not lead here again. The box for truncated properties works the same way.
    connect(payMerge, &QCheckBox::clicked, this, [&c, payMerge](bool on) { payMerge->setChecked(c.SetPayMerge(on)); });
    connect(codMerge, &QCheckBox::clicked, this, [&c](bool on) { c.SetCodMerge(on); });
    connect(shortTitle, &QCheckBox::clicked, this, [&c](bool on) { c.SetGetShortTitle(on); });
    connect(barCode, &QCheckBox::clicked, this, [&c](bool on) { c.SetGetBarCode(on); });
    connect(logo, &QCheckBox::clicked, this, [&c](bool on) { c.SetShowSkuLogo(on); });
    connect(jd, &QCheckBox::clicked, this, [&c, jd](bool on) { jd->setChecked(c.SetDetectJdTruncatedProps(on)); });
    // Toggles the mark at a click anywhere in the row, not just on the box itself.
    connect(provinces, &QListWidget::itemClicked, this, [](QListWidgetItem *item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // how is 1 to mark all, 0 to mark none and 2 to invert. With 2 a marked entry gives on = false
    // and is cleared, and a cleared one gives true and is marked.
    const auto mark = [provinces](int how) {
        for (int i = 0; i < provinces->count(); ++i) {
            QListWidgetItem *item = provinces->item(i);
            const bool on = how == 1 || (how == 2 && item->checkState() != Qt::Checked);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    };
    connect(all, &QPushButton::clicked, this, [mark] { mark(1); });
    connect(none, &QPushButton::clicked, this, [mark] { mark(0); });
    connect(invert, &QPushButton::clicked, this, [mark] { mark(2); });
    connect(rules, &QPushButton::clicked, this, [] { ShowSkuPropReplace(); });
    connect(save, &QPushButton::clicked, this, [=, this, &c] {
        // v refers to the controller's own values, so the widgets are written straight into them
        // and Save takes no argument. The values are changed even when Save then fails. The box
        // for the product picture is not copied here: this page passes it on through its click
        // handler alone.
        TCaptureSetup &v = c.Values();
        v.AutoFlag = autoFlag->isChecked();
        v.FlagText = flag->currentText();
        v.PayMerge = payMerge->isChecked();
        v.CodMerge = codMerge->isChecked();
        // Emptied first, since the loop appends; otherwise a second save would add the provinces
        // again and cleared ones would stay.
        v.Provinces.clear();
        for (int i = 0; i < provinces->count(); ++i)
            if (provinces->item(i)->checkState() == Qt::Checked)
                v.Provinces << provinces->item(i)->text();
        v.GetShortTitle = shortTitle->isChecked();
        v.GetBarCode = barCode->isChecked();
        v.CustomEngine = customEngine->isChecked();
        v.EngineIndex = engine->currentIndex();
        for (const auto &[box, field] : saved)
            v.*field = box->isChecked();
        v.DetectJdTruncatedProps = jd->isChecked();
        // Save can change the values it was given, so the plain switches are read back from v
        // afterwards. Guarded returns after a reported failure as well, and the boxes then show
        // what the controller holds.
        Guarded(this, [&] { c.Save(); });
        for (const auto &[box, field] : saved)
            box->setChecked(v.*field);  // the certificate box unchecked when the warning was declined
    });
    return Scrolled(QStringLiteral("CaptureSetup_sb"), content);
}

// Builds the print settings page, with the same load and save scheme as the download page. Two
// kinds of combo boxes are in use and must not be mixed up: the view order and the scan key are
// stored by index, so reordering their lists changes the meaning of stored values, while the three
// sort boxes are stored by text.
QWidget *TfrmSetupCenter::PrintPage()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    TPrintSetupController &c = *FPrint;
    // Pairs of box and field used by both the load and the save loop; a new plain switch needs
    // just an entry here.
    const QList<QPair<QCheckBox *, bool TPrintSetup::*>> flags{
        {Check(QStringLiteral("PrintTopOrderListEnabled_chk"), QStringLiteral("快递单上是否打印物品明细"), layout), &TPrintSetup::OrderListEnabled},
        {Check(QStringLiteral("PrintTopBuyerMessageEnabled_chk"), QStringLiteral("打印买家留言(快递单和发货单)"), layout), &TPrintSetup::BuyerMessage},
        {Check(QStringLiteral("PrintTopSellerMemoEnabled_chk"), QStringLiteral("打印卖家备注(快递单和发货单)"), layout), &TPrintSetup::SellerMemo},
        {Check(QStringLiteral("PrintTopOrderListNotWrapEnabled_chk"), QStringLiteral("订单明细不换行,分隔符为"), layout), &TPrintSetup::OrderListNotWrap},
        {Check(QStringLiteral("PrintTopOrderListDetailFrontXuhaoEnabled_chk"), QStringLiteral("订单明细前是否加序号"), layout), &TPrintSetup::OrderListFrontXuhao},
        {Check(QStringLiteral("PrintTopTitleIfTopOuterIidEmptyEnabled_chk"), QStringLiteral("若一级商家编码为空打印商品标题"), layout), &TPrintSetup::TitleIfOuterIidEmpty},
        {Check(QStringLiteral("PrintTopOuterIidIfTopOuterSidEmptyEnabled_chk"), QStringLiteral("若二级商家编码为空打印一级商家编码"), layout), &TPrintSetup::OuterIidIfOuterSidEmpty},
        {Check(QStringLiteral("PrintNotPreview_chk"), QStringLiteral("打印时不出现预览页面,直接打印"), layout), &TPrintSetup::NotPreview},
        {Check(QStringLiteral("chkPrintMemoWithTid"), QStringLiteral("买家或卖家备注包含订单号"), layout), &TPrintSetup::MemoWithTid},
        {Check(QStringLiteral("chkPddNoAppConfig"), QStringLiteral("不修改拼多多电子面单设置"), layout), &TPrintSetup::PddNoAppConfig},
        {Check(QStringLiteral("chkPddChangePaperSize"), QStringLiteral("修改拼多多打印纸张设置"), layout), &TPrintSetup::PddChangePaperSize},
        {Check(QStringLiteral("chkUseTimestampPackageId"), QStringLiteral("支持修改拼多多顺丰收件地址（注意不兼容老面单重打）"), layout), &TPrintSetup::UseTimestampPackageId},
    };
    auto *form = new QFormLayout;
    layout->addLayout(form);
    QComboBox *viewOrder = Combo(QStringLiteral("cbxViewOrder"), TPrintSetupController::ViewOrders());
    form->addRow(QStringLiteral("订单列表排序"), viewOrder);
    auto *format = new QPlainTextEdit;
    format->setObjectName(QStringLiteral("PrintTopOrderListFormatStr_edt"));
    format->setMaximumHeight(70);
    form->addRow(QStringLiteral("物品明细格式"), format);
    auto *variables = new QHBoxLayout;
    for (const QString &variable : TPrintSetupController::Variables()) {
        auto *link = new QPushButton(variable);
        link->setFlat(true);
        variables->addWidget(link);
        connect(link, &QPushButton::clicked, this, [format, variable] {
            // InsertVariable changes text in place and returns the caret position that belongs to
            // the new text. setPlainText puts the cursor back to the start, so the position is set
            // after it, on a cursor taken from the new content; variables clicked one after
            // another then line up behind each other.
            QString text = format->toPlainText();
            const int caret = TPrintSetupController::InsertVariable(text, format->textCursor().position(), variable);
            format->setPlainText(text);
            QTextCursor cursor = format->textCursor();
            cursor.setPosition(caret);
            format->setTextCursor(cursor);
        });
    }
    layout->addLayout(variables);
    auto *fields = new QFormLayout;
    layout->addLayout(fields);
    QLineEdit *delimiter = Edit(QStringLiteral("PrintTopOrderListDelimiterChar_edt"));
    fields->addRow(QStringLiteral("分隔符"), delimiter);
    // The empty first entry stands for no sort order, and it is also what the load falls back to,
    // through qMax with 0, when the stored name is not in the list.
    QComboBox *listSort = Combo(QStringLiteral("PrintXuHaoOrderByField_cbb"), QStringList{QString()} + TPrintSetupController::PrintListSortNames());
    fields->addRow(QStringLiteral("订单打印排序设置"), listSort);
    QComboBox *waybillSort = Combo(QStringLiteral("PrintTopLogisticsCompanyOrderByField_cbb"), QStringList{QString()} + TPrintSetupController::WaybillGoodsSortNames());
    fields->addRow(QStringLiteral("快递单打印明细排序"), waybillSort);
    QComboBox *invoiceSort = Combo(QStringLiteral("PrintTopOrderInvoiceOrderByField_cbb"), QStringList{QString()} + TPrintSetupController::InvoiceGoodsSortNames());
    fields->addRow(QStringLiteral("发货单打印明细排序"), invoiceSort);
    QLineEdit *weight = Edit(QStringLiteral("edtPackageWeight"));
    fields->addRow(QStringLiteral("默认重量(克)"), weight);
    QLineEdit *volume = Edit(QStringLiteral("edtPackageVolume"));
    fields->addRow(QStringLiteral("默认体积(毫升)"), volume);
    QComboBox *scanKey = Combo(QStringLiteral("cbxScanKeyField"), TPrintSetupController::ScanKeyFields());
    fields->addRow(QStringLiteral("扫码打单条码类型"), scanKey);
    const QList<QPair<QLineEdit *, QString TPrintSetup::*>> ports{
        {Edit(QStringLiteral("leCaiNiaoWaybillPort")), &TPrintSetup::CainiaoPort},
        {Edit(QStringLiteral("lePddWaybillPort")), &TPrintSetup::PddPort},
        {Edit(QStringLiteral("leJdWaybillPort")), &TPrintSetup::JdPort},
        {Edit(QStringLiteral("leDouyinWaybillPort")), &TPrintSetup::DouyinPort},
    };
    // Belongs to ports by position: caption i labels edit i, so both lists have to be changed
    // together.
    const QStringList portCaptions{QStringLiteral("菜鸟电子面单"), QStringLiteral("拼多多电子面单"), QStringLiteral("京东电子面单"), QStringLiteral("抖音电子面单")};
    for (int i = 0; i < ports.size(); ++i)
        fields->addRow(portCaptions[i], ports[i].first);
    QPushButton *save = Button(QStringLiteral("btnSavePrintSetup"), QStringLiteral("保 存 设 置"), layout);
    layout->addStretch();

    const auto show = [=, &c] {
        const TPrintSetup &v = c.Values();
        for (const auto &[box, field] : flags)
            box->setChecked(v.*field);
        viewOrder->setCurrentIndex(v.ViewOrder);
        format->setPlainText(v.OrderListFormat);
        delimiter->setText(v.OrderListDelimiter);
        listSort->setCurrentIndex(qMax(0, listSort->findText(v.PrintListSort)));
        waybillSort->setCurrentIndex(qMax(0, waybillSort->findText(v.WaybillGoodsSort)));
        // Whether this sort order may be chosen is decided by the controller; the page repeats the
        // flag here and after each change of the print list order.
        waybillSort->setEnabled(v.WaybillGoodsSortEnabled);
        invoiceSort->setCurrentIndex(qMax(0, invoiceSort->findText(v.InvoiceGoodsSort)));
        weight->setText(v.Weight);
        volume->setText(v.Volume);
        scanKey->setCurrentIndex(v.ScanKeyField);
        for (const auto &[edit, field] : ports)
            edit->setText(v.*field);
    };
    OnShown(QStringLiteral("订单打印设置"), [&c, show] {
        c.Load();
        show();
    });
    // The hint is shown beside the box for the waybill sort order, whatever triggers it, so
    // waybillSort has to exist before the handler is set.
    c.SetHintHandler([waybillSort](const QString &title, const QString &text) {
        TBalloonHint::Instance().ShowAt(waybillSort, title, TBalloonHint::TIcon::Information, text);
    });
    // activated is emitted for a choice by the user and not for setCurrentIndex, so the load does
    // not come through here.
    connect(listSort, &QComboBox::activated, this, [&c, listSort, waybillSort] {
        // The waybill order on screen goes into the values before SetPrintListSort works on them,
        // because the user may have changed it since the load. Afterwards the box and its enabled
        // state are taken from the values again, so what the controller decided becomes visible.
        c.Values().WaybillGoodsSort = waybillSort->currentText();
        c.SetPrintListSort(listSort->currentText());
        waybillSort->setCurrentIndex(qMax(0, waybillSort->findText(c.Values().WaybillGoodsSort)));
        waybillSort->setEnabled(c.Values().WaybillGoodsSortEnabled);
    });
    connect(save, &QPushButton::clicked, this, [=, this, &c] {
        TPrintSetup &v = c.Values();
        for (const auto &[box, field] : flags)
            v.*field = box->isChecked();
        v.ViewOrder = viewOrder->currentIndex();
        v.OrderListFormat = format->toPlainText();
        v.OrderListDelimiter = delimiter->text();
        v.PrintListSort = listSort->currentText();
        v.WaybillGoodsSort = waybillSort->currentText();
        v.InvoiceGoodsSort = invoiceSort->currentText();
        // Weight, volume and the ports are handed over as typed; the page does no checking or
        // conversion of its own, and a refusal by Save reaches the user through Guarded.
        v.Weight = weight->text();
        v.Volume = volume->text();
        v.ScanKeyField = scanKey->currentIndex();
        for (const auto &[edit, field] : ports)
            v.*field = edit->text();
        Guarded(this, [&] { c.Save(); });
    });
    return Scrolled(QStringLiteral("PrintSetup_sb"), content);
}

// Builds the delivery settings page. The two pairs of radio buttons sit in separate group boxes,
// which is what keeps them independent: Qt makes radio buttons exclusive among those with the same
// parent, so moving them all directly onto the page would leave one choice out of four.
QWidget *TfrmSetupCenter::FaHuoPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    TFaHuoSetupController &c = *FFaHuo;
    auto *sendType = new QGroupBox(QStringLiteral("发货方式【淘宝、天猫、供销平台】"));
    auto *sendLayout = new QHBoxLayout(sendType);
    auto *offline = new QRadioButton(QStringLiteral("自己联系物流"));
    offline->setObjectName(QStringLiteral("OfflineType_rb"));
    auto *online = new QRadioButton(QStringLiteral("在线下单"));
    online->setObjectName(QStringLiteral("OnlineType_rb"));
    sendLayout->addWidget(offline);
    sendLayout->addWidget(online);
    layout->addWidget(sendType);
    QCheckBox *switchOffline = Check(QStringLiteral("LogisticsOnlineSendFalseAutoSwitchOfflineEnabled_chk"),
                                     QStringLiteral("(在线下单)方式失败时自动转成(自己联系物流)方式"), layout);
    // A Taobao order whose online send the marketplace refuses is always sent the seller's own way: the
    // box would offer a choice the send does not make. Its stored value stays as it is.
    switchOffline->setVisible(false);
    auto *outSid = new QGroupBox(QStringLiteral("生成快递单号项"));
    auto *outSidLayout = new QVBoxLayout(outSid);
    QCheckBox *create = Check(QStringLiteral("PrintCreateOutSidEnabled_cbb"), QStringLiteral("启用打印快递单时批量生成快递单号"), outSidLayout);
    auto *before = new QRadioButton(QStringLiteral("打印机工作前提示录入初始快递单号（默认）"));
    before->setObjectName(QStringLiteral("PrintHouCreateOutSidEnabled1_rb"));
    auto *after = new QRadioButton(QStringLiteral("打印机工作后提示录入初始快递单号"));
    after->setObjectName(QStringLiteral("PrintHouCreateOutSidEnabled2_rb"));
    outSidLayout->addWidget(before);
    outSidLayout->addWidget(after);
    layout->addWidget(outSid);
    QCheckBox *refund = Check(QStringLiteral("RefundTidNotFaHuoEnabled_chk"), QStringLiteral("退款中订单不发货"), layout);
    QCheckBox *close = Check(QStringLiteral("CompleteAutoCloseEnabled_chk"), QStringLiteral("发货完成后自动关闭发货窗口"), layout);
    auto *autoSend = new QGroupBox(QStringLiteral("自动发货"));
    auto *autoLayout = new QVBoxLayout(autoSend);
    auto *explain = new QLabel(QStringLiteral("选中类型的订单在发货时，将自动被标记为已发货而不会调用平台相关的接口发货，以避免平台报错"));
    explain->setWordWrap(true);
    autoLayout->addWidget(explain);
    QCheckBox *admin = Check(QStringLiteral("chkAutoSendAdminAdd"), QStringLiteral("自定义订单"), autoLayout);
    QCheckBox *copy = Check(QStringLiteral("chkAutoSendCopyAdd"), QStringLiteral("复制的订单"), autoLayout);
    QCheckBox *import = Check(QStringLiteral("chkAutoSendImportExcel"), QStringLiteral("导入的订单"), autoLayout);
    layout->addWidget(autoSend);
    QPushButton *save = Button(QStringLiteral("btnSaveFaHuoSetup"), QStringLiteral("保 存 设 置"), layout);
    layout->addStretch();
    // Both radio pairs get their choice by checking the wanted button, which clears its neighbour.
    // For CreateOutSidWhen 1 selects the second button and any other value, -1 included, the
    // first.
    OnShown(QStringLiteral("订单发货设置"), [=, &c] {
        c.Load();
        const TFaHuoSetup &v = c.Values();
        (v.OnlineSend ? online : offline)->setChecked(true);
        switchOffline->setChecked(v.OnlineFalseToOffline);
        create->setChecked(v.PrintCreateOutSid);
        (v.CreateOutSidWhen == 1 ? after : before)->setChecked(true);
        refund->setChecked(v.RefundNotSend);
        close->setChecked(v.CompleteAutoClose);
        admin->setChecked(v.AutoSendAdmin);
        copy->setChecked(v.AutoSendCopy);
        import->setChecked(v.AutoSendImport);
    });
    connect(refund, &QCheckBox::clicked, this, [&c](bool on) { c.SetRefundNotSend(on); });
    connect(close, &QCheckBox::clicked, this, [&c](bool on) { c.SetCompleteAutoClose(on); });
    connect(save, &QPushButton::clicked, this, [=, this, &c] {
        // RefundNotSend is not among the copied values: on this page it goes to the controller
        // through the click handler alone.
        TFaHuoSetup &v = c.Values();
        v.OnlineSend = online->isChecked();
        // The box is hidden but still filled by the loader and read here. Without the load it
        // would be unchecked, and the first save would overwrite the stored value with false.
        v.OnlineFalseToOffline = switchOffline->isChecked();
        v.PrintCreateOutSid = create->isChecked();
        // Gives 1 for the second button, 0 for the first and -1 when neither is checked. Since the
        // loader checks one of them, a stored -1 comes back as 0 after a save.
        v.CreateOutSidWhen = after->isChecked() ? 1 : before->isChecked() ? 0 : -1;
        v.CompleteAutoClose = close->isChecked();
        v.AutoSendAdmin = admin->isChecked();
        v.AutoSendCopy = copy->isChecked();
        v.AutoSendImport = import->isChecked();
        Guarded(this, [&] { c.Save(); });
    });
    return page;
}

// Builds the page for automatic stock-out: a choice of one out of four moments, and a list of flag
// colours whose orders are left out of it.
QWidget *TfrmSetupCenter::ChuKuPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    TChuKuSetupController &c = *FChuKu;
    const QStringList names{QStringLiteral("RadioButton1"), QStringLiteral("ChuKuByAfterPrintFaHuo_rb"),
                            QStringLiteral("ChuKuByAfterPrintKuaiDi_rb"), QStringLiteral("ChuKuByAfterLogisticsSend_rb")};
    const QStringList captions{QStringLiteral("不进行自动出库设置"), QStringLiteral("打印发货单后自动出库"),
                               QStringLiteral("打印快递单后自动出库"), QStringLiteral("自动发货成功后自动出库")};
    auto *group = new QButtonGroup(page);
    QList<QRadioButton *> buttons;
    for (int i = 0; i < names.size(); ++i) {
        auto *button = new QRadioButton(captions[i]);
        button->setObjectName(names[i]);
        // The position in names is the button's id in the group and the number stored in After, so
        // 2 means after printing the waybill. names and captions run in parallel; changing their
        // order would give stored settings another meaning.
        group->addButton(button, i);
        layout->addWidget(button);
        buttons << button;
    }
    QCheckBox *byFlags = Check(QStringLiteral("chkManuOutByFlags"), QStringLiteral("不自动出库以下旗帜颜色的订单"), layout);
    auto *colours = new QListWidget;
    colours->setObjectName(QStringLiteral("clbManulOutTradeFlags"));
    for (const QString &colour : TCaptureSetupController::FlagColours()) {
        auto *item = new QListWidgetItem(colour, colours);
        // Not user-checkable, as with the provinces, so the click handler below is the one place
        // that toggles the mark.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    colours->setMaximumHeight(140);
    layout->addWidget(colours);
    QPushButton *save = Button(QStringLiteral("btnSaveChuKuSetup"), QStringLiteral("保 存 设 置"), layout);
    layout->addStretch();
    connect(colours, &QListWidget::itemClicked, this, [](QListWidgetItem *item) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    // Uses toggled and not clicked, so the list also follows when the loader changes the box.
    connect(byFlags, &QCheckBox::toggled, colours, &QWidget::setEnabled);
    OnShown(QStringLiteral("自动出库"), [=, &c] {
        c.Load();
        const TChuKuSetup &v = c.Values();
        // -1 means that no choice is stored and is no index into buttons. The same -1 comes from
        // checkedId when nothing is checked, so the save can write it back.
        if (v.After >= 0)
            buttons[v.After]->setChecked(true);
        byFlags->setChecked(v.ManuOutByFlags);
        // Needed beside the toggled connection: when the stored value equals the box's present
        // state, setChecked emits nothing. On the first load with false stored, the list would
        // otherwise stay enabled.
        colours->setEnabled(v.ManuOutByFlags);
        // Colours and flags are matched by position, so entry i of FlagColours belongs to
        // Flags[i]. value(i) gives false for a position that is not there.
        for (int i = 0; i < colours->count(); ++i)
            colours->item(i)->setCheckState(v.Flags.value(i) ? Qt::Checked : Qt::Unchecked);
    });
    connect(save, &QPushButton::clicked, this, [=, this, &c] {
        TChuKuSetup &v = c.Values();
        v.After = group->checkedId();
        v.ManuOutByFlags = byFlags->isChecked();
        for (int i = 0; i < colours->count(); ++i)
            v.Flags[i] = colours->item(i)->checkState() == Qt::Checked;
        Guarded(this, [&] { c.Save(); });
    });
    return page;
}

// Builds the courier recognition page: switches, links to three rule windows, and the table of
// areas that the couriers cover. There is no save button, as each switch is passed to the
// controller when it is clicked.
QWidget *TfrmSetupCenter::CompanyJudgePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *settingsPanel = new QWidget;
    settingsPanel->setObjectName(QStringLiteral("ShiBieSetup_pnl"));
    auto *panelLayout = new QVBoxLayout(settingsPanel);
    panelLayout->addWidget(new QLabel(TCompanyJudgeSetupController::Heading));
    QList<QCheckBox *> boxes;
    const auto &switches = TCompanyJudgeSetupController::Switches();
    for (int i = 0; i < switches.size(); ++i) {
        QCheckBox *box = Check(switches[i].first, switches[i].second, panelLayout);
        // i is the link between box and setting: the same index is used in Switches(), in
        // SetSwitch and in the list that Load returns, so those three have to keep one order.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) { FJudge->SetSwitch(i, on); });
        boxes << box;
    }
    auto *links = new QHBoxLayout;
    QPushButton *defaults = Button(QStringLiteral("btnMarkCompanyNames"), QStringLiteral("省市区默认快递 点此设置"), links);
    QPushButton *precedence = Button(QStringLiteral("btnCompanyEnabledPrecedence"), QStringLiteral("软件自动识别设置 点此设置"), links);
    QPushButton *rural = Button(QStringLiteral("btnMarkRuralCompany"), QStringLiteral("乡镇村自治区 点此设置"), links);
    QPushButton *guide = Button(QStringLiteral("btnJudgeGuide"), QStringLiteral("在线图文教程"), links);
    QPushButton *video = Button(QStringLiteral("btnJudgeVideo"), QStringLiteral("在线视频教程"), links);
    panelLayout->addLayout(links);
    layout->addWidget(settingsPanel);
    QTableWidget *coverage = Grid(QStringLiteral("LogisticsPartnerShowDbgEh"),
                                  {QStringLiteral("快递编码"), QStringLiteral("快递公司"), QStringLiteral("行政区代码"), QStringLiteral("省份"),
                                   QStringLiteral("城市"), QStringLiteral("地区"), QStringLiteral("派送范围"), QStringLiteral("不派送范围")});
    layout->addWidget(coverage, 1);
    QPushButton *update = Button(QStringLiteral("StartCloudDock_btn"), QStringLiteral("对接快递公司更新地址库>>"), layout);

    // The three rule windows, each made on first use and kept.
    auto windows = std::make_shared<std::vector<QPointer<QDialog>>>(3);
    // which picks the window: 0 for the default couriers, 1 for the recognition order, 2 for the
    // rural rules. The lambdas share the vector through the shared_ptr, so it outlives this method
    // and a window made at one click is found at the next. The QPointer turns null when a window
    // is destroyed, and it is then made anew.
    const auto open = [this, windows](int which) {
        QPointer<QDialog> &form = (*windows)[size_t(which)];
        if (!form) {
            if (which == 0)
                form = new TfrmShowMarkCompanyNames(this);
            else if (which == 1)
                form = new TfrmSetupCompanyEnabledPrecedence(this);
            else
                form = new TfrmShowMarkRuralCompany(this);
        }
        form->exec();
    };
    connect(defaults, &QPushButton::clicked, this, [open] { open(0); });
    connect(precedence, &QPushButton::clicked, this, [open] { open(1); });
    connect(rural, &QPushButton::clicked, this, [open] { open(2); });
    // The address can be replaced through the local settings under key; def is used when there are
    // no settings at all and is also given to the lookup as its default. Opening it is left to
    // whoever handles the signal.
    const auto openUrl = [](const char *key, const char *def) {
        const TLocalSettings *settings = TLocalSettings::Current();
        const QString url = settings ? settings->ValueByPath(QString::fromLatin1(key), QString::fromLatin1(def)) : QString::fromLatin1(def);
        Workers().Signal(QStringLiteral("System.OpenUrl"), TJson(url));
    };
    connect(guide, &QPushButton::clicked, this, [openUrl] { openUrl("Help.CourierGuideUrl", "https://www.velmora.net/help/courier"); });
    connect(video, &QPushButton::clicked, this, [openUrl] { openUrl("Help.CourierVideoUrl", "https://www.velmora.net/help/courier-video"); });
    // Reads the whole coverage table and shows it. The eight selected columns are in the order of
    // the grid's titles and are read by position, so a column added to one needs its place in the
    // other and a new loop bound. The -1 leaves the grid without a selected row.
    const auto fill = [coverage] {
        QList<QStringList> rows;
        TAqApi q(TfrmClientDm::Instance().MainConnection());
        q.SetSql(QStringLiteral("SELECT top_company_code,top_company_name,top_target_id,top_state,top_city,top_district,"
                                "top_cover_remark,top_uncover_remark FROM top_logistics_partner ORDER BY top_company_code,top_target_id"))
            .Open();
        for (; !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < 8; ++i)
                row << q.Data().Field(i).AsString();
            rows << row;
        }
        FillGrid(coverage, rows, -1);
    };
    OnShown(QStringLiteral("快递自动识别"), [this, boxes, fill] {
        // value(i) gives false when Load returns fewer values than there are boxes.
        const QList<bool> values = FJudge->Load();
        for (int i = 0; i < boxes.size(); ++i)
            boxes[i]->setChecked(values.value(i));
        fill();
    });
    connect(update, &QPushButton::clicked, this, [this, update, settingsPanel, fill] {
        // The button is disabled and the switches are hidden while the update runs, so neither a
        // second update nor a changed setting can come in between from this page.
        update->setEnabled(false);
        settingsPanel->hide();
        Guarded(this, [&] {
            // Restores the page before the exception goes on to Guarded, so the user sees a usable
            // page behind the message. It also covers exceptions that Guarded does not handle, for
            // which the lines after it are not reached.
            try {
                StartCloudDock_btnClick();
            } catch (...) {
                update->setEnabled(true);
                settingsPanel->show();
                throw;
            }
        });
        update->setEnabled(true);
        settingsPanel->show();
        // Also runs after a reported failure, so the grid shows what the table holds at that
        // point.
        fill();
    });
    return page;
}

// Used by the button on the courier page and by the waybill page's address update. It does not
// catch anything, so the caller has to run it under a guard. The progress view is held in a local
// variable and so lives as long as the run that reports to it.
void TfrmSetupCenter::StartCloudDock_btnClick()
{
    const IProgressViewPtr view = CreateProgressView(this);
    TCloudDockUpdate(nullptr).Run(*view);
}

// Builds the waybill template page. The controller owns the rows and the current one, and the grid
// is a picture of them: a selection goes to SetCurrent, a button calls the controller, and show
// then draws the grid again from the controller's state.
QWidget *TfrmSetupCenter::WaybillTemplatePage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    TWaybillTemplateListController &c = *FWaybills;
    QTableWidget *grid = Grid(QStringLiteral("LogisticsCompanyShowDbgEh"),
                              {QStringLiteral("模板编码"), QStringLiteral("模板名称"), QStringLiteral("快递编码"), QStringLiteral("快递名称"),
                               QStringLiteral("优先级"), QStringLiteral("启用")});
    layout->addWidget(grid, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *up = Button(QStringLiteral("sbWaybillUp"), QStringLiteral("上移"), buttons);
    QPushButton *down = Button(QStringLiteral("sbWaybillDown"), QStringLiteral("下移"), buttons);
    QPushButton *add = Button(QStringLiteral("btnWaybillAdd"), QStringLiteral("增加"), buttons);
    QPushButton *edit = Button(QStringLiteral("btnWaybillEdit"), QStringLiteral("编辑"), buttons);
    QPushButton *remove = Button(QStringLiteral("btnWaybillDelete"), QStringLiteral("删除"), buttons);
    QPushButton *refresh = Button(QStringLiteral("btnWaybillRefresh"), QStringLiteral("刷新"), buttons);
    layout->addLayout(buttons);
    const auto show = [grid, &c] {
        QList<QStringList> rows;
        for (const TWaybillTemplateRow &row : c.Rows())
            rows << QStringList{row.TemplateCode, row.TemplateName, row.CompanyCode, row.CompanyName,
                                QString::number(row.Precedence), row.Enabled ? QStringLiteral("是") : QStringLiteral("否")};
        // Changing the row count and selecting a row move the grid's current cell. Unblocked,
        // those changes would reach SetCurrent and overwrite the controller's current row with a
        // passing value during the fill.
        const QSignalBlocker quiet(grid);
        FillGrid(grid, rows, c.Current());
    };
    const auto reload = [&c, show] {
        c.Reload();
        show();
    };
    TWaybillTemplateListController::TOpeners openers;
    openers.CurrentGroup = [] { return CurrentGroup(); };
    // The windows of the print engine register themselves; until one has, its button says so.
    const TWaybillTemplateListController::TOpeners &known = TWaybillTemplateListController::Registered();
    // Taken over while the page is built, so the print engine's windows have to be registered
    // before the settings centre is created to be available in it.
    openers.Library = known.Library;
    openers.CaiNiaoEditor = known.CaiNiaoEditor;
    openers.CustomEditor = known.CustomEditor;
    // Switches to the courier page so that the update runs in front of the table it concerns, then
    // comes back. ShowPage runs the page's loader each time, so the waybill list is read again on
    // return.
    openers.AddressUpdate = [this] {
        ShowPage(QStringLiteral("快递自动识别"));
        StartCloudDock_btnClick();
        ShowPage(QStringLiteral("快递单模板"));
    };
    openers.Designer = [this](const QString &file, const QString &company, const QString &code, qint64 group) {
        OpenTemplateDesign({TTemplateDesignKind::Waybill, file, company, code, group}, this);
    };
    c.SetOpeners(openers);
    OnShown(QStringLiteral("快递单模板"), reload);
    // The first argument of the signal is the new row, and it is -1 when the grid has no current
    // cell any more; SetCurrent can therefore receive -1.
    connect(grid, &QTableWidget::currentCellChanged, this, [&c](int row) { c.SetCurrent(row); });
    // Wraps a button's work. show also runs after a reported failure, so the grid matches the
    // controller even when the work stopped halfway. It does not read the templates again; the
    // rows come from what the controller holds after the work.
    const auto act = [this, show](const std::function<void()> &work) {
        Guarded(this, work);
        show();
    };
    connect(up, &QPushButton::clicked, this, [act, &c] { act([&c] { c.MoveUp(); }); });
    connect(down, &QPushButton::clicked, this, [act, &c] { act([&c] { c.MoveDown(); }); });
    connect(add, &QPushButton::clicked, this, [act, &c] { act([&c] { c.Add(); }); });
    // The edit button is off while an edit runs, so a second click cannot start another one from
    // it. Guarded returns after a failure it has reported, so the button comes back then as well.
    const auto editRow = [act, edit, &c] {
        edit->setEnabled(false);
        act([&c] { c.Edit(); });
        edit->setEnabled(true);
    };
    connect(edit, &QPushButton::clicked, this, editRow);
    connect(grid, &QTableWidget::doubleClicked, this, [editRow, &c](const QModelIndex &index) {
        // Sets the row from the click itself before editing, so the edit does not depend on
        // whether the selection signal has arrived.
        c.SetCurrent(index.row());
        editRow();
    });
    connect(remove, &QPushButton::clicked, this, [act, &c] { act([&c] { c.Delete(); }); });
    connect(refresh, &QPushButton::clicked, this, reload);
    // "自定义大头笔和中转站": the courier's sorting-code window, one per courier, kept.
    auto codes = std::make_shared<std::map<QString, QPointer<TfrmCustomDaTouBi>>>();
    auto *menu = new QMenu(grid);
    QAction *custom = menu->addAction(QStringLiteral("自定义大头笔和中转站"));
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scrolling widget the point is given in the coordinates of the viewport, not of the
    // grid with its headers. Mapping it through the grid would move the menu by the height of the
    // header.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [grid, menu](const QPoint &point) { menu->exec(grid->viewport()->mapToGlobal(point)); });
    connect(custom, &QAction::triggered, this, [this, codes, &c] {
        // The menu opens on the empty part of the grid too, so there may be no current row; -1 and
        // a number past the rows end here before the index is used.
        if (c.Current() < 0 || c.Current() >= c.Rows().size())
            return;
        const TWaybillTemplateRow &row = c.Rows()[c.Current()];
        // The reference into the map stays valid while the window is open, since std::map does not
        // move its entries when others are added. Templates of the same courier share one window,
        // because the key is the courier's code and not the template's.
        QPointer<TfrmCustomDaTouBi> &form = (*codes)[row.CompanyCode];
        if (!form)
            form = new TfrmCustomDaTouBi(row.CompanyCode, row.CompanyName, this);
        // Set at each opening and not just at creation: the window is kept by code, while the
        // courier's name may be another one after the list was reloaded.
        form->setWindowTitle(QStringLiteral("自定义【") + row.CompanyName + QStringLiteral("】大头笔"));
        form->exec();
    });
    return page;
}

// Opens the editor for one template from outside the page. ShowPage comes first because it loads
// the list, and Locate searches those rows. A code that is not found leaves the user on the list
// page without an editor.
void TfrmSetupCenter::EditWaybillTemplate(const QString &templateCode)
{
    ShowPage(QStringLiteral("快递单模板"));
    const int row = FWaybills->Locate(templateCode);
    if (row < 0)
        return;
    FWaybills->SetCurrent(row);
    Guarded(this, [&] { FWaybills->Edit(); });
}

// Builds the page for one of the three report template kinds. controller is the member that is to
// own the new controller, and the lambdas refer to the object in it, so it must not be replaced
// later. kind is recognised by its address and kept by reference: it has to be the object returned
// by Invoice(), Purchase() or Sale(), as a copy would be treated as a sale template.
QWidget *TfrmSetupCenter::ReportTemplatePage(const TReportTemplatePage &kind, std::unique_ptr<TReportTemplateListController> &controller)
{
    controller = std::make_unique<TReportTemplateListController>(kind, *FPrompts);
    TReportTemplateListController &c = *controller;
    const QString gridName = &kind == &TReportTemplatePage::Invoice()    ? QStringLiteral("InvoiceTemplateShowDbgEh")
                             : &kind == &TReportTemplatePage::Purchase() ? QStringLiteral("PurchaseOrderShowDbgEh")
                                                                         : QStringLiteral("DBGridEh1");
    // Drops the last 5 characters of the grid's name to form the button names:
    // InvoiceTemplateShowDbgEh gives InvoiceTemplateShow and the button
    // InvoiceTemplateShowAdd_btn. DBGridEh1 becomes DBGr, so the sale page's button is
    // DBGrAdd_btn.
    const QString prefix = gridName.left(gridName.size() - 5);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    QTableWidget *grid = Grid(gridName, {QStringLiteral("模板名称"), QStringLiteral("模板编码")});
    layout->addWidget(grid, 1);
    auto *buttons = new QHBoxLayout;
    QPushButton *add = Button(prefix + QStringLiteral("Add_btn"), QStringLiteral("增加"), buttons);
    QPushButton *edit = Button(prefix + QStringLiteral("Edit_btn"), QStringLiteral("编辑"), buttons);
    QPushButton *remove = Button(prefix + QStringLiteral("Delete_btn"), QStringLiteral("删除"), buttons);
    QPushButton *refresh = Button(prefix + QStringLiteral("Refresh_btn"), QStringLiteral("刷新"), buttons);
    // Stays null for a kind without import, which is why the connection at the end tests it.
    QPushButton *import = nullptr;
    if (kind.Imports)
        import = Button(&kind == &TReportTemplatePage::Invoice() ? QStringLiteral("Button5") : QStringLiteral("Button13"),
                        QStringLiteral("导入"), buttons);
    layout->addLayout(buttons);
    const auto show = [grid, &c] {
        QList<QStringList> rows;
        for (const TReportTemplateRow &row : c.Rows())
            rows << QStringList{row.Name, row.Code};
        // Keeps the fill from changing the controller's current row through currentCellChanged.
        const QSignalBlocker quiet(grid);
        FillGrid(grid, rows, c.Current());
    };
    const auto reload = [&c, show] {
        c.Reload();
        show();
    };
    TReportTemplateListController::TOpeners openers;
    openers.CurrentGroup = [] { return CurrentGroup(); };
    // A pointer shared by the copies of the opener, so the library window made at the first use is
    // found again at the next. When that window has been destroyed, the inner QPointer is null and
    // a new one is made.
    auto library = std::make_shared<QPointer<TfrmServerTemplate>>();
    openers.Library = [this, library, &kind] {
        if (!*library)
            *library = TfrmServerTemplate::Create(kind, this);
        (*library)->exec();
    };
    const TTemplateDesignKind designKind = &kind == &TReportTemplatePage::Invoice()    ? TTemplateDesignKind::Invoice
                                           : &kind == &TReportTemplatePage::Purchase() ? TTemplateDesignKind::Purchase
                                                                                       : TTemplateDesignKind::Sale;
    openers.Designer = [this, designKind](const QString &file, qint64 group) {
        OpenTemplateDesign({designKind, file, QString(), QString(), group}, this);
    };
    c.SetOpeners(openers);
    // The kind's caption must equal the caption of its page in Pages(), otherwise OnShown finds no
    // index for the loader.
    OnShown(kind.Caption, reload);
    connect(grid, &QTableWidget::currentCellChanged, this, [&c](int row) { c.SetCurrent(row); });
    const auto act = [this, show](const std::function<void()> &work) {
        // As on the waybill page, the grid is drawn again after a reported failure too.
        Guarded(this, work);
        show();
    };
    connect(add, &QPushButton::clicked, this, [act, &c] { act([&c] { c.Add(); }); });
    connect(edit, &QPushButton::clicked, this, [act, &c] { act([&c] { c.Edit(); }); });
    connect(grid, &QTableWidget::doubleClicked, this, [act, &c](const QModelIndex &index) {
        // The clicked row becomes the current one before Edit, which works on the controller's
        // current row.
        c.SetCurrent(index.row());
        act([&c] { c.Edit(); });
    });
    connect(remove, &QPushButton::clicked, this, [act, &c] { act([&c] { c.Delete(); }); });
    connect(refresh, &QPushButton::clicked, this, reload);
    if (import)
        connect(import, &QPushButton::clicked, this, [this, act, &c] {
            const QString file = FPrompts->OpenFileName(QStringLiteral("模板文件 (*.fr3)"));
            // file is captured by value and c by reference, and act redraws the list afterwards,
            // so an imported template that the controller has added to its rows appears without a
            // refresh.
            act([&c, file] { c.Import(file); });
        });
    return page;
}

// Builds the backup page: the databases in use on the left, the backups on the right, with the
// buttons under the tree they work on. Its controller is made here and not in the constructor's
// list, with the local settings as they stand when the window is created. Errors go through
// BackupGuarded, because these operations can raise database errors as well.
QWidget *TfrmSetupCenter::BackupPage()
{
    FBackup = std::make_unique<TDbBackupController>(TfrmClientDm::Instance(), *FPrompts, TLocalSettings::Current());
    TDbBackupController &c = *FBackup;
    c.SetContactOpener([this] { TfrmAbout::ShowContact(this); });
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *trees = new QHBoxLayout;
    layout->addLayout(trees);
    // Returns the tree and hands its column back through the reference parameter, so that the
    // caller can add the row of buttons below the tree.
    const auto makeTree = [&trees](const QString &name, QVBoxLayout *&column) {
        column = new QVBoxLayout;
        auto *tree = new QTreeWidget;
        tree->setObjectName(name);
        tree->setHeaderHidden(true);
        column->addWidget(tree);
        trees->addLayout(column);
        return tree;
    };
    QVBoxLayout *usingColumn = nullptr;
    QVBoxLayout *bakColumn = nullptr;
    QTreeWidget *usingTree = makeTree(QStringLiteral("UsingDb_tv"), usingColumn);
    QTreeWidget *bakTree = makeTree(QStringLiteral("BakDb_tv"), bakColumn);
    // Clears the tree before filling it, which also drops the selection: after a reload no name is
    // chosen until the user clicks one. The root entry is a heading, and the names are its
    // children.
    const auto fill = [](QTreeWidget *tree, const QString &root, const QStringList &children) {
        tree->clear();
        auto *top = new QTreeWidgetItem(tree, {root});
        for (const QString &child : children)
            new QTreeWidgetItem(top, {child});
        tree->expandAll();
    };
    // The name of the chosen database or backup, empty when nothing is chosen. The heading has no
    // parent and gives an empty text too, so its caption is not passed on as a database name.
    const auto selectedText = [](QTreeWidget *tree) {
        QTreeWidgetItem *item = tree->currentItem();
        return item && item->parent() ? item->text(0) : QString();
    };
    // Guarded on its own, so when it is called at the end of an operation, a failing reload is
    // reported as such and does not end the operation's own work with an exception. The same goes
    // for reloadBackups.
    const auto reloadUsing = [this, &c, fill, tree = usingTree] {
        BackupGuarded(this, [&] { fill(tree, TDbBackupController::UsingRoot, c.UsingDatabases()); });
    };
    const auto reloadBackups = [this, &c, fill, tree = bakTree] {
        BackupGuarded(this, [&] { fill(tree, TDbBackupController::BackupRoot, c.Backups()); });
    };
    auto *usingButtons = new QHBoxLayout;
    usingColumn->addLayout(usingButtons);
    auto *refreshUsing = Button(QStringLiteral("RefreshUsingDb_btn"), QStringLiteral("刷新"), usingButtons);
    auto *backup = Button(QStringLiteral("BackupDb_btn"), QStringLiteral("备份数据库"), usingButtons);
    auto *deleteDb = Button(QStringLiteral("DeleteDb_btn"), QStringLiteral("删除当前数据库"), usingButtons);
    auto *bakButtons = new QHBoxLayout;
    bakColumn->addLayout(bakButtons);
    auto *refreshBak = Button(QStringLiteral("RefreshBakDb_btn"), QStringLiteral("刷新"), bakButtons);
    auto *restore = Button(QStringLiteral("RestoreDb_btn"), QStringLiteral("还原数据库"), bakButtons);
    auto *deleteBak = Button(QStringLiteral("DeleteBakDb_btn"), QStringLiteral("删除选中的备份"), bakButtons);
    auto *autoBackup = Check(QStringLiteral("chkBackupOnShutdown"), TDbBackupController::AutoBackupCaption, layout);

    // While one runs its button says so; afterwards, also after a failure, it reads as before.
    const auto running = [this](QPushButton *button, const QString &busy, const std::function<void()> &work) {
        const QString caption = button->text();
        button->setEnabled(false);
        button->setText(busy);
        // BackupGuarded returns after a failure it has shown, and that is how the caption and the
        // button are restored in that case. Just this one button is disabled; the others on the
        // page are not.
        BackupGuarded(this, work);
        button->setText(caption);
        button->setEnabled(true);
    };
    connect(refreshUsing, &QPushButton::clicked, this, reloadUsing);
    connect(refreshBak, &QPushButton::clicked, this, reloadBackups);
    connect(backup, &QPushButton::clicked, this, [=, &c] {
        // The tree is read when the work starts, and the name goes to the controller even if it is
        // empty. A true result leads to a reload of the list that the operation changes: a backup
        // adds to the right-hand tree, so that one is read again and the other keeps its
        // selection.
        running(backup, QStringLiteral("备份中..."), [&] {
            if (c.BackupDatabase(selectedText(usingTree)))
                reloadBackups();
        });
    });
    connect(restore, &QPushButton::clicked, this, [=, &c] {
        running(restore, QStringLiteral("还原中..."), [&] {
            // Restoring affects the databases in use, so here the left-hand tree is reloaded.
            if (c.RestoreDatabase(selectedText(bakTree)))
                reloadUsing();
        });
    });
    connect(deleteBak, &QPushButton::clicked, this, [=, &c] {
        running(deleteBak, QStringLiteral("删除中..."), [&] {
            // The two delete buttons take the name from their own tree and reload that same tree;
            // mixing them up would pass a backup's name to the deletion of a database.
            if (c.DeleteBackup(selectedText(bakTree)))
                reloadBackups();
        });
    });
    connect(deleteDb, &QPushButton::clicked, this, [=, &c] {
        running(deleteDb, QStringLiteral("删除中..."), [&] {
            if (c.DeleteDatabase(selectedText(usingTree)))
                reloadUsing();
        });
    });
    // clicked is not emitted by setChecked, so showing the stored value in the loader does not
    // write it back.
    connect(autoBackup, &QCheckBox::clicked, this, [&c](bool on) { c.SetAutoBackup(on); });
    OnShown(QStringLiteral("数据库备份"), [=, &c] {
        // The two lists are guarded separately, so a failure in reading the databases is shown and
        // the backups and the box are still loaded. Both are read again each time the page comes
        // up.
        reloadUsing();
        reloadBackups();
        autoBackup->setChecked(c.AutoBackup());
    });
    return page;
}
