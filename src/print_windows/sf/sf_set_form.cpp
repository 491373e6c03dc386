/*
 * Builds the options dialog and copies values between its widgets and the controller, which does
 * the reading and writing of settings. Each showing loads the stored options into the widgets, and
 * the save button copies the widgets back before it calls Save and closes the dialog. Radio button
 * ids double as the controller's list indexes, so both sides must keep the same order.
 */
#include "print_windows/sf/sf_set_form.h"

#include <QButtonGroup>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmSfSet::TfrmSfSet(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("frmSfSet"));
    setWindowTitle(TSfSetController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FInsure = new QLineEdit(this);
    FInsure->setObjectName(QStringLiteral("edtInsure"));
    auto *money = new QDoubleValidator(0, 1e9, 2, FInsure);
    // Standard notation keeps exponent input such as "1e5" from being accepted as an amount.
    money->setNotation(QDoubleValidator::StandardNotation);
    FInsure->setValidator(money);
    form->addRow(QStringLiteral("保价金额（0表示不保价）"), FInsure);
    layout->addLayout(form);
    const auto group = [&](const char *name, const QString &caption, std::initializer_list<const char16_t *> items) {
        auto *box = new QGroupBox(caption, this);
        box->setObjectName(QString::fromLatin1(name));
        auto *row = new QHBoxLayout(box);
        auto *buttons = new QButtonGroup(this);
        int id = 0;
        for (const char16_t *text : items) {
            auto *radio = new QRadioButton(QString::fromUtf16(text), box);
            radio->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(name)).arg(id));
            // The explicit id is needed because QButtonGroup would otherwise hand out negative ids
            // starting at -2, which are no list indexes.
            buttons->addButton(radio, id++);
            row->addWidget(radio);
        }
        layout->addWidget(box);
        return buttons;
    };
    FTimed = group("rgTimedDelivery", QStringLiteral("时效服务"), {u"顺丰即日", u"顺丰次晨", u"顺丰次日", u"顺丰隔日"});
    FPayment = group("rgPaymentType", QStringLiteral("付款方式"), {u"现结", u"月结", u"到付", u"第三方"});
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("保 存"), this);
    save->setObjectName(QStringLiteral("BitBtn1"));
    auto *quit = new QPushButton(QStringLiteral("退 出"), this);
    quit->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] {
        FController.InsureText = FInsure->text();
        // checkedId gives -1 when no button is checked, the same value the controller uses for no
        // choice.
        FController.TimedDelivery = FTimed->checkedId();
        FController.PaymentType = FPayment->checkedId();
        FController.Save();
        accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSfSet::showEvent(QShowEvent *event)
{
    // The current choices go in first because Show changes an index only when it recognises the
    // stored text; otherwise the button checked now stays checked. With -1 the look-up below finds
    // no button, hence the null tests.
    FController.TimedDelivery = FTimed->checkedId();
    FController.PaymentType = FPayment->checkedId();
    FController.Show();
    FInsure->setText(FController.InsureText);
    if (QAbstractButton *b = FTimed->button(FController.TimedDelivery))
        b->setChecked(true);
    if (QAbstractButton *b = FPayment->button(FController.PaymentType))
        b->setChecked(true);
    QDialog::showEvent(event);
}

void TfrmSfSet::ShowOptions(const QString &templateCode, QWidget *parent)
{
    TfrmSfSet window(parent);
    // The code has to be set before exec, since showing the window triggers showEvent, which
    // already reads the template's section.
    window.SetSfTemplateCode(templateCode);
    window.exec();
}
