// check_list_box.h — a list of items with a tick box each (the province list of the basic filter):
// "全选" ticks all, "反选" inverts, the ticked texts are read and set as a list.
#pragma once

#include <QListWidget>
#include <QStringList>

class TCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TCheckListBox(QWidget *parent = nullptr);

    void SetItems(const QStringList &texts);
    void CheckAll();
    void InvertChecks();
    void UncheckAll();
    // Ticked items in list order.
    QStringList CheckedTexts() const;
    // Ticks exactly the items whose text is in texts.
    void SetCheckedTexts(const QStringList &texts);
    bool IsChecked(int row) const;
    void SetChecked(int row, bool checked);

signals:
    void CheckedChanged();
};
