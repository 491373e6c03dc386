/*
 * Runs a waybill print controller with nobody at the screen by answering its prompts in code and
 * collecting their texts. The caller sets platform, shop, template and address first, and these go
 * straight to the controller, which holds that state. PrintGroup then narrows the selection to one
 * group, prints it and copies the controller's logs and the collected texts to the caller.
 */
#include "print_windows/waybill/waybill_print_scan_adapter.h"

#include "data/trades/trade_api.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/workers.h"

TWaybillPrintScanAdapter::TWaybillPrintScanAdapter(TDbConnection *db)
{
    TWaybillPrintController::TPrompts prompts;
    // Printing silently: what the window would show goes to the caller's log.
    prompts.message = [this](const QString &text) {
        FMessages << text;
        TLog::Info(QStringLiteral("扫码打单"), text);
    };
    // Every question is answered no at once, since nobody can reply; its text is kept so that the
    // caller's log shows what was asked.
    prompts.question = [this](const QString &, const QString &text) {
        FMessages << text;
        return false;
    };
    prompts.keepChangedOption = [](const QString &) { return true; };
    FController = std::make_unique<TWaybillPrintController>(db, prompts);
}

int TWaybillPrintScanAdapter::GetAddressList(QStringList &list)
{
    list.clear();
    for (const TWaybillPrintController::TAddressEntry &entry : FController->Addresses())
        list << entry.text;
    return int(list.size());
}

void TWaybillPrintScanAdapter::SelectAddress(const QString &text)
{
    FController->SelectAddressByText(text);
}

QString TWaybillPrintScanAdapter::GetAddressText()
{
    const int index = FController->AddressIndex();
    return index >= 0 && index < FController->Addresses().size() ? FController->Addresses()[index].text : QString();
}

void TWaybillPrintScanAdapter::EditTemplateOptions()
{
    TJson params = TJson::Object();
    params.Set(QStringLiteral("template"), FController->TemplateCode());
    Workers().Signal(QStringLiteral("Template.Logistics.Edit"), params);
}

void TWaybillPrintScanAdapter::SetTemplateCode(const QString &code)
{
    FController->SetTemplateCode(code);
}

void TWaybillPrintScanAdapter::SelectShop(const QString &account)
{
    FController->SelectShopByAccount(account);
}

void TWaybillPrintScanAdapter::SetPlatformCode(const QString &code)
{
    // Naming the current platform again must not set the shop service anew.
    if (code == GetPlatformCode())
        return;
    // A code without a platform clears the shop service by passing null.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(code);
    FController->SetShopService(platform ? platform->GetShopService() : nullptr);
}

quint32 TWaybillPrintScanAdapter::GetFeatures()
{
    return ScanPrintFeature::ShopAndBranch | ScanPrintFeature::PrinterSetup | ScanPrintFeature::LogisticsOptions
           | ScanPrintFeature::PackageCount | ScanPrintFeature::NodeAddress;
}

void TWaybillPrintScanAdapter::PrintGroup(qint64 group, QStringList &log)
{
    // Texts left from earlier calls would otherwise end up in this group's log.
    FMessages.clear();
    TTradeApi trades(&FController->Db());
    // Print takes no group number, so the selection has to be settled beforehand, on the
    // controller's own connection: the old one dropped first, then this group marked.
    trades.MyUnXuanZhongAll();
    trades.MarkXuanByXuHao(QString::number(group), true);
    FController->Print(false);
    for (const QString &line : FController->SuccessLog().split(u'\n', Qt::SkipEmptyParts))
        log << line;
    for (const QString &line : FController->FailedLog().split(u'\n', Qt::SkipEmptyParts))
        log << line;
    for (const QString &text : std::as_const(FMessages))
        log << text;
}
