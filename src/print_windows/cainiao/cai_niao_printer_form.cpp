/*
 * Puts the printer settings of one template on screen and passes them through the controller,
 * which does the reading, checking and writing. Opening the dialog copies the controller's fields
 * into the widgets, and the save button copies them back before Save. Key presses in the two
 * offset boxes are caught by an event filter and decided by the controller's typing rule. FPrompts
 * is built before FController, which holds a reference to it.
 */
#include "print_windows/cainiao/cai_niao_printer_form.h"

#include "data/client_dm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The printer list asks the print program for its printers each time it opens.
class TCaiNiaoPrinterBox : public QComboBox {
public:
    TCaiNiaoPrinterBox(TCaiNiaoPrinterController &controller, QWidget *parent) : QComboBox(parent), FController(controller) {}

    void showPopup() override
    {
        // Clearing the list also empties the editable text, so the shown printer is kept and put
        // back after the refill.
        const QString current = currentText();
        const QStringList printers = FController.LoadPrinters();
        clear();
        addItems(printers);
        setCurrentText(current);
        // With no printers the list stays shut; LoadPrinters has already told the user why.
        if (!printers.isEmpty())
            QComboBox::showPopup();
    }

private:
    TCaiNiaoPrinterController &FController;
};

} // namespace

TfrmCaiNiaoPrinter::TfrmCaiNiaoPrinter(TCaiNiaoPrintClient &client, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(FPrompts, client)
{
    setObjectName(QStringLiteral("frmCaiNiaoPrinter"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FPrinter = new TCaiNiaoPrinterBox(FController, this);
    FPrinter->setObjectName(QStringLiteral("cbbPrinter"));
    FPrinter->setEditable(true);
    form->addRow(QStringLiteral("选择打印机"), FPrinter);
    const auto offset = [&](const char *name, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(name));
        // The filter is what applies the typing rule: without it the box would take any character.
        edit->installEventFilter(this);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(new QLabel(QStringLiteral("毫米"), this));
        form->addRow(label, row);
        return edit;
    };
    FOffsetLeft = offset("edtOffsetLeft", QStringLiteral("水平偏移量"));
    FOffsetTop = offset("edtOffsetTop", QStringLiteral("垂直偏移量"));
    layout->addLayout(form);
    FLogoUp = new QCheckBox(QStringLiteral("需要打印上联快递图标"), this);
    FLogoUp->setObjectName(QStringLiteral("chkCpLogoUp"));
    FLogoDown = new QCheckBox(QStringLiteral("需要打印下联快递图标"), this);
    FLogoDown->setObjectName(QStringLiteral("chkCpLogoDown"));
    layout->addWidget(FLogoUp);
    layout->addWidget(FLogoDown);
    auto *buttons = new QHBoxLayout;
    auto *save = new QPushButton(QStringLiteral("保 存"), this);
    save->setObjectName(QStringLiteral("btnSave"));
    auto *quit = new QPushButton(QStringLiteral("退 出"), this);
    quit->setObjectName(QStringLiteral("btnExit"));
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &TfrmCaiNiaoPrinter::SaveClicked);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmCaiNiaoPrinter::showEvent(QShowEvent *event)
{
    // Caption and section depend on the template code and name, so both must be set before the
    // dialog is shown. Each showing reads the ini again and drops unsaved edits.
    setWindowTitle(FController.Caption());
    FController.Show();
    FPrinter->setCurrentText(FController.Printer);
    FOffsetTop->setText(FController.OffsetTop);
    FOffsetLeft->setText(FController.OffsetLeft);
    FLogoUp->setChecked(FController.LogoUp);
    FLogoDown->setChecked(FController.LogoDown);
    QDialog::showEvent(event);
}

bool TfrmCaiNiaoPrinter::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    if (typed.size() != 1 || typed == QLatin1String("\b") || typed == QLatin1String("\r"))
        return false;  // moving, deleting and Enter do what they always do
    QString text = edit->text();
    // A typed key replaces the selection, so the selected part leaves the copy before the rule
    // sees it. With "2.5" selected in "12.5", typing "7" works on "1" at caret 1 and gives "17"; a
    // "." would pass too, since the old one is gone from the copy.
    if (edit->hasSelectedText()) {
        text.remove(edit->selectionStart(), edit->selectedText().size());
        edit->setCursorPosition(edit->selectionStart());
    }
    int cursor = edit->cursorPosition();
    if (TCaiNiaoPrinterController::TypeOffsetKey(text, cursor, typed.at(0))) {
        edit->setText(text);
        edit->setCursorPosition(cursor);
    }
    // The key counts as handled whether it was accepted or refused; passing it on would let the
    // box insert it a second time.
    return true;
}

void TfrmCaiNiaoPrinter::SaveClicked()
{
    FController.Printer = FPrinter->currentText();
    FController.OffsetTop = FOffsetTop->text();
    FController.OffsetLeft = FOffsetLeft->text();
    FController.LogoUp = FLogoUp->isChecked();
    FController.LogoDown = FLogoDown->isChecked();
    // A refused save keeps the dialog open with its entries, so the user can pick a printer and
    // try again.
    if (FController.Save())
        accept();
}

void TfrmCaiNiaoPrinter::ShowPrinter(const QString &templateCode, const QString &templateName, QWidget *parent)
{
    TfrmCaiNiaoPrinter dialog(TfrmClientDm::Instance().CaiNiaoPrint(), parent);
    dialog.SetPrinterTemplateCode(templateCode);
    // A template without a name is shown in the title by its code.
    dialog.SetPrinterTemplateName(templateName.isEmpty() ? templateCode : templateName);
    dialog.exec();
}
