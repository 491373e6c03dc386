// chai_fen_tid_controller.h — "拆分订单" without a screen: every selected order gets a parcel of its own
// (undoing merges) and, when asked, becomes one sub-order per line or per unit of quantity, each with its
// share of the payment and postage. Each order is split in one transaction: a failure half-way leaves
// that order as it was and the orders before it split. A marketplace that splits orders too (JD) is handed
// the split: its child numbers replace the sub-orders', or, when it refuses, the sub-orders go again.
#pragma once

#include "runtime/currency.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class IMainPrompts;
class ISplitOrderService;
class TDbConnection;
class TGroupNumbers;

class TChaiFenTidController {
public:
    static inline const QString Caption = QStringLiteral("拆分订单");
    static inline const QString Section = QStringLiteral("ChaiFenTid");
    static inline const QString MainOrderNotice =
        QStringLiteral("此项默认拆分不许修改,因为如果此项如果不参与拆分,那么拆分订单就没有意义！");

    // iniFile empty: setup.ini; connection nullptr: the data module's main connection.
    TChaiFenTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QString iniFile = {},
                          TDbConnection *connection = nullptr);

    // Showing the window: the two boxes from the settings, the memo cleared.
    void Show();
    bool LineSplit() const { return FLineSplit; }
    bool UnitSplit() const { return FUnitSplit; }
    // The line box is fixed (checked) while the quantity box is.
    bool LineSplitEnabled() const { return !FUnitSplit; }
    void SetLineSplit(bool on);
    void SetUnitSplit(bool on);
    // The main-order box cannot be unchecked: the notice, and it stays checked.
    void UncheckMainOrder();

    // "开始拆分": false when nothing ran.
    bool Start();
    const QStringList &Log() const { return FLog; }

    // INSERT INTO table (every column but the key) SELECT the same columns FROM table WHERE condition,
    // the replaced columns taken from parameters named after them (":top_tid"): a row copied whole.
    static QString CopyRowSql(TDbConnection &connection, const QString &table, const QStringList &replaced,
                              const QString &condition);
    // total in count shares of 0.0001, halves to even, that add up to total exactly.
    static std::vector<Currency> Shares(Currency total, int count);

    // Tests: called inside an order's transaction after each sub-order is written; what it raises undoes
    // that order.
    std::function<void(const QString &subTid)> AfterSubOrder;

private:
    TDbConnection &Conn() const;
    void SplitOne(const QString &tid, int rowNo);
    // The sub-orders made; handedOver: the marketplace names them, the parent stays until it has.
    QStringList SplitOrder(const QString &tid, bool unitSplit, bool handedOver);
    // The split at the marketplace: on success the parent goes, on a refusal the sub-orders do.
    void HandOver(ISplitOrderService &splitter, const QString &tid, const QStringList &subTids);

    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    QString FIniFile;
    TDbConnection *FConnection;
    bool FLineSplit = false;
    bool FUnitSplit = false;
    QStringList FLog;
    TGroupNumbers *FGroups = nullptr;  // while a run lasts
};
