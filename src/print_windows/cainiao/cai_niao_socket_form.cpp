/*
 * Puts the Cainiao batch print controller on screen as a Qt dialog: the widgets pass the user's
 * choices on, and the controller does the work. The constructor hands the controller its
 * callbacks, but the widgets are made in Build() at the first show. From then on state runs in a
 * circle: a signal handler calls the controller, OnChanged calls ShowState(), and ShowState()
 * writes the controller's values back with FRefilling set, so that the handlers stay quiet. The
 * last template is read from the settings on showing and written on closing, and closing is
 * refused during a run.
 */
#include "print_windows/cainiao/cai_niao_socket_form.h"

#include "data/client_dm.h"
#include "platform/helpers/ini_api.h"
#include "print_windows/cainiao/cai_niao_printer_form.h"
#include "print_windows/dispatcher/print_prompts.h"
#include "print_windows/sf/sf_set_form.h"
#include "print_windows/numbers/waybill_query_form.h"
#include "print_windows/waybill/wlb_add_show_form.h"
#include "runtime/log.h"
#include "ui/flash_controler.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString SocketFormTag = QStringLiteral("菜鸟批量打印");

} // namespace

// The controller is built in the initializer list, before Build() has made the widgets, so
// callbacks that need a widget capture this and look it up when they run. shopList is left empty
// here, which TPrompts allows.
TfrmCaiNiaoSocket::TfrmCaiNiaoSocket(QWidget *parent)
    : QDialog(parent), FController([this] {
          TCaiNiaoSocketController::TPrompts prompts;
          // The text is logged before CanShowDialogs() is asked, so a message still leaves a trace
          // when no dialog may appear. The error callback keeps the same order.
          prompts.message = [this](const QString &text) {
              TLog::Info(SocketFormTag, text);
              if (CanShowDialogs())
                  ShowMessageDialog(this, windowTitle(), windowTitle(), text);
          };
          prompts.error = [this](const QString &text) {
              TLog::Error(SocketFormTag, text);
              if (CanShowDialogs())
                  QMessageBox::critical(this, windowTitle(), text);
          };
          // When no dialog may be shown the answer is "no", so nothing the controller asks about
          // is agreed to unseen. Closing the box without pressing Yes gives false as well.
          prompts.question = [this](const QString &title, const QString &mainText, const QString &text) {
              if (!CanShowDialogs())
                  return false;
              QMessageBox box(QMessageBox::Question, title, mainText, QMessageBox::Yes | QMessageBox::No, this);
              box.setInformativeText(text);
              box.button(QMessageBox::Yes)->setText(QStringLiteral("是"));
              box.button(QMessageBox::No)->setText(QStringLiteral("否"));
              return box.exec() == QMessageBox::Yes;
          };
          prompts.openUrl = [this](const QString &url) { TPrintMessageBoxes(this).OpenUrl(url); };
          prompts.printerDialog = [this](const QString &code, const QString &name) { TfrmCaiNiaoPrinter::ShowPrinter(code, name, this); };
          prompts.addressList = [this] { TfrmWlbAddShow::ShowList(TfrmClientDm::Instance(), this); };
          // The search window can live on the stack because exec() blocks until it is closed. The
          // shop and courier have to be set before that call.
          prompts.usageWindow = [this](const QString &nick, const QString &courier) {
              TfrmWlbCaiNiaoSearch window(this);
              window.Controller().SetIsAutoRun(true);
              window.Controller().SetSearchJieKouNick(nick);
              window.Controller().SetSearchCompanyName(courier);
              window.exec();
          };
          prompts.sfOptions = [this](const QString &code) { TfrmSfSet::ShowOptions(code, this); };
          prompts.copyToClipboard = [](const QString &text) {
              if (QClipboard *clipboard = QGuiApplication::clipboard())
                  clipboard->setText(text);
          };
          prompts.flashShop = [this] { TFlashControler::Instance().Flash(cbbJieKouNick, QString(), 6); };
          return prompts;
      }())
{
    setWindowTitle(TCaiNiaoSocketController::Caption);
    setObjectName(QStringLiteral("frmCaiNiaoSocket"));
    FController.OnLog = [this](const QString &text) {
        // Log lines may come before the first show, when there is no memo yet; such lines are not
        // displayed.
        if (Memo1) {
            // insertPlainText() writes at the cursor and replaces a selection. The user can click
            // or select in the read-only memo, so the cursor goes to the end first. No line break
            // is added here, so the text must bring its own.
            Memo1->moveCursor(QTextCursor::End);
            Memo1->insertPlainText(text);
        }
    };
    FController.OnChanged = [this] { ShowState(); };
}

TfrmCaiNiaoSocket::~TfrmCaiNiaoSocket() = default;

// Runs once, from the first showEvent(), in a fixed order: widgets, their lists, then the
// connections. btnStart is made after all the other widgets that ShowState() touches, so a set
// btnStart tells ShowState() and showEvent() that the form can be used. Keep new state widgets
// above it.
void TfrmCaiNiaoSocket::Build()
{
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    cbbTemplate = new QComboBox(this);
    cbbTemplate->setObjectName(QStringLiteral("cbbTemplate"));
    form->addRow(QStringLiteral("模板"), cbbTemplate);

    auto *shopRow = new QHBoxLayout;
    cbbJieKouNick = new QComboBox(this);
    cbbJieKouNick->setObjectName(QStringLiteral("cbbJieKouNick"));
    shopRow->addWidget(cbbJieKouNick, 1);
    auto *usage = new QPushButton(QStringLiteral("查看单号使用量"), this);
    usage->setObjectName(QStringLiteral("lbUsage"));
    shopRow->addWidget(usage);
    form->addRow(QStringLiteral("菜鸟接口店铺"), shopRow);

    auto *addressRow = new QHBoxLayout;
    auto *fetch = new QPushButton(QStringLiteral("选择网点发货地址"), this);
    fetch->setObjectName(QStringLiteral("lbSelectNode"));
    cbbSellerSsqd = new QComboBox(this);
    cbbSellerSsqd->setObjectName(QStringLiteral("cbbSellerSsqd"));
    auto *list = new QPushButton(QStringLiteral("列表"), this);
    list->setObjectName(QStringLiteral("lbAddressList"));
    addressRow->addWidget(fetch);
    addressRow->addWidget(cbbSellerSsqd, 1);
    addressRow->addWidget(list);
    form->addRow(QStringLiteral("发货地址"), addressRow);
    lblNoSubscribeHint = new QLabel(this);
    lblNoSubscribeHint->setObjectName(QStringLiteral("lblNoSubscribeHint"));
    lblNoSubscribeHint->setStyleSheet(QStringLiteral("color:red"));
    form->addRow(QString(), lblNoSubscribeHint);

    cbxPackageDescription = new QComboBox(this);
    cbxPackageDescription->setObjectName(QStringLiteral("cbxPackageDescription"));
    cbxPackageDescription->addItems(TCaiNiaoSocketController::PackageEntries());
    form->addRow(QStringLiteral("包装方式"), cbxPackageDescription);
    cbxGoodsName = new QComboBox(this);
    cbxGoodsName->setObjectName(QStringLiteral("cbxGoodsName"));
    cbxGoodsName->setEditable(true);
    cbxGoodsName->addItems(TCaiNiaoSocketController::GoodsEntries());
    form->addRow(QStringLiteral("物品名称"), cbxGoodsName);
    auto *countRow = new QHBoxLayout;
    edtPackageCount = new QLineEdit(this);
    edtPackageCount->setObjectName(QStringLiteral("edtPackageCount"));
    lblClusterHint = new QLabel(this);
    lblClusterHint->setObjectName(QStringLiteral("lblClusterHint"));
    countRow->addWidget(edtPackageCount);
    countRow->addWidget(lblClusterHint, 1);
    form->addRow(QStringLiteral("包裹数"), countRow);

    auto *links = new QHBoxLayout;
    lbLogisticsOptions = new QPushButton(QStringLiteral("物流选项"), this);
    lbLogisticsOptions->setObjectName(QStringLiteral("lbLogisticsOptions"));
    auto *templateOptions = new QPushButton(QStringLiteral("模板选项"), this);
    templateOptions->setObjectName(QStringLiteral("lbTemplateOptions"));
    auto *sf = new QPushButton(QStringLiteral("顺丰选项"), this);
    sf->setObjectName(QStringLiteral("lbSfOptions"));
    links->addWidget(lbLogisticsOptions);
    links->addWidget(templateOptions);
    links->addWidget(sf);
    links->addStretch();
    form->addRow(QString(), links);
    chkPrintQianMustTipSelectPrinter = new QCheckBox(QStringLiteral("提示选择打印机"), this);
    chkPrintQianMustTipSelectPrinter->setObjectName(QStringLiteral("chkPrintQianMustTipSelectPrinter"));
    chkUseNodeAddr = new QCheckBox(QStringLiteral("用网点发货地址作为寄件地址"), this);
    chkUseNodeAddr->setObjectName(QStringLiteral("chkUseNodeAddr"));
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(chkPrintQianMustTipSelectPrinter);
    boxes->addWidget(chkUseNodeAddr);
    boxes->addStretch();
    form->addRow(QString(), boxes);
    layout->addLayout(form);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1, 1);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    layout->addWidget(pbProgress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnStart = new QPushButton(QStringLiteral("开 始 打 印"), this);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStop = new QPushButton(QStringLiteral("停止"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    buttons->addWidget(btnStart);
    buttons->addWidget(btnStop);
    layout->addLayout(buttons);
    resize(820, 600);

    // The lists are filled before the signals are connected: the first item added to an empty box
    // becomes current and emits currentIndexChanged, which would otherwise select a template
    // before showEvent() has read the saved one. The code travels as item data, the name is what
    // the user sees.
    for (const auto &[code, name] : TCaiNiaoSocketController::Templates())
        cbbTemplate->addItem(name, code);
    cbbJieKouNick->addItems(FController.ShopNicks());
    // An editable box can show a nick that is not in its list, and it has a line edit to make
    // read-only, so the order of these two calls matters.
    cbbJieKouNick->setEditable(true);
    cbbJieKouNick->lineEdit()->setReadOnly(true);  // "请下拉选择，不允许手工录入！"
    cbbJieKouNick->installEventFilter(this);

    connect(cbbTemplate, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FRefilling && index >= 0)
            FController.SetTemplateCode(cbbTemplate->itemData(index).toString());
    });
    // textActivated comes from a user's choice, also when the same shop is picked again, and not
    // from setCurrentText() in ShowState().
    connect(cbbJieKouNick, &QComboBox::textActivated, this, [this](const QString &nick) {
        if (!FRefilling)
            FController.SelectShop(nick);
    });
    connect(cbbSellerSsqd, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FRefilling)
            FController.SelectAddressIndex(index);
    });
    connect(cbxPackageDescription, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!FRefilling)
            FController.PackageBy = text;
    });
    connect(cbxGoodsName, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!FRefilling)
            FController.GoodsName = text;
    });
    // textEdited and clicked fire for the user's own input and not for setText() or setChecked(),
    // so these three handlers need no FRefilling check.
    connect(edtPackageCount, &QLineEdit::textEdited, this, [this](const QString &text) { FController.PackageCountText = text; });
    connect(chkPrintQianMustTipSelectPrinter, &QCheckBox::clicked, this, [this](bool on) { FController.SetAskPrinter(on); });
    connect(chkUseNodeAddr, &QCheckBox::clicked, this, [this](bool on) { FController.SetUseNodeAddress(on); });
    connect(fetch, &QPushButton::clicked, this, [this] { FController.ShopChange(); });
    connect(list, &QPushButton::clicked, this, [this] { FController.OpenAddressList(); });
    connect(usage, &QPushButton::clicked, this, [this] { FController.OpenUsage(); });
    connect(sf, &QPushButton::clicked, this, [this] { FController.OpenSfOptions(); });
    connect(templateOptions, &QPushButton::clicked, this, [this] { FController.EditTemplateOptions(); });
    connect(lbLogisticsOptions, &QPushButton::clicked, this, [this] { ShowServiceDialog(lbLogisticsOptions); });
    connect(btnStart, &QPushButton::clicked, this, &TfrmCaiNiaoSocket::StartClicked);
    // Stop() just raises an atomic flag and returns; the click does not wait for the run to end.
    connect(btnStop, &QPushButton::clicked, this, [this] { FController.Stop(); });
}

// Copies the whole controller state into the widgets, whatever has changed. The controller may
// report a change before Build() has run, and then there is nothing to fill.
void TfrmCaiNiaoSocket::ShowState()
{
    if (!btnStart)
        return;
    // Clearing and refilling the boxes emits change signals. Without this flag they would go back
    // to the controller as choices, for example the address index -1 from clear(), and could start
    // another refill.
    FRefilling = true;
    const int templateIndex = cbbTemplate->findData(FController.TemplateCode());
    // A template code that is not in the list leaves the box as it stands; setting -1 would blank
    // it.
    if (templateIndex >= 0)
        cbbTemplate->setCurrentIndex(templateIndex);
    cbbJieKouNick->setCurrentText(FController.ShopNick());
    cbbSellerSsqd->clear();
    QStringList addresses;
    FController.GetAddressList(addresses);
    cbbSellerSsqd->addItems(addresses);
    // addItems() on the emptied box makes entry 0 current, so the controller's index is set
    // afterwards. With -1 the box shows no address.
    cbbSellerSsqd->setCurrentIndex(FController.AddressIndex());
    lblNoSubscribeHint->setText(FController.NoSubscribeHint());
    cbxPackageDescription->setCurrentText(FController.PackageBy);
    cbxGoodsName->setCurrentText(FController.GoodsName);
    edtPackageCount->setText(FController.PackageCountText);
    edtPackageCount->setEnabled(FController.PackageCountEnabled());
    lblClusterHint->setText(FController.ClusterHint());
    chkPrintQianMustTipSelectPrinter->setChecked(FController.AskPrinter());
    chkUseNodeAddr->setChecked(FController.GetUseNodeAddress());
    lbLogisticsOptions->setEnabled(FController.HasServiceDialog());
    // A bar whose minimum and maximum are both 0 shows Qt's busy animation, so the maximum is at
    // least 1: before a run, 0 of 0 becomes 0 of 1, an empty bar. The maximum goes first because
    // setValue() ignores a value outside the range.
    pbProgress->setMaximum(std::max(1, FController.ProgressMaximum()));
    pbProgress->setValue(FController.ProgressPosition());
    btnStart->setEnabled(FController.StartEnabled());
    FRefilling = false;
}

// The print right is checked before anything else, so a refused user keeps the old log and starts
// no run. The temporary prompt object lives until the whole condition has been evaluated.
void TfrmCaiNiaoSocket::StartClicked()
{
    if (!PrintRightGranted(TRight::printLogistics, *std::make_unique<TPrintMessageBoxes>(this)))
        return;
    // Ctrl held while starting copies the standard entry and the services to the clipboard.
    const bool copy = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    // OnLog appends, so the memo is emptied before Run() writes its first line.
    Memo1->clear();
    FController.Run(copy);
}

// Builds the service pop-up anew from the controller's groups at each call. Edits go into those
// groups as they are made; there is no OK or Cancel, so closing the dialog in any way keeps them.
void TfrmCaiNiaoSocket::ShowServiceDialog(QWidget *at)
{
    if (!FController.HasServiceDialog())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("物流服务选项"));
    dialog.setObjectName(QStringLiteral("dlgLogisticsServices"));
    auto *layout = new QVBoxLayout(&dialog);
    QList<TCaiNiaoSocketController::TServiceGroup> &groups = FController.ServiceGroups();
    for (int g = 0; g < groups.size(); ++g) {
        TCaiNiaoSocketController::TServiceGroup &group = groups[g];
        auto *box = new QGroupBox(&dialog);
        auto *rows = new QFormLayout(box);
        auto *check = new QCheckBox(group.name, box);
        check->setToolTip(group.description);
        check->setChecked(group.checked);
        check->setEnabled(group.enabled);
        rows->addRow(check);
        QList<QWidget *> controls;
        for (int a = 0; a < group.attrs.size(); ++a) {
            TCaiNiaoSocketController::TServiceAttr &attr = group.attrs[a];
            auto *label = new QLabel(attr.name, box);
            if (group.required)
                label->setStyleSheet(QStringLiteral("color:red"));
            QWidget *editor = nullptr;
            if (attr.type == 2) {
                auto *choice = new QComboBox(box);
                choice->addItems(attr.entries);
                // The value of a choice is the whole entry: with entries "A=1" and "B=2", the
                // value "B=2" selects index 1. A value not among them gives -1, a blank box, and
                // stays unchanged until the user picks something, because the signal is connected
                // afterwards.
                choice->setCurrentIndex(int(attr.entries.indexOf(attr.value)));
                // The handlers keep indexes and fetch the element again, since references into a
                // QList can dangle once it detaches or reallocates. The indexes hold as long as
                // the groups are not rebuilt while the dialog is open.
                connect(choice, &QComboBox::currentTextChanged, &dialog, [this, g, a](const QString &text) {
                    FController.ServiceGroups()[g].attrs[a].value = text;
                });
                editor = choice;
            } else {
                // Numbers and plain texts share this line edit, and the text is passed on as
                // typed.
                auto *edit = new QLineEdit(attr.value, box);
                edit->setReadOnly(attr.readOnly);
                connect(edit, &QLineEdit::textEdited, &dialog, [this, g, a](const QString &text) {
                    FController.ServiceGroups()[g].attrs[a].value = text;
                });
                editor = edit;
            }
            label->setEnabled(group.checked);
            // The controls follow the tick and not group.enabled, so a service that is ticked and
            // fixed still lets its attributes be edited.
            editor->setEnabled(group.checked);
            controls << label << editor;
            rows->addRow(label, editor);
        }
        // Connected after setChecked(), so opening the dialog does not report a tick. The list of
        // controls is copied into the handler because the local one ends with this loop pass; the
        // widgets themselves live as long as the dialog.
        connect(check, &QCheckBox::toggled, &dialog, [this, g, controls](bool on) {
            FController.SetServiceChecked(g, on);
            for (QWidget *control : controls)
                control->setEnabled(on);
        });
        layout->addWidget(box);
    }
    // Places the dialog under the button's lower left corner: a button at (300, 500) with height
    // 24 gives (300, 524).
    if (at)
        dialog.move(at->mapToGlobal(QPoint(0, at->height())));
    dialog.exec();
}

// Blocks until the window is closed. Each call has its own window and controller, so the template
// choice carries over through the settings.
void TfrmCaiNiaoSocket::ShowBatchPrint(QWidget *parent)
{
    TfrmCaiNiaoSocket window(parent);
    window.exec();
}

void TfrmCaiNiaoSocket::showEvent(QShowEvent *event)
{
    if (!btnStart)
        Build();
    FController.Visible = true;
    QDialog::showEvent(event);
    // The template last chosen, else the first one.
    QString code = TIniApi().ReadString(TCaiNiaoSocketController::Section, QStringLiteral("LastTemplate"));
    // A saved code that is no longer offered falls back to the first template; with no templates
    // at all the code becomes empty.
    if (cbbTemplate->findData(code) < 0)
        code = cbbTemplate->count() > 0 ? cbbTemplate->itemData(0).toString() : QString();
    // SetTemplateCode() runs the showing steps itself, so Show() is called just when there is no
    // template to set.
    if (code.isEmpty())
        FController.Show();
    else
        FController.SetTemplateCode(code);
}

void TfrmCaiNiaoSocket::hideEvent(QHideEvent *event)
{
    // DirectPrint() goes by this flag to decide whether the showing steps must run first.
    FController.Visible = false;
    QDialog::hideEvent(event);
}

// QDialog::closeEvent() calls reject() while the window is visible, so the close button passes
// through both methods: the template is written twice and the controller's Close() is called
// twice. Whatever Close() does must bear repeating.
void TfrmCaiNiaoSocket::closeEvent(QCloseEvent *event)
{
    if (!FController.CanClose()) {
        event->ignore();
        return;
    }
    // An empty code is not written, so the choice saved earlier survives a window that never had a
    // template.
    if (!FController.TemplateCode().isEmpty())
        TIniApi().WriteString(TCaiNiaoSocketController::Section, QStringLiteral("LastTemplate"), FController.TemplateCode());
    FController.Close();
    QDialog::closeEvent(event);
}

void TfrmCaiNiaoSocket::reject()
{
    // Esc closes the window as its close button does, never during a run.
    if (!FController.CanClose())
        return;
    if (!FController.TemplateCode().isEmpty())
        TIniApi().WriteString(TCaiNiaoSocketController::Section, QStringLiteral("LastTemplate"), FController.TemplateCode());
    FController.Close();
    // Hides the window and ends exec() with Accepted, also for Esc; ShowBatchPrint() does not look
    // at the result.
    QDialog::accept();
}

bool TfrmCaiNiaoSocket::eventFilter(QObject *watched, QEvent *event)
{
    // The line edit of an editable box hands its focus to the box, so watching the box is enough.
    // FocusOut also comes when the whole window loses activation, so the shop text is checked then
    // too. The event is passed on in either case.
    if (watched == cbbJieKouNick && event->type() == QEvent::FocusOut)
        FController.LeaveShopBox(cbbJieKouNick->currentText());
    return QDialog::eventFilter(watched, event);
}
