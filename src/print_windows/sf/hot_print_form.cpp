/*
 * Builds the SF thermal print dialog and the options drop-down as two views of one
 * THotPrintController. Values go from the controller to the widgets in ShowFields and back in
 * ReadFields, which runs before a save or a print run, so the widgets hold the newest input and
 * the controller what a run uses. Log text and running state return through the Changed callback
 * into ShowState. While ShowFields fills the widgets, FLoading keeps their change signals from
 * saving half-loaded values. The drop-down has no such signals: it copies its values back once,
 * when it is hidden.
 */
#include "print_windows/sf/hot_print_form.h"

#include "data/trades/trade_api.h"
#include "print_windows/dispatcher/waybill_print_handoff.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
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
#include <QVBoxLayout>

namespace {

QPointer<TfrmHotPrint> &HotPrintInstance()
{
    // The pointer is a QPointer, so it turns null when Qt deletes the window, and Instance then
    // makes a new one instead of returning a dead object.
    static QPointer<TfrmHotPrint> window;
    return window;
}

QLineEdit *HotEdit(QWidget *owner, const char *name)
{
    auto *e = new QLineEdit(owner);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QCheckBox *HotCheck(QWidget *owner, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, owner);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

// The payment choice, its buttons numbered as the setting ("1" sender pays …).
QButtonGroup *HotPayMethodGroup(QGroupBox *box, const QStringList &texts)
{
    box->setObjectName(QStringLiteral("rgPayMethod"));
    auto *layout = new QHBoxLayout(box);
    auto *group = new QButtonGroup(box);
    for (int i = 0; i < texts.size(); ++i) {
        auto *radio = new QRadioButton(texts[i], box);
        radio->setObjectName(QStringLiteral("rbPayMethod%1").arg(i + 1));
        // Button ids start at 1 to equal the stored setting: three texts give 1, 2 and 3. An id of
        // 0 would break Show, which relies on button(0) finding nothing.
        group->addButton(radio, i + 1);
        layout->addWidget(radio);
    }
    return group;
}

} // namespace

// Creates four of the eight controls. The owner has to set PayMethod, Cod, Insure and InsureValue
// itself before Show or Read is called, as both use them without a null test.
void THotAccountControls::AddAccountRows(QWidget *owner, QFormLayout *form, const QString &uidCaption)
{
    SfUid = HotEdit(owner, "edtSfUid");
    form->addRow(uidCaption, SfUid);
    SfPwd = HotEdit(owner, "edtSfPwd");
    SfPwd->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("校验字段"), SfPwd);
    SfCustid = HotEdit(owner, "edtSfCustid");
    form->addRow(QStringLiteral("月结卡号"), SfCustid);
    ExpressType = new QComboBox(owner);
    ExpressType->setObjectName(QStringLiteral("cbbExpressType"));
    ExpressType->addItems(THotPrintController::ExpressTypes());
    form->addRow(QStringLiteral("业务类型"), ExpressType);
}

void THotAccountControls::Show(const THotPrintController::TOptions &options) const
{
    SfUid->setText(options.SfUid);
    SfPwd->setText(options.SfPwd);
    SfCustid->setText(options.SfCustid);
    // ExpressTypeIndex gives -1 for an unknown number; qMax turns that into 0, so the first
    // product is selected and a later Read returns its number.
    ExpressType->setCurrentIndex(qMax(THotPrintController::ExpressTypeIndex(options.SfExpressType), 0));
    // Text that is no number becomes 0, which no button has, so the present choice stays as it is.
    if (QAbstractButton *pay = PayMethod->button(options.SfPayMethod.toInt()))
        pay->setChecked(true);
    Cod->setChecked(options.SfCod);
    Insure->setChecked(options.SfInsure);
    InsureValue->setText(options.InsureValue);
    // Set directly because a check box emits toggled only when its state changes: unticking an
    // unticked box would leave the amount field as it was.
    InsureValue->setEnabled(options.SfInsure);
}

THotPrintController::TOptions THotAccountControls::Read() const
{
    // The product number is the text before the bar, so "1|name" gives "1". checkedId is -1 when
    // no button is chosen, which becomes "1". The initializers have to keep the order in which
    // TOptions declares its members.
    return {.SfUid = SfUid->text(),
            .SfPwd = SfPwd->text(),
            .SfCustid = SfCustid->text(),
            .SfExpressType = ExpressType->currentText().section(u'|', 0, 0),
            .SfPayMethod = QString::number(qMax(PayMethod->checkedId(), 1)),
            .SfCod = Cod->isChecked(),
            .SfInsure = Insure->isChecked(),
            .InsureValue = InsureValue->text()};
}

// FPrompts is declared before FController in the class, so it exists when the controller takes its
// reference. The callbacks use widgets that the body creates further down, so nothing that may
// call them belongs before those widgets are made.
TfrmHotPrint::TfrmHotPrint(QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController({.Prompts = FPrompts,
                   .ChoosePrinter = [this](QString &printer) { return ChooseRunPrinter(this, printer); },
                   .Changed = [this] { ShowState(); },
                   .Progress = [this](int position, int maximum) {
                       // A QProgressBar whose minimum and maximum are both 0 shows an endless busy
                       // animation; the lower bound of 1 avoids that for an empty run.
                       FProgress->setMaximum(qMax(maximum, 1));
                       FProgress->setValue(position);
                   },
                   .ProcessEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 50); }})
{
    setObjectName(QStringLiteral("frmHotPrint"));
    setWindowTitle(THotPrintController::Caption);
    auto *layout = new QVBoxLayout(this);

    auto *account = new QFormLayout;
    FServer = new QComboBox(this);
    FServer->setObjectName(QStringLiteral("cbbServer"));
    // Being editable lets the seller type a server that is not in the list, and lets
    // setCurrentText in ShowFields show a saved one that is missing from it.
    FServer->setEditable(true);
    FServer->addItems(FController.Servers());
    account->addRow(QStringLiteral("服务器名"), FServer);
    FAccount.AddAccountRows(this, account, QStringLiteral("顾客编码"));
    layout->addLayout(account);

    auto *pay = new QGroupBox(QStringLiteral("付款方式"), this);
    FAccount.PayMethod = HotPayMethodGroup(pay, {QStringLiteral("寄件方付"), QStringLiteral("收件方付"), QStringLiteral("第三方付")});
    layout->addWidget(pay);

    auto *services = new QGroupBox(QStringLiteral("增值服务"), this);
    auto *servicesLayout = new QHBoxLayout(services);
    FAccount.Insure = HotCheck(services, "chkInsure", QStringLiteral("订单保价"));
    FAccount.InsureValue = HotEdit(this, "edtInsureValue");
    FAccount.Cod = HotCheck(services, "chkCod", QStringLiteral("代收货款"));
    FFresh = HotCheck(services, "chkFresh", QStringLiteral("保鲜服务"));
    servicesLayout->addWidget(FAccount.Insure);
    servicesLayout->addWidget(FAccount.InsureValue);
    servicesLayout->addWidget(FAccount.Cod);
    servicesLayout->addWidget(FFresh);
    layout->addWidget(services);

    auto *parcels = new QFormLayout;
    FPackageCount = HotEdit(this, "edtPackageCount");
    FPackageHint = new QLabel(this);
    FPackageHint->setObjectName(QStringLiteral("lblPackageHint"));
    auto *packageRow = new QHBoxLayout;
    packageRow->addWidget(FPackageCount);
    packageRow->addWidget(FPackageHint);
    parcels->addRow(QStringLiteral("包裹数"), packageRow);
    FWeight = HotEdit(this, "edtWeight");
    parcels->addRow(QStringLiteral("重量(Kg)"), FWeight);
    layout->addLayout(parcels);
    FReplaceOnDup = HotCheck(this, "chkReplaceOnDup", QStringLiteral("单号重复时自动处理"));
    layout->addWidget(FReplaceOnDup);

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    layout->addWidget(FProgress);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("mmLog"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    auto *buttons = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("开 始 打 印"), this);
    FStart->setObjectName(QStringLiteral("StartPrint_btn"));
    FStop = new QPushButton(QStringLiteral("停止"), this);
    FStop->setObjectName(QStringLiteral("lblStop"));
    FStop->setFlat(true);
    buttons->addStretch();
    buttons->addWidget(FStop);
    buttons->addWidget(FStart);
    layout->addLayout(buttons);

    // Each account field is saved as the seller leaves it.
    for (QLineEdit *field : {FAccount.SfUid, FAccount.SfPwd, FAccount.SfCustid})
        connect(field, &QLineEdit::editingFinished, this, [this] {
            // Reads the whole window, not just the field that was left. No FLoading test is needed
            // here, since setText does not emit editingFinished.
            ReadFields();
            FController.SaveSettings();
        });
    connect(FAccount.ExpressType, &QComboBox::currentIndexChanged, this, [this] {
        // Show changes the index too. Without this test ReadFields would run in the middle of
        // ShowFields and overwrite the controller's parcel count and weight with the old widget
        // texts before they were shown.
        if (FLoading)
            return;
        ReadFields();
        FController.SaveSettings();
    });
    for (QAbstractButton *button : FAccount.PayMethod->buttons())
        connect(button, &QAbstractButton::toggled, this, [this](bool on) {
            // Changing the choice toggles two buttons, one off and one on; acting on the one
            // switched on saves once.
            if (FLoading || !on)
                return;
            ReadFields();
            FController.SaveSettings();
        });
    for (QCheckBox *box : {FAccount.Insure, FAccount.Cod})
        connect(box, &QCheckBox::toggled, this, [this] {
            // Stands before the loading test so that the amount field follows the box during
            // loading as well.
            FAccount.InsureValue->setEnabled(FAccount.Insure->isChecked());
            if (FLoading)
                return;
            ReadFields();
            FController.SaveSettings();
        });
    connect(FStart, &QPushButton::clicked, this, &TfrmHotPrint::StartPrintClicked);
    // Sets a flag and nothing more. The click arrives during a run because the ProcessEvents
    // callback handles window events, and the run ends before its next group.
    connect(FStop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
    resize(560, 640);
}

TfrmHotPrint::~TfrmHotPrint() = default;

TfrmHotPrint &TfrmHotPrint::Instance()
{
    QPointer<TfrmHotPrint> &window = HotPrintInstance();
    if (!window) {
        window = new TfrmHotPrint;
        // The window has no parent to delete it, so it is deleted when the application quits,
        // while the application object that widgets need still exists.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
    }
    return *window;
}

// Leaves the parcel hint and the enabled state of the parcel field alone; ShowFields works them
// out from the code, so the code has to be set before the window is shown.
void TfrmHotPrint::SetTemplateCode(const QString &code)
{
    FController.SetTemplateCode(code);
    setToolTip(code);
}

void TfrmHotPrint::ShowRoutine()
{
    // The controller has to load first, because ShowFields copies whatever the controller holds at
    // that moment.
    FController.Show();
    ShowFields();
}

void TfrmHotPrint::showEvent(QShowEvent *event)
{
    ShowRoutine();
    QDialog::showEvent(event);
}

void TfrmHotPrint::DirectPrint()
{
    // StartPrintClicked reads the widgets, so a hidden window has to be filled first or old texts
    // would replace the settings. A visible window is not reloaded, which keeps what the seller
    // typed, including the parcel count that Show puts back to "1".
    if (!isVisible())
        ShowRoutine();
    StartPrintClicked();
}

void TfrmHotPrint::StartPrintClicked()
{
    ReadFields();
    // Qt does not support exceptions leaving a slot, so an error of the run ends here, in the log
    // and in a message.
    try {
        FController.StartPrint();
    } catch (const std::exception &error) {
        TLog::Error(QStringLiteral("[顺丰热敏]"), QString::fromUtf8(error.what()));
        FPrompts.Inform(QString::fromUtf8(error.what()));
    }
    // Reached after success and failure alike, so the window shows fields the run may have changed
    // and the start button matches the running state again.
    ShowFields();
}

void TfrmHotPrint::ReadFields()
{
    THotPrintController::TFields &f = FController.Fields();
    f.Server = FServer->currentText();
    // SetOptions takes the account and service values; the lines around it write the fields that
    // TOptions does not have. Nothing is saved here, which is left to the callers.
    FController.SetOptions(FAccount.Read());
    f.SfFresh = FFresh->isChecked();
    f.PackageCount = FPackageCount->text();
    f.Weight = FWeight->text();
    f.ReplaceOnDupRequest = FReplaceOnDup->isChecked();
}

void TfrmHotPrint::ShowFields()
{
    // Has to be set before the first widget changes and cleared after the last, or the handlers
    // made in the constructor would save in between.
    FLoading = true;
    const THotPrintController::TFields &f = FController.Fields();
    FServer->setCurrentText(f.Server);
    FAccount.Show(FController.Options());
    FPackageCount->setText(f.PackageCount);
    // The parcel count can be edited for multi-parcel templates only; PackageHint tells the seller
    // which count the template needs.
    FPackageCount->setEnabled(FController.IsCluster());
    FPackageHint->setText(FController.PackageHint());
    FWeight->setText(f.Weight);
    FLoading = false;
    ShowState();
}

void TfrmHotPrint::ShowState()
{
    FStart->setEnabled(!FController.Running());
    // Replacing the text loses the scroll position, so it is done only when the text differs, and
    // the view then moves to the newest line.
    if (FLog->toPlainText() != FController.LogText()) {
        FLog->setPlainText(FController.LogText());
        FLog->verticalScrollBar()->setValue(FLog->verticalScrollBar()->maximum());
    }
}

void TfrmHotPrint::done(int result)
{
    // A run ends between groups ("停止"); the window stays until it has.
    if (FController.Running()) {
        // Closing, Esc and reject lead here in QDialog. During a run the request becomes a stop
        // and the dialog stays open, so the seller has to close it again afterwards.
        FController.SetIsStop(true);
        return;
    }
    QDialog::done(result);
    TTradeApi().MyRefreshTable(true);
}

THotPrintOptionsPanel::THotPrintOptionsPanel(THotPrintController &controller, QWidget *anchor)
    : QFrame(anchor, Qt::Popup), FController(controller)
{
    setObjectName(QStringLiteral("pnlSfOptions"));
    // A popup closes on a click outside it and then deletes itself, so holders need a QPointer.
    // The controller is held by reference and has to outlive the panel.
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    auto *account = new QFormLayout;
    FAccount.AddAccountRows(this, account, QStringLiteral("用户编码"));
    layout->addLayout(account);
    auto *pay = new QGroupBox(QStringLiteral("付款方式"), this);
    FAccount.PayMethod = HotPayMethodGroup(pay, {QStringLiteral("寄件方付"), QStringLiteral("收件方付"), QStringLiteral("第三方方付")});
    layout->addWidget(pay);
    auto *services = new QHBoxLayout;
    auto *msg = HotCheck(this, "chkMsg", QStringLiteral("MSG服务"));
    // A run never sends the message service: the box is shown as it always was, but cannot be ticked.
    msg->setEnabled(false);
    FAccount.Cod = HotCheck(this, "chkCod", QStringLiteral("代收货款"));
    FAccount.Insure = HotCheck(this, "chkInsure", QStringLiteral("订单保价"));
    for (QCheckBox *box : {msg, FAccount.Cod, FAccount.Insure})
        services->addWidget(box);
    layout->addLayout(services);
    auto *insure = new QFormLayout;
    FAccount.InsureValue = HotEdit(this, "edtInsureValue");
    insure->addRow(QStringLiteral("保价金额"), FAccount.InsureValue);
    layout->addLayout(insure);
    // Fills the controls before the connection below is made; Show sets the enabled state of the
    // amount field itself.
    FAccount.Show(FController.Options());
    connect(FAccount.Insure, &QCheckBox::toggled, FAccount.InsureValue, &QWidget::setEnabled);
}

QPointer<THotPrintOptionsPanel> THotPrintOptionsPanel::ShowAt(THotPrintController &controller, QWidget *anchor)
{
    auto *panel = new THotPrintOptionsPanel(controller, anchor);
    // A popup is a top-level window placed in screen coordinates, hence mapToGlobal. An anchor 24
    // pixels high puts the panel's top left corner at the anchor's bottom left one.
    if (anchor)
        panel->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    panel->show();
    return panel;
}

void THotPrintOptionsPanel::hideEvent(QHideEvent *event)
{
    // Clicking beside the drop-down, Esc or closing it: what it shows is what the window uses from now on.
    if (!FApplied) {
        // Set before the values are applied, so another hide event does not copy and save them a
        // second time.
        FApplied = true;
        FController.SetOptions(FAccount.Read());
        FController.SaveSettings();
    }
    QFrame::hideEvent(event);
}

void RegisterSfHotPrintOpener()
{
    SetSfHotPrintOpener([](const TWaybillPrintHandoff &handoff) {
        TfrmHotPrint &window = TfrmHotPrint::Instance();
        // The template has to be known before either branch, since the parcel rules and the hint
        // depend on it. The window is made at the first handoff, not at registration.
        window.SetTemplateCode(handoff.templateCode);
        if (handoff.directPrint)
            window.DirectPrint();
        else
            window.exec();
    });
}
