// copy_add_tid_controller.h — "复制增加选中订单" without a screen: each selected order copied a chosen
// number of times, with its lines, as new local orders ('CopyAdd') in parcels of their own. Each copy
// is written in one transaction; the numbers of one run never repeat, nor those already stored.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;
class TDbConnection;

class TCopyAddTidController {
public:
    static inline const QString Caption = QStringLiteral("复制增加选中订单");

    TCopyAddTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                          TDbConnection *connection = nullptr);

    // Showing the window: the log cleared.
    void Show() { FLog.clear(); }
    // "开 始" with the count typed (empty: 1; 0 or less: no copies). A count that is no number is
    // refused before anything is written. False when the run did not finish (stopped, refused, failed).
    bool Start(const QString &countText, const std::function<void(int done, int total)> &progress = {});
    // "停止": the run ends before the next copy, the selection kept.
    void RequestStop() { FStop = true; }
    const QStringList &Log() const { return FLog; }
    // The order numbers the last run made, in order.
    const QStringList &Made() const { return FMade; }

    // Tests: called after each copy is written.
    std::function<void(const QString &newTid)> AfterCopy;

private:
    TDbConnection &Conn() const;
    QString CopyOne(const QString &tid, int p, int q, int pWidth, int qWidth, const QString &stamp);

    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    TDbConnection *FConnection;
    bool FStop = false;
    QStringList FLog;
    QStringList FMade;
};
