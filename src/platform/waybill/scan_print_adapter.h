// scan_print_adapter.h — how a waybill print window is driven without its user: its template, platform,
// shop and branch chosen by a caller, its options and package count set, one shipment group printed
// silently into the caller's log (the scan-to-print window drives the electronic-waybill window so).
#pragma once

#include "platform/model/interface.h"

#include <QString>
#include <QStringList>

class QObject;

// The features a print window offers its caller (GetFeatures).
namespace ScanPrintFeature {
inline constexpr quint32 ShopAndBranch = 1;    // the shop and the branch are chosen by the caller
inline constexpr quint32 PrinterSetup = 2;     // "打印设置"
inline constexpr quint32 LogisticsOptions = 4; // "物流选项"
inline constexpr quint32 PackageCount = 8;
inline constexpr quint32 NodeAddress = 16;     // the branch's address may be the sender's
} // namespace ScanPrintFeature

class IPrintAdapter : public virtual IInterface {
public:
    VELMORA_INTERFACE_ID(IPrintAdapter, "{5C0E7A61-2B9D-4F3E-9A18-6D4B2E7C1F90}")

    // The branch and address entries; built first when there are none yet. Returns their count.
    virtual int GetAddressList(QStringList &list) = 0;
    virtual void SelectAddress(const QString &text) = 0;
    virtual QString GetAddressText() = 0;
    virtual void EditTemplateOptions() = 0;
    virtual void ShowOptionsAt(QObject *control) = 0;
    virtual bool GetUseNodeAddress() = 0;
    virtual void SetUseNodeAddress(bool value) = 0;
    virtual QString GetTemplateCode() = 0;
    virtual void SetTemplateCode(const QString &code) = 0;
    virtual QString GetShopAccount() = 0;
    virtual void SelectShop(const QString &account) = 0;
    virtual QString GetPlatformCode() = 0;
    virtual void SetPlatformCode(const QString &code) = 0;
    virtual quint32 GetFeatures() = 0;
    virtual int GetPackageCount() = 0;
    virtual void SetPackageCount(int count) = 0;
    virtual void DirectPrint() = 0;
};
using IPrintAdapterPtr = std::shared_ptr<IPrintAdapter>;

class IScanPrintAdapter : public virtual IPrintAdapter {
public:
    VELMORA_INTERFACE_ID(IScanPrintAdapter, "{8A3F1D52-6E07-4C9B-B2D4-1F5E9C8A7B36}")

    // Prints the shipment group without asking anything; the run's success lines and then its failure
    // lines are appended to log.
    virtual void PrintGroup(qint64 group, QStringList &log) = 0;
};
using IScanPrintAdapterPtr = std::shared_ptr<IScanPrintAdapter>;
