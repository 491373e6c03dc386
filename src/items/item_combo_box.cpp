/*
 * Refills a drop-down from its Filler just before the list opens, with signals blocked so that
 * listeners do not see the text vanish and return.
 */
#include "items/item_combo_box.h"

TItemComboBox::TItemComboBox(QWidget *parent, bool editable) : QComboBox(parent)
{
    setEditable(editable);
    setInsertPolicy(QComboBox::NoInsert);
}

void TItemComboBox::Refill()
{
    if (!Filler)
        return;
    const QString text = currentText();
    blockSignals(true);
    clear();
    addItems(Filler());
    // In a fixed list, a text the new entries lack gives index -1, so nothing stays selected.
    if (isEditable())
        setEditText(text);
    else
        setCurrentIndex(findText(text));
    blockSignals(false);
}

void TItemComboBox::showPopup()
{
    Refill();
    QComboBox::showPopup();
}
