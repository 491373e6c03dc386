/*
 * Shows the rows of TSkuPropReplaceController in a table and passes each user action on to it. The
 * controller owns the data: after an action that changes rows or the current row from outside the
 * table, Refresh rebuilds the table from it. Typing in a cell goes the other way, through
 * CellChanged. FRefreshing keeps the two directions apart, since filling the table raises the same
 * signals as the user does. At the end, the editor is registered with TSkuPropReplacement, whose
 * Config opens this dialog.
 */
#include "orders/pipeline/download/sku_prop_replace_form.h"

#include "orders/pipeline/download/sku_prop_replacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// FPrompts is declared before FController and so is built first, which the controller needs
// because it keeps a reference to it.
TfrmSkuPropReplace::TfrmSkuPropReplace(ISkuPropReplacement &replacement, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(replacement, FPrompts)
{
    setWindowTitle(QStringLiteral("替换销售属性"));
    resize(640, 520);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("直接编辑原始内容和替换结果 ↓或 Insert 增加一个的记录 Ctrl+Del 键删除当前记录 "
                                                "完成后确定保存替换规则"),
                                 this));
    auto *search = new QHBoxLayout;
    search->addWidget(new QLabel(QStringLiteral("输入关键词快速定位"), this));
    edtKey = new QLineEdit(this);
    search->addWidget(edtKey);
    layout->addLayout(search);
    vlePropReplace = new QTableWidget(0, 2, this);
    vlePropReplace->setHorizontalHeaderLabels({QStringLiteral("原始内容"), QStringLiteral("替换结果")});
    vlePropReplace->horizontalHeader()->setStretchLastSection(true);
    vlePropReplace->setColumnWidth(0, 260);
    vlePropReplace->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The filter sees key presses before the table does, so the insert and delete keys can be
    // handled here in eventFilter.
    vlePropReplace->installEventFilter(this);
    layout->addWidget(vlePropReplace, 1);
    auto *options = new QHBoxLayout;
    chkCaseSensitive = new QCheckBox(QStringLiteral("替换时区分大小写"), this);
    options->addWidget(chkCaseSensitive);
    cbxAdjustReplacementOrder = new QComboBox(this);
    for (const auto &choice : TSkuPropReplaceController::Choices())
        cbxAdjustReplacementOrder->addItem(choice.Caption);
    options->addWidget(cbxAdjustReplacementOrder, 1);
    layout->addLayout(options);
    auto *buttons = new QHBoxLayout;
    auto *btnImport = new QPushButton(QStringLiteral("导入"), this);
    auto *btnExport = new QPushButton(QStringLiteral("导出"), this);
    auto *btnTest = new QPushButton(QStringLiteral("测试"), this);
    auto *btnOk = new QPushButton(QStringLiteral("保存"), this);
    auto *btnCancel = new QPushButton(QStringLiteral("取消"), this);
    for (QPushButton *button : {btnImport, btnExport, btnTest})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(edtKey, &QLineEdit::textChanged, this, [this](const QString &text) {
        FController.Find(text);
        Refresh();
    });
    connect(chkCaseSensitive, &QCheckBox::toggled, this, [this](bool on) { FController.SetCaseSensitive(on); });
    connect(cbxAdjustReplacementOrder, &QComboBox::currentIndexChanged, this, [this](int index) { FController.SetChoice(index); });
    connect(vlePropReplace, &QTableWidget::cellChanged, this, &TfrmSkuPropReplace::CellChanged);
    // Changing the row count or the items can move the table's current cell. Without the guard
    // that would overwrite the controller's current row before Refresh has read it.
    connect(vlePropReplace, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!FRefreshing)
            FController.SetCurrentRow(row);
    });
    connect(btnImport, &QPushButton::clicked, this, [this] {
        if (FController.Import())
            Refresh();
    });
    connect(btnExport, &QPushButton::clicked, this, [this] { FController.Export(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { FController.Test(); });
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (FController.Save())
            accept();
    });
    // Nothing needs undoing, because the edits live only in the controller's copy until Save.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The signals are already connected, so setting the two boxes below may call the controller
    // back, but only with the values it has just loaded.
    FController.Load();
    chkCaseSensitive->setChecked(FController.CaseSensitive());
    cbxAdjustReplacementOrder->setCurrentIndex(FController.Choice());
    Refresh();
}

void TfrmSkuPropReplace::Refresh()
{
    FRefreshing = true;
    const auto &rows = FController.Rows();
    vlePropReplace->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        // The table owns its items and deletes the old one when a new one is set.
        vlePropReplace->setItem(i, 0, new QTableWidgetItem(rows[size_t(i)].first));
        vlePropReplace->setItem(i, 1, new QTableWidgetItem(rows[size_t(i)].second));
    }
    if (FController.CurrentRow() >= 0)
        vlePropReplace->setCurrentCell(FController.CurrentRow(), 0);
    // The scroll follows setCurrentCell, which may scroll by itself, so that this position stands.
    // A hit in row 12 gives top row 11, and the hit shows as the second line.
    if (FController.TopRow() >= 0)
        vlePropReplace->scrollTo(vlePropReplace->model()->index(FController.TopRow(), 0), QAbstractItemView::PositionAtTop);
    FRefreshing = false;
}

void TfrmSkuPropReplace::CellChanged(int row, int column)
{
    if (FRefreshing)
        return;
    const QString text = vlePropReplace->item(row, column)->text();
    if (column == 0) {
        // On a refused key the table still shows the typed text; Refresh puts the stored one back.
        if (!FController.SetKey(row, text))
            Refresh();
    } else {
        FController.SetValue(row, text);
    }
}

bool TfrmSkuPropReplace::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == vlePropReplace && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // In an empty table the current row is -1 and the row count 0, so -1 equals 0 - 1 and the
        // Down key adds the first row.
        const bool lastRow = vlePropReplace->currentRow() == vlePropReplace->rowCount() - 1;
        if (key->key() == Qt::Key_Insert || (key->key() == Qt::Key_Down && lastRow)) {
            FController.AddRow();
            Refresh();
            // Returning true keeps the key from the table, which would otherwise act on it as
            // well.
            return true;
        }
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            // With no current row this passes -1, which DeleteRow ignores.
            FController.DeleteRow(vlePropReplace->currentRow());
            Refresh();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterSkuPropReplaceEditor()
{
    // exec returns only when the dialog closes, so Config does not return before that either.
    // Without an active window the dialog has no parent.
    TSkuPropReplacement::SetEditor([](ISkuPropReplacement &replacement) {
        TfrmSkuPropReplace form(replacement, QApplication::activeWindow());
        form.exec();
    });
}

void ShowSkuPropReplace()
{
    // The returned shared pointer lives until Config is done, so the object outlasts the open
    // dialog even if SetSkuPropReplacement puts another in its place meanwhile.
    GetSkuPropReplacement()->Config();
}
