// grid_events.h — what the data module's grids do on their events: the order grid reports its statement
// to the audit when it opens and, as the current order changes, brings the order's lines and extended
// attributes along in one deferred reload however fast the user scrolls; the item grid brings its SKUs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TDataSet;
class TGridModel;
class TfrmClientDm;

class TGridEvents : public QObject {
    Q_OBJECT
public:
    explicit TGridEvents(TfrmClientDm &dm, QObject *parent = nullptr);

    // The marketplaces' security audit of an order query (action "查询订单" and the rows shown).
    using TOrderAccessReporter = std::function<void(const QString &action, const TDataSet &rows)>;
    void SetOrderAccessReporter(TOrderAccessReporter reporter) { FReportOrder = std::move(reporter); }

    // The audit record of the order grid's statement: the receiver columns named as downloaded.
    static QString AuditSql(const QString &sql);

    // Deferred reloads of the current order's details run so far (one per pause in scrolling).
    int ReloadCount() const { return FReloadCount; }
    bool ReloadQueued() const { return FFetchOrders; }

signals:
    // After a reload: the extended attributes of the order (name=value lines) and the caption of their
    // tab; visible is false when the order has none.
    void ExtAttrsChanged(const QString &caption, const QStringList &lines, bool visible);
    // The goods picture is to be cleared (the order grid closed, an order without lines).
    void PictureCleared();

private:
    void TradeOpened();
    void TradeScrolled();
    void TradeDataChanged();
    void ReloadOrderDetails();
    void ShowExtAttrs(const QString &tid, const QString &kind, const QString &nick);
    void ItemScrolled();

    TfrmClientDm &FDm;
    TGridModel &FTrade;
    TGridModel &FOrders;
    TGridModel &FItems;
    TGridModel &FSkus;
    TOrderAccessReporter FReportOrder;
    bool FFetchOrders = false;
    bool FFetchOrdersNeeded = false;
    int FReloadCount = 0;
};
