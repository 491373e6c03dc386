/*
 * Edits the receiver of one order: SetTid fills the boxes from the controller, and the confirm
 * button copies them back through ToController before Confirm does the work. The area boxes form a
 * chain, province over city over district, where a change in an upper box empties those below it.
 * Their lists are fetched from the controller at drop-down time, after the texts of the upper
 * boxes have been handed to it. SetTid and the drop-down refill block the signals of the boxes
 * they write, so that the chain does not wipe texts that must stay.
 */
#include "print_windows/relay/cai_niao_zto_edt_add_form.h"

#include "platform/model/shop_exception.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An area combo whose list is read when it drops down (it depends on the boxes above it).
class TZtoAreaBox : public QComboBox {
public:
    TZtoAreaBox(std::function<QStringList()> items, QWidget *parent) : QComboBox(parent), FItems(std::move(items))
    {
        setEditable(true);
    }
    void showPopup() override
    {
        // clear() also empties the edit line and addItems() selects the first item, so the typed
        // text is saved first and put back last. The signals stay blocked meanwhile, since a
        // change notice from the province box would empty the city and district although the user
        // changed nothing.
        const QString text = currentText();
        blockSignals(true);
        clear();
        addItems(FItems());
        setEditText(text);
        blockSignals(false);
        QComboBox::showPopup();
    }

private:
    std::function<QStringList()> FItems;
};

QLineEdit *ZtoEdit(const char *name, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    return edit;
}

} // namespace

// FPrompts is declared before FController in the class, so the controller receives a reference to
// an object that is already constructed.
TfrmCaiNiaoZtoEdtAdd::TfrmCaiNiaoZtoEdtAdd(QWidget *parent) : QDialog(parent), FPrompts(this), FController(FPrompts)
{
    setObjectName(QStringLiteral("frmCaiNiaoZtoEdtAdd"));
    setWindowTitle(TCaiNiaoZtoEdtAddController::Caption);
    resize(560, 420);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FBuyerNick = ZtoEdit("edtBuyerNick", this);
    form->addRow(QStringLiteral("买家昵称"), FBuyerNick);
    FName = ZtoEdit("edtName", this);
    form->addRow(QStringLiteral("收件人"), FName);
    FPhone = ZtoEdit("edtPhone", this);
    form->addRow(QStringLiteral("电话"), FPhone);
    FMobile = ZtoEdit("edtMobile", this);
    form->addRow(QStringLiteral("手机"), FMobile);
    FState = NewAreaBox("cbbState", [this] { return FController.Provinces(); });
    form->addRow(QStringLiteral("省份"), FState);
    FCity = NewAreaBox("cbbCity", [this] {
        FController.SetState(FState->currentText());
        return FController.Cities();
    });
    form->addRow(QStringLiteral("城市"), FCity);
    FDistrict = NewAreaBox("cbbDistrict", [this] {
        // SetState() can empty the controller's city, so the province goes in before the city.
        FController.SetState(FState->currentText());
        FController.SetCity(FCity->currentText());
        return FController.Districts();
    });
    form->addRow(QStringLiteral("地区"), FDistrict);
    FZip = ZtoEdit("edtZip", this);
    form->addRow(QStringLiteral("邮编"), FZip);
    FAddress = ZtoEdit("edtAddress", this);
    form->addRow(QStringLiteral("详细地址"), FAddress);
    layout->addLayout(form);
    FOpening = new QLabel(this);
    FOpening->setObjectName(QStringLiteral("lblOpening"));
    FOpening->setWordWrap(true);
    layout->addWidget(FOpening);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    FOk = new QPushButton(QStringLiteral("确  定"), this);
    FOk->setObjectName(QStringLiteral("btnOk"));
    auto *exit = new QPushButton(QStringLiteral("退  出"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(FOk);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    // A new province empties the city and the district; a new city the district.
    connect(FState, &QComboBox::currentTextChanged, this, [this](const QString &) {
        // The lists go together with the texts, as they belong to the former province; the next
        // drop-down fetches new ones.
        FCity->clear();
        FCity->setEditText(QString());
        FDistrict->clear();
        FDistrict->setEditText(QString());
    });
    connect(FCity, &QComboBox::currentTextChanged, this, [this](const QString &) {
        FDistrict->clear();
        FDistrict->setEditText(QString());
    });
    connect(FOk, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
}

QComboBox *TfrmCaiNiaoZtoEdtAdd::NewAreaBox(const char *name, const std::function<QStringList()> &items)
{
    auto *box = new TZtoAreaBox(items, this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

void TfrmCaiNiaoZtoEdtAdd::SetTid(const QString &tid)
{
    FController.Load(tid);
    FBuyerNick->setText(FController.BuyerNick);
    FName->setText(FController.Name);
    FPhone->setText(FController.Phone);
    FMobile->setText(FController.Mobile);
    // Writing the province with signals on would empty the boxes below through the handlers set in
    // the constructor, so all three stay blocked until the last one is written. Clearing them also
    // drops lists fetched for an order shown earlier.
    for (QComboBox *box : {FState, FCity, FDistrict}) {
        box->blockSignals(true);
        box->clear();
    }
    FState->setEditText(FController.State());
    FCity->setEditText(FController.City());
    FDistrict->setEditText(FController.District());
    for (QComboBox *box : {FState, FCity, FDistrict})
        box->blockSignals(false);
    FZip->setText(FController.Zip);
    FAddress->setText(FController.Address);
    FOpening->setText(FController.OpeningText());
}

void TfrmCaiNiaoZtoEdtAdd::ToController()
{
    FController.BuyerNick = FBuyerNick->text();
    FController.Name = FName->text();
    FController.Phone = FPhone->text();
    FController.Mobile = FMobile->text();
    // The order is top to bottom because SetState and SetCity empty the levels below: a city set
    // before a changed province would be lost.
    FController.SetState(FState->currentText());
    FController.SetCity(FCity->currentText());
    FController.SetDistrict(FDistrict->currentText());
    FController.Zip = FZip->text();
    FController.Address = FAddress->text();
}

void TfrmCaiNiaoZtoEdtAdd::OkClicked()
{
    ToController();
    try {
        // A false result or an exception leaves the dialog open with its inputs intact, so the
        // user can correct them and confirm again.
        if (FController.Confirm())
            accept();
    } catch (const std::exception &e) {
        FPrompts.Inform(ExceptionMessage(e));
    }
}
