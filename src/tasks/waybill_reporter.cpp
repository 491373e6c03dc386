#include "tasks/waybill_reporter.h"

// The marketplace takes no waybill reports from this client: its runs find nothing to do.
TWaybillReporter::TWaybillReporter(TWorkers &pool) : TBaseBackgroundTask(pool)
{
    SetName(QStringLiteral("上报电子面单信息"));
    RunOnSignal(QStringLiteral("System.Login.Ok"));
    RunOnSignal(QStringLiteral("Order.Waybill.Printed"));
}

TWaybillReporter::~TWaybillReporter()
{
    RemoveJobs();
}

void TWaybillReporter::Add(const std::shared_ptr<IOrderItem> &, const std::shared_ptr<ILogisticsCompany> &,
                           const QString &, const QString &, const IShopItemPtr &, const QString &, const TDateTime &)
{
}

void TWaybillReporter::Cancel(const IShopItemPtr &, const std::shared_ptr<ILogisticsCompany> &, const QString &)
{
}
