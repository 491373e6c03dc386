// drop_down_tree.h — a box that drops down a tree of group nodes and leaf nodes (the waybill templates by
// group): only a leaf can be chosen; a group opens and closes.
#pragma once

#include <QStandardItemModel>
#include <QVariant>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QTreeView;

class TDropDownTree : public QWidget {
    Q_OBJECT
public:
    explicit TDropDownTree(QWidget *parent = nullptr);

    void Clear();
    QStandardItem *AddGroup(const QString &text);
    // A leaf under group (top level when null) with its value.
    QStandardItem *AddNode(QStandardItem *group, const QString &text, const QVariant &value);

    // Chooses the leaf with value; false (choice unchanged) when there is none.
    bool SelectValue(const QVariant &value);
    // Chooses the node at index; a group is refused.
    bool SelectIndex(const QModelIndex &index);
    void ClearSelection();
    QVariant SelectedValue() const;
    QString SelectedText() const;

    void ShowPopup();
    void HidePopup();
    bool PopupVisible() const;
    QTreeView *Tree() const { return FTree; }
    QStandardItemModel *Model() { return &FModel; }

signals:
    void Selected(const QVariant &value);

private:
    QModelIndex FindValue(const QModelIndex &parent, const QVariant &value) const;

    QStandardItemModel FModel;
    QLineEdit *FText = nullptr;
    QToolButton *FButton = nullptr;
    QTreeView *FTree = nullptr;
    QPersistentModelIndex FSelected;
};
