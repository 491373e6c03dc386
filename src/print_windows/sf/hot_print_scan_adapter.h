// hot_print_scan_adapter.h — the SF thermal print window driven without its user: the scan-to-print window
// gives it the template and the parcel count and has it print one shipment group at a time, silently (its
// messages go to the caller's log). It has no shops, branches or addresses of its own to choose; its
// options drop-down edits the SF account and services at the scan window's options button.
#pragma once

#include "platform/waybill/scan_print_adapter.h"
#include "print_windows/sf/hot_print_controller.h"

#include <QPointer>

#include <memory>

class THotPrintOptionsPanel;

class THotPrintScanAdapter : public virtual IScanPrintAdapter, public IPrintPrompts {
public:
    THotPrintScanAdapter();
    ~THotPrintScanAdapter() override;

    int GetAddressList(QStringList &list) override;
    void SelectAddress(const QString &) override {}
    QString GetAddressText() override { return QString(); }
    void EditTemplateOptions() override {}
    // The account and services drop-down below the control (a widget), saved when it closes.
    void ShowOptionsAt(QObject *control) override;
    bool GetUseNodeAddress() override { return false; }
    void SetUseNodeAddress(bool) override {}
    QString GetTemplateCode() override { return FController->TemplateCode(); }
    // The template, and the settings loaded again as showing the window does.
    void SetTemplateCode(const QString &code) override;
    QString GetShopAccount() override { return FController->GetShopAccount(); }
    void SelectShop(const QString &) override {}
    QString GetPlatformCode() override { return QString(); }
    void SetPlatformCode(const QString &) override {}
    quint32 GetFeatures() override { return THotPrintController::Features; }
    int GetPackageCount() override { return FController->GetPackageCount(); }
    void SetPackageCount(int count) override { FController->SetPackageCount(count); }
    void DirectPrint() override { FController->DirectPrint(false); }
    void PrintGroup(qint64 group, QStringList &log) override;

    THotPrintController &Controller() { return *FController; }

    // What the window would have said while it printed silently.
    void Inform(const QString &text) override;
    bool Ask(const QString &text) override;
    void OpenUrl(const QString &) override {}

private:
    QStringList FMessages;
    std::unique_ptr<THotPrintController> FController;
    QPointer<THotPrintOptionsPanel> FOptions;
};
