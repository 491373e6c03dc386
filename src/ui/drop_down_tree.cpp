/*
 * Builds a box from a read-only line edit, a button and a tree view that floats as a popup, backed
 * by one item model. Group and leaf items differ by a flag stored under a custom role, and every
 * way of choosing ends in SelectIndex, which checks that flag. The choice is held as a persistent
 * index, so value and text are read back from the model and stay right when rows move. Clicks and
 * SelectValue both emit Selected; ClearSelection empties the box silently.
 */
#include "ui/drop_down_tree.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>

namespace {
constexpr int ValueRole = Qt::UserRole + 1;
constexpr int LeafRole = Qt::UserRole + 2;
} // namespace

TDropDownTree::TDropDownTree(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FText = new QLineEdit(this);
    FText->setReadOnly(true);
    FButton = new QToolButton(this);
    FButton->setArrowType(Qt::DownArrow);
    layout->addWidget(FText, 1);
    layout->addWidget(FButton);
    connect(FButton, &QToolButton::clicked, this, [this] { PopupVisible() ? HidePopup() : ShowPopup(); });

    // Qt::Popup makes the tree a top-level window that Qt closes on a click outside it, though
    // this widget still owns it.
    FTree = new QTreeView(this);
    FTree->setWindowFlags(Qt::Popup);
    FTree->setModel(&FModel);
    FTree->header()->hide();
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(FTree, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.data(LeafRole).toBool()) {
            SelectIndex(index);
            HidePopup();
        } else {
            FTree->setExpanded(index, !FTree->isExpanded(index));
        }
    });
}

void TDropDownTree::Clear()
{
    FModel.clear();
    ClearSelection();
}

QStandardItem *TDropDownTree::AddGroup(const QString &text)
{
    auto *item = new QStandardItem(text);
    item->setData(false, LeafRole);
    item->setSelectable(false);
    FModel.appendRow(item);
    return item;
}

QStandardItem *TDropDownTree::AddNode(QStandardItem *group, const QString &text, const QVariant &value)
{
    auto *item = new QStandardItem(text);
    item->setData(true, LeafRole);
    item->setData(value, ValueRole);
    if (group)
        group->appendRow(item);
    else
        FModel.appendRow(item);
    return item;
}

QModelIndex TDropDownTree::FindValue(const QModelIndex &parent, const QVariant &value) const
{
    for (int row = 0; row < FModel.rowCount(parent); ++row) {
        const QModelIndex index = FModel.index(row, 0, parent);
        // Depth first, in display order: of two leaves with equal values, the upper one is found.
        // The leaf flag is tested first because a group has no value and would otherwise match an
        // invalid QVariant.
        if (index.data(LeafRole).toBool() && index.data(ValueRole) == value)
            return index;
        if (const QModelIndex found = FindValue(index, value); found.isValid())
            return found;
    }
    return {};
}

bool TDropDownTree::SelectValue(const QVariant &value)
{
    return SelectIndex(FindValue(QModelIndex(), value));
}

bool TDropDownTree::SelectIndex(const QModelIndex &index)
{
    if (!index.isValid() || !index.data(LeafRole).toBool())
        return false;
    // Set before the signal, since SelectedValue reads it. Choosing the same leaf again emits
    // again.
    FSelected = index;
    FText->setText(index.data(Qt::DisplayRole).toString());
    FTree->setCurrentIndex(index);
    emit Selected(SelectedValue());
    return true;
}

void TDropDownTree::ClearSelection()
{
    FSelected = QPersistentModelIndex();
    FText->clear();
}

QVariant TDropDownTree::SelectedValue() const { return FSelected.isValid() ? FSelected.data(ValueRole) : QVariant(); }
QString TDropDownTree::SelectedText() const { return FSelected.isValid() ? FSelected.data().toString() : QString(); }

void TDropDownTree::ShowPopup()
{
    // Groups closed by the user open again each time the popup is shown.
    FTree->expandAll();
    FTree->setMinimumWidth(width());
    FTree->move(mapToGlobal(QPoint(0, height())));
    // A box 180 pixels wide still gets a popup of 240.
    FTree->resize(std::max(width(), 240), 300);
    FTree->show();
    FTree->setFocus();
}

void TDropDownTree::HidePopup() { FTree->hide(); }
bool TDropDownTree::PopupVisible() const { return FTree->isVisible(); }
