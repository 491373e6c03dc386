// waybill_reporter.h — the registered task "上报电子面单信息" that the waybill-cancel windows reach through
// the task registry: woken after the sign-in and after every waybill print, it has nothing to report, and
// its Add and Cancel leave everything as it was.
#pragma once

#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"
#include "tasks/background_tasks.h"

class IOrderItem;
class ILogisticsCompany;

class TWaybillReporter : public TBaseBackgroundTask {
public:
    explicit TWaybillReporter(TWorkers &pool = Workers());
    ~TWaybillReporter() override;

    void Add(const std::shared_ptr<IOrderItem> &order, const std::shared_ptr<ILogisticsCompany> &company,
             const QString &node, const QString &provider, const IShopItemPtr &printShop, const QString &action,
             const TDateTime &printTime);
    void Cancel(const IShopItemPtr &shop, const std::shared_ptr<ILogisticsCompany> &company, const QString &waybillNo);
};
