/*
 * Shows the controller's courier cards as group boxes and passes the user's choices back.
 * SetOrders fills the controller first and then builds one box per card, with box and card sharing
 * the same index. Combo box changes are written straight into the card at that index, and each
 * OnChanged from the controller runs ShowState, which copies hint, titles, enabled states and log
 * into the widgets.
 */
#include "print_windows/cainiao/guo_guo_send_form.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TfrmGuoGuoSend::TfrmGuoGuoSend(QWidget *parent)
    : QDialog(parent), FController([this](const QString &text) {
          // Every message is logged, but a box opens only where dialogs are allowed. It can appear
          // before the dialog itself is shown, since SetOrders already reports from the
          // controller.
          TLog::Info(TGuoGuoSendController::Caption, text);
          if (CanShowDialogs())
              ShowMessageDialog(this, windowTitle(), windowTitle(), text);
      })
{
    setWindowTitle(TGuoGuoSendController::Caption);
    setObjectName(QStringLiteral("frmGuoGuoSend"));
    auto *layout = new QVBoxLayout(this);
    lblHint = new QLabel(this);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);
    layout->addWidget(lblHint);
    auto *scroll = new QScrollArea(this);
    auto *host = new QWidget(scroll);
    FCards = new QVBoxLayout(host);
    scroll->setWidget(host);
    scroll->setWidgetResizable(true);
    layout->addWidget(scroll, 1);
    mmLog = new QPlainTextEdit(this);
    mmLog->setObjectName(QStringLiteral("mmLog"));
    mmLog->setReadOnly(true);
    layout->addWidget(mmLog);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    pbPrint = new QPushButton(QStringLiteral("打印(&P)"), this);
    pbPrint->setObjectName(QStringLiteral("pbPrint"));
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("pbCancel"));
    buttons->addWidget(pbPrint);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(640, 520);
    // The result of Print is not needed here: the controller has already reported an unusable
    // template through its message callback.
    connect(pbPrint, &QPushButton::clicked, this, [this] { FController.Print(); });
    // The flag is set before closing, so that a run still in its loop stops before its next order.
    connect(cancel, &QPushButton::clicked, this, [this] {
        FController.Cancel();
        reject();
    });
    // Connected last because ShowState uses the hint label, the print button and the log, which
    // must exist by then.
    FController.OnChanged = [this] { ShowState(); };
}

void TfrmGuoGuoSend::SetOrders(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service)
{
    FController.SetOrders(orders, service);
    BuildCards();
    ShowState();
}

void TfrmGuoGuoSend::BuildCards()
{
    // Deleting a box also removes its labels and combo boxes and takes it out of the layout. The
    // list is cleared at once so that no dangling pointer stays for ShowState.
    qDeleteAll(FCardWidgets);
    FCardWidgets.clear();
    QList<TGuoGuoPrintTemplate> &cards = FController.Templates();
    for (int c = 0; c < cards.size(); ++c) {
        TGuoGuoPrintTemplate &card = cards[c];
        auto *box = new QGroupBox(card.Title);
        box->setObjectName(QStringLiteral("card_") + card.CompanyCode);
        box->setMinimumSize(280, 200);
        auto *rows = new QVBoxLayout(box);
        rows->addWidget(new QLabel(card.Text, box));
        auto *printers = new QComboBox(box);
        printers->setObjectName(QStringLiteral("cbxPrinter_") + card.CompanyCode);
        printers->setToolTip(QStringLiteral("请选择电子面单输出打印机"));
        printers->addItems(card.Printers);
        // The index is set before the signals are connected, so filling the boxes does not write
        // back into the card. An index of -1 leaves the box without a selection.
        printers->setCurrentIndex(card.PrinterIndex);
        auto *templates = new QComboBox(box);
        templates->setObjectName(QStringLiteral("cbxTemplate_") + card.CompanyCode);
        templates->setToolTip(QStringLiteral("请选择电子面单模板"));
        for (const TWaybillTemplateData &entry : card.WaybillTemplates)
            templates->addItem(entry.Name);
        templates->setCurrentIndex(card.TemplateIndex);
        rows->addWidget(printers);
        rows->addWidget(templates);
        // Captures the index, not a reference to the card, and looks the card up at each change.
        // This relies on the boxes being rebuilt whenever the card list is.
        connect(printers, &QComboBox::currentIndexChanged, this, [this, c](int index) { FController.Templates()[c].PrinterIndex = index; });
        connect(templates, &QComboBox::currentIndexChanged, this, [this, c](int index) { FController.Templates()[c].TemplateIndex = index; });
        FCards->addWidget(box);
        FCardWidgets << box;
    }
    FCards->addStretch();
}

void TfrmGuoGuoSend::ShowState()
{
    lblHint->setText(FController.Hint());
    pbPrint->setEnabled(FController.PrintEnabled());
    const QList<TGuoGuoPrintTemplate> &cards = FController.Templates();
    // Both limits are needed: during SetOrders the controller reports changes before BuildCards
    // has run, when the numbers of cards and boxes can differ. The cast holds because BuildCards
    // puts only group boxes in the list.
    for (int c = 0; c < cards.size() && c < FCardWidgets.size(); ++c) {
        auto *box = static_cast<QGroupBox *>(FCardWidgets[c]);
        box->setTitle(cards[c].State.isEmpty() ? cards[c].Title : cards[c].State);
        box->setEnabled(cards[c].Enabled);
    }
    mmLog->setPlainText(FController.Log().join(u'\n'));
}

void TfrmGuoGuoSend::ShowGuoGuoSend(const std::vector<IOrderItemPtr> &orders, const IGuoGuoServicePtr &service, QWidget *parent)
{
    TfrmGuoGuoSend dialog(parent);
    // The numbers are written here even if the dialog never opens.
    dialog.SetOrders(orders, service);
    if (dialog.Controller().SellerPrints())
        dialog.exec();
}
