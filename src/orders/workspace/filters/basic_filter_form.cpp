/*
 * Builds the filter panel and carries values between its boxes and the controller. ReadValues
 * copies the boxes into the controller's values before a run or a preset save, and ShowValues
 * copies them back whenever the controller reports a change. Shop and flag take a shorter path: a
 * pick goes straight to the controller, which refills the courier groups, and ShowCompanyGroups
 * then redraws the list. FShowing marks the time when boxes are being set by code, so that the
 * flag box does not treat this as a user's pick.
 */
#include "orders/workspace/filters/basic_filter_form.h"

#include "ui/check_list_box.h"
#include "ui/masked_edit.h"
#include "ui/presets.h"
#include "ui/shop_selector.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The blank entry at index 0 lets the user leave a comparison unset, and it is where
// BasicFilterSetText lands when a text is not found.
QComboBox *BasicFilterOperatorBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->addItem(QString());
    box->addItems(TBasicFilter::Operators());
    return box;
}

QWidget *BasicFilterPair(QComboBox *op, QLineEdit *value, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(op);
    layout->addWidget(value, 1);
    return row;
}

// The text goes into rich text unescaped, so it must hold no markup characters. The "#" target is
// a dummy: it makes the label clickable and linkActivated does the work.
QLabel *BasicFilterLink(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text), parent);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    return label;
}

// Needs a box whose first entry is blank: a text that is not in the list, such as one from a
// preset, shows as blank instead of leaving the former choice standing.
void BasicFilterSetText(QComboBox *box, const QString &text)
{
    const int at = box->findText(text);
    box->setCurrentIndex(at < 0 ? 0 : at);
}

} // namespace

TfrmBasicFilter::TfrmBasicFilter(TBasicFilterController &controller, QWidget *parent)
    : QWidget(parent), FController(controller)
{
    setObjectName(QStringLiteral("BasicFilter_pnl"));
    setWindowTitle(QStringLiteral("订单筛选"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    beShops = new QLineEdit(this);
    beShops->setObjectName(QStringLiteral("beShops"));
    beShops->setReadOnly(true);
    FShopSelector = new TShopSelector(beShops);
    FShopSelector->OnSelected = [this](TShopSelector &selector) {
        const IShopItemPtr shop = selector.ActiveShop();
        const IShopPlatformServicePtr platform = selector.ActivePlatform();
        // With no active shop or platform, an empty string is passed for that part. SetShop
        // refills the groups before it returns, so the list can be redrawn right after it.
        FController.SetShop(shop ? shop->GetPlatformAccount() : QString(), platform ? platform->GetCode() : QString());
        ShowCompanyGroups();
    };
    form->addRow(QStringLiteral("店铺"), beShops);

    WeiTopSellerFlag_cbb = new QComboBox(this);
    WeiTopSellerFlag_cbb->addItem(QString());
    WeiTopSellerFlag_cbb->addItems(TBasicFilter::FlagTexts());
    connect(WeiTopSellerFlag_cbb, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // ShowValues also changes this box. Without this check, showing values would call back
        // into the controller and refill the groups while the other boxes are still half set.
        if (FShowing)
            return;
        FController.SetSellerFlagText(text);
        ShowCompanyGroups();
    });
    form->addRow(QStringLiteral("旗帜"), WeiTopSellerFlag_cbb);

    auto *groups = new QGroupBox(QStringLiteral("快递识别"), this);
    auto *groupsLayout = new QVBoxLayout(groups);
    WeiTopCompanyName_rg = new QListWidget(groups);
    WeiTopCompanyName_rg->setObjectName(QStringLiteral("WeiTopCompanyName_rg"));
    groupsLayout->addWidget(WeiTopCompanyName_rg);
    // A click on a group filters at once.
    connect(WeiTopCompanyName_rg, &QListWidget::itemClicked, this, [this](QListWidgetItem *) { BasicFilterClick(); });
    layout->addWidget(groups);

    auto *more = new QFormLayout;
    layout->addLayout(more);
    cbxTimePromise = new QComboBox(this);
    cbxTimePromise->addItem(QString());
    cbxTimePromise->addItems(TBasicFilter::TimePromises());
    more->addRow(QStringLiteral("时效承诺"), cbxTimePromise);
    cbxWeightComparer = BasicFilterOperatorBox(this);
    // A plain edit, as for the two money sums below, so any text can be typed; a value that does
    // not check is reported by the controller's Run. The three counts use TDigitsEdit.
    edtWeightValue = new QLineEdit(this);
    more->addRow(QStringLiteral("总重量"), BasicFilterPair(cbxWeightComparer, edtWeightValue, this));

    auto *keyword = new QGroupBox(QStringLiteral("关键词查询"), this);
    auto *keywordLayout = new QFormLayout(keyword);
    WeiTopFieldName_cb = new QComboBox(keyword);
    WeiTopFieldName_cb->addItem(QString());
    WeiTopFieldName_cb->addItems(TBasicFilter::KeyFields());
    WeiTopFieldValue_edt = new QLineEdit(keyword);
    TopFieldQueryModePrecise_rb = new QRadioButton(QStringLiteral("精确"), keyword);
    TopFieldQueryModeFuzzy_rb = new QRadioButton(QStringLiteral("模糊"), keyword);
    TopFieldQueryModePrecise_rb->setChecked(true);
    auto *modes = new QWidget(keyword);
    auto *modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    // Both radio buttons end up under the same parent widget, which is what makes Qt treat them as
    // one exclusive pair; checking one unchecks the other.
    modesLayout->addWidget(TopFieldQueryModePrecise_rb);
    modesLayout->addWidget(TopFieldQueryModeFuzzy_rb);
    keywordLayout->addRow(QStringLiteral("字段"), WeiTopFieldName_cb);
    keywordLayout->addRow(QStringLiteral("内容"), WeiTopFieldValue_edt);
    keywordLayout->addRow(QString(), modes);
    layout->addWidget(keyword);

    auto *counts = new QFormLayout;
    layout->addLayout(counts);
    WeiTopOrderCountOperator_cb = BasicFilterOperatorBox(this);
    WeiTopOrderCount_edt = new TDigitsEdit(this);
    counts->addRow(QStringLiteral("子单笔数"), BasicFilterPair(WeiTopOrderCountOperator_cb, WeiTopOrderCount_edt, this));
    WeiTopNumSumOperator_cb = BasicFilterOperatorBox(this);
    WeiTopNumSum_edt = new TDigitsEdit(this);
    counts->addRow(QStringLiteral("商品数量"), BasicFilterPair(WeiTopNumSumOperator_cb, WeiTopNumSum_edt, this));
    WeiTopPaymentSumOperator_cb = BasicFilterOperatorBox(this);
    WeiTopPaymentSum_edt = new QLineEdit(this);
    counts->addRow(QStringLiteral("实付金额"), BasicFilterPair(WeiTopPaymentSumOperator_cb, WeiTopPaymentSum_edt, this));
    WeiTopPostFeeSumOperator_cb = BasicFilterOperatorBox(this);
    WeiTopPostFeeSum_edt = new QLineEdit(this);
    counts->addRow(QStringLiteral("快递邮费"), BasicFilterPair(WeiTopPostFeeSumOperator_cb, WeiTopPostFeeSum_edt, this));
    WeiTradeTidCountOperator_cbb = BasicFilterOperatorBox(this);
    WeiTradeTidCount_edt = new TDigitsEdit(this);
    counts->addRow(QStringLiteral("主单笔数"), BasicFilterPair(WeiTradeTidCountOperator_cbb, WeiTradeTidCount_edt, this));

    WeiTopReceiverState_clb = new TCheckListBox(this);
    // The row order matters: row i of this list is bit i of the Provinces mask in ReadValues and
    // ShowValues.
    WeiTopReceiverState_clb->SetItems(TBasicFilter::Provinces());
    layout->addWidget(WeiTopReceiverState_clb, 1);
    auto *provinceLinks = new QHBoxLayout;
    QLabel *all = BasicFilterLink(QStringLiteral("全选"), this);
    QLabel *invert = BasicFilterLink(QStringLiteral("反选"), this);
    connect(all, &QLabel::linkActivated, WeiTopReceiverState_clb, [this] { WeiTopReceiverState_clb->CheckAll(); });
    connect(invert, &QLabel::linkActivated, WeiTopReceiverState_clb, [this] { WeiTopReceiverState_clb->InvertChecks(); });
    provinceLinks->addWidget(all);
    provinceLinks->addWidget(invert);
    provinceLinks->addStretch();
    layout->addLayout(provinceLinks);

    auto *buttons = new QHBoxLayout;
    BasicFilter_btn = new QPushButton(QStringLiteral("订单筛选"), this);
    BasicFilter_btn->setObjectName(QStringLiteral("BasicFilter_btn"));
    connect(BasicFilter_btn, &QPushButton::clicked, this, [this] { BasicFilterClick(); });
    sbBasicFilterPresets = new QToolButton(this);
    sbBasicFilterPresets->setText(QStringLiteral("▼"));
    sbBasicFilterPresets->setToolTip(QStringLiteral("预设筛选条件"));
    connect(sbBasicFilterPresets, &QToolButton::clicked, this, [this] { OpenPresets(); });
    QLabel *clear = BasicFilterLink(QStringLiteral("清空筛选条件"), this);
    connect(clear, &QLabel::linkActivated, this, [this] { ClearClick(); });
    buttons->addWidget(BasicFilter_btn);
    buttons->addWidget(sbBasicFilterPresets);
    buttons->addWidget(clear);
    layout->addLayout(buttons);

    // A callback set before the panel was built is kept and runs after the boxes are updated.
    // Assigning ValuesChanged again later would replace this chain, and the panel would stop
    // following clears and presets.
    auto previous = FController.ValuesChanged;
    FController.ValuesChanged = [this, previous] {
        ShowValues();
        if (previous)
            previous();
    };
    // Must come last, since it writes to nearly all the boxes created above.
    ShowValues();
}

// Shop and platform are not read here; they reach the values only through SetShop when the
// selector reports a choice.
void TfrmBasicFilter::ReadValues()
{
    TBasicFilterValues &v = FController.Values();
    v.SellerFlagText = WeiTopSellerFlag_cbb->currentText();
    // The current item alone is not enough: clearSelection in ClearClick leaves it current but
    // unselected, and such an item must count as no group.
    QListWidgetItem *group = WeiTopCompanyName_rg->currentItem();
    v.CompanyGroup = group && group->isSelected() ? group->text() : QString();
    v.TimePromise = cbxTimePromise->currentText();
    v.Weight = {cbxWeightComparer->currentText(), edtWeightValue->text()};
    v.KeyField = WeiTopFieldName_cb->currentText();
    v.KeyValue = WeiTopFieldValue_edt->text();
    v.FullWords = TopFieldQueryModePrecise_rb->isChecked();
    v.OrderCount = {WeiTopOrderCountOperator_cb->currentText(), WeiTopOrderCount_edt->text()};
    v.GoodsNum = {WeiTopNumSumOperator_cb->currentText(), WeiTopNumSum_edt->text()};
    v.Payment = {WeiTopPaymentSumOperator_cb->currentText(), WeiTopPaymentSum_edt->text()};
    v.PostFee = {WeiTopPostFeeSumOperator_cb->currentText(), WeiTopPostFeeSum_edt->text()};
    v.TradeCount = {WeiTradeTidCountOperator_cbb->currentText(), WeiTradeTidCount_edt->text()};
    // Starts from zero because the loop only adds bits; otherwise unticked provinces would stay in
    // the mask.
    v.Provinces = 0;
    // Rows 0 and 3 ticked give 1 | 8 = 9. The one is widened to 64 bits before the shift, and rows
    // from 64 on are left out because the mask has no bit for them.
    for (int i = 0; i < WeiTopReceiverState_clb->count() && i < 64; ++i)
        if (WeiTopReceiverState_clb->IsChecked(i))
            v.Provinces |= quint64(1) << i;
}

void TfrmBasicFilter::ShowValues()
{
    // Stays set until all boxes are filled, so the flag box's change signal is ignored meanwhile.
    FShowing = true;
    const TBasicFilterValues &v = FController.Values();
    // The selector is reset only when both parts are empty, as after a clear; otherwise its
    // display is left as it is.
    if (v.SellerNick.isEmpty() && v.ShopKind.isEmpty()) {
        FShopSelector->Reset();
        beShops->clear();
    }
    BasicFilterSetText(WeiTopSellerFlag_cbb, v.SellerFlagText);
    BasicFilterSetText(cbxTimePromise, v.TimePromise);
    BasicFilterSetText(cbxWeightComparer, v.Weight.Operator);
    edtWeightValue->setText(v.Weight.Value);
    BasicFilterSetText(WeiTopFieldName_cb, v.KeyField);
    WeiTopFieldValue_edt->setText(v.KeyValue);
    (v.FullWords ? TopFieldQueryModePrecise_rb : TopFieldQueryModeFuzzy_rb)->setChecked(true);
    // Runs parallel to the compares array below: entry 2 is the payment pair in both. A new pair
    // must be added to both at the same place, and the loop bound of 5 raised.
    const std::pair<QComboBox *, QLineEdit *> boxes[] = {
        {WeiTopOrderCountOperator_cb, WeiTopOrderCount_edt}, {WeiTopNumSumOperator_cb, WeiTopNumSum_edt},
        {WeiTopPaymentSumOperator_cb, WeiTopPaymentSum_edt}, {WeiTopPostFeeSumOperator_cb, WeiTopPostFeeSum_edt},
        {WeiTradeTidCountOperator_cbb, WeiTradeTidCount_edt}};
    const TBasicFilterCompare *compares[] = {&v.OrderCount, &v.GoodsNum, &v.Payment, &v.PostFee, &v.TradeCount};
    for (int i = 0; i < 5; ++i) {
        BasicFilterSetText(boxes[i].first, compares[i]->Operator);
        boxes[i].second->setText(compares[i]->Value);
    }
    // The reverse of the loop in ReadValues: a mask of 9 ticks rows 0 and 3 and unticks the
    // others.
    for (int i = 0; i < WeiTopReceiverState_clb->count() && i < 64; ++i)
        WeiTopReceiverState_clb->SetChecked(i, v.Provinces & (quint64(1) << i));
    FShowing = false;
    // The groups are redrawn from the controller's list, which is already up to date when a clear
    // or a preset calls this method.
    ShowCompanyGroups();
}

// Rebuilds the list and marks the chosen group again if it is still offered. Setting the current
// item by code does not emit itemClicked, so redrawing never starts a run.
void TfrmBasicFilter::ShowCompanyGroups()
{
    const QString chosen = FController.Values().CompanyGroup;
    WeiTopCompanyName_rg->clear();
    WeiTopCompanyName_rg->addItems(FController.CompanyGroups());
    const QList<QListWidgetItem *> found = WeiTopCompanyName_rg->findItems(chosen, Qt::MatchExactly);
    if (!chosen.isEmpty() && !found.isEmpty())
        WeiTopCompanyName_rg->setCurrentItem(found.first());
}

// The button and a click on a group both come through here. The boxes have to be read first,
// because Run works only on the controller's values; its result is passed on, false when a value
// did not check or the user cancelled.
bool TfrmBasicFilter::BasicFilterClick()
{
    ReadValues();
    return FController.Run();
}

void TfrmBasicFilter::ClearClick()
{
    WeiTopCompanyName_rg->clearSelection();
    // The boxes are emptied through ValuesChanged, which calls ShowValues before the controller
    // shows its message.
    FController.Clear();
}

void TfrmBasicFilter::OpenPresets()
{
    ShowPresetManager(
        BasicFilter_btn, TBasicFilterController::PresetIdent, true,
        [this](IPresetAdapter &, TJson &preset) {
            // Picks up what is typed in the boxes but not yet run, so the saved preset matches the
            // screen.
            ReadValues();
            preset = FController.SavePreset();
        },
        [this](IPresetAdapter &, const TJson &preset, bool edit) { FController.ApplyPreset(preset, !edit); });
}
