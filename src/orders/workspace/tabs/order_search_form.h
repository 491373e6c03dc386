// order_search_form.h — the order search dialog a click into a page's search box opens under it: eight
// fields (serial, order number, waybill number, buyer, receiver name, mobile, phone, address), "模糊搜索"
// and "查询", which lists the active page's orders that match (TOrderTabs::FieldSearch).
#pragma once

#include <QDialog>
#include <QList>

class QCheckBox;
class QLineEdit;
class QPushButton;
class TMainController;

class TfrmOrderSearch : public QDialog {
    Q_OBJECT
public:
    TfrmOrderSearch(TMainController &main, QWidget *parent);
    // The window's one dialog (made on first use), shown under the search box that was clicked.
    static void Open(TMainController &main, QWidget *searchBox);
    // Shows the dialog under the search box.
    void ShowUnder(QWidget *searchBox);

private:
    void Search();

    TMainController &FMain;
    QList<QLineEdit *> FFields;
    QCheckBox *FPartial = nullptr;
    QPushButton *FSearch = nullptr;
};
