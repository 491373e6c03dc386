/*
 * Gives each list row a tick box and turns Qt's itemChanged into CheckedChanged. Operations over
 * all rows silence the list while they work and then emit one signal themselves, whereas
 * SetChecked leaves it to itemChanged. Texts identify the items in SetCheckedTexts, so rows with
 * equal texts are ticked together.
 */
#include "ui/check_list_box.h"

TCheckListBox::TCheckListBox(QWidget *parent) : QListWidget(parent)
{
    connect(this, &QListWidget::itemChanged, this, [this] { emit CheckedChanged(); });
}

void TCheckListBox::SetItems(const QStringList &texts)
{
    // Blocks until the function ends, so refilling the list emits no CheckedChanged.
    const QSignalBlocker block(this);
    clear();
    for (const QString &text : texts) {
        auto *item = new QListWidgetItem(text, this);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TCheckListBox::IsChecked(int row) const
{
    const QListWidgetItem *entry = item(row);
    // A row out of range has no item and counts as unticked.
    return entry && entry->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int row, bool checked)
{
    if (QListWidgetItem *entry = item(row))
        entry->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TCheckListBox::CheckAll()
{
    {
        // The inner scope lifts the block before the emit below, which would otherwise be
        // suppressed too.
        const QSignalBlocker block(this);
        for (int row = 0; row < count(); ++row)
            SetChecked(row, true);
    }
    emit CheckedChanged();
}

// No text is in an empty list, so every row is unticked.
void TCheckListBox::UncheckAll() { SetCheckedTexts({}); }

void TCheckListBox::InvertChecks()
{
    {
        const QSignalBlocker block(this);
        for (int row = 0; row < count(); ++row)
            SetChecked(row, !IsChecked(row));
    }
    emit CheckedChanged();
}

QStringList TCheckListBox::CheckedTexts() const
{
    QStringList texts;
    for (int row = 0; row < count(); ++row)
        if (IsChecked(row))
            texts << item(row)->text();
    return texts;
}

void TCheckListBox::SetCheckedTexts(const QStringList &texts)
{
    {
        const QSignalBlocker block(this);
        for (int row = 0; row < count(); ++row)
            SetChecked(row, texts.contains(item(row)->text()));
    }
    emit CheckedChanged();
}
