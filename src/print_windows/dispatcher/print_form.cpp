/*
 * Shows the state of a TPrintDispatcher and passes the user's choices back to it; no printing
 * logic lives here. The constructor builds the widgets and gives the controller callbacks for
 * preview, status, progress and closing. On each show the controller reloads first, then
 * ShowState() redraws pages, lists and buttons from it. A template choice or a button press goes
 * to the controller and ends in ShowState() again, so the widgets follow the controller's state.
 * FFilling is raised while the lists are rebuilt, so that their change signals are not taken for
 * choices of the user.
 */
#include "print_windows/dispatcher/print_form.h"

#include "report/report_preview.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// One waybill button: Name becomes the Qt object name and Caption the UTF-16 label. The
// constructor and ShowState() both walk the same table, so every entry has its widget in FButtons.
struct TPrintFormButton {
    TPrintButton Button;
    const char *Name;
    const char16_t *Caption;
};

const TPrintFormButton PrintFormButtons[] = {
    {TPrintButton::PuTong, "PuTong_btn", u"打印普通快递单"},
    {TPrintButton::CaiNiao, "CaiNiao_btn", u"打印菜鸟热敏单"},
    {TPrintButton::KdHot, "KdHot_btn", u"打印快递热敏单"},
    {TPrintButton::Jop, "JopCodPrint_btn", u"打印京东热敏单"},
    {TPrintButton::Pdd, "btnPrintPdd", u"打印拼多多热敏单"},
    {TPrintButton::Douyin, "btnPrintDouyin", u"打印抖音热敏单"},
    {TPrintButton::KuaiShou, "btnPrintKuaiShou", u"打印快手热敏单"},
};

} // namespace

// FPrompts has to be built before FController, which receives a reference to it. The status and
// progress callbacks use widgets that the body creates later, so the controller may call them only
// once construction is done.
TfrmPrint::TfrmPrint(std::function<void()> createOutSid, QWidget *parent)
    : QDialog(parent), FPrompts(this),
      FController({.Prompts = FPrompts,
                   .Preview = [this](TReportEngine &engine) { ShowReportPreview(engine, this); },
                   .CreateOutSid = std::move(createOutSid),
                   .Status = [this](const QString &text) { FStatus->setText(text); },
                   .Progress = [this](int position, int maximum) {
                       // A QProgressBar whose minimum and maximum are both 0 shows an endless busy
                       // animation, so a maximum of 0 is raised to 1.
                       FProgress->setMaximum(qMax(maximum, 1));
                       FProgress->setValue(position);
                   },
                   .Close = [this] { accept(); },
                   .Parent = this})
{
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(TPrintDispatcher::Caption);
    auto *layout = new QVBoxLayout(this);
    FPages = new QStackedWidget(this);
    auto *mixed = new QLabel(TPrintDispatcher::MixedPlatformText, FPages);
    mixed->setWordWrap(true);
    // The order of the two addWidget calls on FPages matters: ShowState() picks index 0 for mixed
    // platforms and 1 for printing.
    FPages->addWidget(mixed);
    auto *printing = new QWidget(FPages);
    auto *grid = new QGridLayout(printing);
    auto *form = new QFormLayout;
    FTemplate = new QComboBox(printing);
    FTemplate->setObjectName(QStringLiteral("tcTemplate"));
    FWaybillPrinter = new QComboBox(printing);
    FInvoice = new QComboBox(printing);
    FInvoicePrinter = new QComboBox(printing);
    form->addRow(QStringLiteral("选择快递单模板"), FTemplate);
    form->addRow(QStringLiteral("快递单打印机"), FWaybillPrinter);
    grid->addLayout(form, 0, 0, 1, 2);
    int row = 1, column = 0;
    for (const TPrintFormButton &b : PrintFormButtons) {
        auto *button = new QPushButton(QString::fromUtf16(b.Caption), printing);
        button->setObjectName(QString::fromLatin1(b.Name));
        FButtons.insert(int(b.Button), button);
        grid->addWidget(button, row, column);
        connect(button, &QPushButton::clicked, this, [this, which = b.Button] { Pressed(which); });
        // Two buttons to a row, starting at row 1. The seven entries end with the last one alone
        // at row 4, column 0, so row is still 4 afterwards and the ++row below puts the
        // packing-list form on row 5 and its button on row 6.
        if (++column == 2) {
            column = 0;
            ++row;
        }
    }
    auto *invoiceForm = new QFormLayout;
    invoiceForm->addRow(QStringLiteral("选择发货单模板"), FInvoice);
    invoiceForm->addRow(QStringLiteral("发货单打印机"), FInvoicePrinter);
    grid->addLayout(invoiceForm, ++row, 0, 1, 2);
    FInvoiceButton = new QPushButton(QStringLiteral("打印发货单"), printing);
    FInvoiceButton->setObjectName(QStringLiteral("PrintInvoice_btn"));
    grid->addWidget(FInvoiceButton, ++row, 0, 1, 2);
    FPages->addWidget(printing);
    layout->addWidget(FPages);
    FStatus = new QLabel(this);
    FProgress = new QProgressBar(this);
    layout->addWidget(FStatus);
    layout->addWidget(FProgress);

    connect(FTemplate, &QComboBox::currentIndexChanged, this, [this] {
        if (FFilling)
            return;
        // The plain template name is kept under the tooltip role, because the visible text is
        // indented. With no current entry this yields an empty name, which clears the choice.
        FController.SelectTemplate(FTemplate->currentData(Qt::ToolTipRole).toString());
        ShowState();
    });
    connect(FInvoice, &QComboBox::currentTextChanged, this, [this](const QString &name) {
        if (!FFilling)
            FController.SetInvoiceTemplate(name);
    });
    // textActivated fires only when the user picks an entry, not on changes made by code, so the
    // printer boxes need no FFilling test.
    connect(FWaybillPrinter, &QComboBox::textActivated, this, [this](const QString &name) { FController.SetWaybillPrinter(name); });
    connect(FInvoicePrinter, &QComboBox::textActivated, this, [this](const QString &name) { FController.SetInvoicePrinter(name); });
    connect(FInvoiceButton, &QPushButton::clicked, this, [this] {
        FInvoiceButton->setEnabled(false);
        FController.PrintInvoice();
        // Enabled again by hand, since ShowState() sets only the buttons of the waybill table.
        FInvoiceButton->setEnabled(true);
        ShowState();
    });
}

void TfrmPrint::showEvent(QShowEvent *event)
{
    FController.Show();
    ShowState();
    QDialog::showEvent(event);
}

void TfrmPrint::Pressed(TPrintButton button)
{
    // All waybill buttons stay off while the controller works, so a second click cannot start
    // another print; ShowState() then enables those the chosen template allows.
    for (QPushButton *b : std::as_const(FButtons))
        b->setEnabled(false);
    FController.Press(button);
    ShowState();
}

void TfrmPrint::ShowState()
{
    // Must be set before the first clear(): clearing or filling a box emits change signals, which
    // would otherwise overwrite the controller's chosen templates with an empty or first entry.
    FFilling = true;
    FPages->setCurrentIndex(FController.MixedPlatforms() ? 0 : 1);
    // The drop-down tree as a list: the families are headings that cannot be chosen.
    FTemplate->clear();
    auto *model = qobject_cast<QStandardItemModel *>(FTemplate->model());
    int selected = -1;
    for (const TPrintTemplateNode &group : FController.Tree()) {
        FTemplate->addItem(group.Text, QString());
        if (model)
            model->item(FTemplate->count() - 1)->setEnabled(false);
        for (const TPrintTemplateNode &node : group.Children) {
            FTemplate->addItem(QStringLiteral("    ") + node.Text, node.Code);
            FTemplate->setItemData(FTemplate->count() - 1, node.Text, Qt::ToolTipRole);
            if (node.Text == FController.SelectedTemplate())
                selected = FTemplate->count() - 1;
        }
    }
    // Adding to an empty box makes its first entry current, here a family heading. Setting -1 when
    // no template matches leaves the box without a choice.
    FTemplate->setCurrentIndex(selected);
    const auto fillPrinters = [this](QComboBox *box, const QString &current) {
        box->clear();
        box->addItems(FController.Printers());
        // With no remembered printer the box stays on its first entry; this only displays it and
        // stores nothing.
        if (!current.isEmpty())
            box->setCurrentText(current);
    };
    fillPrinters(FWaybillPrinter, FController.WaybillPrinter());
    fillPrinters(FInvoicePrinter, FController.InvoicePrinter());
    FInvoice->clear();
    FInvoice->addItems(FController.InvoiceTemplateNames());
    FInvoice->setCurrentText(FController.InvoiceTemplate());
    for (const TPrintFormButton &b : PrintFormButtons) {
        const TPrintButtonState state = FController.ButtonState(b.Button);
        FButtons.value(int(b.Button))->setEnabled(state.Enabled);
        FButtons.value(int(b.Button))->setToolTip(state.Hint);
    }
    FFilling = false;
}
