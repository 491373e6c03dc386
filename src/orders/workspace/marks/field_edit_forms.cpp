/*
 * Builds the two dialogs in code and ties their widgets to the controllers, which hold the rules
 * and the chosen operation or column. A click on a radio button goes to Choose, which tells the
 * controller and then refreshes the text fields from it. The confirm and start buttons pass the
 * texts on and close the dialog only when the controller returns true. The widgets are children of
 * their dialog, so Qt deletes them with it.
 */
#include "orders/workspace/marks/field_edit_forms.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The row belongs to no widget yet when this is called, so the button gets its parent here. It is
// returned for the caller to connect.
QPushButton *FieldEditButton(QWidget *parent, QHBoxLayout *row, const QString &caption, const QString &name)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    row->addWidget(button);
    return button;
}

} // namespace

// --- field editor ---------------------------------------------------------------------------------------------------

TfrmAddEditReplaceFieldValue::TfrmAddEditReplaceFieldValue(IMainPrompts &prompts, QWidget *parent)
    : QDialog(parent), FController(prompts)
{
    using TOp = TAddEditReplaceFieldValueController::TOperation;
    setObjectName(QStringLiteral("frmAddEditReplaceFieldValue"));
    setWindowTitle(TAddEditReplaceFieldValueController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *radios = new QHBoxLayout;
    FAdd = new QRadioButton(QStringLiteral("增加字符"), this);
    FAdd->setObjectName(QStringLiteral("DoTypeAdd_rb"));
    FEdit = new QRadioButton(QStringLiteral("修改操作"), this);
    FEdit->setObjectName(QStringLiteral("DoTypeEdit_rb"));
    FReplace = new QRadioButton(QStringLiteral("替换字符"), this);
    FReplace->setObjectName(QStringLiteral("DoTypeReplace_rb"));
    // The first pair spells out its type so that the compiler can deduce the type of the other
    // two.
    for (auto [radio, op] : {std::pair{FAdd, TOp::Add}, {FEdit, TOp::Edit}, {FReplace, TOp::Replace}}) {
        radios->addWidget(radio);
        // The clicked signal is not sent by setChecked, so the setChecked in Choose does not lead
        // back here.
        connect(radio, &QRadioButton::clicked, this, [this, op] { Choose(op); });
    }
    layout->addLayout(radios);
    auto *form = new QFormLayout;
    FField = new QComboBox(this);
    FField->setObjectName(QStringLiteral("TopFieldName_cbb"));
    // The user may type a name as well as pick one; Confirm in the controller refuses a name that
    // is not in the list.
    FField->setEditable(true);
    FField->addItems(TAddEditReplaceFieldValueController::FieldNames());
    // No field is preselected, so confirming without a choice asks for one instead of changing the
    // first field.
    FField->setCurrentIndex(-1);
    form->addRow(QStringLiteral("字段名称"), FField);
    FOld = new QLineEdit(this);
    FOld->setObjectName(QStringLiteral("TopFieldValueOld_edt"));
    form->addRow(QStringLiteral("原内容字符"), FOld);
    FNew = new QLineEdit(this);
    FNew->setObjectName(QStringLiteral("TopFieldValueNew_edt"));
    FNewLabel = new QLabel(this);
    FNewLabel->setObjectName(QStringLiteral("EditWord_lbl"));
    form->addRow(FNewLabel, FNew);
    layout->addLayout(form);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    connect(FieldEditButton(this, row, QStringLiteral("确 定"), QStringLiteral("Button1")), &QPushButton::clicked, this, [this] { Confirm(); });
    connect(FieldEditButton(this, row, QStringLiteral("退 出"), QStringLiteral("Quit_btn")), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);
    // Must come after the widgets are made, because it writes to both edits and to the label,
    // which has no text until now.
    ShowOperation();
}

// Gives nullptr for None, so callers have to test the result.
QRadioButton *TfrmAddEditReplaceFieldValue::Operation(TAddEditReplaceFieldValueController::TOperation operation) const
{
    using TOp = TAddEditReplaceFieldValueController::TOperation;
    return operation == TOp::Add ? FAdd : operation == TOp::Edit ? FEdit : operation == TOp::Replace ? FReplace : nullptr;
}

// Both texts are emptied, so changing the operation discards what was typed. Before an operation
// is chosen the old text is disabled and the label reads "修改为字符".
void TfrmAddEditReplaceFieldValue::ShowOperation()
{
    FOld->clear();
    FNew->clear();
    FOld->setEnabled(FController.OldValueEnabled());
    FNewLabel->setText(FController.NewValueLabel());
}

void TfrmAddEditReplaceFieldValue::Choose(TAddEditReplaceFieldValueController::TOperation operation)
{
    // The controller has to be told first, since ShowOperation reads the enabled state and the
    // label from it.
    FController.SetOperation(operation);
    // A click has already checked the button; this serves calls made from code.
    if (QRadioButton *radio = Operation(operation))
        radio->setChecked(true);
    ShowOperation();
}

void TfrmAddEditReplaceFieldValue::Confirm()
{
    // On false the dialog stays open with its texts intact, so the user can correct them.
    if (FController.Confirm(FField->currentText(), FOld->text(), FNew->text()))
        accept();
}

// Each showing starts with empty texts, but the operation and the field chosen earlier remain.
void TfrmAddEditReplaceFieldValue::showEvent(QShowEvent *event)
{
    FController.Show();
    ShowOperation();
    QDialog::showEvent(event);
}

// --- word remover -----------------------------------------------------------------------------------------------------

TfrmClearDuoYuWord::TfrmClearDuoYuWord(IMainPrompts &prompts, QWidget *parent) : QDialog(parent), FController(prompts)
{
    using TCol = TClearDuoYuWordController::TColumn;
    setObjectName(QStringLiteral("frmClearDuoYuWord"));
    setWindowTitle(TClearDuoYuWordController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *radios = new QHBoxLayout;
    FTitle = new QRadioButton(QStringLiteral("商品标题"), this);
    FTitle->setObjectName(QStringLiteral("TopTitle_rb"));
    FSku = new QRadioButton(QStringLiteral("销售属性"), this);
    FSku->setObjectName(QStringLiteral("TopSkuPropertiesName_rb"));
    FMessage = new QRadioButton(QStringLiteral("买家留言"), this);
    FMessage->setObjectName(QStringLiteral("TopBuyerMessage_rb"));
    for (auto [radio, column] : {std::pair{FTitle, TCol::Title}, {FSku, TCol::SkuPropertiesName}, {FMessage, TCol::BuyerMessage}}) {
        radios->addWidget(radio);
        connect(radio, &QRadioButton::clicked, this, [this, column] { Choose(column); });
    }
    layout->addLayout(radios);
    FWords = new QPlainTextEdit(this);
    FWords->setObjectName(QStringLiteral("Memo1"));
    layout->addWidget(FWords, 1);
    layout->addWidget(new QLabel(QStringLiteral("多个词语用英文,分割"), this));
    FProgress = new QProgressBar(this);
    layout->addWidget(FProgress);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    FStart = FieldEditButton(this, row, QStringLiteral("开始清除"), QStringLiteral("Start_btn"));
    connect(FStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(FieldEditButton(this, row, QStringLiteral("退出"), QStringLiteral("Quit_btn")), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);
}

// Gives nullptr for TColumn::None, which leaves the radio buttons as they are.
QRadioButton *TfrmClearDuoYuWord::Column(TClearDuoYuWordController::TColumn column) const
{
    using TCol = TClearDuoYuWordController::TColumn;
    return column == TCol::Title ? FTitle : column == TCol::SkuPropertiesName ? FSku : column == TCol::BuyerMessage ? FMessage : nullptr;
}

void TfrmClearDuoYuWord::Choose(TClearDuoYuWordController::TColumn column)
{
    if (QRadioButton *radio = Column(column))
        radio->setChecked(true);
    // Replaces the memo with the column's saved list. Edits not yet started are lost when the
    // column changes, because the list is saved only in the controller's Start.
    FWords->setPlainText(FController.Choose(column));
}

void TfrmClearDuoYuWord::Start()
{
    // Events are processed during the run, so a second click could otherwise start a nested run
    // inside the first.
    FStart->setEnabled(false);
    bool close = false;
    try {
        close = FController.Start(FWords->toPlainText(), [this](int done, int total) {
            // The maximum is set first because QProgressBar ignores a value outside its range:
            // with the default maximum of 100, word 120 of 150 would not show.
            FProgress->setMaximum(total);
            FProgress->setValue(done);
            // The removal runs on the GUI thread, so without this the window would take no input
            // until the last word is done.
            QApplication::processEvents();
        });
    } catch (...) {
        // The button is enabled on this path too, or a failed run would leave it dead; the
        // exception then goes on to the caller.
        FStart->setEnabled(true);
        throw;
    }
    FStart->setEnabled(true);
    // False means that no column was chosen; the dialog then stays open with the words still in
    // the memo.
    if (close)
        accept();
}
