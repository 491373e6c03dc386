/*
 * Builds three dialogs over the keyword rules and passes what the user enters to their
 * controllers, which do the checks and the storing. The main window shows the data module's rule
 * model in a grid and lends its controller's Api to the add/edit and batch dialogs it opens. Those
 * copy their edits into the controller's public fields, call Ok, and close only when it returns
 * true; the main window then reloads the model. The model is not owned by the window, so the
 * cursor signal that drives the move buttons is connected on show and dropped on hide and on
 * destruction.
 */
#include "orders/pipeline/audit/physical_key_show_form.h"

#include "data/grids/grid_model.h"
#include "ui/db_grid.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmPhysicalAddEditKey::TfrmPhysicalAddEditKey(TPhysicalKeyApi &api, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(api, FPrompts)
{
    setWindowTitle(QStringLiteral("增加修改关键词"));
    auto *form = new QFormLayout(this);
    FField = new QComboBox(this);
    FField->addItems(TPhysicalAddEditKeyController::FieldChoices());
    FKeyword = new QLineEdit(this);
    FReason = new QComboBox(this);
    // Editable, so a reason that no rule uses yet can be typed; the list only offers the known
    // ones.
    FReason->setEditable(true);
    FColours = new QLabel(QStringLiteral("可选旗帜颜色：灰色，红色，黄色，绿色，蓝色，紫色"), this);
    form->addRow(QStringLiteral("检测字段"), FField);
    form->addRow(QStringLiteral("关键词"), FKeyword);
    form->addRow(FColours);
    form->addRow(QStringLiteral("待审核原因"), FReason);
    auto *ok = new QPushButton(QStringLiteral("确 定"), this);
    form->addRow(ok);
    // Connected after the items were added, so filling the list does not fire it. Run therefore
    // sets the first state of the hint itself.
    connect(FField, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { FColours->setVisible(TPhysicalAddEditKeyController::FlagHintVisible(text)); });
    connect(ok, &QPushButton::clicked, this, [this] {
        FController.FieldDisplay = FField->currentText();
        FController.Keyword = FKeyword->text();
        FController.Reason = FReason->currentText();
        // A refused Ok leaves the dialog open with the typed texts still in place.
        if (FController.Ok())
            accept();
    });
}

// Copies the controller's fields into the widgets, so StartAdd or StartEdit must have set them
// before. Accepted is reached only through accept() after a successful Ok; closing the window in
// another way gives false.
bool TfrmPhysicalAddEditKey::Run()
{
    FReason->clear();
    // Adding items to an empty combo box selects the first one, so the controller's reason has to
    // be set after this, further down.
    FReason->addItems(FController.ReasonChoices());
    // Index -1 leaves the box blank, so a new rule does not silently start with the first field.
    // findText also gives -1 for a name that is not in the list.
    FField->setCurrentIndex(FController.FieldDisplay.isEmpty() ? -1 : FField->findText(FController.FieldDisplay));
    FKeyword->setText(FController.Keyword);
    FReason->setCurrentText(FController.Reason);
    // Needed besides the signal: with a rule on the first field the index is already 0 after the
    // constructor, so setCurrentIndex(0) emits nothing and the hint would stay visible from its
    // creation.
    FColours->setVisible(TPhysicalAddEditKeyController::FlagHintVisible(FController.FieldDisplay));
    return exec() == QDialog::Accepted;
}

TfrmPhysicalKeyBatchEdit::TfrmPhysicalKeyBatchEdit(TPhysicalKeyApi &api, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(api, FPrompts)
{
    setWindowTitle(QStringLiteral("批量设置检测关键词"));
    auto *form = new QFormLayout(this);
    auto *field = new QComboBox(this);
    field->setEditable(true);
    field->addItems(TPhysicalAddEditKeyController::FieldChoices());
    auto *reason = new QLineEdit(this);
    auto *keywords = new QPlainTextEdit(this);
    form->addRow(QStringLiteral("检测字段"), field);
    form->addRow(QStringLiteral("待审核原因"), reason);
    form->addRow(QStringLiteral("关键词（一行一个）"), keywords);
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    form->addRow(ok);
    // The local widget pointers are captured by value because the constructor's variables are gone
    // when the click comes; the widgets themselves live on as children of the dialog.
    connect(ok, &QPushButton::clicked, this, [=, this] {
        FController.FieldDisplay = field->currentText();
        FController.Reason = reason->text();
        FController.Keywords = keywords->toPlainText();
        if (FController.Ok())
            accept();
    });
}

TfrmPhysicalKeyShow::TfrmPhysicalKeyShow(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setWindowTitle(QStringLiteral("自定义关键词检测"));
    resize(760, 520);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *add = new QPushButton(QStringLiteral("增加"), this);
    auto *edit = new QPushButton(QStringLiteral("修改"), this);
    auto *remove = new QPushButton(QStringLiteral("删除"), this);
    FUp = new QPushButton(QStringLiteral("上移"), this);
    FDown = new QPushButton(QStringLiteral("下移"), this);
    auto *batch = new QPushButton(QStringLiteral("批量录入"), this);
    auto *exportButton = new QPushButton(QStringLiteral("导出"), this);
    auto *importButton = new QPushButton(QStringLiteral("导入"), this);
    FSearch = new QLineEdit(this);
    auto *search = new QPushButton(QStringLiteral("查询"), this);
    for (QWidget *w : std::initializer_list<QWidget *>{add, edit, remove, FUp, FDown, batch, exportButton, importButton})
        bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(FSearch);
    bar->addWidget(search);
    layout->addLayout(bar);
    FGrid = new TDBGrid(this);
    QList<TDBGridKeyItem> fields;
    for (const TPhysicalKeyField &field : TPhysicalKeyApi::Fields())
        fields.append({field.Column, field.Display});
    const auto column = [](const QString &field, const QString &title, int width) {
        TDBGridColumn c;
        c.Field = field;
        c.Title = title;
        c.Width = width;
        return c;
    };
    TDBGridColumn fieldColumn = column(QStringLiteral("top_field"), QStringLiteral("检测字段"), 120);
    // Pairs each column name stored in top_field with its display name, so the grid can show the
    // name the dialogs offer.
    fieldColumn.KeyList = fields;
    FGrid->SetColumns({fieldColumn, column(QStringLiteral("top_key"), QStringLiteral("关键词"), 260),
                       column(QStringLiteral("top_exception_memo"), QStringLiteral("待审核原因"), 260)});
    // Rules change only through the dialogs and the controller, so their checks cannot be bypassed
    // by typing into a cell.
    FGrid->SetReadOnly(true);
    FGrid->SetDataModel(&FController.Model());
    FGrid->WordWrapOff();
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(FGrid, 1);

    connect(add, &QPushButton::clicked, this, [this] { Edit(true); });
    connect(edit, &QPushButton::clicked, this, [this] { Edit(false); });
    connect(FGrid, &TDBGrid::CellDoubleClicked, this, [this] { Edit(false); });
    connect(remove, &QPushButton::clicked, this, [this] { FController.Delete(); });
    connect(FUp, &QPushButton::clicked, this, [this] { FController.MoveUp(); });
    connect(FDown, &QPushButton::clicked, this, [this] { FController.MoveDown(); });
    connect(search, &QPushButton::clicked, this, [this] { FController.Search(FSearch->text()); });
    // Export and import lock each other's button as well as their own, so neither can be started
    // while one is still running.
    connect(exportButton, &QPushButton::clicked, this, [this, exportButton, importButton] {
        exportButton->setEnabled(false);
        importButton->setEnabled(false);
        FController.Export();
        exportButton->setEnabled(true);
        importButton->setEnabled(true);
    });
    connect(importButton, &QPushButton::clicked, this, [this, exportButton, importButton] {
        exportButton->setEnabled(false);
        importButton->setEnabled(false);
        FController.Import();
        exportButton->setEnabled(true);
        importButton->setEnabled(true);
    });
    connect(batch, &QPushButton::clicked, this, [this] {
        TfrmPhysicalKeyBatchEdit dialog(FController.Api(), this);
        // Reloads only after an accepted dialog; a cancelled one has inserted nothing.
        if (dialog.exec() == QDialog::Accepted)
            FController.Model().Reload();
    });
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("删除"), this, [this] { FController.Delete(); });
        menu.addAction(QStringLiteral("清空"), this, [this] { FController.Clear(); });
        menu.addAction(QStringLiteral("刷新"), this, [this] { FController.Open(); });
        // The position arrives in the grid's own coordinates, while exec expects screen
        // coordinates.
        menu.exec(FGrid->mapToGlobal(at));
    });
}

TfrmPhysicalKeyShow::~TfrmPhysicalKeyShow()
{
    // Covers destruction while the window is still shown. The base class would drop the connection
    // too, but only after FController is gone, and a scroll in between would call UpdateMoves on
    // it.
    disconnect(FScroll);
}

void TfrmPhysicalKeyShow::showEvent(QShowEvent *event)
{
    // The moves follow the cursor while the window is open only.
    FScroll = connect(&FController.Model(), &TGridModel::AfterScroll, this, [this] { UpdateMoves(); });
    FController.Open();
    // Sets the buttons once whatever signals Open caused, for instance when there are no rules to
    // scroll to.
    UpdateMoves();
    QDialog::showEvent(event);
}

void TfrmPhysicalKeyShow::hideEvent(QHideEvent *event)
{
    disconnect(FScroll);
    QDialog::hideEvent(event);
}

void TfrmPhysicalKeyShow::UpdateMoves()
{
    FUp->setEnabled(FController.CanMoveUp());
    FDown->setEnabled(FController.CanMoveDown());
}

// Both modes use a fresh dialog, so no text is left over from an earlier edit. The mode is set
// before Run, which reads the controller's fields.
void TfrmPhysicalKeyShow::Edit(bool add)
{
    TfrmPhysicalAddEditKey dialog(FController.Api(), this);
    if (add) {
        dialog.Controller().StartAdd();
    } else {
        const TPhysicalKeyRule rule = FController.Current();
        // Id 0 means that no rule is under the cursor, so there is nothing to edit.
        if (rule.Id == 0)
            return;
        dialog.Controller().StartEdit(rule);
    }
    if (dialog.Run())
        FController.Model().Reload();
}
