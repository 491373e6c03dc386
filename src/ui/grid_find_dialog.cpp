/*
 * Builds the search form of a data grid and turns its state into a TDBGridFindOptions for every
 * search. The matching is done by the grid's own FindNext; the dialog collects the choices and
 * reports a miss in the status label. The column box and FColumnIndexes are filled together, so a
 * position in one is a position in the other. Both are refilled whenever the dialog is shown, so
 * that they follow the grid's present columns.
 */
#include "ui/grid_find_dialog.h"

#include "ui/db_grid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TGridFindDialog::TGridFindDialog(TDBGrid &grid) : QDialog(&grid), FGrid(grid)
{
    setWindowTitle(QStringLiteral("查找"));
    auto *form = new QFormLayout;
    FText = new QLineEdit(this);
    FColumn = new QComboBox(this);
    FMatch = new QComboBox(this);
    // FindNext casts the chosen position straight to TMatch, so these texts must stay in the order
    // of that enum's values.
    FMatch->addItems({QStringLiteral("字段任意部分"), QStringLiteral("整个字段"), QStringLiteral("字段开头")});
    FCase = new QCheckBox(QStringLiteral("区分大小写"), this);
    FUp = new QRadioButton(QStringLiteral("向上"), this);
    FDown = new QRadioButton(QStringLiteral("向下"), this);
    FDown->setChecked(true);
    auto *direction = new QHBoxLayout;
    direction->addWidget(FUp);
    direction->addWidget(FDown);
    form->addRow(QStringLiteral("查找内容："), FText);
    form->addRow(QStringLiteral("查找范围："), FColumn);
    form->addRow(QStringLiteral("匹配："), FMatch);
    form->addRow(QString(), FCase);
    form->addRow(QStringLiteral("方向："), direction);
    FStatus = new QLabel(this);
    auto *next = new QPushButton(QStringLiteral("查找下一个"), this);
    next->setDefault(true);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FStatus, 1);
    buttons->addWidget(next);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, &TGridFindDialog::FindNext);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    FillColumns();
}

void TGridFindDialog::FillColumns()
{
    FColumn->clear();
    FColumnIndexes.clear();
    FColumn->addItem(QStringLiteral("全部列"));
    // -1 means no single column; FindNext also falls back to it when the box has no valid
    // position.
    FColumnIndexes << -1;
    const QList<TDBGridColumn> columns = FGrid.Columns();
    for (const TDBGridColumn &c : columns) {
        if (!c.Visible || c.Kind == TDBGridColumnKind::Tags || c.Kind == TDBGridColumnKind::CheckBox)
            continue;
        FColumn->addItem(c.Title.isEmpty() ? c.Field : c.Title);
        // Skipped columns make box positions and grid positions differ, so the grid's own index is
        // kept beside the entry.
        FColumnIndexes << FGrid.ColumnIndex(c.EffectiveId());
    }
}

void TGridFindDialog::showEvent(QShowEvent *event)
{
    // The choice is carried over by position. Refilling makes "全部列" current, and that stays when
    // the old position no longer exists.
    const int chosen = FColumn->currentIndex();
    FillColumns();
    if (chosen >= 0 && chosen < FColumn->count())
        FColumn->setCurrentIndex(chosen);
    FStatus->clear();
    FText->setFocus();
    QDialog::showEvent(event);
}

bool TGridFindDialog::FindNext()
{
    TDBGridFindOptions options;
    options.Text = FText->text();
    options.Column = FColumnIndexes.value(FColumn->currentIndex(), -1);
    options.Match = TDBGridFindOptions::TMatch(FMatch->currentIndex());
    options.CaseSensitive = FCase->isChecked();
    options.Down = FDown->isChecked();
    const bool found = FGrid.FindNext(options);
    FStatus->setText(found ? QString() : QStringLiteral("找不到“%1”").arg(options.Text));
    return found;
}
