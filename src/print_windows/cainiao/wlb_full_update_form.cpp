/*
 * Shows a modal dialog that collects a shop and a sender address for a waybill update and leaves
 * the work to its controller. ShowUpdate copies the caller's values into the controller and runs
 * the dialog; the show event then lets the controller load its lists, and ShowState copies them
 * into the boxes. User choices travel back through the signal handlers, which stay quiet while
 * FRefilling is set. The dialog closes as accepted only when the controller's Confirm returns
 * true.
 */
#include "print_windows/cainiao/wlb_full_update_form.h"

#include "data/client_dm.h"
#include "print_windows/waybill/wlb_add_show_form.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// The callback logs the controller's message in any case and opens a dialog only where dialogs can
// be shown, so the controller also runs unattended. The title is read when a message arrives,
// after the constructor has set it.
TfrmWlbFullUpdate::TfrmWlbFullUpdate(QWidget *parent)
    : QDialog(parent), FController([this](const QString &text) {
          TLog::Info(TWlbFullUpdateController::Caption, text);
          if (CanShowDialogs())
              ShowMessageDialog(this, windowTitle(), windowTitle(), text);
      })
{
    setWindowTitle(TWlbFullUpdateController::Caption);
    setObjectName(QStringLiteral("frmWlbFullUpdate"));
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(QStringLiteral("提示：此订单已经打印过菜鸟电子面单，现在您正在修改收件人信息操作，菜鸟规定必须回传新信息。"), this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:red"));
    layout->addWidget(hint);
    auto *form = new QFormLayout;
    cbbJieKouNick = new QComboBox(this);
    cbbJieKouNick->setObjectName(QStringLiteral("cbbJieKouNick"));
    form->addRow(QStringLiteral("菜鸟接口店铺"), cbbJieKouNick);
    form->addRow(QString(), new QLabel(QStringLiteral("多平台、多店铺，菜鸟规定：只需一个淘宝店开通菜鸟服务就可。"), this));
    auto *addressRow = new QHBoxLayout;
    cbbSellerSsqd = new QComboBox(this);
    cbbSellerSsqd->setObjectName(QStringLiteral("cbbSellerSsqd"));
    auto *list = new QPushButton(QStringLiteral("列表"), this);
    list->setObjectName(QStringLiteral("lbAddressList"));
    addressRow->addWidget(cbbSellerSsqd, 1);
    addressRow->addWidget(list);
    form->addRow(QStringLiteral("发货地址"), addressRow);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    QueRen_btn = new QPushButton(QStringLiteral("确 认 回 传"), this);
    QueRen_btn->setObjectName(QStringLiteral("QueRen_btn"));
    auto *cancel = new QPushButton(QStringLiteral("放 弃 回 传"), this);
    cancel->setObjectName(QStringLiteral("FangQi_btn"));
    buttons->addWidget(QueRen_btn);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(640, 220);

    // A new shop brings its own addresses, so the whole state is drawn again after the controller
    // has taken the nick.
    connect(cbbJieKouNick, &QComboBox::textActivated, this, [this](const QString &nick) {
        if (FRefilling)
            return;
        FController.SetShopNick(nick);
        ShowState();
    });
    // Clearing and refilling the box also changes its text. Without the FRefilling test, clear()
    // would overwrite the controller's address with an empty text before ShowState reads it back.
    connect(cbbSellerSsqd, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        if (!FRefilling)
            FController.SetAddressText(text);
    });
    connect(list, &QPushButton::clicked, this, [this] { TfrmWlbAddShow::ShowList(TfrmClientDm::Instance(), this); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The button is disabled for the length of Confirm, so a second click cannot start another
    // update. After a failure the window stays open for another try.
    connect(QueRen_btn, &QPushButton::clicked, this, [this] {
        QueRen_btn->setEnabled(false);
        const bool success = FController.Confirm();
        QueRen_btn->setEnabled(true);
        if (success)
            accept();
    });
}

void TfrmWlbFullUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController.Show();
    ShowState();
}

void TfrmWlbFullUpdate::ShowState()
{
    FRefilling = true;
    cbbJieKouNick->clear();
    cbbJieKouNick->addItems(FController.ShopNicks());
    cbbJieKouNick->setCurrentText(FController.ShopNick());
    // The drop-down offers every sender address of the shop; the courier's come first.
    cbbSellerSsqd->clear();
    // Entries already listed for the courier are skipped, so with A, B first and B, C in the full
    // list the box shows A, B, C.
    QStringList entries = FController.Addresses();
    for (const QString &entry : FController.AllAddresses())
        if (!entries.contains(entry))
            entries << entry;
    cbbSellerSsqd->addItems(entries);
    cbbSellerSsqd->setCurrentText(FController.AddressText());
    FRefilling = false;
}

// The values must be set before exec(), because showing the window makes the controller load its
// data from them. The result is the controller's own flag, not the dialog's return code.
bool TfrmWlbFullUpdate::ShowUpdate(const TJson &receiver, QWidget *parent)
{
    TfrmWlbFullUpdate window(parent);
    TWlbFullUpdateController &c = window.Controller();
    const auto v = [&receiver](const char *name) { return receiver.ValueByName(QString::fromLatin1(name)); };
    c.UpdateTid = v("tid");
    c.UpdateCompanyCode = v("companyCode");
    c.UpdateCompanyName = v("companyName");
    c.UpdateReceiverName = v("name");
    c.UpdateReceiverPhone = v("phone");
    c.UpdateReceiverMobile = v("mobile");
    c.UpdateReceiverState = v("province");
    c.UpdateReceiverCity = v("city");
    c.UpdateReceiverDistrict = v("district");
    c.UpdateReceiverAddress = v("address");
    c.UpdateWaybillCode = v("waybillNo");
    window.exec();
    return c.UpdateSuccess();
}
