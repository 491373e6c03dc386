// plain_platform.h — a marketplace for tests that only need somewhere for shops to land: a code, shops
// that are plain shop items, plain orders, no signing and no authorisation. Suites that include it link the platform
// library.
#pragma once

#include "platform/shops/base_shop_item.h"
#include "platform/orders/order_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"

class TPlainShop : public TBaseShopItem {
public:
    explicit TPlainShop(const IShopServicePtr &shops) : TBaseShopItem(shops, false) {}
    QString GetPlatformCommonParams() const override { return QString(); }
    void RetrieveToken() override {}
};

// An order with no marketplace behind it: nothing to send, refresh or trace.
class TPlainOrder : public TBaseOrderItem {
public:
    using TBaseOrderItem::TBaseOrderItem;
    bool Send(qint64, const QString &) override { return false; }
    void Refresh() override {}
    ILogisticsTracePtr LogisticsTrace() override { return nullptr; }
    void SetSellerRemarkAndFlag(const QString &, TOrderFlag) override {}
};

class TPlainShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;

protected:
    IShopItemPtr CreateShop() override
    {
        return std::make_shared<TPlainShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

class TPlainPlatform : public TBaseShopPlatformService {
public:
    explicit TPlainPlatform(const QString &code, const QString &name = QString())
        : TBaseShopPlatformService(code, name.isEmpty() ? code : name)
    {
    }
    QString SignUrl(const QString &params) override { return params; }
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetAppKey() const override { return QString(); }
    QString GetAppSecret() const override { return QString(); }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return nullptr; }
    TOrderSource GetOrderSource() const override { return TOrderSource::osOther; }

protected:
    IShopServicePtr CreateShopService() override
    {
        return std::make_shared<TPlainShopService>(
            std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
    void HandleAuthResult(const TJson &) override {}
};
