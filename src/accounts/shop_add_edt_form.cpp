/*
 * Shows the fields, options and lists of a TShopAddEdtController in a dialog and passes edits back
 * to it. Refresh copies the controller's state into the widgets on Changed, and Read copies the
 * typed text back before a list opens, an import runs or a save starts. FRefreshing is set while
 * Refresh writes, so that its own changes are not taken for the user's. Every way out of the
 * dialog passes through done, which tells the controller to close.
 */
#include "accounts/shop_add_edt_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// A drop-down that asks before its list opens (the list is filled then, or refused).
class TAreaComboBox : public QComboBox {
public:
    TAreaComboBox(const QString &name, QWidget *parent) : QComboBox(parent)
    {
        setObjectName(name);
        setEditable(true);
        // Without this, Enter in the edit line would add the typed text to the list as an item.
        setInsertPolicy(QComboBox::NoInsert);
    }
    std::function<bool()> beforeOpen;
    void showPopup() override
    {
        // The hook runs before the base class opens the list, so items it fills in are already
        // there. When it returns false the list stays shut; with no hook set the box opens like
        // any other.
        if (!beforeOpen || beforeOpen())
            QComboBox::showPopup();
    }
};

QLineEdit *Edit(const QString &name, QWidget *parent, bool readOnly = false)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

// Items replaced only when they changed, the text kept.
void SetItems(QComboBox *box, const QStringList &items, const QString &text)
{
    QStringList now;
    for (int i = 0; i < box->count(); ++i)
        now << box->itemText(i);
    // An unchanged list is left alone, since rebuilding it on each Refresh would drop the box's
    // current index for nothing.
    if (now != items) {
        box->clear();
        box->addItems(items);
    }
    // Set last, because clear and addItems can change the edit text: filling an empty box may
    // select its first item. A box that is not editable, such as FHouse, ignores this call.
    box->setEditText(text);
}

} // namespace

TfrmShopAddEdt::TfrmShopAddEdt(TfrmClientDm &dm, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmShopAddEdt"));
    setWindowTitle(TShopAddEdtController::Caption);
    // The controller is a child of the dialog and is deleted with it. It keeps a reference to
    // FPrompts, which shows its messages over this window.
    FController = new TShopAddEdtController(dm, FPrompts, this);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(TShopAddEdtController::Heading, this);
    heading->setStyleSheet(QStringLiteral("color:#c00000;font-weight:bold;"));
    layout->addWidget(heading);

    auto *form = new QFormLayout;
    // Nick and kind identify the shop and are read-only. Read does not collect them; they stay as
    // the controller has them.
    FNick = Edit(QStringLiteral("TopSellerNick_edt"), this, true);
    FKind = Edit(QStringLiteral("TopShopKind_edt"), this, true);
    FShopName = Edit(QStringLiteral("TopShopName_edt"), this);
    auto *province = new TAreaComboBox(QStringLiteral("TopSellerState_cbb"), this);
    auto *city = new TAreaComboBox(QStringLiteral("TopSellerCity_cbb"), this);
    auto *district = new TAreaComboBox(QStringLiteral("TopSellerDistrict_cbb"), this);
    // Read comes first in these three hooks, so a parent area that was typed rather than chosen is
    // known to the controller when it fills the list below it. The hook's result decides whether
    // the list opens.
    province->beforeOpen = [this] {
        Read();
        return FController->OpenProvinceList();
    };
    city->beforeOpen = [this] {
        Read();
        return FController->OpenCityList();
    };
    district->beforeOpen = [this] {
        Read();
        return FController->OpenDistrictList();
    };
    FProvince = province;
    FCity = city;
    FDistrict = district;
    auto *area = new QHBoxLayout;
    area->addWidget(FProvince);
    area->addWidget(FCity);
    area->addWidget(FDistrict);
    FAddress = Edit(QStringLiteral("TopSellerAddress_edt"), this);
    FZip = Edit(QStringLiteral("TopSellerZip_edt"), this);
    FSellerName = Edit(QStringLiteral("TopSellerName_edt"), this);
    FPhone = Edit(QStringLiteral("TopSellerPhone_edt"), this);
    FMobile = Edit(QStringLiteral("TopSellerMobile_edt"), this);
    FUrl = Edit(QStringLiteral("TopShopUrl_edt"), this);
    form->addRow(QStringLiteral("店铺旺旺"), FNick);
    form->addRow(QStringLiteral("店铺类型"), FKind);
    form->addRow(QStringLiteral("店铺名称"), FShopName);
    form->addRow(QStringLiteral("所在地区"), area);
    form->addRow(QStringLiteral("详细地址"), FAddress);
    form->addRow(QStringLiteral("邮政编码"), FZip);
    form->addRow(QStringLiteral("卖家姓名"), FSellerName);
    form->addRow(QStringLiteral("卖家电话"), FPhone);
    form->addRow(QStringLiteral("卖家手机"), FMobile);
    form->addRow(QStringLiteral("店铺网址"), FUrl);
    layout->addLayout(form);

    // Both option pages are built once here; Refresh decides which of them is visible.
    FTaobaoPage = new QGroupBox(QStringLiteral("淘宝选项"), this);
    auto *taobao = new QHBoxLayout(FTaobaoPage);
    const auto option = [this, taobao](const QString &name, const QString &text, int bit) {
        auto *box = new QCheckBox(text, FTaobaoPage);
        box->setObjectName(name);
        // toggled also fires when Refresh calls setChecked. Without the FRefreshing test, loading
        // a shop would write its option bits back while the boxes are only partly updated.
        connect(box, &QCheckBox::toggled, this, [this, bit](bool on) {
            if (!FRefreshing)
                FController->SetTaobaoOption(bit, on);
        });
        taobao->addWidget(box);
        return box;
    };
    FTaobao = option(QStringLiteral("cbTaobao"), QStringLiteral("淘宝店铺"), TShopAddEdtController::TaobaoBit);
    FTmall = option(QStringLiteral("cbTmall"), QStringLiteral("天猫店铺"), TShopAddEdtController::TmallBit);
    FDistributor = option(QStringLiteral("cbDistributor"), QStringLiteral("分销商"), TShopAddEdtController::DistributorBit);
    FDealer = option(QStringLiteral("cbDealer"), QStringLiteral("经销商"), TShopAddEdtController::DealerBit);
    layout->addWidget(FTaobaoPage);

    FJdPage = new QGroupBox(QStringLiteral("京东选项"), this);
    auto *jd = new QFormLayout(FJdPage);
    FHouse = new QComboBox(FJdPage);
    FHouse->setObjectName(QStringLiteral("cbbDefaultHouse"));
    FHouseCode = Edit(QStringLiteral("edtHouseCode"), FJdPage);
    jd->addRow(QStringLiteral("默认货仓"), FHouse);
    jd->addRow(QStringLiteral("货仓代码"), FHouseCode);
    connect(FHouse, &QComboBox::textActivated, this, [this](const QString &text) { FController->ChooseWarehouse(text); });
    layout->addWidget(FJdPage);

    auto *buttons = new QHBoxLayout;
    FImport = new QPushButton(QStringLiteral("导入地址和卖家信息"), this);
    FImport->setObjectName(QStringLiteral("Import_btn"));
    FLoading = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage.
    FLoading->setRange(0, 0);
    FLoading->setFixedWidth(32);
    FLoading->setTextVisible(false);
    FSave = new QPushButton(QStringLiteral("保  存"), this);
    FSave->setObjectName(QStringLiteral("Save_btn"));
    FExit = new QPushButton(QStringLiteral("退  出"), this);
    FExit->setObjectName(QStringLiteral("Exit_btn"));
    buttons->addWidget(FImport);
    buttons->addStretch();
    buttons->addWidget(FLoading);
    buttons->addWidget(FSave);
    buttons->addWidget(FExit);
    layout->addLayout(buttons);

    // The menu is built on each click from the current import list, and an action carries the
    // index of its shop in that list. Read runs before Import, so text typed so far is in the
    // controller when the window is refreshed.
    connect(FImport, &QPushButton::clicked, this, [this] {
        QMenu menu(this);
        const QList<TShopData> &shops = FController->ImportList();
        for (int i = 0; i < shops.size(); ++i)
            menu.addAction(shops[i].Name, this, [this, i] {
                Read();
                FController->Import(i);
            });
        menu.exec(FImport->mapToGlobal(QPoint(0, FImport->height())));
    });
    // textActivated is emitted for a choice by the user and not for text or an index set by code,
    // so these handlers need no FRefreshing test.
    connect(FProvince, &QComboBox::textActivated, this, [this](const QString &text) { FController->SetProvince(text); });
    connect(FCity, &QComboBox::textActivated, this, [this](const QString &text) { FController->SetCity(text); });
    connect(FDistrict, &QComboBox::textActivated, this, [this](const QString &text) { FController->SetDistrict(text); });
    // The controller saves its own fields, not the widgets, so they are read first. A save that
    // returns false leaves the window open with the entries in place.
    connect(FSave, &QPushButton::clicked, this, [this] {
        Read();
        if (FController->Save())
            accept();
    });
    connect(FExit, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after all widgets exist, because Refresh touches nearly every one of them.
    connect(FController, &TShopAddEdtController::Changed, this, &TfrmShopAddEdt::Refresh);
    resize(560, 520);
}

void TfrmShopAddEdt::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController->Show();
}

void TfrmShopAddEdt::done(int result)
{
    // accept, reject and closing the window all end here, so the controller hears of the close
    // once, whether the shop was saved or not.
    FController->Close();
    QDialog::done(result);
}

void TfrmShopAddEdt::Read()
{
    // In the middle of a Refresh some widgets still hold old text, which would overwrite the
    // controller's newer values.
    if (FRefreshing)
        return;
    // Everything is read before anything is applied: an area change shows the fields again.
    const QString province = FProvince->currentText(), city = FCity->currentText(), district = FDistrict->currentText();
    // Starts from a copy of the controller's fields, so nick, kind and the three area fields keep
    // their present values when the whole struct is written back.
    TShopEditorFields typed = FController->Fields();
    typed.ShopName = FShopName->text();
    typed.Zip = FZip->text();
    typed.Address = FAddress->text();
    typed.SellerName = FSellerName->text();
    typed.SellerPhone = FPhone->text();
    typed.SellerMobile = FMobile->text();
    typed.ShopUrl = FUrl->text();
    const QString houseCode = FHouseCode->text();
    // The area is still the old one here; that is what lets the comparisons below detect a change
    // and go through the setters.
    FController->Fields() = typed;
    // A province, city or district typed instead of chosen changes what follows it as a choice does.
    if (province != typed.Province)
        FController->SetProvince(province);
    // Compared with the controller's field as it is now, not with the copy, because SetProvince
    // may just have changed it. The city text read at the start then still counts.
    if (city != FController->Fields().City)
        FController->SetCity(city);
    if (district != FController->Fields().District)
        FController->SetDistrict(district);
    // Applied last from the text read at the start, since a refresh caused by an area change may
    // have rewritten the edit meanwhile.
    FController->SetHouseCode(houseCode);
}

void TfrmShopAddEdt::Refresh()
{
    FRefreshing = true;
    const TShopEditorFields &f = FController->Fields();
    FNick->setText(f.SellerNick);
    FKind->setText(f.ShopKind);
    FShopName->setText(f.ShopName);
    SetItems(FProvince, FController->ProvinceItems(), f.Province);
    SetItems(FCity, FController->CityItems(), f.City);
    SetItems(FDistrict, FController->DistrictItems(), f.District);
    FAddress->setText(f.Address);
    FZip->setText(f.Zip);
    FSellerName->setText(f.SellerName);
    FPhone->setText(f.SellerPhone);
    FMobile->setText(f.SellerMobile);
    FUrl->setText(f.ShopUrl);
    // OptionsPage has a single value, so at most one group is visible, and None hides both.
    FTaobaoPage->setVisible(FController->OptionsPage() == TShopAddEdtController::TOptionsPage::Taobao);
    FJdPage->setVisible(FController->OptionsPage() == TShopAddEdtController::TOptionsPage::Jd);
    FTaobao->setChecked(FController->TaobaoOption(TShopAddEdtController::TaobaoBit));
    FTmall->setChecked(FController->TaobaoOption(TShopAddEdtController::TmallBit));
    FDistributor->setChecked(FController->TaobaoOption(TShopAddEdtController::DistributorBit));
    FDealer->setChecked(FController->TaobaoOption(TShopAddEdtController::DealerBit));
    // The two fixed entries stand before the shop's own warehouses, so the list is never empty.
    QStringList houses{QStringLiteral("默认"), QStringLiteral("自定义")};
    houses << FController->Warehouses();
    SetItems(FHouse, houses, QString());
    // findText gives -1 for a text that is not in the list, which leaves the box with nothing
    // selected.
    FHouse->setCurrentIndex(FHouse->findText(FController->WarehouseText()));
    FHouseCode->setText(FController->HouseCode());
    FHouseCode->setReadOnly(!FController->HouseCodeEditable());
    FImport->setEnabled(FController->CanImport());
    // While a save runs, both buttons are off and the busy bar shows, so a second save cannot be
    // started from the button.
    const bool saving = FController->Saving();
    FSave->setEnabled(!saving);
    FExit->setEnabled(!saving);
    FLoading->setVisible(saving);
    FRefreshing = false;
}
