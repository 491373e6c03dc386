/*
 * Builds the widgets of the item dialog and keeps them in step with a TItemAddEditController,
 * which holds the values and does the work. Data moves by two calls: ReadBoxes copies the widgets
 * into the controller before an action that uses them, and ShowBoxes copies the controller's
 * fields back after it has loaded another item. The shop box and the controller's ShopChoices
 * share one order, since the chosen shop is passed as an index. However the dialog ends, done()
 * lets the controller place the grids first.
 */
#include "items/catalogue/item_add_edit_form.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "items/catalogue/item_main_controller.h"
#include "items/item_combo_box.h"
#include "runtime/log.h"
#include "ui/db_grid.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QString ItemDialogNoPicture = QStringLiteral("图片为空,右键添加");

// The parent owns the button, so no caller deletes it; the object name lets it be found with
// findChild.
QPushButton *ItemDialogButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QLineEdit *ItemDialogEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

// Creates the widgets and wires them to the controller; no item is loaded until Run. The lambdas
// use this as their context object or sit in child widgets, so they do not outlive the dialog.
TfrmAddEditItemAndSku::TfrmAddEditItemAndSku(TfrmClientDm &dm, QWidget *parent)
    : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmAddEditItemAndSku"));
    setWindowTitle(TItemAddEditController::Caption);
    resize(980, 640);
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QHBoxLayout;
    QPushButton *saveExit = ItemDialogButton(this, "SaveExit_btn", QStringLiteral("保存退出"));
    QPushButton *previous = ItemDialogButton(this, "Prev_btn", QStringLiteral("上一个"));
    QPushButton *next = ItemDialogButton(this, "Next_btn", QStringLiteral("下一个"));
    QPushButton *save = ItemDialogButton(this, "Save_btn", QStringLiteral("保存"));
    QPushButton *newItem = ItemDialogButton(this, "NewItem_btn", QStringLiteral("新产品"));
    for (QPushButton *b : {saveExit, previous, next, save, newItem})
        buttons->addWidget(b);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto *top = new QHBoxLayout;
    auto *form = new QFormLayout;
    FShop = new TItemComboBox(this, false);
    FShop->setObjectName(QStringLiteral("TopSellerNick_cb"));
    FShop->setMinimumWidth(260);
    // ReadBoxes runs first because LoadShopChoices resets ShopIndex; in the other order the old
    // index would be written back over a new list. The entries are returned in the order of
    // ShopChoices, which ReadBoxes depends on when it takes the box's index as the shop.
    FShop->Filler = [this] {
        ReadBoxes();
        FController.LoadShopChoices();
        QStringList entries;
        for (const TItemShopChoice &choice : FController.ShopChoices)
            entries << choice.Display;
        return entries;
    };
    FOuterIid = ItemDialogEdit(this, "TopOuterIid_edt");
    FTitle = ItemDialogEdit(this, "TopTitle_edt");
    FShortTitle = ItemDialogEdit(this, "TopShortTitle_edt");
    FKind = new TItemComboBox(this);
    FKind->setObjectName(QStringLiteral("TopItemKind_cb"));
    FKind->Filler = [this] { return FController.KindChoices(); };
    FSubKind = new TItemComboBox(this);
    FSubKind->setObjectName(QStringLiteral("TopItemSubKind_cb"));
    // The controller does not follow typing, so the kind now in the box is handed over first;
    // otherwise the list would belong to the kind loaded with the item.
    FSubKind->Filler = [this] {
        FController.Kind = FKind->currentText();
        return FController.SubKindChoices();
    };
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("TopAdminMemo_mmo"));
    FMemo->setMaximumHeight(70);
    form->addRow(QStringLiteral("所属店铺"), FShop);
    form->addRow(QStringLiteral("商家编码"), FOuterIid);
    form->addRow(QStringLiteral("商品标题"), FTitle);
    form->addRow(QStringLiteral("商品简称"), FShortTitle);
    form->addRow(QStringLiteral("商品大类"), FKind);
    form->addRow(QStringLiteral("商品子类"), FSubKind);
    form->addRow(QStringLiteral("商品备注"), FMemo);
    top->addLayout(form, 1);
    FPicture = new QLabel(ItemDialogNoPicture, this);
    FPicture->setObjectName(QStringLiteral("ItemPicture_img"));
    FPicture->setFixedSize(200, 200);
    FPicture->setAlignment(Qt::AlignCenter);
    FPicture->setFrameShape(QFrame::StyledPanel);
    FPicture->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *pictureMenu = new QMenu(FPicture);
    pictureMenu->setObjectName(QStringLiteral("ItemPicturePm"));
    pictureMenu->addAction(QStringLiteral("添加图片"), this, [this] {
        FController.AddPicture();
        ShowPicture();
    });
    pictureMenu->addAction(QStringLiteral("清除图片"), this, [this] {
        FController.ClearPicture();
        ShowPicture();
    });
    connect(FPicture, &QWidget::customContextMenuRequested, this, [this, pictureMenu](const QPoint &at) { pictureMenu->exec(FPicture->mapToGlobal(at)); });
    top->addWidget(FPicture);
    layout->addLayout(top);

    auto *tabs = new QTabWidget(this);
    auto *skuPage = new QWidget(tabs);
    auto *skuLayout = new QVBoxLayout(skuPage);
    auto *skuButtons = new QHBoxLayout;
    QPushButton *addSku = ItemDialogButton(skuPage, "SkuAdd_btn", QStringLiteral("增加"));
    QPushButton *deleteSku = ItemDialogButton(skuPage, "SkuDelete_btn", QStringLiteral("删除"));
    QPushButton *editSku = ItemDialogButton(skuPage, "SkuEdit_btn", QStringLiteral("修改"));
    for (QPushButton *b : {addSku, deleteSku, editSku})
        skuButtons->addWidget(b);
    skuButtons->addStretch(1);
    skuLayout->addLayout(skuButtons);
    FSkus = new TDBGrid(skuPage);
    FSkus->setObjectName(QStringLiteral("ItemAndSkuShowDbg"));
    QList<TDBGridColumn> columns;
    // Each column is taken by value, because its title is changed for this dialog and the main
    // window's definition must stay as it is.
    for (TDBGridColumn column : TItemMainController::SkuColumns()) {
        if (column.Field == QLatin1String("top_xuanzhong"))
            continue;
        if (column.Field == QLatin1String("top_zuhe_list"))
            column.Title = QStringLiteral("组合出库");
        columns << column;
    }
    FSkus->SetColumns(columns);
    FSkus->SetDataModel(&FController.Skus());
    // The hook is looked up at each check and not copied here, so one set after the dialog was
    // built still counts.
    FSkus->SetRightChecker([this](const QString &right) { return HasRightNamed(right, FController.Hooks().HasRight); });
    skuLayout->addWidget(FSkus, 1);
    tabs->addTab(skuPage, QStringLiteral("商品销售属性"));
    layout->addWidget(tabs, 1);

    connect(save, &QPushButton::clicked, this, [this] { Save(TItemAddEditController::TSaveType::SaveTipNotClose); });
    connect(saveExit, &QPushButton::clicked, this, [this] { Save(TItemAddEditController::TSaveType::SaveNotTipClose); });
    // These three buttons do not call ReadBoxes: the controller loads an item by itself and
    // ShowBoxes then overwrites the widgets. ShowBoxes also runs when the controller refused, and
    // the boxes then go back to the values it last held.
    connect(previous, &QPushButton::clicked, this, [this] {
        FController.Previous();
        ShowBoxes();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        FController.Next();
        ShowBoxes();
    });
    connect(newItem, &QPushButton::clicked, this, [this] {
        FController.NewProduct();
        ShowBoxes();
    });
    // AddSku saves the item before it opens the SKU dialog, so the controller needs the present
    // contents of the boxes.
    connect(addSku, &QPushButton::clicked, this, [this] {
        ReadBoxes();
        FController.AddSku();
    });
    connect(deleteSku, &QPushButton::clicked, this, [this] { FController.DeleteSku(); });
    connect(editSku, &QPushButton::clicked, this, [this] { FController.EditSku(); });
    // The signal already gives a row of the data model. It is made current first because EditSku
    // works on the grid's current row.
    connect(FSkus, &TDBGrid::CellDoubleClicked, this, [this](int sourceRow, int) {
        FController.Skus().SetCurrentRow(sourceRow);
        FController.EditSku();
    });
    // The view's row can differ from the model's, so SourceRow translates it. This keeps the
    // model's current row on the clicked line, which the delete and edit buttons act on.
    connect(FSkus->View(), &QAbstractItemView::clicked, this, [this](const QModelIndex &at) { FController.Skus().SetCurrentRow(FSkus->SourceRow(at.row())); });
    NoDefaultButtons(*this);
}

// Blocks in exec() until the dialog ends. Start comes first, as ShowBoxes shows whatever the
// controller holds.
void TfrmAddEditItemAndSku::Run(const QString &params)
{
    FController.Start(params);
    ShowBoxes();
    exec();
}

// Copies the controller's fields into the widgets, replacing what was typed. The kind's text is
// set after its list is refilled, so the item's own kind is what the box ends up showing, even if
// the list lacks it.
void TfrmAddEditItemAndSku::ShowBoxes()
{
    FKind->Refill();
    FKind->setEditText(FController.Kind);
    FSubKind->setEditText(FController.SubKind);
    FMemo->setPlainText(FController.Memo);
    FTitle->setText(FController.Title);
    FShortTitle->setText(FController.ShortTitle);
    FOuterIid->setText(FController.OuterIid);
    // Clearing and filling the box changes its index several times; with signals blocked,
    // listeners do not take these for choices by the user.
    FShop->blockSignals(true);
    FShop->clear();
    // A new item has no shop yet, so the whole list is offered at once. In edit mode the box holds
    // at most the item's own shop until its list is asked for.
    if (!FController.Editing() && FController.ShopChoices.isEmpty())
        FController.LoadShopChoices();
    for (const TItemShopChoice &choice : std::as_const(FController.ShopChoices))
        FShop->addItem(choice.Display);
    // Set even when it is -1, because Qt may select the first entry by itself once an empty box
    // gets items, and a new item would then seem to have a shop.
    FShop->setCurrentIndex(FController.ShopIndex);
    // With no entry chosen the box shows the stored shop text as a placeholder, for instance for a
    // shop that is not loaded. It is display only: the index stays -1 and Save asks for a shop.
    if (FController.ShopIndex < 0) {
        FShop->setPlaceholderText(FController.ShopText);
    }
    FShop->blockSignals(false);
    FSkus->SetReadOnly(true);
    FSkus->WordWrapOff();
    ShowPicture();
}

// The counterpart of ShowBoxes. The platform's item number and the picture name have no box here;
// the controller keeps them itself. ShopIndex is valid because the box was filled from ShopChoices
// in the same order.
void TfrmAddEditItemAndSku::ReadBoxes()
{
    FController.Kind = FKind->currentText();
    FController.SubKind = FSubKind->currentText();
    FController.Memo = FMemo->toPlainText();
    FController.Title = FTitle->text();
    FController.ShortTitle = FShortTitle->text();
    FController.OuterIid = FOuterIid->text();
    FController.ShopIndex = FShop->currentIndex();
}

// Starts by putting back the hint, so a missing or unreadable file does not leave the previous
// item's picture on show. A read failure is logged and the dialog carries on.
void TfrmAddEditItemAndSku::ShowPicture()
{
    FPicture->setPixmap(QPixmap());
    FPicture->setText(ItemDialogNoPicture);
    const QString file = FController.PictureFile();
    if (file.isEmpty())
        return;
    QImageReader reader(file);
    const QImage image = reader.read();
    if (image.isNull()) {
        TLog::Error(QStringLiteral("进销存"), QStringLiteral("加载图片 %1 失败：%2").arg(file, reader.errorString()));
        return;
    }
    // Fitted into the fixed 200 by 200 label without distortion: an image of 400 by 100 is shown
    // as 200 by 50, and a smaller one is enlarged.
    FPicture->setPixmap(QPixmap::fromImage(image.scaled(FPicture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// A refused save keeps the dialog open with the boxes as they are, even for the button that saves
// and exits.
void TfrmAddEditItemAndSku::Save(TItemAddEditController::TSaveType type)
{
    ReadBoxes();
    if (FController.Save(type) && type == TItemAddEditController::TSaveType::SaveNotTipClose)
        accept();
}

// QDialog's accept() and reject() both end here, so the grids are placed after a cancel as well as
// after a save. The boxes are read first because Close looks for the outer id now typed, and both
// steps come before the base call, which hides the dialog and ends exec().
void TfrmAddEditItemAndSku::done(int result)
{
    ReadBoxes();
    FController.Close();
    QDialog::done(result);
}
