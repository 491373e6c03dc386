// item_combo_box.h — the drop-downs of the item and stock windows, whose lists are read anew each time they
// drop down (categories, suppliers, warehouses, shops): the box asks its filler before its list opens and
// keeps what the user typed.
#pragma once

#include <QComboBox>
#include <QStringList>

#include <functional>

class TItemComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TItemComboBox(QWidget *parent = nullptr, bool editable = true);

    // Gives the entries; called before the list drops down and by Refill.
    std::function<QStringList()> Filler;
    // The entries read again, the text kept.
    void Refill();
    void showPopup() override;
};
