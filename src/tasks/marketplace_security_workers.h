// marketplace_security_workers.h — the audit uploads of Pinduoduo, Kuaishou and Douyin: the facts the base
// worker collected, sent through the vendor's gateway in each marketplace's own request format.
#pragma once

#include "tasks/security_log.h"

#include <QString>

#include <mutex>

// Pinduoduo ("pinduoduo-v8"): one event per login, one batch call per kind of order fact; SQL is dropped.
class TPddSecurityWorker : public TBaseSecurityWorker {
public:
    static constexpr int IdsPerEvent = 100;

    // Without a platform: the one registered under "Pdd".
    explicit TPddSecurityWorker(const IShopPlatformServicePtr &platform = nullptr);
    ~TPddSecurityWorker() override;
    // The instance the print paths report through; nullptr when none.
    static TPddSecurityWorker *Instance();

    // The comma-separated platform account ids of the client's Pinduoduo shops.
    QString GetMallIdList();
    void Upload(const TJson &document) override;

private:
    QString ComputeMallIdList() const;
    void UploadLogins(const TJson &logins);
    void UploadOrders(const TJson &groups, bool sends);

    std::mutex FMallLock;
    QString FMallIdList;
};

// Kuaishou ("kuaishou-v8"): batches of events by kind of fact, SQL included.
class TKsSecurityWorker : public TBaseSecurityWorker {
public:
    static constexpr int IdsPerEvent = 100;
    static constexpr int EventsPerBatch = 100;

    explicit TKsSecurityWorker(const IShopPlatformServicePtr &platform = nullptr);
    void Upload(const TJson &document) override;

    // The operation code of an order action (letter case ignored); 11 for any other.
    static int OperationCode(const QString &action);

private:
    void SendBatch(const QString &method, const TJson &events);
    void UploadLogins(const TJson &logins);
    void UploadOrders(const TJson &groups, bool sends);
    void UploadSql(const TJson &statements);
};

// Douyin ("douyin-v8"): one event per login, target or action and shop; SQL is dropped.
class TDouyinSecurityWorker : public TBaseSecurityWorker {
public:
    explicit TDouyinSecurityWorker(const IShopPlatformServicePtr &platform = nullptr);
    void Upload(const TJson &document) override;

    // The operation name of an order action (letter case ignored); "download_order" for any other.
    static QString OperationName(const QString &action);

private:
    void SendEvent(const IShopItemPtr &shop, const QString &method, TJson pairs, qint64 eventTime);
};
