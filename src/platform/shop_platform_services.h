// shop_platform_services.h — the process-wide registry of marketplace platform services, found by their
// shop-kind code, and the trade-status vocabulary every marketplace's orders are stored in.
#pragma once

#include "platform/shop_platform_service.h"

#include <QString>

#include <vector>

class ILogisticsTraceProvider;
using ILogisticsTraceProviderPtr = std::shared_ptr<ILogisticsTraceProvider>;

// The trade status of the model.
enum TOrderStatus : quint8 {
    osUnknown,
    osBeforePay,
    osAfterPay,
    osToDistribution,
    osInDistribution,
    osPartSent,
    osAfterSent,
    osAfterSign,
    osAfterReject,
    osBeforeReturn,
    osAfterReturn,
    osClosed,
    osCancel,
    osForbiden,
    osLocked,
    osAny,
};

class TShopPlatformServices {
public:
    // The registration order of the system's services; every picker and poller enumerates in it.
    static const QStringList &RegistrationOrder();

    // Appends the service; one registered twice is listed twice.
    void Register(const IShopPlatformServicePtr &platform);
    // The first service whose code equals code exactly; nullptr when none. No lock: the list is only
    // appended to during start-up, before any worker runs.
    IShopPlatformServicePtr ByCode(const QString &code) const;
    int GetCount() const { return int(FServices.size()); }
    IShopPlatformServicePtr GetItems(int index) const;
    std::vector<ILogisticsTraceProviderPtr> &LogisticsTracers() { return FLogisticsTracers; }

    // Forwards a usage statistic to the vendor's server.
    void ReportStatics(const QString &sender, const QString &topic, const QString &tag, double value) const;

    // True when a running process has that executable name (or whole executable path), ignoring case.
    static bool CheckProcessExist(const QString &fileName);

    // Texts 1..14; false and ident untouched otherwise.
    static bool OrderStatusToStr(int status, QString &ident);
    static QString OrderStatusToStr(int status);
    // Exact comparison with the stored texts; false when unknown.
    static bool StrToOrderStatus(const QString &ident, int &status);
    static TOrderStatus StrToOrderStatus(const QString &ident);

    // Empties the registry (shut-down, tests).
    void Clear();

private:
    std::vector<IShopPlatformServicePtr> FServices;
    std::vector<ILogisticsTraceProviderPtr> FLogisticsTracers;
};

// The process-wide registry, created on first use.
TShopPlatformServices &ShopPlatformServices();
