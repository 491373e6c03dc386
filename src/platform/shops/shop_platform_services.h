// shop_platform_services.h — the process-wide registry of marketplace platform services, found by their
// shop-kind code, and the trade-status vocabulary every marketplace's orders are stored in.
#pragma once

#include "platform/orders/order_enums.h"
#include "platform/privacy/privacy_values.h"
#include "platform/shops/shop_platform_service.h"

#include <QString>

#include <vector>

class ILogisticsTraceProvider;
using ILogisticsTraceProviderPtr = std::shared_ptr<ILogisticsTraceProvider>;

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

    // The plain receiver of an order from its stored columns: locally encrypted origin values are
    // decrypted here; the marketplace is asked only when a plain value is still masked ("*") or marked as
    // marketplace cipher ("~" name or address, "$" mobile), in one call: one batch for the masked values
    // on a shop that decrypts ciphers, else one decryption of the order's parts. Invoked is false when a
    // needed decryption found nobody to ask. Marketplace errors reach the caller.
    static TPrivacyValues DecryptPrivacyIfNeeded(const IShopItemPtr &shop, const QString &orderId,
                                                 const QString &plainName, const QString &plainMobile,
                                                 const QString &plainPhone, const QString &plainAddr,
                                                 const QString &originName, const QString &originMobile,
                                                 const QString &originPhone, const QString &originAddr,
                                                 const QString &privacyKey, int usage);
    // The display masks: characters kept at head and tail, one "*" for each of the others. Empty text and
    // U+FEFF come back unchanged.
    static QString PrivacyMaskName(const QString &text);    // 1 / 0
    static QString PrivacyMaskMobile(const QString &text);  // 2 / 2
    static QString PrivacyMaskPhone(const QString &text);   // 0 / 4
    static QString PrivacyMaskMail(const QString &text);    // 4 / from the "@"
    // Letters, digits and Chinese numerals become "*", as do the two characters before a place word
    // (乡, 镇, 村, 小区 …); runs of "*" shrink to one.
    static QString PrivacyMaskAddr(const QString &text);

    // Empties the registry (shut-down, tests).
    void Clear();

private:
    std::vector<IShopPlatformServicePtr> FServices;
    std::vector<ILogisticsTraceProviderPtr> FLogisticsTracers;
};

// The process-wide registry, created on first use.
TShopPlatformServices &ShopPlatformServices();

// Start-up of the model, before any adapter registers: the registry, a worker pool of at least 50
// workers (raised to 100), and the process-wide HTTP request pool.
void StartShopPlatformModel();
