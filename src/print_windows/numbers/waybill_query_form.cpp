/*
 * Lays out the two waybill usage dialogs and carries values between their widgets and controllers.
 * Both get the same rows from QueryFormBuild, and a click copies the two boxes into the
 * controller, runs its Query and shows the result. They differ in how a choice is passed:
 * TfrmWlbCaiNiaoSearch hands over the text of editable boxes and refills them at each show event,
 * while TfrmWaybillQuery hands over list indexes, and its boxes stay empty until SetShopService
 * fills them.
 */
#include "print_windows/numbers/waybill_query_form.h"

#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The rows every usage window has: shop, courier, the query button and the result.
void QueryFormBuild(QDialog &window, QComboBox *&shops, QComboBox *&couriers, QPushButton *&query, QPlainTextEdit *&result)
{
    auto *layout = new QVBoxLayout(&window);
    auto *form = new QFormLayout;
    // The pointers are references to the caller's members, which is how the dialog reaches the
    // widgets made here; the window owns them as their parent.
    shops = new QComboBox(&window);
    shops->setObjectName(QStringLiteral("cbbJieKouNick"));
    couriers = new QComboBox(&window);
    couriers->setObjectName(QStringLiteral("cbbCompanyName"));
    form->addRow(QStringLiteral("接口店铺"), shops);
    form->addRow(QStringLiteral("合作快递"), couriers);
    layout->addLayout(form);
    query = new QPushButton(QStringLiteral("对接查询"), &window);
    query->setObjectName(QStringLiteral("btnQuery"));
    layout->addWidget(query);
    result = new QPlainTextEdit(&window);
    result->setObjectName(QStringLiteral("mmResult"));
    result->setReadOnly(true);
    layout->addWidget(result, 1);
    window.resize(560, 480);
}

} // namespace

TfrmWlbCaiNiaoSearch::TfrmWlbCaiNiaoSearch(QWidget *parent, TDbConnection *db)
    : QDialog(parent), FController(db, [this](const QString &text) { ShowMessageDialog(this, QStringLiteral("提示"), text, QString()); })
{
    setWindowTitle(TWlbCaiNiaoSearchController::Caption);
    QueryFormBuild(*this, FShops, FCouriers, FQuery, FResult);
    // Editable boxes accept a shop or courier that is not in the lists, and let setCurrentText in
    // showEvent display such a text.
    FShops->setEditable(true);
    FCouriers->setEditable(true);
    connect(FQuery, &QPushButton::clicked, this, [this] {
        FController.SetNick(FShops->currentText());
        FController.SetCompanyName(FCouriers->currentText());
        FQuery->setEnabled(false);
        FController.Query();
        ShowState();
    });
}

void TfrmWlbCaiNiaoSearch::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Has to come before the boxes are filled: it prepares the lists and, with auto-run, also the
    // result that ShowState displays.
    FController.Show();
    FShops->clear();
    FShops->addItems(FController.Shops());
    FCouriers->clear();
    FCouriers->addItems(FController.Couriers());
    // Set after addItems, because filling an empty box selects its first entry.
    FShops->setCurrentText(FController.Nick());
    FCouriers->setCurrentText(FController.CompanyName());
    ShowState();
}

void TfrmWlbCaiNiaoSearch::ShowState()
{
    FResult->setPlainText(FController.Result());
    FQuery->setEnabled(FController.ButtonEnabled());
}

TfrmWaybillQuery::TfrmWaybillQuery(QWidget *parent, TDbConnection *db) : QDialog(parent), FController(db)
{
    setWindowTitle(QStringLiteral("电子面单使用情况查询"));
    QueryFormBuild(*this, FShops, FCouriers, FQuery, FResult);
    connect(FQuery, &QPushButton::clicked, this, [this] {
        FController.ShopIndex = FShops->currentIndex();
        FController.CourierIndex = FCouriers->currentIndex();
        FQuery->setEnabled(false);
        FController.Query();
        FResult->setPlainText(FController.Result());
        FQuery->setEnabled(FController.ButtonEnabled());
    });
}

void TfrmWaybillQuery::SetShopService(const IShopServicePtr &shops)
{
    FController.SetShopService(shops);
    setWindowTitle(FController.Caption());
    FShops->clear();
    FShops->addItems(FController.ShopTexts());
    // Replaces the first entry that addItems selected; an index of -1 leaves the box without a
    // choice.
    FShops->setCurrentIndex(FController.ShopIndex);
    FCouriers->clear();
    FCouriers->addItems(FController.Couriers());
    FCouriers->setCurrentIndex(FController.CourierIndex);
}

void ShowWaybillQuery(QWidget *parent, const QString &platformCode)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(platformCode);
    if (!platform)
        return;
    TfrmWaybillQuery window(parent);
    // exec blocks until the window is closed, so the boxes are filled before it.
    window.SetShopService(platform->GetShopService());
    window.exec();
}
