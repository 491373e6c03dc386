// waybill_print_scan_adapter.h — the electronic-waybill print window driven without its user: the scan-to-
// print window chooses its template, platform, shop and branch and has it print one shipment group at a
// time, silently (its messages go to the caller's log instead of a dialog).
#pragma once

#include "platform/waybill/scan_print_adapter.h"
#include "print_windows/waybill/waybill_print_controller.h"

#include <memory>

class TWaybillPrintScanAdapter : public virtual IScanPrintAdapter {
public:
    explicit TWaybillPrintScanAdapter(TDbConnection *db = nullptr);

    int GetAddressList(QStringList &list) override;
    void SelectAddress(const QString &text) override;
    QString GetAddressText() override;
    void EditTemplateOptions() override;
    void ShowOptionsAt(QObject *) override {}
    bool GetUseNodeAddress() override { return FController->UseNodeAddress(); }
    void SetUseNodeAddress(bool value) override { FController->SetUseNodeAddress(value); }
    QString GetTemplateCode() override { return FController->TemplateCode(); }
    void SetTemplateCode(const QString &code) override;
    QString GetShopAccount() override { return FController->GetShopAccount(); }
    void SelectShop(const QString &account) override;
    QString GetPlatformCode() override { return FController->GetPlatformCode(); }
    void SetPlatformCode(const QString &code) override;
    quint32 GetFeatures() override;
    int GetPackageCount() override { return FController->GetPackageCount(); }
    void SetPackageCount(int count) override { FController->SetPackageCountText(QString::number(count)); }
    void DirectPrint() override { FController->DirectPrint(); }
    void PrintGroup(qint64 group, QStringList &log) override;

    TWaybillPrintController &Controller() { return *FController; }
    // What the window would have said while it printed silently.
    const QStringList &Messages() const { return FMessages; }

private:
    QStringList FMessages;
    std::unique_ptr<TWaybillPrintController> FController;
};
