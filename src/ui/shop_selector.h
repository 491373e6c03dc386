// shop_selector.h — turns an edit box into a shop picker: a drop-down tree of "all shops", the
// marketplaces that have an eligible shop, and their shops. The choice is a platform and a shop
// (nil/nil: all shops); the edit box shows it and OnSelected tells the owner.
//
// TShopSelectorModel holds the list, the focus, the keys, the search and the choice (tests drive it
// without a screen); TShopSelector binds it to a QLineEdit and a pop-up tree.
#pragma once

#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

// The shop filter of the owner: may turn the verdict on a shop around.
using TShopAcceptEvent = std::function<void(QObject *sender, const IShopItemPtr &shop, bool &accept)>;

class TShopSelectorModel {
public:
    struct TShopListItem {
        QString Nick;  // the shop's platform account
        QString Name;
    };
    struct TShopListKind {
        QString Name;  // the marketplace's display name
        QString Kind;  // its code
        std::vector<TShopListItem> Shops;
    };
    // A node of the tree: level 0 the all-shops node, 1 a marketplace, 2 a shop.
    struct TNode {
        int Level = -1;  // -1: no node
        int Kind = -1;   // index into the list (levels 1 and 2)
        int Shop = -1;   // index into the kind's shops (level 2)
        bool operator==(const TNode &other) const = default;
        bool IsValid() const { return Level >= 0; }
    };
    enum class TKey { Enter, Left, Up, Right, Down, F3, Other };
    enum class TKeyResult { Handled, Swallowed, DropDown };

    TShopSelectorModel();

    // The list, built from the registry when empty; false when it was already there.
    bool EnsureList();
    void DropList();
    bool HasList() const { return FListBuilt; }
    const std::vector<TShopListKind> &List() const { return FList; }
    // Every node in tree order (all nodes are expanded, so every node is visible).
    std::vector<TNode> Nodes() const;
    // The displayed text of a cell; a cell whose text cannot be made shows the error's message.
    QString CellText(const TNode &node, int column) const;

    const TNode &Focused() const { return FFocused; }
    void Focus(const TNode &node) { FFocused = node; }

    // Keys of the edit box; Shift reverses F3.
    TKeyResult Key(TKey key, bool shift, const QString &editText);
    // The edit box's text changed: search for it from the top, or clear the choice when it is empty.
    void TextChanged(const QString &text);
    // Focuses the first node (after the focused one, or from the top) whose displayed text holds text.
    bool Search(const QString &text, bool forward, bool fromTop);

    // Makes the node the choice; the text the edit box shows afterwards.
    QString Accept(const TNode &node);
    void Reset();

    IShopPlatformServicePtr ActivePlatform() const { return FActivePlatform; }
    IShopItemPtr ActiveShop() const { return FActiveShop; }
    void SetOnAccept(TShopAcceptEvent handler, QObject *sender);
    IShopPlatformServicePtr RootPlatform() const { return FRootPlatform; }
    void SetRootPlatform(const IShopPlatformServicePtr &platform);

    QString AllShopNick = QStringLiteral("全部店铺");
    QString AllShopName;
    QString ShopKindNickFormat = QStringLiteral("%s");
    QString ShopKindNameFormat = QStringLiteral("全部 %s 店铺");

private:
    int IndexOf(const TNode &node, const std::vector<TNode> &nodes) const;

    IShopPlatformServicePtr FActivePlatform;
    IShopItemPtr FActiveShop;
    IShopPlatformServicePtr FRootPlatform;
    std::vector<TShopListKind> FList;
    bool FListBuilt = false;
    TNode FFocused;
    TShopAcceptEvent FOnAccept;
    QObject *FAcceptSender = nullptr;
};

class TShopSelector : public QObject {
    Q_OBJECT
public:
    // With an edit box as owner it becomes the Editor.
    explicit TShopSelector(QObject *owner = nullptr);
    ~TShopSelector() override;

    IShopPlatformServicePtr ActivePlatform() const { return FModel.ActivePlatform(); }
    IShopItemPtr ActiveShop() const { return FModel.ActiveShop(); }
    QLineEdit *Editor() const { return FEditor; }
    void SetEditor(QLineEdit *editor);
    void SetOnAccept(TShopAcceptEvent handler);
    void SetRootPlatform(const IShopPlatformServicePtr &platform);
    bool AllowMultiSelection() const;
    void SetAllowMultiSelection(bool value);
    TShopSelectorModel &Model() { return FModel; }

    void DropDown();
    void Reset() { FModel.Reset(); }
    bool IsDroppedDown() const;
    QTreeWidget *ShopListView() const { return FShopListView; }

    std::function<void(TShopSelector &sender)> OnSelected;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RebuildTree();
    void ClearTree();
    void ShowFocus();
    void AcceptNode(const TShopSelectorModel::TNode &node);
    void TreeClicked(QTreeWidgetItem *item);

    TShopSelectorModel FModel;
    QPointer<QLineEdit> FEditor;
    QWidget *FDialog = nullptr;
    QTreeWidget *FShopListView = nullptr;
    bool FTreeBuilt = false;
};
