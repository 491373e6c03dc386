// add_edit_order_form.cpp — the line editor's and the picker's widgets.
#include "orders/workspace/editor/add_edit_order_form.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// --- the picker ---------------------------------------------------------------------------------------------

TfrmAddOrderByItemAndSku::TfrmAddOrderByItemAndSku(TAddEditOrderController &editor, QWidget *parent)
    : QDialog(parent), FEditor(editor)
{
    // The search signals are connected at the end of this constructor, after the key box and the
    // grid exist, because Search reads the one and writes the other. All child widgets have this
    // dialog as parent, which deletes them.
    setObjectName(QStringLiteral("frmAddOrderByItemAndSku"));
    setWindowTitle(QStringLiteral("库存中商品"));
    auto *layout = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("任意关键词"), this));
    Key_edt = new QLineEdit(this);
    Key_edt->setObjectName(QStringLiteral("Key_edt"));
    row->addWidget(Key_edt, 1);
    auto *search = new QPushButton(QStringLiteral("查找"), this);
    search->setObjectName(QStringLiteral("Search_btn"));
    row->addWidget(search);
    layout->addLayout(row);
    DBGridEh1 = new QTableWidget(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setColumnCount(7);
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("商家编码"), QStringLiteral("商品标题"), QStringLiteral("商品简称"),
                                          QStringLiteral("二级编码"), QStringLiteral("销售属性"), QStringLiteral("售价"),
                                          QStringLiteral("商品条码")});
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setWordWrap(false);
    layout->addWidget(DBGridEh1, 1);
    layout->addWidget(new QLabel(QStringLiteral("提示：查找到后直接双击就可，会自动填入"), this));
    // textChanged also fires for changes made by code, so clearing the box in showEvent can
    // already start a search. Typing searches at each change, and the button repeats the search
    // with the same text.
    connect(Key_edt, &QLineEdit::textChanged, this, &TfrmAddOrderByItemAndSku::Search);
    connect(search, &QPushButton::clicked, this, &TfrmAddOrderByItemAndSku::Search);
    connect(DBGridEh1, &QTableWidget::doubleClicked, this, [this](const QModelIndex &at) { Pick(at.row()); });
    resize(820, 480);
}

void TfrmAddOrderByItemAndSku::showEvent(QShowEvent *event)
{
    // Clearing emits textChanged just when the box held text. The explicit Search below covers the
    // box that was already empty, as on the first showing, and so brings in catalogue changes made
    // since the last one.
    Key_edt->clear();
    Search();
    QDialog::showEvent(event);
}

void TfrmAddOrderByItemAndSku::Search()
{
    // FRows and the grid are filled together, so grid row i shows FRows[i]. Pick depends on this:
    // turning on sorting in the grid would break the match.
    FRows = FEditor.FindCatalogueSkus(Key_edt->text());
    DBGridEh1->setRowCount(int(FRows.size()));
    for (int i = 0; i < int(FRows.size()); ++i) {
        const TCatalogueSkuRow &r = FRows[size_t(i)];
        // The order of these cells has to follow the header labels set in the constructor, and
        // their number the column count of 7. The table takes ownership of the new items and
        // deletes those they replace.
        const QString cells[] = {r.OuterIid, r.Title, r.ShortTitle, r.OuterSid, r.PropertiesName, r.LastOutPrice, r.BarCode};
        for (int c = 0; c < 7; ++c)
            DBGridEh1->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

void TfrmAddOrderByItemAndSku::Pick(int row)
{
    // The row must index FRows; -1 or a row past the last search result is ignored and leaves the
    // picker open.
    if (row < 0 || row >= int(FRows.size()))
        return;
    // The row goes straight into the editor's controller, not into its widgets. accept() then
    // makes exec() return Accepted, on which PickFromCatalogue redraws the boxes.
    FEditor.FillFromCatalogue(FRows[size_t(row)]);
    accept();
}

// --- the line editor -------------------------------------------------------------------------------------------

TfrmAddEditOrder::TfrmAddEditOrder(IMainPrompts &prompts, std::function<void()> refreshActiveTab, QWidget *parent)
    : QDialog(parent), FController(prompts, std::move(refreshActiveTab))
{
    setObjectName(QStringLiteral("frmAddEditOrder"));
    setWindowTitle(TAddEditOrderController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Builds one captioned box and ties it to a member of TOrderLineBoxes by member pointer. Show
    // and Take walk these pairs in FEdits, so a box added here needs no further copying code.
    // textEdited fires for typing but not for setText, so Show does not set off Take through these
    // boxes.
    const auto edit = [this, form](const char *name, const char *caption, QString TOrderLineBoxes::*field) {
        auto *box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        form->addRow(QString::fromUtf8(caption), box);
        FEdits.emplace_back(box, field);
        connect(box, &QLineEdit::textEdited, this, [this] { Take(); });
        return box;
    };
    edit("TopTitle_edt", "商品标题", &TOrderLineBoxes::Title);
    edit("TopShortTitle_edt", "商品简称", &TOrderLineBoxes::ShortTitle);
    edit("edSkuShortTitle", "二级简称", &TOrderLineBoxes::SkuShortTitle);
    edit("TopOuterIid_edt", "商家编码", &TOrderLineBoxes::OuterIid);
    edit("TopOuterSid_edt", "二级编码", &TOrderLineBoxes::OuterSid);
    edit("TopSkuPropertiesName_edt", "销售属性", &TOrderLineBoxes::SkuPropertiesName);
    TopPrice_edt = edit("TopPrice_edt", "商品价格", &TOrderLineBoxes::Price);
    TopNum_edt = edit("TopNum_edt", "购买数量", &TOrderLineBoxes::Num);
    edit("TopShiFu_edt", "实付金额", &TOrderLineBoxes::ShiFu);
    TopStatus_cb = new QComboBox(this);
    TopStatus_cb->setObjectName(QStringLiteral("TopStatus_cb"));
    for (const auto &status : TAddEditOrderController::Statuses())
        TopStatus_cb->addItem(status.second);
    form->addRow(QStringLiteral("订单状态"), TopStatus_cb);
    TopRefundStatus_cb = new QComboBox(this);
    TopRefundStatus_cb->setObjectName(QStringLiteral("TopRefundStatus_cb"));
    for (const auto &status : TAddEditOrderController::RefundStatuses())
        TopRefundStatus_cb->addItem(status.second);
    form->addRow(QStringLiteral("退款状态"), TopRefundStatus_cb);
    edit("TopBarCode_edt", "商品条码", &TOrderLineBoxes::BarCode);
    edit("TopPartYouFei_edt", "分摊邮费", &TOrderLineBoxes::PartYouFei);
    edit("edtSerialNo", "序 列 号", &TOrderLineBoxes::Sn);
    form->addRow(QString(), new QLabel(TAddEditOrderController::SerialNote, this));
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    // Makes a button in the shared row and returns it, so that each caller can connect its own
    // action.
    const auto button = [this, buttons](const char *name, const char *caption) {
        auto *b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    connect(button("KuCunGet_btn", "库存中获取"), &QPushButton::clicked, this, &TfrmAddEditOrder::PickFromCatalogue);
    // The controller works from its own boxes, not from the widgets, so they are brought up to
    // date before the item is copied.
    connect(button("TongBu_btn", "同步至库存"), &QPushButton::clicked, this, [this] {
        Take();
        FController.SyncToCatalogue();
    });
    connect(button("Save_btn", "保  存"), &QPushButton::clicked, this, &TfrmAddEditOrder::Save);
    connect(button("TuiChu_btn", "退  出"), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttons);
    // The paid amount follows price and quantity.
    for (QLineEdit *box : {TopPrice_edt, TopNum_edt})
        connect(box, &QLineEdit::textEdited, this, [this] {
            // Take must come first so that the controller calculates with the new text, and Show
            // last so that a changed paid amount reaches its box.
            Take();
            FController.PriceOrNumChanged();
            Show();
        });
    // Connected after the lists are filled, because adding the first entry already changes the
    // current text and would call Take during construction.
    connect(TopStatus_cb, &QComboBox::currentTextChanged, this, [this] { Take(); });
    connect(TopRefundStatus_cb, &QComboBox::currentTextChanged, this, [this] { Take(); });
}

void TfrmAddEditOrder::Open(const QString &params)
{
    // The parameters have to be set before exec(), since showEvent has the controller load the
    // line from them.
    FController.SetParams(params);
    exec();
}

void TfrmAddEditOrder::showEvent(QShowEvent *event)
{
    // The controller fills its boxes first, then the private Show copies them to the widgets.
    // Swapped, the window would display the previous line.
    FController.Show();
    Show();
    QDialog::showEvent(event);
}

void TfrmAddEditOrder::done(int result)
{
    // Accepting, rejecting and closing the window by its frame all pass through done(), so Closed
    // runs for each of them, after the dialog is hidden.
    QDialog::done(result);
    FController.Closed();
}

void TfrmAddEditOrder::Show()
{
    const TOrderLineBoxes &b = FController.Boxes();
    // Boxes that already hold the right text are left alone, since setText would move the cursor
    // to the end while the user is typing in one.
    for (const auto &[box, field] : FEdits)
        if (box->text() != b.*field)
            box->setText(b.*field);
    // Without the blockers the first setCurrentText could call Take, which would copy the refund
    // combo's old text over RefundStatusText before the next line shows it.
    const QSignalBlocker status(TopStatus_cb), refund(TopRefundStatus_cb);
    TopStatus_cb->setCurrentText(b.StatusText);
    TopRefundStatus_cb->setCurrentText(b.RefundStatusText);
}

void TfrmAddEditOrder::Take()
{
    TOrderLineBoxes &b = FController.Boxes();
    for (const auto &[box, field] : FEdits)
        b.*field = box->text();
    b.StatusText = TopStatus_cb->currentText();
    b.RefundStatusText = TopRefundStatus_cb->currentText();
}

void TfrmAddEditOrder::Save()
{
    // A failed save leaves the window open with the typed values still in place.
    Take();
    if (FController.Save())
        accept();
}

void TfrmAddEditOrder::PickFromCatalogue()
{
    // Typed values are taken over first because Show later rewrites the widgets from the
    // controller; a cancelled picker changes nothing.
    Take();
    if (!FPicker)
        FPicker = new TfrmAddOrderByItemAndSku(FController, this);
    if (FPicker->exec() == QDialog::Accepted)
        Show();
}
