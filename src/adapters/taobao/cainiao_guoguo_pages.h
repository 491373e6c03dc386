// cainiao_guoguo_pages.h — the paged lists of the parcel pickup for the generic page view: the current and
// the upcoming tiered prices, the payment orders, the seller's coupons and the pickups recorded locally in
// "top_guoguo". Row actions raise the pickup signals the main window handles; the lists of payment orders
// and local pickups reload after a cancel.
#pragma once

#include "platform/pickup/guoguo_service.h"

class TGuoGuoPageAdapter : public TBasePageAdapter {
public:
    explicit TGuoGuoPageAdapter(IGuoGuoServicePtr service) : FService(std::move(service)) {}
    ~TGuoGuoPageAdapter() override;

protected:
    // The service's gateway call (its retry and error rules).
    TJson Rest(const QString &method, const THttpPairs &params);
    // The four row actions of the pickup lists; idColumn and waybillColumn name the row's members.
    void AddPickupActions(const QString &idColumn, const QString &waybillColumn, bool activeOnly);
    // Reloads on "CaiNiaoGuoGuo.Order.Canceled" (on the user-interface thread) until destroyed.
    void ReloadOnCancel();

    IGuoGuoServicePtr FService;

private:
    bool FWaiting = false;
};

class TTieredPriceAdapter : public TGuoGuoPageAdapter {
public:
    TTieredPriceAdapter(IGuoGuoServicePtr service, QString senderAddress);

protected:
    void LoadPage(int pageNo) override;
    virtual QString Method() const { return QStringLiteral("CainiaoPickupTieredpricingGet"); }

    QString FSenderAddress;
};

class TTobeTieredPriceAdapter : public TTieredPriceAdapter {
public:
    using TTieredPriceAdapter::TTieredPriceAdapter;

protected:
    QString Method() const override { return QStringLiteral("CainiaoPickupTieredpricingTobeuseGet"); }
};

class TPaymentOrdersAdapter : public TGuoGuoPageAdapter {
public:
    explicit TPaymentOrdersAdapter(IGuoGuoServicePtr service);

protected:
    void LoadPage(int pageNo) override;
};

class TCouponsAdapter : public TGuoGuoPageAdapter, public virtual ICouponItemList {
public:
    TCouponsAdapter(IGuoGuoServicePtr service, const QString &mobile);
    TCouponItem GetCoupon(int index) const override;

protected:
    void LoadPage(int pageNo) override;

private:
    QString FMobile;
};

class TCaiNiaoLocalOrders : public TGuoGuoPageAdapter {
public:
    explicit TCaiNiaoLocalOrders(IGuoGuoServicePtr owner);

protected:
    void LoadPage(int pageNo) override;
};

// The customer-service page of a waybill number ("联系客服"), on the host of the local setting
// "Cainiao.Pickup.ServiceHost".
QString GuoGuoServiceUrl(const QString &waybillNo);
