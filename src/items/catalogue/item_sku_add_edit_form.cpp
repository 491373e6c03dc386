/*
 * Builds the SKU dialog and moves its texts to and from the controller, which does the loading,
 * checking and saving. Run starts the controller, ShowBoxes copies its values into the widgets,
 * and the confirm button sends them back through ReadBoxes before asking the controller to save.
 * Values the user may not see are shown as stars and are left out on the way back. The bundle list
 * is edited through a callback, reached from its button, its box or its label.
 */
#include "items/catalogue/item_sku_add_edit_form.h"

#include "data/items/item_house_api.h"
#include "data/items/item_supply_api.h"
#include "items/item_combo_box.h"

#include <QDateEdit>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmAddEditItemSku::TfrmAddEditItemSku(TfrmClientDm &dm, QWidget *parent) : QDialog(parent), FPrompts(this), FController(dm, FPrompts)
{
    setObjectName(QStringLiteral("TfrmAddEditItemSku"));
    setWindowTitle(TItemSkuAddEditController::Caption);
    resize(720, 480);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    int cell = 0;
    // Lays label and box pairs out two to a row, in the order of the calls. The sixth pair has
    // cell 5, so it lands in row 2 with its label in column 2 and its box in column 3.
    const auto place = [&](const QString &label, QWidget *w) {
        auto *caption = new QLabel(label, this);
        grid->addWidget(caption, cell / 2, (cell % 2) * 2);
        grid->addWidget(w, cell / 2, (cell % 2) * 2 + 1);
        ++cell;
        return caption;
    };
    const auto edit = [&](const char *name, const QString &label) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        place(label, e);
        return e;
    };
    FOuterIid = edit("TopOuterIid_edt", QStringLiteral("商家编码"));
    FOuterIid->setReadOnly(true);
    // Read-only already stops the edit; the filter adds the message that says where the code can
    // be changed.
    FOuterIid->installEventFilter(this);
    FOuterSid = edit("TopOuterSid_edt", QStringLiteral("二级编码"));
    FProperties = edit("TopPropertiesName_edt", QStringLiteral("销售属性"));
    FBarCode = edit("TopBarCode_edt", QStringLiteral("商品条码"));
    FWarning = edit("TopWarningValue_edt", QStringLiteral("库存警戒"));
    FWarning->setValidator(new QIntValidator(FWarning));
    FRealNum = edit("TopRealNum_edt", QStringLiteral("真实库存"));
    FLastIn = edit("TopLastInPrice_edt", QStringLiteral("最近进价"));
    FLastOut = edit("TopLastOutPrice_edt", QStringLiteral("最近售价"));
    FAvgIn = edit("TopAvgInPrice_edt", QStringLiteral("平均进价"));
    FAvgOut = edit("TopAvgOutPrice_edt", QStringLiteral("平均售价"));
    FWeight = edit("TopItemWeight_edt", QStringLiteral("商品重量"));
    FVolume = edit("TopItemSize_edt", QStringLiteral("商品体积"));
    auto *supplierBox = new QWidget(this);
    auto *supplierRow = new QHBoxLayout(supplierBox);
    supplierRow->setContentsMargins(0, 0, 0, 0);
    FSupplier = new TItemComboBox(supplierBox);
    FSupplier->setObjectName(QStringLiteral("TopSupplyCompany_cb"));
    // The list arrives as one comma text; skipping empty parts makes an empty text give no entries
    // instead of one blank.
    FSupplier->Filler = [] { return TItemSupplyApi().GetCompanyListStr().split(u',', Qt::SkipEmptyParts); };
    // Both supplier boxes share one grid cell, and ShowBoxes makes one of them visible according
    // to the mask.
    FSupplierMasked = new QLineEdit(supplierBox);
    FSupplierMasked->setObjectName(QStringLiteral("TopSupplyCompany_edt"));
    FSupplierMasked->setReadOnly(true);
    supplierRow->addWidget(FSupplier);
    supplierRow->addWidget(FSupplierMasked);
    place(QStringLiteral("供应商"), supplierBox);
    FSupplyIsd = edit("TopSupplyIsd_edt", QStringLiteral("供应商货号"));
    FHouse = new TItemComboBox(this);
    FHouse->setObjectName(QStringLiteral("TopItemHouse_cb"));
    FHouse->Filler = [] { return TItemHouseApi().GetHouseListStr().split(u',', Qt::SkipEmptyParts); };
    place(QStringLiteral("商品仓库"), FHouse);
    FLocation = edit("TopLocationCode_edt", QStringLiteral("货位号"));
    FValidDate = new QDateEdit(this);
    FValidDate->setObjectName(QStringLiteral("TopValidDate_dtp"));
    FValidDate->setCalendarPopup(true);
    FValidDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    place(QStringLiteral("有效期限"), FValidDate);
    FShortTitle = edit("TopSkuShortTitle_edt", QStringLiteral("二级简称"));
    auto *zuHeBox = new QWidget(this);
    auto *zuHeRow = new QHBoxLayout(zuHeBox);
    zuHeRow->setContentsMargins(0, 0, 0, 0);
    FZuHe = new QLineEdit(zuHeBox);
    FZuHe->setObjectName(QStringLiteral("TopZuHeList_edt"));
    FZuHe->setReadOnly(true);
    FZuHe->installEventFilter(this);
    auto *zuHeButton = new QPushButton(QStringLiteral("…"), zuHeBox);
    zuHeButton->setObjectName(QStringLiteral("ZuHeList_btn"));
    zuHeButton->setFixedWidth(28);
    connect(zuHeButton, &QPushButton::clicked, this, [this] { OpenBundle(); });
    zuHeRow->addWidget(FZuHe, 1);
    zuHeRow->addWidget(zuHeButton);
    QLabel *zuHeLabel = place(QStringLiteral("组合出库"), zuHeBox);
    zuHeLabel->installEventFilter(this);
    // eventFilter recognises the label by this name, since no member keeps a pointer to it.
    zuHeLabel->setObjectName(QStringLiteral("TopZuHeList_lbl"));
    layout->addLayout(grid);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("TopAdminMemo_mmo"));
    FMemo->setMaximumHeight(70);
    layout->addWidget(new QLabel(QStringLiteral("商品备注"), this));
    layout->addWidget(FMemo);
    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral("确 定"), this);
    ok->setObjectName(QStringLiteral("Ok_btn"));
    auto *quit = new QPushButton(QStringLiteral("退 出"), this);
    quit->setObjectName(QStringLiteral("Exit_btn"));
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    // The boxes have to reach the controller before it saves. When it refuses, the dialog stays
    // open with the input intact.
    connect(ok, &QPushButton::clicked, this, [this] {
        ReadBoxes();
        if (FController.Ok())
            accept();
    });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    NoDefaultButtons(*this);
}

void TfrmAddEditItemSku::Run(const QString &params)
{
    FController.Start(params);
    // The controller must be started first, as ShowBoxes takes both the texts and the masks from
    // it.
    ShowBoxes();
    exec();
}

void TfrmAddEditItemSku::ShowBoxes()
{
    const TItemSkuAddEditController &c = FController;
    FOuterIid->setText(c.OuterIid);
    FOuterSid->setText(c.OuterSid);
    FProperties->setText(c.PropertiesName);
    FBarCode->setText(c.BarCode);
    FWarning->setText(c.WarningValue);
    FRealNum->setText(c.RealNum);
    FLastOut->setText(c.LastOutPrice);
    FAvgOut->setText(c.AvgOutPrice);
    FWeight->setText(c.Weight);
    FVolume->setText(c.Volume);
    // A masked box shows stars and keeps the value in the controller.
    const auto masked = [](QLineEdit *e, const QString &value, bool mask) {
        // One star per character: 12.50 shows as five stars. Read-only is set both ways, so a
        // later Run without masking unlocks the box.
        e->setText(mask ? QString(value.size(), u'*') : value);
        e->setReadOnly(mask);
    };
    masked(FLastIn, c.LastInPrice, c.PricesMasked());
    masked(FAvgIn, c.AvgInPrice, c.PricesMasked());
    masked(FSupplyIsd, c.SupplyIsd, c.SupplierMasked());
    FSupplier->setVisible(!c.SupplierMasked());
    FSupplierMasked->setVisible(c.SupplierMasked());
    FSupplier->setEditText(c.Supplier);
    FSupplierMasked->setText(QString(c.Supplier.size(), u'*'));
    FHouse->setEditText(c.House);
    FLocation->setText(c.Location);
    // QDateEdit cannot show an invalid date, so today stands in, and ReadBoxes passes on whatever
    // date is shown.
    FValidDate->setDate(c.ValidDate.isValid() ? c.ValidDate : QDate::currentDate());
    FZuHe->setText(c.ZuHeList);
    FMemo->setPlainText(c.Memo);
    FShortTitle->setText(c.SkuShortTitle);
}

void TfrmAddEditItemSku::ReadBoxes()
{
    TItemSkuAddEditController &c = FController;
    // The item code is not read back, because its box is locked.
    c.OuterSid = FOuterSid->text();
    c.PropertiesName = FProperties->text();
    c.BarCode = FBarCode->text();
    c.WarningValue = FWarning->text();
    c.RealNum = FRealNum->text();
    c.LastOutPrice = FLastOut->text();
    c.AvgOutPrice = FAvgOut->text();
    c.Weight = FWeight->text();
    c.Volume = FVolume->text();
    // A masked box holds only stars, and reading it would replace the real price with them, so the
    // value loaded by Start is kept.
    if (!c.PricesMasked()) {
        c.LastInPrice = FLastIn->text();
        c.AvgInPrice = FAvgIn->text();
    }
    if (!c.SupplierMasked()) {
        c.Supplier = FSupplier->currentText();
        c.SupplyIsd = FSupplyIsd->text();
    }
    c.House = FHouse->currentText();
    c.Location = FLocation->text();
    c.ValidDate = FValidDate->date();
    c.ZuHeList = FZuHe->text();
    c.Memo = FMemo->toPlainText();
    c.SkuShortTitle = FShortTitle->text();
}

void TfrmAddEditItemSku::OpenBundle()
{
    // While no callback is set, a click on the bundle does nothing.
    if (!EditBundle)
        return;
    // No result keeps the list as it is, while an empty text clears it.
    if (const std::optional<QString> list = EditBundle(FZuHe->text(), FOuterIid->text(), FOuterSid->text()))
        FZuHe->setText(*list);
}

bool TfrmAddEditItemSku::eventFilter(QObject *watched, QEvent *event)
{
    // Every key press in this box is consumed, Tab included, and each one brings up the message.
    if (watched == FOuterIid && event->type() == QEvent::KeyPress) {
        FPrompts.Inform(TItemSkuAddEditController::OuterIidLocked);
        return true;
    }
    if ((watched == FZuHe || watched->objectName() == QLatin1String("TopZuHeList_lbl")) && event->type() == QEvent::MouseButtonRelease) {
        OpenBundle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAddEditItemSku::done(int result)
{
    // accept and reject both end in done, so after an addition or a cancelled one the grid is
    // requeried before the dialog goes; in edit mode Close returns at once.
    FController.Close();
    QDialog::done(result);
}
