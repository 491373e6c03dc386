/*
 * Builds the stock window's widgets and ties them to a TItemMainController, which holds the data
 * and carries out the commands. Clicks, menu entries and key presses become controller calls;
 * results come back through the two grid models and through TreesChanged and PicturesChanged,
 * which redraw the trees and pictures. Showing the window loads the data, and done() posts the
 * open SKU edit and closes the controller. The controller works with rows of the source models, so
 * view rows go through SourceRow first. The order of FPanels and of the picture tabs is shared
 * between the code that builds them and the code that fills them.
 */
#include "items/catalogue/item_main_form.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "items/item_display_proxy.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString ItemMainLogTag = QStringLiteral("进销存");
// Stands in a picture label from its creation and whenever no image could be shown, so it covers
// both a missing file and an unreadable one.
const QString NoPictureText = QStringLiteral("图片为空或错误，右键添加");

// The parent given here owns the button. The object name is plain Latin-1 text, while the caption
// arrives already decoded.
QPushButton *ItemMainButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

// The controller keeps a reference to FPrompts, so the prompts have to exist for as long as the
// controller uses them. The widgets are built first and connected afterwards; the data is loaded
// only in showEvent.
TfrmItemMain::TfrmItemMain(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(dm, FPrompts, this)
{
    setObjectName(QStringLiteral("TfrmItemMain"));
    setWindowTitle(TItemMainController::Caption);
    resize(1240, 760);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(BuildToolbar());

    auto *body = new QSplitter(Qt::Horizontal, this);
    body->addWidget(BuildPanels());

    auto *grids = new QSplitter(Qt::Vertical, body);
    FItems = new TDBGrid(grids);
    FItems->setObjectName(QStringLiteral("ItemShowDbg"));
    FItems->SetColumns(TItemMainController::ItemColumns());
    // The proxy sits between the item model and the view to change how a value is displayed:
    // top_seller_nick shows only the nicks of its stored entries. The grid receives both the model
    // and the proxy, which is why a row number from the view must be mapped before it is used on
    // the model.
    FItemDisplay = new TItemDisplayProxy(FItems);
    FItemDisplay->setSourceModel(&FController.Items());
    FItemDisplay->SetTransform(QStringLiteral("top_seller_nick"), &TItemMainController::SellerNickDisplay);
    FItems->SetDataModel(&FController.Items(), FItemDisplay);
    FItems->SetReadOnly(true);
    FItems->SetRowSelect(true);
    FItems->SetFrozenCols(1);
    FItems->View()->verticalHeader()->setDefaultSectionSize(24);
    // Marks items locked by somebody else in gray strike-out. With user id "7", a row whose
    // top_lock_uid is "12" is struck out, while "7" or an empty value keeps the normal style. The
    // id is read on each call, so a later SetUserId is taken into account.
    FItems->SetCellRule([this](const TDBGridCell &cell, TDBGridCellStyle &style) {
        const QString holder = cell.Field(QStringLiteral("top_lock_uid")).toString();
        if (!holder.isEmpty() && holder != FController.UserId()) {
            style.Font = QColor(Qt::gray);
            style.StrikeOut = true;
        }
    });
    FItems->setContextMenuPolicy(Qt::CustomContextMenu);

    auto *skuTabs = new QTabWidget(grids);
    FSkus = new TDBGrid(skuTabs);
    FSkus->setObjectName(QStringLiteral("ItemSkuShowDbg"));
    FSkus->SetColumns(TItemMainController::SkuColumns());
    FSkus->SetDataModel(&FController.Skus());
    FSkus->SetRightChecker([this](const QString &right) { return FController.HasRightNamed(right); });
    // An edited SKU cell is handed to the controller, whose answer is empty when the value was
    // written and an error text otherwise.
    FSkus->SetPoster([this](int row, const QString &field, const QVariant &value) { return FController.PostSkuEdit(row, field, value); });
    FSkus->setContextMenuPolicy(Qt::CustomContextMenu);
    skuTabs->addTab(FSkus, QStringLiteral("销售属性"));
    grids->addWidget(FItems);
    grids->addWidget(skuTabs);
    grids->setSizes({420, 280});
    body->addWidget(grids);
    body->addWidget(BuildPictures());
    // Only the middle part has a stretch factor, so widening the window gives the extra space to
    // the grids and leaves the trees and pictures at their widths.
    body->setStretchFactor(0, 0);
    body->setStretchFactor(1, 1);
    body->setStretchFactor(2, 0);
    body->setSizes({200, 800, 240});
    layout->addWidget(body, 1);
    BuildMenus();

    connect(FItems->View(), &QAbstractItemView::clicked, this, [this](const QModelIndex &at) {
        const int row = FItems->SourceRow(at.row());
        // The row becomes current before anything else, because the pictures and the commands for
        // a single item go by the current row. The tick changes only when the click falls in the
        // top_xuanzhong column.
        FController.Items().SetCurrentRow(row);
        if (FItems->Proxy() && at.column() >= 0 && FItems->Columns().value(at.column()).Field == QLatin1String("top_xuanzhong"))
            FController.ToggleItem(row);
        ShowPictures();
    });
    // The signal already carries a source row, so it is passed on without SourceRow, unlike the
    // row of a clicked index.
    connect(FItems, &TDBGrid::CellDoubleClicked, this, [this](int sourceRow, int) { FController.EditItem(sourceRow); });
    connect(FSkus->View(), &QAbstractItemView::clicked, this, [this](const QModelIndex &at) {
        const int row = FSkus->SourceRow(at.row());
        FController.Skus().SetCurrentRow(row);
        // value() yields a default column for an index outside the list, so such a click simply
        // fails the comparison. ToggleSku's returned text can be dropped because the message has
        // already been shown to the user.
        if (FSkus->Columns().value(at.column()).Field == QLatin1String("top_xuanzhong"))
            FController.ToggleSku(row);
        ShowPictures();
    });
    connect(FSkus, &TDBGrid::CellDoubleClicked, this, [this](int sourceRow, int) { FController.EditSku(sourceRow); });
    connect(FSkus, &TDBGrid::PostRefused, this, [this](const QString &text) { FPrompts.Inform(text); });
    connect(FItems, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { FItemMenu->exec(FItems->mapToGlobal(at)); });
    connect(FSkus, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Posts a cell edit that is still open before the menu appears, so that its add, edit and
        // delete commands don't run with a value left in the editor.
        FSkus->PostEditor();
        FSkuMenu->exec(FSkus->mapToGlobal(at));
    });
    connect(&FController, &TItemMainController::TreesChanged, this, [this] { ShowTrees(); });
    connect(&FController, &TItemMainController::PicturesChanged, this, [this] { ShowPictures(); });
    // Applied again after each opening of the SKU model, since the SKUs are reloaded while the
    // window stays open and not just when it is shown.
    connect(&FController.Skus(), &TGridModel::AfterOpen, this, [this] { FSkus->WordWrapOff(); });
    // Qt makes push buttons in a dialog auto-default, so Enter in the keyword field could press
    // one of them besides starting the search. The call comes last, when the toolbar's buttons
    // exist.
    NoDefaultButtons(*this);
}

// Creates the command buttons from a table and adds the search field behind them. A new command
// needs a row here and a value in TCommand; its visibility then follows from CanOpen in showEvent.
QWidget *TfrmItemMain::BuildToolbar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    using C = TItemMainController::TCommand;
    const struct {
        const char *name;
        const char *caption;
        C command;
    } commands[] = {
        {"RuKu_btn", "商品入库", C::InItem},       {"ChuKu_btn", "商品出库", C::OutItem},   {"UpStock_btn", "上传库存", C::StockUpload},
        {"CaiJi_btn", "采集建库", C::CaiJi},       {"TiJian_btn", "仓库体检", C::TiJian},   {"QuickCode_btn", "快速编码", C::QuickCode},
        {"ItemLog_btn", "查询统计", C::ItemLog},   {"Profit_btn", "利润统计", C::Profit},
    };
    for (const auto &c : commands) {
        QPushButton *button = ItemMainButton(bar, c.name, QString::fromUtf8(c.caption));
        // Copied out of the table so that the lambda holds its own value; the table is a local
        // array and is gone when the button is clicked.
        const C command = c.command;
        connect(button, &QPushButton::clicked, this, [this, command] { FController.Open(command); });
        // Shown once the program has the command's window.
        button->setProperty("itemCommand", int(command));
        row->addWidget(button);
    }
    row->addStretch(1);
    FKeyword = new QLineEdit(bar);
    FKeyword->setObjectName(QStringLiteral("TopKeyword_edt"));
    FKeyword->setPlaceholderText(QStringLiteral("输入任意关键词查询"));
    FKeyword->setMinimumWidth(220);
    row->addWidget(FKeyword);
    QPushButton *search = ItemMainButton(bar, "Search_btn", QStringLiteral("查询"));
    row->addWidget(search);
    QPushButton *refresh = ItemMainButton(bar, "Refresh_btn", QStringLiteral("刷新"));
    row->addWidget(refresh);
    // Enter and the search button take the same path. An empty keyword does nothing there, so it
    // doesn't bring back the full list.
    connect(FKeyword, &QLineEdit::returnPressed, this, [this] { FController.Search(FKeyword->text()); });
    connect(search, &QPushButton::clicked, this, [this] { FController.Search(FKeyword->text()); });
    connect(refresh, &QPushButton::clicked, this, [this] { FController.Refresh(); });
    return bar;
}

// Builds four collapsible panels, each a checkable header above a tree. Their order is fixed: 0
// warehouses, 1 suppliers, 2 shops, 3 categories. The click handlers below and ShowTrees use these
// indexes, so reordering the table means changing them too.
QWidget *TfrmItemMain::BuildPanels()
{
    FPanelGroup = new QWidget(this);
    FPanelGroup->setMinimumWidth(180);
    auto *column = new QVBoxLayout(FPanelGroup);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    const struct {
        const char *tree;
        const char *caption;
    } panels[] = {{"ItemHouse_tv", "商品仓库"}, {"ItemSupply_tv", "供应商"}, {"ShopKind_tv", "店铺分类"}, {"ItemKind_tv", "商品分类"}};
    for (const auto &p : panels) {
        TPanel panel;
        panel.Header = new QToolButton(FPanelGroup);
        panel.Header->setText(QString::fromUtf8(p.caption));
        panel.Header->setCheckable(true);
        panel.Header->setChecked(true);
        panel.Header->setArrowType(Qt::DownArrow);
        panel.Header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        panel.Header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        panel.Tree = new QTreeWidget(FPanelGroup);
        panel.Tree->setObjectName(QString::fromLatin1(p.tree));
        panel.Tree->setHeaderHidden(true);
        panel.Tree->setContextMenuPolicy(Qt::CustomContextMenu);
        column->addWidget(panel.Header);
        column->addWidget(panel.Tree);
        // Connected after setChecked(true), so the initial state doesn't trigger a layout while
        // the panels are still being built. The header pointer is captured by value because panel
        // is a local of this loop pass.
        connect(panel.Header, &QToolButton::toggled, this, [this, header = panel.Header](bool on) {
            header->setArrowType(on ? Qt::DownArrow : Qt::RightArrow);
            LayoutPanels();
        });
        FPanels << panel;
    }
    // Takes up the height left over when panels are collapsed, keeping the headers together at the
    // top.
    column->addStretch(1);
    // Clicks filter the item grid; a click that leaves no node does nothing.
    connect(FPanels[0].Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { FController.FilterHouse(item->text(0)); });
    connect(FPanels[1].Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { FController.FilterSupplier(item->text(0)); });
    // A shop is passed by position rather than by its text: the third entry gives node 2, which is
    // Trees().Shops[2]. This holds because ShowTrees adds the nodes in list order.
    connect(FPanels[2].Tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { FController.FilterShop(FPanels[2].Tree->indexOfTopLevelItem(item)); });
    connect(FPanels[3].Tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        // A node with a parent is a sub-category and needs both names, as the same sub-category
        // name may occur under several categories.
        if (item->parent())
            FController.FilterSubKind(item->parent()->text(0), item->text(0));
        else
            FController.FilterKind(item->text(0));
    });
    // Gives a tree a one-entry menu that opens its manager. The inner lambda copies tree, caption
    // and open, since the parameters of popup end with the call. The shop tree gets no such menu.
    const auto popup = [this](QTreeWidget *tree, const QString &caption, void (TItemMainController::*open)()) {
        connect(tree, &QWidget::customContextMenuRequested, this, [this, tree, caption, open](const QPoint &at) {
            QMenu menu(this);
            menu.addAction(caption, this, [this, open] { (FController.*open)(); });
            menu.exec(tree->mapToGlobal(at));
        });
    };
    popup(FPanels[0].Tree, QStringLiteral("商品仓库管理(&C)"), &TItemMainController::OpenHouseManager);
    popup(FPanels[1].Tree, QStringLiteral("供应商管理(&X)"), &TItemMainController::OpenSupplyManager);
    popup(FPanels[3].Tree, QStringLiteral("商品类目管理(&S)"), &TItemMainController::OpenKindManager);
    return FPanelGroup;
}

QWidget *TfrmItemMain::BuildPictures()
{
    FPictureTabs = new QTabWidget(this);
    FPictureTabs->setObjectName(QStringLiteral("Picture_pgc"));
    FPictureTabs->setMinimumWidth(220);
    // Makes one picture page: a label that shows either text or image, with its own menu, owned by
    // the label. The two member pointers decide whether the menu works on the item's or the SKU's
    // picture.
    const auto page = [this](const char *name, const QString &caption, void (TItemMainController::*add)(const QString &),
                             void (TItemMainController::*clear)()) {
        auto *label = new QLabel(NoPictureText, FPictureTabs);
        label->setObjectName(QString::fromLatin1(name));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContextMenuPolicy(Qt::CustomContextMenu);
        auto *menu = new QMenu(label);
        menu->setObjectName(QString::fromLatin1(name) + QStringLiteral("Pm"));
        // The empty file name makes the controller ask the user for the picture.
        menu->addAction(QStringLiteral("添加图片"), this, [this, add] { (FController.*add)(QString()); });
        menu->addAction(QStringLiteral("清除图片"), this, [this, clear] { (FController.*clear)(); });
        connect(label, &QWidget::customContextMenuRequested, this, [label, menu](const QPoint &at) { menu->exec(label->mapToGlobal(at)); });
        FPictureTabs->addTab(label, caption);
        return label;
    };
    // The item picture has to be added first, because ShowPictures takes tab 0 for the item and
    // any other for the SKU.
    FItemPicture = page("ItemPic_img", QStringLiteral("商品主图"), &TItemMainController::AddItemPicture, &TItemMainController::ClearItemPicture);
    FSkuPicture = page("SkuPic_img", QStringLiteral("商品子图"), &TItemMainController::AddSkuPicture, &TItemMainController::ClearSkuPicture);
    // Connected only after both pages exist. Adding the first page to an empty tab widget already
    // emits currentChanged, and ShowPictures would then use label pointers that have not been set
    // yet.
    connect(FPictureTabs, &QTabWidget::currentChanged, this, [this] { ShowPictures(); });
    return FPictureTabs;
}

// Creates the context menus of the item grid and the SKU grid. The entries only forward to the
// controller, which checks rights and asks its questions for the deletes.
void TfrmItemMain::BuildMenus()
{
    FItemMenu = new QMenu(this);
    FItemMenu->setObjectName(QStringLiteral("ItemShowPm"));
    FItemMenu->addAction(QStringLiteral("全选(&A)"), this, [this] { FController.SelectAllShown(); });
    FItemMenu->addAction(QStringLiteral("全不选(&W)"), this, [this] { FController.DeselectAll(); });
    // The highlighted rows are read when the entry is chosen, not when the menu is built.
    // Highlighting is the grid's own selection and is separate from the ticks that the batch
    // commands use.
    FItemMenu->addAction(QStringLiteral("选中阴影行(&F)"), this, [this] { FController.SelectRows(HighlightedRows(), true); });
    FItemMenu->addAction(QStringLiteral("取消阴影行(&Q)"), this, [this] { FController.SelectRows(HighlightedRows(), false); });
    FItemMenu->addSeparator();
    FItemMenu->addAction(QStringLiteral("单个增加商品(&E)"), this, [this] { FController.AddItem(); });
    FItemMenu->addAction(QStringLiteral("单个删除商品(&Z)"), this, [this] { FController.DeleteCurrent(); });
    FItemMenu->addAction(QStringLiteral("批量删除选中商品(&G)"), this, [this] { FController.DeleteSelected(); });
    FItemMenu->addSeparator();
    QMenu *setters = FItemMenu->addMenu(QStringLiteral("批量设置选中商品(&P)"));
    setters->addAction(QStringLiteral("设置供应商"), this, [this] { FController.RunSupplySetter(); });
    setters->addAction(QStringLiteral("设置商品仓库"), this, [this] { FController.RunHouseSetter(); });
    setters->addAction(QStringLiteral("设置商品类目"), this, [this] { FController.RunKindSetter(); });
    // The entries follow the order of InputSetters(), and the captured index is the one
    // RunInputSetter expects, so a setter added to that list appears here without further changes.
    for (int i = 0; i < TItemMainController::InputSetters().size(); ++i)
        setters->addAction(TItemMainController::InputSetters()[i].Caption, this, [this, i] { FController.RunInputSetter(i); });
    FItemMenu->addAction(QStringLiteral("一级编码做商品简称"), this, [this] { FController.RunShortTitleTool(); });
    FItemMenu->addAction(QStringLiteral("一级、二级编码做条码"), this, [this] { FController.RunBarCodeTool(); });
    FItemMenu->addSeparator();
    QMenu *masters = FItemMenu->addMenu(QStringLiteral("基础资料管理(&M)"));
    masters->addAction(QStringLiteral("商品类目管理(&S)"), this, [this] { FController.OpenKindManager(); });
    masters->addAction(QStringLiteral("供应商管理(&X)"), this, [this] { FController.OpenSupplyManager(); });
    masters->addAction(QStringLiteral("商品仓库管理(&C)"), this, [this] { FController.OpenHouseManager(); });
    QMenu *upkeep = FItemMenu->addMenu(QStringLiteral("升级维护功能"));
    upkeep->addAction(QStringLiteral("一个商品标题,多条商品记录的商品显示,便于勾选删除"), this, [this] { FController.ShowDuplicateTitles(); });
    upkeep->addAction(QStringLiteral("批量清零库存数量"), this, [this] { FController.ClearStock(); });
    QMenu *careful = FItemMenu->addMenu(QStringLiteral("慎重性操作项(&K)"));
    careful->addAction(QStringLiteral("清空所有商品数据"), this, [this] { FController.ClearAll(); });

    FSkuMenu = new QMenu(this);
    FSkuMenu->setObjectName(QStringLiteral("ItemSkuShowPm"));
    FSkuMenu->addAction(QStringLiteral("增加"), this, [this] { FController.AddSku(); });
    // Uses the current row of the SKU model; the position where the menu was opened plays no part.
    FSkuMenu->addAction(QStringLiteral("修改"), this, [this] { FController.EditSku(FController.Skus().CurrentRow()); });
    FSkuMenu->addAction(QStringLiteral("删除"), this, [this] { FController.DeleteCurrentSku(); });
}

// Translates the highlighted view rows into rows of the item model, as SelectRows expects. Without
// a highlight the list is empty.
QList<int> TfrmItemMain::HighlightedRows() const
{
    QList<int> rows;
    for (int shown : FItems->Selection().Rows)
        rows << FItems->SourceRow(shown);
    return rows;
}

// Prepares the window for display: visible commands, edit right, data, then pictures. Hooks and
// user must be set on the controller before this point, because buttons and the SKU grid's
// read-only state are settled here.
void TfrmItemMain::showEvent(QShowEvent *event)
{
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const QVariant command = button->property("itemCommand");
        // Only the command buttons carry the property; the search and refresh buttons return an
        // invalid value and stay as they are.
        if (command.isValid())
            button->setVisible(FController.CanOpen(TItemMainController::TCommand(command.toInt())));
    }
    FSkus->SetReadOnly(!FController.SkusEditable());
    FController.Show();
    FItems->WordWrapOff();
    FSkus->WordWrapOff();
    FPictureTabs->setCurrentIndex(0);
    // Called directly because setCurrentIndex(0) emits nothing when tab 0 is already the active
    // one.
    ShowPictures();
    QDialog::showEvent(event);
    // Follows the base handler so that the panel heights are worked out for the window as it is
    // shown.
    LayoutPanels();
}

// Accepting, rejecting and closing the dialog all pass through here. The open SKU edit is posted
// first, while the grids still stand as the user left them; only then does the controller clear
// the selection.
void TfrmItemMain::done(int result)
{
    FSkus->PostEditor();
    FController.Close();
    QDialog::done(result);
}

// The trees have fixed heights and would not follow the window by themselves, so they are worked
// out again after each resize.
void TfrmItemMain::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutPanels();
}

// Rebuilds the four trees from the controller's lists. clear() deletes the old nodes, so no
// QTreeWidgetItem pointer may be kept across a call.
void TfrmItemMain::ShowTrees()
{
    const TItemTrees &trees = FController.Trees();
    const auto flat = [](QTreeWidget *tree, const QStringList &names) {
        tree->clear();
        for (const QString &name : names)
            tree->addTopLevelItem(new QTreeWidgetItem(QStringList{name}));
    };
    flat(FPanels[0].Tree, trees.Houses);
    flat(FPanels[1].Tree, trees.Suppliers);
    // Only the display text goes into the tree; the rest of the node is found again through its
    // position, so the list must not be sorted or filtered here.
    QStringList shops;
    for (const TItemShopNode &node : trees.Shops)
        shops << node.Display;
    flat(FPanels[2].Tree, shops);
    QTreeWidget *kinds = FPanels[3].Tree;
    kinds->clear();
    for (const auto &[kind, subKinds] : trees.Kinds) {
        auto *root = new QTreeWidgetItem(QStringList{kind});
        for (const QString &sub : subKinds)
            root->addChild(new QTreeWidgetItem(QStringList{sub}));
        kinds->addTopLevelItem(root);
    }
    kinds->expandAll();
    LayoutPanels();
}

void TfrmItemMain::LayoutPanels()
{
    // Lets the method be called before BuildPanels has created the group and its panels.
    if (!FPanelGroup || FPanels.isEmpty())
        return;
    QList<bool> expanded;
    for (const TPanel &panel : std::as_const(FPanels))
        expanded << panel.Header->isChecked();
    // A panel's height holds its title bar.
    const QList<int> heights = TItemMainController::PanelHeights(FPanelGroup->height(), expanded);
    for (int i = 0; i < FPanels.size(); ++i) {
        FPanels[i].Tree->setVisible(expanded[i]);
        // The tree gets what its header leaves over, but at least 40 pixels. With a header of 24,
        // a panel height of 200 gives 176, while 50 would give 26 and is raised to 40.
        FPanels[i].Tree->setFixedHeight(std::max(40, heights[i] - FPanels[i].Header->sizeHint().height()));
    }
}

// Resets the label to the placeholder first, so that both early returns leave no earlier picture
// behind. An empty file name is the normal case of no picture and is not logged; a file that can't
// be read is.
void TfrmItemMain::LoadPicture(QLabel *label, const QString &file, const QString &errorText)
{
    label->setPixmap(QPixmap());
    label->setText(NoPictureText);
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the file name
        // can't disturb the error text.
        TLog::Error(ItemMainLogTag, errorText.arg(file, reader.errorString()));
        return;
    }
    // Fits the image into the label, limited to 400 by 400, and keeps its proportions. A label of
    // 220 by 600 gives a box of 220 by 400, so an 800 by 800 image becomes 220 by 220; smaller
    // images are enlarged the same way.
    label->setPixmap(QPixmap::fromImage(image.scaled(label->size().boundedTo(QSize(400, 400)), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmItemMain::ShowPictures()
{
    // Only the active tab's picture is loaded; the other one is cleared.
    const bool item = FPictureTabs->currentIndex() == 0;
    // The controller is asked for a file only for the active tab. The empty name for the other
    // label takes LoadPicture's early return and leaves the placeholder there until its tab is
    // chosen.
    LoadPicture(FItemPicture, item ? FController.ItemPictureFile() : QString(), QStringLiteral("加载商品主图 %1 失败:%2"));
    LoadPicture(FSkuPicture, item ? QString() : FController.SkuPictureFile(), QStringLiteral("加载商品子图 %1 失败:%2"));
}
