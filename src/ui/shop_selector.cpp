/*
 * Lets the user choose one shop, a whole platform or all shops from a drop-down tree attached to a
 * line edit. TShopSelectorModel builds the filtered list, flattens it into nodes, and keeps the
 * focused node and the accepted choice. TShopSelector mirrors those nodes in a tree and passes
 * typed text, keys and clicks to the model, then shows the new focus. Focus moves while typing or
 * searching, but a choice is made only by Enter or a click. Tree items refer to the list by index,
 * so whenever the list is dropped or rebuilt the tree must be cleared too.
 */
#include "ui/shop_selector.h"

#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <QTreeWidgetItemIterator>

#include <stdexcept>

namespace {

const QString FixedAllShopsText = QStringLiteral("全部店铺");

// The "%s" of a display format takes the name; a format without one shows as it is.
QString FormatName(const QString &format, const QString &name)
{
    QString result = format;
    const qsizetype at = result.indexOf(QLatin1String("%s"));
    // Only the first "%s" is replaced: "Shop: %s" with the name "A" gives "Shop: A".
    if (at >= 0)
        result.replace(at, 2, name);
    return result;
}

// Item data under this role holds a node as the three numbers level, kind index and shop index,
// which is how a tree row is traced back to the model.
constexpr int NodeRole = Qt::UserRole + 1;

} // namespace

// ---- the model

TShopSelectorModel::TShopSelectorModel() = default;

// Builds the list on first need and returns true only if it did so. Later calls cost nothing until
// DropList clears the flag.
bool TShopSelectorModel::EnsureList()
{
    if (FListBuilt)
        return false;
    FList.clear();
    TShopPlatformServices &registry = ShopPlatformServices();
    for (int p = 0; p < registry.GetCount(); ++p) {
        const IShopPlatformServicePtr platform = registry.GetItems(p);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops || shops->GetCount() == 0)
            continue;
        TShopListKind kind;
        kind.Name = platform->GetName();
        kind.Kind = platform->GetCode();
        for (int s = 0; s < shops->GetCount(); ++s) {
            const IShopItemPtr shop = shops->GetItems(s);
            if (!shop)
                continue;
            // GetIsClient gives the default answer; the handler gets the flag by reference and may
            // turn it either way.
            bool accept = shop->GetIsClient();
            if (FOnAccept)
                FOnAccept(FAcceptSender, shop, accept);
            if (accept)
                kind.Shops.push_back({shop->GetPlatformAccount(), shop->GetName()});
        }
        // A platform with no accepted shop is left out, so each platform node has at least one
        // shop below it.
        if (!kind.Shops.empty())
            FList.push_back(std::move(kind));
    }
    FListBuilt = true;
    FFocused = FList.empty() ? TNode() : TNode{0, -1, -1};
    return true;
}

void TShopSelectorModel::DropList()
{
    FList.clear();
    FListBuilt = false;
    // The node's indices point into the list just cleared, so the focus cannot be kept. The
    // accepted platform and shop are left as they are.
    FFocused = TNode();
}

// Gives the rows in display order, each parent directly before its children; RebuildTree, Up/Down
// and Search rely on this. Two platforms with 2 and 1 shops give 6 nodes: the root, {1,0,-1},
// {2,0,0}, {2,0,1}, {1,1,-1}, {2,1,0}. A built but empty list still gives the root, an unbuilt one
// nothing.
std::vector<TShopSelectorModel::TNode> TShopSelectorModel::Nodes() const
{
    std::vector<TNode> nodes;
    if (!FListBuilt)
        return nodes;
    nodes.push_back({0, -1, -1});
    for (int k = 0; k < int(FList.size()); ++k) {
        nodes.push_back({1, k, -1});
        for (int s = 0; s < int(FList[size_t(k)].Shops.size()); ++s)
            nodes.push_back({2, k, s});
    }
    return nodes;
}

QString TShopSelectorModel::CellText(const TNode &node, int column) const
{
    // at() throws for an index outside the list, and the exception's text then appears in the cell
    // instead of stopping the display.
    try {
        switch (node.Level) {
        case 0: return column == 0 ? AllShopNick : AllShopName;
        case 1: {
            const TShopListKind &kind = FList.at(size_t(node.Kind));
            return FormatName(column == 0 ? ShopKindNickFormat : ShopKindNameFormat, kind.Name);
        }
        case 2: {
            const TShopListItem &shop = FList.at(size_t(node.Kind)).Shops.at(size_t(node.Shop));
            if (column == 0)
                return shop.Nick;
            // A name equal to the nick is left blank, so the same text does not stand in both
            // columns.
            return shop.Name != shop.Nick ? shop.Name : QString();
        }
        default: return QString();
        }
    } catch (const std::exception &e) {
        return QString::fromStdString(e.what());
    }
}

int TShopSelectorModel::IndexOf(const TNode &node, const std::vector<TNode> &nodes) const
{
    for (int i = 0; i < int(nodes.size()); ++i)
        if (nodes[size_t(i)] == node)
            return i;
    return -1;
}

TShopSelectorModel::TKeyResult TShopSelectorModel::Key(TKey key, bool shift, const QString &editText)
{
    const std::vector<TNode> nodes = Nodes();
    const int count = int(nodes.size());
    const int at = IndexOf(FFocused, nodes);
    switch (key) {
    case TKey::Enter:
        Accept(FFocused);
        return TKeyResult::Handled;
    case TKey::Left:
        // Left goes to the parent: from a shop to its platform, from a platform to the root. On
        // the root it changes nothing.
        if (FFocused.Level == 1)
            FFocused = {0, -1, -1};
        else if (FFocused.Level == 2)
            FFocused = {1, FFocused.Kind, -1};
        return TKeyResult::Swallowed;
    case TKey::Up:
        // Wraps round: with 6 nodes, Up from 0 goes to 5. A focus that is not in the list (-1)
        // also goes to the last node.
        if (count > 0)
            FFocused = nodes[size_t(at <= 0 ? count - 1 : at - 1)];
        return TKeyResult::Swallowed;
    case TKey::Right:
    case TKey::Down:
        // Right acts like Down. From the last node, or with no valid focus, it goes to node 0.
        if (count > 0)
            FFocused = nodes[size_t(at < 0 || at >= count - 1 ? 0 : at + 1)];
        return TKeyResult::Swallowed;
    case TKey::F3:
        Search(editText, !shift, false);
        return TKeyResult::Handled;
    case TKey::Other: break;
    }
    return TKeyResult::DropDown;
}

void TShopSelectorModel::TextChanged(const QString &text)
{
    // Emptying the text withdraws the choice but keeps the list and the focus.
    if (text.isEmpty()) {
        FActivePlatform = nullptr;
        FActiveShop = nullptr;
        return;
    }
    EnsureList();
    // Each edit searches again from the root, so the first match in display order gets the focus.
    // If nothing matches, the focus stays where it was.
    Search(text, true, true);
}

bool TShopSelectorModel::Search(const QString &text, bool forward, bool fromTop)
{
    const std::vector<TNode> nodes = Nodes();
    const int count = int(nodes.size());
    if (count == 0)
        return false;
    const int at = IndexOf(FFocused, nodes);
    int start;
    // A repeated search starts beside the focused node, so it does not find the same node again.
    // From the last node forward it starts at 0, and from the first node backward at the end.
    if (fromTop || at < 0)
        start = 0;
    else if (forward)
        start = at >= count - 1 ? 0 : at + 1;
    else
        start = at <= 0 ? count - 1 : at - 1;
    // Runs to the end of the list in the chosen direction without wrapping: with 6 nodes and the
    // focus on 3, a forward search looks at 4 and 5.
    for (int i = start; i >= 0 && i < count; i += forward ? 1 : -1) {
        const TNode &node = nodes[size_t(i)];
        // A match in either column counts, and upper and lower case are told apart.
        if (CellText(node, 0).contains(text) || CellText(node, 1).contains(text)) {
            FFocused = node;
            return true;
        }
    }
    return false;
}

QString TShopSelectorModel::Accept(const TNode &node)
{
    // Clearing first means that a lookup that fails cannot leave the previous choice in place.
    FActivePlatform = nullptr;
    FActiveShop = nullptr;
    if (node.Level == 1 && node.Kind >= 0 && node.Kind < int(FList.size())) {
        FActivePlatform = ShopPlatformServices().ByCode(FList[size_t(node.Kind)].Kind);
    } else if (node.Level == 2 && node.Kind >= 0 && node.Kind < int(FList.size())) {
        const TShopListKind &kind = FList[size_t(node.Kind)];
        FActivePlatform = ShopPlatformServices().ByCode(kind.Kind);
        if (FActivePlatform && node.Shop >= 0 && node.Shop < int(kind.Shops.size()))
            if (const IShopServicePtr shops = FActivePlatform->GetShopService())
                FActiveShop = shops->ByPlatformAccount(kind.Shops[size_t(node.Shop)].Nick);
    }
    if (FActiveShop)
        return FActiveShop->GetPlatformAccount();
    if (FActivePlatform)
        return FActivePlatform->GetName();
    return FixedAllShopsText;
}

void TShopSelectorModel::Reset()
{
    FActivePlatform = nullptr;
    FActiveShop = nullptr;
}

void TShopSelectorModel::SetOnAccept(TShopAcceptEvent handler, QObject *sender)
{
    FOnAccept = std::move(handler);
    FAcceptSender = sender;
    // The handler decides which shops are listed, so both the old choice and the old list are
    // given up.
    Reset();
    DropList();
}

void TShopSelectorModel::SetRootPlatform(const IShopPlatformServicePtr &platform)
{
    if (platform == FRootPlatform)
        return;
    FRootPlatform = platform;
    DropList();
}

// ---- the widget

TShopSelector::TShopSelector(QObject *owner) : QObject(owner)
{
    FDialog = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The popup must not take activation, and its tree takes no focus, so the user can go on
    // typing in the line edit while the list is open.
    FDialog->setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(FDialog);
    layout->setContentsMargins(0, 0, 0, 0);
    FShopListView = new QTreeWidget(FDialog);
    FShopListView->setColumnCount(2);
    FShopListView->setHeaderLabels({QStringLiteral("店铺旺旺"), QStringLiteral("店铺名称")});
    FShopListView->header()->setDefaultAlignment(Qt::AlignCenter);
    FShopListView->setColumnWidth(0, 240);
    FShopListView->setColumnWidth(1, 350);
    FShopListView->setItemsExpandable(false);
    FShopListView->setRootIsDecorated(false);
    FShopListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FShopListView->setFocusPolicy(Qt::NoFocus);
    FShopListView->setStyleSheet(QStringLiteral("QTreeWidget::item { height: 24px; border: 1px solid #e0e0e0; }"));
    layout->addWidget(FShopListView);
    FDialog->resize(600, 600);
    connect(FShopListView, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { TreeClicked(item); });

    if (auto *edit = qobject_cast<QLineEdit *>(owner))
        SetEditor(edit);
    // A shop added, removed or edited elsewhere shows the next time the list opens.
    for (const char *signal : {"Shop.Changed", "Shop.Added", "Shop.Removed"})
        Workers().Wait(QString::fromLatin1(signal), [this](TJob &) {
            // Dropped together, because the tree's items hold indices into this list.
            FModel.DropList();
            ClearTree();
        }, this, true);
}

TShopSelector::~TShopSelector()
{
    Workers().Clear(this);
    SetEditor(nullptr);
    // The popup was created without a parent, so it is deleted here; the tree inside goes with it.
    delete FDialog;
}

void TShopSelector::SetEditor(QLineEdit *editor)
{
    // Setting the same editor again must not connect textChanged a second time.
    if (editor == FEditor)
        return;
    if (FEditor) {
        FEditor->removeEventFilter(this);
        disconnect(FEditor, nullptr, this, nullptr);
    }
    FEditor = editor;
    if (FEditor) {
        FEditor->installEventFilter(this);
        connect(FEditor, &QLineEdit::textChanged, this, [this](const QString &text) {
            // True when the list was missing before this edit. If TextChanged then builds it, any
            // rows in the tree belong to an older list and are cleared; ShowFocus fills the tree
            // again.
            const bool built = !FModel.HasList();
            FModel.TextChanged(text);
            if (built && FModel.HasList())
                ClearTree();
            ShowFocus();
        });
    }
}

void TShopSelector::SetOnAccept(TShopAcceptEvent handler)
{
    FModel.SetOnAccept(std::move(handler), this);
    ClearTree();
}

void TShopSelector::SetRootPlatform(const IShopPlatformServicePtr &platform)
{
    FModel.SetRootPlatform(platform);
    ClearTree();
}

bool TShopSelector::AllowMultiSelection() const
{
    return FShopListView->selectionMode() == QAbstractItemView::MultiSelection;
}

void TShopSelector::SetAllowMultiSelection(bool value)
{
    FShopListView->setSelectionMode(value ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection);
    // Check boxes come with multi-selection; the accepted choice stays the focused node.
    FTreeBuilt = false;
    RebuildTree();
}

bool TShopSelector::IsDroppedDown() const
{
    return FDialog->isVisible();
}

void TShopSelector::DropDown()
{
    // The list must come first, since RebuildTree does nothing without one.
    FModel.EnsureList();
    RebuildTree();
    if (FEditor) {
        // Places the popup directly below the edit in screen coordinates, at least 600 pixels wide
        // or as wide as the edit if that is more.
        FDialog->move(FEditor->mapToGlobal(QPoint(0, FEditor->height())));
        FDialog->resize(std::max(600, FEditor->width()), 600);
    }
    FDialog->show();
    ShowFocus();
}

void TShopSelector::ClearTree()
{
    FShopListView->clear();
    FTreeBuilt = false;
}

void TShopSelector::RebuildTree()
{
    if (FTreeBuilt || !FModel.HasList())
        return;
    FShopListView->clear();
    const bool checks = AllowMultiSelection();
    // Holds the latest item of each level. As a parent comes before its children in Nodes(), the
    // slot one level up is always the right parent.
    QTreeWidgetItem *parents[3] = {nullptr, nullptr, nullptr};
    for (const TShopSelectorModel::TNode &node : FModel.Nodes()) {
        auto *item = node.Level == 0 ? new QTreeWidgetItem(FShopListView) : new QTreeWidgetItem(parents[node.Level - 1]);
        item->setText(0, FModel.CellText(node, 0));
        item->setText(1, FModel.CellText(node, 1));
        item->setData(0, NodeRole, QVariant::fromValue(QList<int>{node.Level, node.Kind, node.Shop}));
        if (checks)
            item->setCheckState(0, Qt::Unchecked);
        parents[node.Level] = item;
    }
    // Expansion by the user is switched off, so rows left collapsed here could not be opened.
    FShopListView->expandAll();
    FTreeBuilt = true;
}

void TShopSelector::ShowFocus()
{
    if (!FTreeBuilt)
        RebuildTree();
    const TShopSelectorModel::TNode focused = FModel.Focused();
    for (QTreeWidgetItemIterator it(FShopListView); *it; ++it) {
        const QList<int> parts = (*it)->data(0, NodeRole).value<QList<int>>();
        // The row is found by its stored indices rather than its text, since two rows may read the
        // same.
        if (parts.size() == 3 && TShopSelectorModel::TNode{parts[0], parts[1], parts[2]} == focused) {
            FShopListView->setCurrentItem(*it);
            FShopListView->scrollToItem(*it);
            return;
        }
    }
}

void TShopSelector::AcceptNode(const TShopSelectorModel::TNode &node)
{
    FDialog->hide();
    const QString text = FModel.Accept(node);
    if (FEditor) {
        // Without the blocker, setText would emit textChanged and start a new search, which could
        // move the focus off the accepted node. Other listeners to the edit hear nothing either;
        // OnSelected is the notification.
        const QSignalBlocker quiet(FEditor);
        FEditor->setText(text);
        FEditor->setToolTip(text);
    }
    // Called last, when the popup is hidden and the model and the edit already show the new
    // choice.
    if (OnSelected)
        OnSelected(*this);
}

void TShopSelector::TreeClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QList<int> parts = item->data(0, NodeRole).value<QList<int>>();
    if (parts.size() != 3)
        return;
    // The focus moves to the clicked row first, so later arrow keys continue from there.
    FModel.Focus({parts[0], parts[1], parts[2]});
    AcceptNode(FModel.Focused());
}

bool TShopSelector::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FEditor || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    TShopSelectorModel::TKey which = TShopSelectorModel::TKey::Other;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: which = TShopSelectorModel::TKey::Enter; break;
    case Qt::Key_Left: which = TShopSelectorModel::TKey::Left; break;
    case Qt::Key_Up: which = TShopSelectorModel::TKey::Up; break;
    case Qt::Key_Right: which = TShopSelectorModel::TKey::Right; break;
    case Qt::Key_Down: which = TShopSelectorModel::TKey::Down; break;
    case Qt::Key_F3: which = TShopSelectorModel::TKey::F3; break;
    default: break;
    }
    // Enter is handled here rather than through Key(), because AcceptNode also hides the popup,
    // fills the edit and calls OnSelected. Returning true keeps the key from the edit.
    if (which == TShopSelectorModel::TKey::Enter) {
        AcceptNode(FModel.Focused());
        return true;
    }
    const TShopSelectorModel::TKeyResult result =
        FModel.Key(which, key->modifiers() & Qt::ShiftModifier, FEditor->text());
    switch (result) {
    // Arrow keys move through the list and never reach the edit, so they do not move its text
    // cursor.
    case TShopSelectorModel::TKeyResult::Swallowed:
        ShowFocus();
        return true;
    case TShopSelectorModel::TKeyResult::Handled:
        ShowFocus();
        return false;
    case TShopSelectorModel::TKeyResult::DropDown:
        // Modifier keys alone do not open the list.
        if (key->key() != Qt::Key_Shift && key->key() != Qt::Key_Control && key->key() != Qt::Key_Alt)
            DropDown();
        // Returning false passes the key on to the edit, so the character that opens the list is
        // typed as well.
        return false;
    }
    return false;
}
