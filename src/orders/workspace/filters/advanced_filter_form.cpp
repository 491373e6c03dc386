/*
 * Builds the advanced filter window and carries values between its widgets and the controller's
 * boxes. ReadBoxes copies the widgets into the boxes and ShowBoxes copies them back, the latter
 * called through BoxesChanged whenever the controller alters the boxes itself. Apart from choosing
 * a shop, edits are not reported as they happen, so showing, searching and the preset callbacks
 * each call ReadBoxes first. Platform boxes, mark boxes, shop rows and province rows are matched
 * to their data by position alone, so both sides must keep the same order.
 */
#include "orders/workspace/filters/advanced_filter_form.h"

#include "ui/check_list_box.h"
#include "ui/column_combo_box.h"
#include "ui/date_time_picker.h"
#include "ui/presets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QComboBox *AdvancedFilterCombo(QWidget *parent, const char *name, const QStringList &items, bool editable = true)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(editable);
    // The blank first item stands for no condition. A combo that is not editable needs it, because
    // setCurrentText can only select a text that is in the list and could not show an empty value
    // without it.
    box->addItem(QString());
    box->addItems(items);
    return box;
}

QLineEdit *AdvancedFilterEdit(QWidget *parent, const char *name)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

// Passes api and prompts to the controller, which keeps references, so both must outlive the
// window. The lists of shops and couriers stay empty here and are loaded when the window is shown.
TfrmAdvancedFilter::TfrmAdvancedFilter(TTradeApi &api, IMainPrompts &prompts, QWidget *parent)
    : QDialog(parent), FController(api, prompts)
{
    setObjectName(QStringLiteral("frmAdvancedFilter"));
    setWindowTitle(TAdvancedFilterController::Caption);
    auto *layout = new QVBoxLayout(this);

    auto *platforms = new QHBoxLayout;
    // The check boxes are created in the order of Platforms(), since ReadBoxes and ShowBoxes use
    // the index in PlatformBoxes to find the platform's bit.
    for (const TAdvancedFilterPlatform &platform : TAdvancedFilterController::Platforms()) {
        auto *box = new QCheckBox(QString::fromUtf8(platform.Caption), this);
        box->setObjectName(QString::fromLatin1(platform.Box));
        PlatformBoxes.push_back(box);
        platforms->addWidget(box);
    }
    platforms->addStretch(1);
    layout->addLayout(platforms);

    auto *grid = new QGridLayout;
    int row = 0;
    // Places the next input, two to a grid row. The counter row counts inputs, not grid rows: the
    // sixth call has row 5, so it lands in grid row 5 / 2 = 2 with its label in column (5 % 2) * 3
    // = 3 and its input in column 4. A second widget shares the input cell and takes the spare
    // width.
    const auto add = [this, grid, &row](const QString &label, QWidget *first, QWidget *second = nullptr) {
        const int column = (row % 2) * 3;
        grid->addWidget(new QLabel(label, this), row / 2, column);
        if (second) {
            auto *pair = new QHBoxLayout;
            pair->addWidget(first);
            pair->addWidget(second, 1);
            grid->addLayout(pair, row / 2, column + 1);
        } else {
            grid->addWidget(first, row / 2, column + 1);
        }
        ++row;
    };
    TopSellerNick_ccb = new TColumnComboBox(this);
    TopSellerNick_ccb->setObjectName(QStringLiteral("TopSellerNick_ccb"));
    // Editable, so a nick can be typed without picking a row; ReadBoxes then drops the shop kind.
    TopSellerNick_ccb->setEditable(true);
    TopSellerNick_ccb->SetColumns({QStringLiteral("店铺旺旺"), QStringLiteral("店铺类型")});
    add(QStringLiteral("店铺"), TopSellerNick_ccb);
    TopStatus_cbb = AdvancedFilterCombo(this, "TopStatus_cbb", TAdvancedFilterController::StatusNames());
    add(QStringLiteral("订单状态"), TopStatus_cbb);
    TopType_cbb = AdvancedFilterCombo(this, "TopType_cbb", TAdvancedFilterController::TypeNames());
    add(QStringLiteral("订单类型"), TopType_cbb);
    // Not editable, because Values needs one of the listed flag names to find its position.
    TopSellerFlag_cbb = AdvancedFilterCombo(this, "TopSellerFlag_cbb", TAdvancedFilterController::FlagNames(), false);
    add(QStringLiteral("旗帜"), TopSellerFlag_cbb);
    // Starts with just the blank item; showEvent fills in the courier names.
    TopCompanyName_cbb = AdvancedFilterCombo(this, "TopCompanyName_cbb", {});
    add(QStringLiteral("快递类型"), TopCompanyName_cbb);
    edtTradeSource = AdvancedFilterEdit(this, "edtTradeSource");
    add(QStringLiteral("交易来源"), edtTradeSource);
    cbxBuyerMemoType = AdvancedFilterCombo(this, "cbxBuyerMemoType", TAdvancedFilterController::BuyerMemoTypes(), false);
    TopBuyerMessage_edt = AdvancedFilterEdit(this, "TopBuyerMessage_edt");
    add(QStringLiteral("买家留言"), cbxBuyerMemoType, TopBuyerMessage_edt);
    cbxSellerMemoType = AdvancedFilterCombo(this, "cbxSellerMemoType", TAdvancedFilterController::SellerMemoTypes(), false);
    TopSellerMemo_edt = AdvancedFilterEdit(this, "TopSellerMemo_edt");
    add(QStringLiteral("卖家备注"), cbxSellerMemoType, TopSellerMemo_edt);
    edtBuyerNick = AdvancedFilterEdit(this, "edtBuyerNick");
    add(QStringLiteral("买家旺旺"), edtBuyerNick);
    edtBuyerName = AdvancedFilterEdit(this, "edtBuyerName");
    add(QStringLiteral("买家姓名"), edtBuyerName);
    edtBuyerMobile = AdvancedFilterEdit(this, "edtBuyerMobile");
    add(QStringLiteral("买家手机"), edtBuyerMobile);
    edtOrderNo = AdvancedFilterEdit(this, "edtOrderNo");
    add(QStringLiteral("订单编号"), edtOrderNo);
    edtLogisticsNo = AdvancedFilterEdit(this, "edtLogisticsNo");
    add(QStringLiteral("快递单号"), edtLogisticsNo);
    TopReceiverAddress_edt = AdvancedFilterEdit(this, "TopReceiverAddress_edt");
    add(QStringLiteral("详细地址"), TopReceiverAddress_edt);
    // Creates an operator box and a value box as one input. The pair is taken by reference so that
    // the pointers end up in the member, where ReadBoxes and ShowBoxes find them.
    const auto compare = [this, &add](const QString &label, const char *op, const char *value, TCompareBoxes &boxes) {
        boxes.Operator = AdvancedFilterCombo(this, op, TAdvancedFilter::Operators(), false);
        boxes.Value = AdvancedFilterEdit(this, value);
        add(label, boxes.Operator, boxes.Value);
    };
    compare(QStringLiteral("总 重 量"), "cbxWeightComparer", "edtWeightValue", Weight);
    compare(QStringLiteral("总 体 积"), "cbxVolumnComparer", "edtVolumnValue", Volume);
    compare(QStringLiteral("主单笔数"), "cbxTradeCountOpr", "edtTradeCountValue", TradeCount);
    compare(QStringLiteral("实付金额"), "TopPaymentSumOperator_cb", "TopPaymentSum_edt", Payment);
    compare(QStringLiteral("快递邮费"), "TopPostFeeSumOperator_cb", "TopPostFeeSum_edt", PostFee);
    compare(QStringLiteral("子单笔数"), "TopOrderCountOperator_cb", "TopOrderCount_edt", OrderCount);
    compare(QStringLiteral("商品数量"), "TopNumSumOperator_cb", "TopNumSum_edt", GoodsNum);
    edtProductCode = AdvancedFilterEdit(this, "edtProductCode");
    add(QStringLiteral("商品编号"), edtProductCode);
    TopTitle_edt = AdvancedFilterEdit(this, "TopTitle_edt");
    add(QStringLiteral("商品标题"), TopTitle_edt);
    TopShortTitle_edt = AdvancedFilterEdit(this, "TopShortTitle_edt");
    add(QStringLiteral("商品简称"), TopShortTitle_edt);
    edtSkuShortTitle = AdvancedFilterEdit(this, "edtSkuShortTitle");
    add(QStringLiteral("二级简称"), edtSkuShortTitle);
    TopSkuPropertiesName_edt = AdvancedFilterEdit(this, "TopSkuPropertiesName_edt");
    add(QStringLiteral("销售属性"), TopSkuPropertiesName_edt);
    TopOuterIid_edt = AdvancedFilterEdit(this, "TopOuterIid_edt");
    add(QStringLiteral("商家编码"), TopOuterIid_edt);
    TopOuterSid_edt = AdvancedFilterEdit(this, "TopOuterSid_edt");
    add(QStringLiteral("二级编码"), TopOuterSid_edt);
    cbxRefundStatus = AdvancedFilterCombo(this, "cbxRefundStatus", TAdvancedFilterController::RefundGroups(), false);
    add(QStringLiteral("退款状态"), cbxRefundStatus);
    QStringList timeTypes;
    // Only the names are shown; the controller turns the chosen name back into its column with
    // TimeColumnOf.
    for (const auto &[name, column] : TAdvancedFilter::TimeTypes())
        timeTypes << name;
    TopTimeType_cbb = AdvancedFilterCombo(this, "TopTimeType_cbb", timeTypes, false);
    add(QStringLiteral("时间类型"), TopTimeType_cbb);
    StartDate = new TDateTimePicker(TDateTimePicker::TKind::DateTime, this);
    StartDate->setObjectName(QStringLiteral("StartDate"));
    EndDate = new TDateTimePicker(TDateTimePicker::TKind::DateTime, this);
    EndDate->setObjectName(QStringLiteral("EndDate"));
    add(QStringLiteral("开始 / 结束"), StartDate, EndDate);
    layout->addLayout(grid);

    auto *marks = new QGroupBox(QStringLiteral("订单标记"), this);
    auto *markRow = new QHBoxLayout(marks);
    // The position in MarkBoxes is also the position in the Marks array of the boxes, so this loop
    // must follow the order of TAdvancedFilter::Marks().
    for (const TAdvancedFilterMark &mark : TAdvancedFilter::Marks()) {
        auto *box = new QCheckBox(QString::fromUtf8(mark.Caption), marks);
        box->setObjectName(QString::fromLatin1(mark.Box));
        MarkBoxes.push_back(box);
        markRow->addWidget(box);
    }
    layout->addWidget(marks);

    auto *provinces = new QHBoxLayout;
    TopReceiverState_clb = new TCheckListBox(this);
    TopReceiverState_clb->setObjectName(QStringLiteral("TopReceiverState_clb"));
    // The row of a province becomes its bit in Provinces, which is also what presets store.
    // Reordering the list would change the meaning of saved presets, and more than 64 rows would
    // not fit.
    TopReceiverState_clb->SetItems(TAdvancedFilter::Provinces());
    TopReceiverState_clb->setMaximumHeight(110);
    provinces->addWidget(TopReceiverState_clb, 1);
    auto *provinceButtons = new QVBoxLayout;
    auto *all = new QPushButton(QStringLiteral("全选"), this);
    auto *invert = new QPushButton(QStringLiteral("反选"), this);
    // Both buttons change just the ticks in the list; the controller learns of them at the next
    // ReadBoxes.
    connect(all, &QPushButton::clicked, TopReceiverState_clb, &TCheckListBox::CheckAll);
    connect(invert, &QPushButton::clicked, TopReceiverState_clb, &TCheckListBox::InvertChecks);
    provinceButtons->addWidget(all);
    provinceButtons->addWidget(invert);
    provinceButtons->addWidget(new QLabel(QStringLiteral("如果要筛选全部省份，请全不选，速度快"), this));
    provinces->addLayout(provinceButtons);
    layout->addLayout(provinces);

    layout->addWidget(new QLabel(QStringLiteral("【注意】开始结束时间/订单编号/快递单号/买家旺旺/姓名/手机和详细地址不会保存到常用条件中，淘宝详细地址搜索可能无效"), this));
    auto *buttons = new QHBoxLayout;
    chkFullMatch = new QCheckBox(QStringLiteral("精确匹配（更快，但需要与查询内容完全一致）"), this);
    chkFullMatch->setObjectName(QStringLiteral("chkFullMatch"));
    buttons->addWidget(chkFullMatch);
    buttons->addStretch(1);
    sbReset = new QToolButton(this);
    sbReset->setObjectName(QStringLiteral("sbReset"));
    sbReset->setText(QStringLiteral("重置条件"));
    sbPresets = new QToolButton(this);
    sbPresets->setObjectName(QStringLiteral("sbPresets"));
    sbPresets->setText(QStringLiteral("常用条件"));
    BitBtn1 = new QPushButton(QStringLiteral(" 开  始  筛  选"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Keeps QDialog from picking this button as the one that Enter presses while the focus is in
    // another input.
    BitBtn1->setAutoDefault(false);
    buttons->addWidget(sbReset);
    buttons->addWidget(sbPresets);
    buttons->addWidget(BitBtn1);
    layout->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, [this] { StartClick(); });
    connect(sbReset, &QToolButton::clicked, this, [this] { FController.Reset(); });
    connect(sbPresets, &QToolButton::clicked, this, [this] { OpenPresets(); });
    // The activated signal comes from the user's choice and not from setEditText, so ShowBoxes
    // cannot set off ChooseShop. The row number is used as an index into FShops, and a row outside
    // that list is ignored.
    connect(TopSellerNick_ccb, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < int(FShops.size()))
            FController.ChooseShop(FShops[size_t(index)]);
    });
    // Set last, when all the widgets that ShowBoxes writes to exist.
    FController.BoxesChanged = [this] { ShowBoxes(); };
}

void TfrmAdvancedFilter::FillShops()
{
    // The entries are kept beside the combo because its rows show just nick and kind name, while
    // ChooseShop also needs the kind code. Rows are added in the order of FShops so that both
    // share one index.
    FShops = FController.ShopEntries();
    TopSellerNick_ccb->ClearRows();
    for (const TAdvancedFilterShop &shop : FShops)
        TopSellerNick_ccb->AddRow({shop.Nick, shop.KindName});
}

// Prepares the window each time it is shown. The order matters: save the input, reload the lists,
// then let FormShow reset the boxes and write them back to the widgets.
void TfrmAdvancedFilter::showEvent(QShowEvent *event)
{
    FShowing = true;
    // FormShow keeps some inputs, such as the order number and buyer name, and then has every
    // widget rewritten from the boxes. Text not read here first would be replaced by an older
    // value.
    ReadBoxes();
    FillShops();
    // Reloaded on each show to pick up changed couriers. This has to precede FormShow, whose
    // refresh sets the combo's text again after clear has emptied it.
    TopCompanyName_cbb->clear();
    TopCompanyName_cbb->addItem(QString());
    TopCompanyName_cbb->addItems(FController.CompanyNames());
    FController.FormShow();
    FShowing = false;
    QDialog::showEvent(event);
}

void TfrmAdvancedFilter::keyPressEvent(QKeyEvent *event)
{
    // Enter moves on to the next input; Escape closes the window (QDialog).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != BitBtn1) {
        // Returning without the base class keeps QDialog from answering Enter with its default
        // button. With the focus on BitBtn1 the key is passed on instead.
        focusNextChild();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Fills the boxes from the widgets without checking any value. StatusLocked is not touched, since
// it comes from the caller's hint and has no widget of its own.
void TfrmAdvancedFilter::ReadBoxes()
{
    TAdvancedFilterController::TBoxes &b = FController.Boxes();
    // Bits are only added below, so starting from 0 is what removes a platform the user has
    // unticked.
    b.ShopTypes = 0;
    for (size_t i = 0; i < PlatformBoxes.size(); ++i)
        if (PlatformBoxes[i]->isChecked())
            b.ShopTypes |= TAdvancedFilterController::Platforms()[i].Bit;
    // Compared with the nick already stored: after a choice from the list the text is the same and
    // the kind stays, whereas changing a single letter drops the kind.
    const QString nick = TopSellerNick_ccb->currentText().trimmed();
    if (nick != b.SellerNick) {
        // A nick typed without choosing an entry has no kind.
        b.SellerNick = nick;
        b.ShopKindName.clear();
    }
    // When the status is locked the disabled combo still holds the fixed text, so reading it back
    // changes nothing.
    b.TradeStatus = TopStatus_cbb->currentText();
    b.TradeType = TopType_cbb->currentText();
    b.SellerFlag = TopSellerFlag_cbb->currentText();
    b.LogisticsCompany = TopCompanyName_cbb->currentText();
    b.TradeSource = edtTradeSource->text();
    b.BuyerMemoType = cbxBuyerMemoType->currentText();
    b.BuyerMemo = TopBuyerMessage_edt->text();
    b.SellerMemoType = cbxSellerMemoType->currentText();
    b.SellerMemo = TopSellerMemo_edt->text();
    b.BuyerNick = edtBuyerNick->text();
    b.BuyerName = edtBuyerName->text();
    b.BuyerMobile = edtBuyerMobile->text();
    b.OrderNo = edtOrderNo->text();
    b.LogisticsNo = edtLogisticsNo->text();
    b.Address = TopReceiverAddress_edt->text();
    // Operator and value are taken as plain text; whether the value is usable shows when the
    // statement is built.
    const auto compare = [](const TCompareBoxes &boxes) { return TAdvancedFilterCompare{boxes.Operator->currentText(), boxes.Value->text()}; };
    b.Weight = compare(Weight);
    b.Volume = compare(Volume);
    b.TradeCount = compare(TradeCount);
    b.Payment = compare(Payment);
    b.PostFee = compare(PostFee);
    b.OrderCount = compare(OrderCount);
    b.GoodsNum = compare(GoodsNum);
    b.ProductCode = edtProductCode->text();
    b.GoodsTitle = TopTitle_edt->text();
    b.GoodsShortTitle = TopShortTitle_edt->text();
    b.SkuShortTitle = edtSkuShortTitle->text();
    b.SkuPropName = TopSkuPropertiesName_edt->text();
    b.SkuOuterIId = TopOuterIid_edt->text();
    b.SkuOuterSId = TopOuterSid_edt->text();
    b.RefundGroup = cbxRefundStatus->currentText();
    // Marks is a fixed array of eight and is indexed without a check, so there must not be more
    // mark boxes than that.
    for (size_t i = 0; i < MarkBoxes.size(); ++i)
        b.Marks[i] = MarkBoxes[i]->isChecked();
    b.Provinces = 0;
    for (int i = 0; i < TopReceiverState_clb->count(); ++i)
        if (TopReceiverState_clb->IsChecked(i))
            b.Provinces |= quint64(1) << i;
    b.TimeType = TopTimeType_cbb->currentText();
    b.Start = TDateTime::FromQDateTime(StartDate->dateTime());
    b.End = TDateTime::FromQDateTime(EndDate->dateTime());
    b.FullMatch = chkFullMatch->isChecked();
}

// Writes the boxes to the widgets. Editable combos get setEditText, which shows a text even if it
// is not in the list; the others get setCurrentText, which selects a listed item and leaves the
// selection alone for an unknown text.
void TfrmAdvancedFilter::ShowBoxes()
{
    const TAdvancedFilterController::TBoxes &b = FController.Boxes();
    for (size_t i = 0; i < PlatformBoxes.size(); ++i)
        PlatformBoxes[i]->setChecked(b.ShopTypes & TAdvancedFilterController::Platforms()[i].Bit);
    TopSellerNick_ccb->setEditText(b.SellerNick);
    TopStatus_cbb->setEditText(b.TradeStatus);
    // A status fixed by the caller stays visible but cannot be changed. The box is enabled again
    // once FormShow finds no status in the hint.
    TopStatus_cbb->setEnabled(!b.StatusLocked);
    TopType_cbb->setEditText(b.TradeType);
    TopSellerFlag_cbb->setCurrentText(b.SellerFlag);
    TopCompanyName_cbb->setEditText(b.LogisticsCompany);
    edtTradeSource->setText(b.TradeSource);
    cbxBuyerMemoType->setCurrentText(b.BuyerMemoType);
    TopBuyerMessage_edt->setText(b.BuyerMemo);
    cbxSellerMemoType->setCurrentText(b.SellerMemoType);
    TopSellerMemo_edt->setText(b.SellerMemo);
    edtBuyerNick->setText(b.BuyerNick);
    edtBuyerName->setText(b.BuyerName);
    edtBuyerMobile->setText(b.BuyerMobile);
    edtOrderNo->setText(b.OrderNo);
    edtLogisticsNo->setText(b.LogisticsNo);
    TopReceiverAddress_edt->setText(b.Address);
    const auto compare = [](TCompareBoxes &boxes, const TAdvancedFilterCompare &value) {
        boxes.Operator->setCurrentText(value.Operator);
        boxes.Value->setText(value.Value);
    };
    compare(Weight, b.Weight);
    compare(Volume, b.Volume);
    compare(TradeCount, b.TradeCount);
    compare(Payment, b.Payment);
    compare(PostFee, b.PostFee);
    compare(OrderCount, b.OrderCount);
    compare(GoodsNum, b.GoodsNum);
    edtProductCode->setText(b.ProductCode);
    TopTitle_edt->setText(b.GoodsTitle);
    TopShortTitle_edt->setText(b.GoodsShortTitle);
    edtSkuShortTitle->setText(b.SkuShortTitle);
    TopSkuPropertiesName_edt->setText(b.SkuPropName);
    TopOuterIid_edt->setText(b.SkuOuterIId);
    TopOuterSid_edt->setText(b.SkuOuterSId);
    cbxRefundStatus->setCurrentText(b.RefundGroup);
    for (size_t i = 0; i < MarkBoxes.size(); ++i)
        MarkBoxes[i]->setChecked(b.Marks[i]);
    for (int i = 0; i < TopReceiverState_clb->count(); ++i)
        TopReceiverState_clb->SetChecked(i, b.Provinces & (quint64(1) << i));
    TopTimeType_cbb->setCurrentText(b.TimeType);
    StartDate->setDateTime(b.Start.ToQDateTime());
    EndDate->setDateTime(b.End.ToQDateTime());
    chkFullMatch->setChecked(b.FullMatch);
}

void TfrmAdvancedFilter::StartClick()
{
    ReadBoxes();
    // A refused filter leaves the window open with the input intact, so the user can correct it.
    // Only a finished run closes it with the accepted result.
    if (FController.Run())
        accept();
}

void TfrmAdvancedFilter::OpenPresets()
{
    // Both callbacks use this window and its controller, so it must still exist whenever the
    // preset manager calls them.
    ShowPresetManager(
        sbPresets, TAdvancedFilterController::PresetIdent, true,
        [this](IPresetAdapter &, TJson &preset) {
            // The preset is built from the boxes, so what is on the screen has to be read first or
            // an older state would be saved.
            ReadBoxes();
            preset = FController.SavePreset();
        },
        [this](IPresetAdapter &, const TJson &preset, bool edit) {
            // Loading rewrites all widgets from the boxes, yet a preset does not cover every
            // field. Reading first preserves such input, for example an order number just typed.
            ReadBoxes();
            // With edit set the result is false, so the window stays open for changes; otherwise
            // it closes once the preset's search has succeeded.
            if (FController.LoadPreset(preset, edit))
                accept();
        });
}
