// jd_platform_service.h — JD as a marketplace of the shop-platform model ("Jop", "京东"): its shops, its
// courier table, goods and order types, the relay and image servers, the application key and the request
// signature, the device id the security logs go out under, the mobile search form in every JD shop, the
// process-wide JD area tree, and JD's access and security logs with their queue of order-access records.
#pragma once

#include "adapters/jd/jd_security_attrs.h"
#include "platform/shops/jd_log_service.h"
#include "platform/shops/jd_mobile_search.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class TDataSet;
class TWorkLane;

class TJDShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;
    ~TJDShopService() override;

protected:
    IShopItemPtr CreateShop() override;
};

class TJDPlatformService : public TBaseShopPlatformService,
                           public virtual IJdLogService,
                           public virtual IJdMobileSearch {
public:
    static constexpr TPlatformFeatures JdFeatures = DefaultFeatures | (1 << 6) | (1 << 8);  // 885
    static constexpr const char *Gateway = "jingdong-v8";
    // Order-access records are sent this long after the first one queued.
    static constexpr qint64 FlushDelayMs = 5000;
    static constexpr int OrderIdsPerUpload = 100;
    static inline const QString NoDeviceId = QStringLiteral("00-00-00-00-00-00");

    TJDPlatformService();
    ~TJDPlatformService() override;

    // The instance the start-up registered; nullptr before it and after the shutdown.
    static std::shared_ptr<TJDPlatformService> Instance();

    TPlatformFeatures GetFeatures() const override { return JdFeatures; }
    QString GetAppKey() const override;
    QString GetAppSecret() const override;
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override;
    TOrderSource GetOrderSource() const override { return TOrderSource::osJingdong; }
    // JD's orders also come from the vendor's push store.
    bool SupportsPush() const override { return true; }
    void BeginAuth(const QString &) override {}
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetBaseUrl() const override;
    // The vendor's relays and the marketplace's image hosts, built on first use and kept.
    IShopServersPtr GetServers() override;
    IShopServersPtr GetImageServers() override;

    // The URL with "sign" appended: MD5 (upper-case hex) over the secret, each query parameter's name and
    // value in name order (ASCII case ignored), and the secret again.
    QString SignUrl(const QString &url) override;
    QString CalcSign(const QString &url) const;

    // The default-route adapter's MAC as "XX-XX-XX-XX-XX-XX", read once; all zeros without one.
    QString GetDeviceId();
    // Replaces the id read from the network (a PC whose JD traffic leaves by another adapter; tests).
    void SetDeviceId(const QString &id);

    // IJdMobileSearch
    std::vector<std::pair<IShopItemPtr, QString>> GetMobileSearch(const QString &mobile) override;

    // IJdLogService
    void ReportOrderAccess(const QString &path, const QString &shop, const QString &orderIds,
                           TJdOrderOperation operation, const QString &fileName, const QString &fileHash) override;
    void ReportLogin(bool success, const QString &userName, const QString &message) override;
    // The statement as JD gets it: every quoted literal stands as '?' (the values a seller typed stay here).
    void ReportSQL(const QString &sql) override;
    void ReportTransmit(const QString &targetUrl) override;
    // Sends a shop's key-security record on a worker, whatever the device id.
    void ReportSecurity(const TJdSecurityAttrsPtr &record);

    // Ends the service's and its shops' jobs and sends the records still on their way; nothing is
    // scheduled afterwards.
    void Shutdown();
    bool IsShutDown() const { return FShutDown.load(); }

    // The queued order-access records go up now (the delayed flush runs this).
    void FlushOrderAccessLogs();
    // A copy of the queue (tests).
    TJson QueuedOrderAccess() const;
    // The main order view's rows that were listed: JD orders of the marketplace reported as viewed, one
    // record per shop run.
    void ReportViewedOrders(const TDataSet &rows);
    // A statement's text with every quoted literal as '?'.
    static QString SqlWithoutValues(const QString &sql);
    // The account names of the JD shops, "," between them (the shop table's when no shop is loaded).
    QString GetJdShopNicks();

    // The process-wide JD area tree; the caller holds AreaCacheLock while reading or growing it.
    TJson &AreaCache() { return FAreaCache; }
    std::recursive_mutex &AreaCacheLock() { return FAreaCacheLock; }

protected:
    void HandleAuthResult(const TJson &) override {}
    ILogisticsServicePtr CreateLogisticsService() override;
    // The client of JD's print program.
    IWaybillServicePtr CreateWaybillService() override;
    IShopServicePtr CreateShopService() override;
    IGoodsTypesPtr CreateGoodsTypes() override;
    IOrderTypesPtr CreateOrderTypes() override;

private:
    // An ISV log record: "userId" and "hardEnvInfo" first.
    TJson NewLogRecord() const;
    // Uploads only when the device id is known.
    void PostLog(const QString &method, const TJson &record);
    void UploadLog(const QString &method, const TJson &record);
    void HandleLogin(bool success, const TJson &data);
    void DoReportSQL(const TJson &data);

    QString FDeviceId;
    std::mutex FDeviceIdLock;
    mutable std::mutex FLogLock;
    TJson FLogCaches = TJson::Object();
    std::atomic<qint64> FLogJob{0};
    TJson FAreaCache = TJson::Object();
    std::recursive_mutex FAreaCacheLock;
    std::vector<qint64> FSubscriptions;
    std::mutex FReportLaneLock;
    std::unique_ptr<TWorkLane> FReportLane;
    std::atomic<bool> FShutDown{false};
};

// True once the process has begun to end (its static objects go then, the worker pool among them).
bool JdProcessEnding();

// The adapter's start-up: the extended-attribute registry, then the platform service registered with the
// model's registry. Once per process; a second call does nothing.
void RegisterJdPlatform();
// The adapter's shutdown (the program's end, before the worker pool goes): the service's jobs end, the
// registry entry stays, the process-wide references go.
void UnregisterJdPlatform();
