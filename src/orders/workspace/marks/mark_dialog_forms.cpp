/*
 * Builds the mark dialogs and passes input between their widgets and their controllers.
 * Constructors lay out the widgets once; a Confirm then hands the current input to the controller
 * and closes the window only if the controller returns true. Because a window may be shown again,
 * most of them reset or refill themselves in showEvent, where controller state and widgets have to
 * be reset together. The audit window also opens the phrase list, which returns the picked phrase
 * through a callback before it closes.
 */
#include "orders/workspace/marks/mark_dialog_forms.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "确 定" and "退 出" at the foot of a dialog; ok runs the dialog's confirm.
void MarkButtons(QDialog *dialog, QVBoxLayout *layout, const QString &ok, const QString &quit, const std::function<void()> &onOk)
{
    auto *row = new QHBoxLayout;
    auto *okButton = new QPushButton(ok, dialog);
    // The same two object names are used in each dialog built with this helper, so a lookup by
    // name has to start from the dialog in question.
    okButton->setObjectName(QStringLiteral("Ok_btn"));
    auto *quitButton = new QPushButton(quit, dialog);
    quitButton->setObjectName(QStringLiteral("Quit_btn"));
    row->addStretch(1);
    row->addWidget(okButton);
    row->addWidget(quitButton);
    layout->addLayout(row);
    // The dialog is the context object, so the connection ends with it and the captured this in
    // onOk is not used afterwards.
    QObject::connect(okButton, &QPushButton::clicked, dialog, onOk);
    QObject::connect(quitButton, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace

// --- common phrases -----------------------------------------------------------------------------------------------

TfrmExceptionWord::TfrmExceptionWord(IMainPrompts &prompts, std::function<void(const QString &)> picked, QWidget *parent)
    : QDialog(parent), FController(prompts), FPicked(std::move(picked))
{
    setObjectName(QStringLiteral("frmExceptionWord"));
    setWindowTitle(TExceptionWordController::Caption);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("提示：选中短语双击就可"), this));
    FWords = new QListWidget(this);
    layout->addWidget(FWords, 1);
    auto *row = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("增加"), this);
    auto *remove = new QPushButton(QStringLiteral("删除"), this);
    row->addWidget(add);
    row->addWidget(remove);
    layout->addLayout(row);
    connect(add, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // Cancelling leaves ok false and does nothing. An empty text that was confirmed still goes
        // to the controller, which answers with its own message.
        const QString text = QInputDialog::getText(this, QStringLiteral("常用审核短语设置"), QStringLiteral("请输入:"),
                                                   QLineEdit::Normal, QString(), &ok);
        if (ok && FController.Add(text))
            Reload();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        // currentItem() is null when no row is current, for instance in an empty list.
        if (QListWidgetItem *item = FWords->currentItem()) {
            // The text is used before Reload, which destroys the list items and leaves this item
            // pointer dangling.
            FController.Delete(item->text());
            Reload();
        }
    });
    connect(FWords, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { Pick(item->text()); });
}

void TfrmExceptionWord::Reload()
{
    // addItems appends, so without the clear each reload would repeat the whole list.
    FWords->clear();
    FWords->addItems(FController.Words());
}

void TfrmExceptionWord::Pick(const QString &phrase)
{
    // The callback runs before accept(), so the reason is already filled in when the exec() that
    // opened this window returns.
    if (FPicked)
        FPicked(phrase);
    accept();
}

void TfrmExceptionWord::showEvent(QShowEvent *event)
{
    // Read afresh at each showing, so phrases changed elsewhere in the meantime appear.
    Reload();
    QDialog::showEvent(event);
}

// --- audit status ---------------------------------------------------------------------------------------------------

TfrmMarkExceptionStatus::TfrmMarkExceptionStatus(TMarkDialogHost host, QWidget *parent)
    : QDialog(parent), FController(host), FPrompts(host.Prompts)
{
    using TChoice = TMarkExceptionStatusController::TChoice;
    setObjectName(QStringLiteral("frmMarkExceptionStatus"));
    setWindowTitle(TMarkExceptionStatusController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *radios = new QHBoxLayout;
    FWaiting = new QRadioButton(QStringLiteral("等待审核"), this);
    FPassed = new QRadioButton(QStringLiteral("审核通过"), this);
    // The label is the very constant the controller stores as the reason, so the two cannot
    // differ.
    FForGood = new QRadioButton(TMarkExceptionStatusController::PassedForGoodMemo, this);
    FWaiting->setObjectName(QStringLiteral("Waiting_rb"));
    FPassed->setObjectName(QStringLiteral("Passed_rb"));
    FForGood->setObjectName(QStringLiteral("PassedForGood_rb"));
    for (auto [radio, choice] : {std::pair{FWaiting, TChoice::Waiting}, {FPassed, TChoice::Passed}, {FForGood, TChoice::PassedForGood}}) {
        radios->addWidget(radio);
        // choice is captured by value because the loop variable is gone by the time of a click.
        // clicked, unlike toggled, is not emitted by setChecked, so the reset in showEvent does
        // not run Choose.
        connect(radio, &QRadioButton::clicked, this, [this, choice] { Choose(choice); });
    }
    layout->addLayout(radios);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("TopExceptionMemo_mmo"));
    FMemo->setPlaceholderText(QStringLiteral("原因"));
    layout->addWidget(FMemo, 1);
    auto *phrases = new QLabel(QStringLiteral("<a href=\"#\">选择常用短语</a>"), this);
    connect(phrases, &QLabel::linkActivated, this, [this] { Phrases()->exec(); });
    layout->addWidget(phrases);
    MarkButtons(this, layout, QStringLiteral("确 定"), QStringLiteral("退 出"), [this] { Confirm(); });
}

QRadioButton *TfrmMarkExceptionStatus::Radio(TMarkExceptionStatusController::TChoice choice) const
{
    using TChoice = TMarkExceptionStatusController::TChoice;
    // None has no button and gives nullptr, so a caller passing the current choice must check the
    // result.
    return choice == TChoice::Waiting ? FWaiting : choice == TChoice::Passed ? FPassed : choice == TChoice::PassedForGood ? FForGood : nullptr;
}

TfrmExceptionWord *TfrmMarkExceptionStatus::Phrases()
{
    // Created at the first use and then reused. This window is its parent and deletes it, which
    // also keeps the captured this valid for as long as the list exists.
    if (!FPhrases)
        FPhrases = new TfrmExceptionWord(FPrompts, [this](const QString &phrase) {
            // Controller and box are set together so that they agree on the reason.
            FController.PickPhrase(phrase);
            FMemo->setPlainText(phrase);
            // Puts the cursor behind the phrase, so further typing continues it.
            FMemo->moveCursor(QTextCursor::End);
        }, this);
    return FPhrases;
}

void TfrmMarkExceptionStatus::Choose(TMarkExceptionStatusController::TChoice choice)
{
    // Typed text lives only in the box until it is fetched here. Without this step the
    // setPlainText below would replace it with the controller's older memo. With "abc" typed,
    // Passed brings "abc" back unchanged, while PassedForGood brings back its fixed text and locks
    // the box.
    FController.SetMemo(FMemo->toPlainText());
    FController.Choose(choice);
    FMemo->setPlainText(FController.Memo());
    FMemo->setEnabled(FController.MemoEnabled());
}

void TfrmMarkExceptionStatus::Confirm()
{
    // Fetched again because typing after the choice does not notify the controller.
    FController.SetMemo(FMemo->toPlainText());
    if (FController.Confirm())
        accept();
}

void TfrmMarkExceptionStatus::showEvent(QShowEvent *event)
{
    // Clears the choice in the controller along with the buttons below. Otherwise a choice from
    // the last showing could be written with no button marked.
    FController.Show();
    for (QRadioButton *radio : {FWaiting, FPassed, FForGood}) {
        // An auto-exclusive group does not let its checked button be unchecked, so exclusivity is
        // lifted for the moment of clearing and restored right after.
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
    FMemo->clear();
    // The last showing may have ended with PassedForGood, which disables the box.
    FMemo->setEnabled(true);
    QDialog::showEvent(event);
}

// --- printed mark -----------------------------------------------------------------------------------------------------

TfrmMarkPrintLogisticsStatus::TfrmMarkPrintLogisticsStatus(TMarkDialogHost host, QWidget *parent) : QDialog(parent), FController(host)
{
    using TChoice = TMarkPrintLogisticsStatusController::TChoice;
    setObjectName(QStringLiteral("frmMarkPrintLogisticsStatus"));
    setWindowTitle(TMarkPrintLogisticsStatusController::Caption);
    auto *layout = new QVBoxLayout(this);
    FNotPrinted = new QRadioButton(QStringLiteral("未打印"), this);
    FPrinted = new QRadioButton(QStringLiteral("已打印"), this);
    FNotPrinted->setObjectName(QStringLiteral("rbNotPrinted"));
    FPrinted->setObjectName(QStringLiteral("rbPrinted"));
    layout->addWidget(FNotPrinted);
    layout->addWidget(FPrinted);
    // The controller learns the choice only through clicked, so Confirm has no need to read the
    // buttons.
    connect(FNotPrinted, &QRadioButton::clicked, this, [this] { FController.Choose(TChoice::NotPrinted); });
    connect(FPrinted, &QRadioButton::clicked, this, [this] { FController.Choose(TChoice::Printed); });
    MarkButtons(this, layout, QStringLiteral("确定"), QStringLiteral("退出"), [this] { Confirm(); });
}

void TfrmMarkPrintLogisticsStatus::Confirm()
{
    // On false the window stays open, so the user can still make a choice after the message.
    if (FController.Confirm())
        accept();
}

void TfrmMarkPrintLogisticsStatus::showEvent(QShowEvent *event)
{
    // Controller and buttons are reset together, as in the audit window, so an invisible old
    // choice cannot be confirmed.
    FController.Show();
    for (QRadioButton *radio : {FNotPrinted, FPrinted}) {
        radio->setAutoExclusive(false);
        radio->setChecked(false);
        radio->setAutoExclusive(true);
    }
    QDialog::showEvent(event);
}

// --- order status -----------------------------------------------------------------------------------------------------

TfrmMarkStatus::TfrmMarkStatus(TMarkDialogHost host, QWidget *parent) : QDialog(parent), FController(host)
{
    setObjectName(QStringLiteral("frmMarkStatus"));
    setWindowTitle(TMarkStatusController::Caption);
    auto *layout = new QVBoxLayout(this);
    FStatus = new QComboBox(this);
    FStatus->setObjectName(QStringLiteral("TopStatus_cbb"));
    // Free text is possible here, which is why the controller compares it with the known statuses
    // before writing.
    FStatus->setEditable(true);
    FStatus->addItems(TMarkStatusController::DisplayTexts());
    // Adding entries to an empty box selects the first one, and -1 removes that so no status is
    // preselected. This happens only at construction, so a later showing starts with the text left
    // from the last one.
    FStatus->setCurrentIndex(-1);
    layout->addWidget(FStatus);
    MarkButtons(this, layout, QStringLiteral("确 定"), QStringLiteral("退 出"), [this] { Confirm(); });
}

void TfrmMarkStatus::Confirm()
{
    if (FController.Confirm(FStatus->currentText()))
        accept();
}

// --- courier ------------------------------------------------------------------------------------------------------------

TfrmMarkCompanyCodeNameByXuanTrueDeXuhao::TfrmMarkCompanyCodeNameByXuanTrueDeXuhao(TMarkDialogHost host, QWidget *parent)
    : QDialog(parent), FController(host)
{
    setObjectName(QStringLiteral("frmMarkCompanyCodeNameByXuanTrueDeXuhao"));
    setWindowTitle(TMarkCompanyCodeNameController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("快递类型："), this));
    FCompany = new QComboBox(this);
    FCompany->setObjectName(QStringLiteral("TopCompanyName_cbb"));
    row->addWidget(FCompany, 1);
    layout->addLayout(row);
    MarkButtons(this, layout, QStringLiteral("确  定"), QStringLiteral("退  出"), [this] { Confirm(); });
}

void TfrmMarkCompanyCodeNameByXuanTrueDeXuhao::Confirm()
{
    // With no entry selected the text is empty; the controller then writes nothing, releases the
    // selection and lets the window close.
    if (FController.Confirm(FCompany->currentText()))
        accept();
}

void TfrmMarkCompanyCodeNameByXuanTrueDeXuhao::showEvent(QShowEvent *event)
{
    // Emptied when shown and filled from the courier table, so a courier added meanwhile is offered.
    FCompany->clear();
    FCompany->addItems(FController.CompanyNames());
    // Undoes the automatic selection of the first name, so confirming straight away does not
    // assign that courier.
    FCompany->setCurrentIndex(-1);
    QDialog::showEvent(event);
}
