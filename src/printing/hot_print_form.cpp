/*
 * Collects the account, service and parcel settings of an SF thermal print run and shows the run's
 * progress and log. The controller holds the values: ShowFields copies them into the widgets,
 * ReadFields copies the widgets back, and FLoading keeps the first from setting off the second.
 * Account and service changes are saved as they are made, and a start reads the widgets once more.
 * During a run the controller calls back for the printer, progress, state and event handling. One
 * window is kept and reused by the opener registered at the end.
 */
#include "printing/hot_print_form.h"

#include "data/trades/trade_api.h"
#include "printing/waybill_print_handoff.h"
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

// The QPointer turns null when the window is deleted, so Instance makes a new window then instead
// of returning a dangling one.
QPointer<TfrmHotPrint> &HotPrintInstance()
{
    static QPointer<TfrmHotPrint> window;
    return window;
}

// The printer of the run's first label, chosen in the print dialog where somebody can see it.
bool HotPrintChoosePrinter(QWidget *parent, QString &printer)
{
    if (!CanShowDialogs())
        return true;
    // A stored printer that is no longer installed is not set, so the dialog starts from the
    // default printer. Cancelling returns false and leaves the caller's name as it was.
    QPrinter target(QPrinter::HighResolution);
    if (!printer.isEmpty() && !QPrinterInfo::printerInfo(printer).isNull())
        target.setPrinterName(printer);
    QPrintDialog dialog(&target, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    printer = target.printerName();
    return true;
}

} // namespace

// FPrompts is declared before FController in the class and so exists when it is handed over. The
// Changed and Progress callbacks use widgets created in the body below, so the controller must not
// call them before those exist. The event callback handles user input too, for up to 50 ms a call,
// so a click on "停止" or an attempt to close can arrive in the middle of a run.
TfrmHotPrint::TfrmHotPrint(QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController({.Prompts = FPrompts,
                   .ChoosePrinter = [this](QString &printer) { return HotPrintChoosePrinter(this, printer); },
                   .Changed = [this] { ShowState(); },
                   .Progress = [this](int position, int maximum) {
                       // A progress bar with both limits at 0 shows a moving busy sign; 0 of 0 is
                       // therefore shown as 0 of 1, an empty bar.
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
    FServer->setEditable(true);
    FServer->addItems(FController.Servers());
    account->addRow(QStringLiteral("服务器名"), FServer);
    const auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    FSfUid = edit("edtSfUid");
    account->addRow(QStringLiteral("顾客编码"), FSfUid);
    FSfPwd = edit("edtSfPwd");
    FSfPwd->setEchoMode(QLineEdit::Password);
    account->addRow(QStringLiteral("校验字段"), FSfPwd);
    FSfCustid = edit("edtSfCustid");
    account->addRow(QStringLiteral("月结卡号"), FSfCustid);
    FExpressType = new QComboBox(this);
    FExpressType->setObjectName(QStringLiteral("cbbExpressType"));
    FExpressType->addItems(THotPrintController::ExpressTypes());
    account->addRow(QStringLiteral("业务类型"), FExpressType);
    layout->addLayout(account);

    auto *pay = new QGroupBox(QStringLiteral("付款方式"), this);
    pay->setObjectName(QStringLiteral("rgPayMethod"));
    auto *payLayout = new QHBoxLayout(pay);
    FPayMethod = new QButtonGroup(this);
    const char16_t *payTexts[] = {u"寄件方付", u"收件方付", u"第三方付"};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(QString::fromUtf16(payTexts[i]), pay);
        radio->setObjectName(QStringLiteral("rbPayMethod%1").arg(i + 1));
        // The ids run from 1 to 3 and are the payment codes themselves: ReadFields stores the
        // checked id as text and ShowFields finds the button by it.
        FPayMethod->addButton(radio, i + 1);
        payLayout->addWidget(radio);
    }
    layout->addWidget(pay);

    auto *services = new QGroupBox(QStringLiteral("增值服务"), this);
    auto *servicesLayout = new QHBoxLayout(services);
    const auto check = [this](QWidget *owner, const char *name, const QString &text) {
        auto *c = new QCheckBox(text, owner);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    };
    FInsure = check(services, "chkInsure", QStringLiteral("订单保价"));
    FInsureValue = edit("edtInsureValue");
    FCod = check(services, "chkCod", QStringLiteral("代收货款"));
    FFresh = check(services, "chkFresh", QStringLiteral("保鲜服务"));
    servicesLayout->addWidget(FInsure);
    servicesLayout->addWidget(FInsureValue);
    servicesLayout->addWidget(FCod);
    servicesLayout->addWidget(FFresh);
    layout->addWidget(services);

    auto *parcels = new QFormLayout;
    FPackageCount = edit("edtPackageCount");
    FPackageHint = new QLabel(this);
    FPackageHint->setObjectName(QStringLiteral("lblPackageHint"));
    auto *packageRow = new QHBoxLayout;
    packageRow->addWidget(FPackageCount);
    packageRow->addWidget(FPackageHint);
    parcels->addRow(QStringLiteral("包裹数"), packageRow);
    FWeight = edit("edtWeight");
    parcels->addRow(QStringLiteral("重量(Kg)"), FWeight);
    layout->addLayout(parcels);
    FReplaceOnDup = check(this, "chkReplaceOnDup", QStringLiteral("单号重复时自动处理"));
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
    for (QLineEdit *field : {FSfUid, FSfPwd, FSfCustid})
        connect(field, &QLineEdit::editingFinished, this, [this] {
            // No FLoading check is needed here, as setText does not raise editingFinished; the
            // signals connected below are raised by changes from code as well.
            ReadFields();
            FController.SaveSettings();
        });
    connect(FExpressType, &QComboBox::currentIndexChanged, this, [this] {
        // ShowFields changes this box while later widgets still hold old values; reading them back
        // at that point would overwrite the loaded settings and save the mixture.
        if (FLoading)
            return;
        ReadFields();
        FController.SaveSettings();
    });
    for (QAbstractButton *button : FPayMethod->buttons())
        connect(button, &QAbstractButton::toggled, this, [this](bool on) {
            // One choice raises toggled twice, for the button going off and for the one going on;
            // only the second is saved.
            if (FLoading || !on)
                return;
            ReadFields();
            FController.SaveSettings();
        });
    for (QCheckBox *box : {FInsure, FCod})
        connect(box, &QCheckBox::toggled, this, [this] {
            // Done before the loading check, so the value box follows the insurance box whether
            // the user or ShowFields changed it.
            FInsureValue->setEnabled(FInsure->isChecked());
            if (FLoading)
                return;
            ReadFields();
            FController.SaveSettings();
        });
    connect(FStart, &QPushButton::clicked, this, &TfrmHotPrint::StartPrintClicked);
    connect(FStop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
    resize(560, 640);
}

TfrmHotPrint::~TfrmHotPrint() = default;

TfrmHotPrint &TfrmHotPrint::Instance()
{
    QPointer<TfrmHotPrint> &window = HotPrintInstance();
    if (!window) {
        window = new TfrmHotPrint;
        // The window has no parent to delete it, so its deletion is tied to the end of the
        // application, while the application object a widget needs still exists.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, &QObject::deleteLater);
    }
    return *window;
}

void TfrmHotPrint::SetTemplateCode(const QString &code)
{
    FController.SetTemplateCode(code);
    setToolTip(code);
}

void TfrmHotPrint::ShowRoutine()
{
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
    // A visible window was loaded by its showEvent; loading again would replace what the user has
    // typed since.
    if (!isVisible())
        ShowRoutine();
    StartPrintClicked();
}

// Reads the widgets first, so that values without a save of their own, such as weight and parcel
// count, reach the run. A standard exception ends here, logged and shown, so the fields are
// refreshed after a failed run too and DirectPrint's caller does not see it.
void TfrmHotPrint::StartPrintClicked()
{
    ReadFields();
    try {
        FController.StartPrint();
    } catch (const std::exception &error) {
        TLog::Error(QStringLiteral("[顺丰热敏]"), QString::fromUtf8(error.what()));
        FPrompts.Inform(QString::fromUtf8(error.what()));
    }
    ShowFields();
}

void TfrmHotPrint::ReadFields()
{
    THotPrintController::TFields &f = FController.Fields();
    f.Server = FServer->currentText();
    f.SfUid = FSfUid->text();
    f.SfPwd = FSfPwd->text();
    f.SfCustid = FSfCustid->text();
    // Keeps what stands before the first bar: "1|name" gives "1", and a text without a bar is
    // taken whole.
    f.SfExpressType = FExpressType->currentText().section(u'|', 0, 0);
    // checkedId() is -1 when no button is checked, which becomes 1, the first payment method.
    f.SfPayMethod = QString::number(qMax(FPayMethod->checkedId(), 1));
    f.SfInsure = FInsure->isChecked();
    f.SfCod = FCod->isChecked();
    f.SfFresh = FFresh->isChecked();
    f.InsureValue = FInsureValue->text();
    f.PackageCount = FPackageCount->text();
    f.Weight = FWeight->text();
    f.ReplaceOnDupRequest = FReplaceOnDup->isChecked();
}

void TfrmHotPrint::ShowFields()
{
    FLoading = true;
    const THotPrintController::TFields &f = FController.Fields();
    FServer->setCurrentText(f.Server);
    FSfUid->setText(f.SfUid);
    FSfPwd->setText(f.SfPwd);
    FSfCustid->setText(f.SfCustid);
    // A negative index, for a code not in the list, selects the first entry; the next ReadFields
    // then takes over that entry's code.
    FExpressType->setCurrentIndex(qMax(THotPrintController::ExpressTypeIndex(f.SfExpressType), 0));
    // There is no button for an id outside 1 to 3, and a text that is no number gives 0; the
    // earlier choice then stays.
    if (QAbstractButton *pay = FPayMethod->button(f.SfPayMethod.toInt()))
        pay->setChecked(true);
    FInsure->setChecked(f.SfInsure);
    FInsureValue->setEnabled(f.SfInsure);
    FCod->setChecked(f.SfCod);
    FPackageCount->setText(f.PackageCount);
    FPackageCount->setEnabled(FController.IsCluster());
    FPackageHint->setText(FController.PackageHint());
    FWeight->setText(f.Weight);
    FLoading = false;
    ShowState();
}

void TfrmHotPrint::ShowState()
{
    FStart->setEnabled(!FController.Running());
    // The text is replaced only when it differs, so a refresh without news keeps the user's scroll
    // position and selection. Replacing it puts the view back at the top, hence the scroll to the
    // end.
    if (FLog->toPlainText() != FController.LogText()) {
        FLog->setPlainText(FController.LogText());
        FLog->verticalScrollBar()->setValue(FLog->verticalScrollBar()->maximum());
    }
}

// Esc, the close button, accept() and reject() all come through here, which makes it the one place
// to hold the window open during a run.
void TfrmHotPrint::done(int result)
{
    // A run ends between groups ("停止"); the window stays until it has.
    if (FController.Running()) {
        // Only asks for the stop; this closing is dropped, and the window has to be closed again
        // once the run is over.
        FController.SetIsStop(true);
        return;
    }
    QDialog::done(result);
    TTradeApi().MyRefreshTable(true);
}

void RegisterSfHotPrintOpener()
{
    SetSfHotPrintOpener([](const TWaybillPrintHandoff &handoff) {
        // The template code is set before either path starts, so both work with the code of this
        // handoff and not with that of the previous one. DirectPrint does not itself show the
        // window, while exec() returns only when it is closed.
        TfrmHotPrint &window = TfrmHotPrint::Instance();
        window.SetTemplateCode(handoff.templateCode);
        if (handoff.directPrint)
            window.DirectPrint();
        else
            window.exec();
    });
}
