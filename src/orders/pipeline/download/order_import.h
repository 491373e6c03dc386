// order_import.h — the import of one downloaded page of a console run: every order is checked and either
// skipped with its log line or handed to the order store, which writes the accepted orders of the page in
// one transaction; then the page's log lines, automatic flags, merge reports and statistic follow.
#pragma once

#include "data/trades/order_store.h"
#include "orders/pipeline/download/download_run.h"
#include "platform/orders/order_enums.h"

#include <QString>

#include <memory>

class IOrderItems;
using IOrderItemsPtr = std::shared_ptr<IOrderItems>;
class TItemApi;
class TItemSkuApi;

class TOrderImport {
public:
    // connection nullptr: the data module's main connection. Keep the object for the run: the store's
    // statements stay prepared.
    explicit TOrderImport(TDownloadRun &run, TDbConnection *connection = nullptr);
    ~TOrderImport();

    // Imports one page of fully loaded orders of the run's current shop with the shop's status filter and
    // seller-flag mask (bit n accepts flag n). Raises when the page as a whole cannot be stored.
    void ImportOrders(const IOrderItemsPtr &orders, TOrderStatus status, qint32 mask);

    // Orders written by the last page (inserted or updated).
    int PageWritten() const { return FPageWritten; }

    // The stored status text of an order status and the refund text of a refund step (Taobao's words).
    static QString StatusText(TOrderStatus status);
    static QString RefundText(TRefundStep step);
    static QString FlagName(TOrderFlag flag);
    // The receiver-province filter of the console; an empty filter lets every province through.
    static bool ProvinceAccepted(const QString &filter, const QString &province);

    // The span of modification times the import of the page leaves in the run context (min > max when no
    // order gets that far): the orders it neither skips as shipped by the platform, nor as failed to load,
    // nor for want of lines.
    static void ModifiedSpan(const IOrderItemsPtr &orders, TDateTime &min, TDateTime &max);

    TOrderStore &Store() { return FStore; }

private:
    struct TPage;
    struct TEntry;
    void CheckOrder(TPage &page, TEntry &entry, TOrderStatus status, qint32 mask);
    bool KeepLine(IOrderItem &order, IGoodsItem &line) const;
    void AdjustLine(IOrderItem &order, IGoodsItem &line, TOrderLineRecord &row);
    void FinishOrder(TPage &page, TEntry &entry, const TStoredOrder *stored);
    void EndPage(TPage &page);
    QString LogLine(const IOrderItem &order, const QString &suffix) const;
    void RunLog(const QString &line);
    void ErrorLog(const QString &message);
    QString PlatformName() const;

    TDownloadRun &FRun;
    TDbConnection *FConnection;
    TOrderStore FStore;
    std::unique_ptr<TItemApi> FItems;
    std::unique_ptr<TItemSkuApi> FSkus;
    bool FHasItems = false;  // the item tables hold rows (else every short-title look-up is empty)
    int FPageWritten = 0;
};
