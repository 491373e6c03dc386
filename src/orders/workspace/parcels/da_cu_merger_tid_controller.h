// da_cu_merger_tid_controller.h — the promotion bulk merge without a screen: the user's selected, unprinted,
// paid orders walked in a fixed order, each order's parcel moved into the parcel of the first order
// before it of the same shop and the same buyer and receiver (as each marketplace tells them apart).
// Only group numbers change; each move is one transaction.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TDbConnection;

class TDaCuMergerTidController {
public:
    static inline const QString Caption =
        QStringLiteral("处理大型限购活动（买家姓名和买家地址相同）批量合并");

    explicit TDaCuMergerTidController(TDbConnection *connection = nullptr) : FConnection(connection) {}

    // "开始批量处理": the walk; progress in percent. The message to show at the end: "任务完成" or
    // "停止成功".
    QString Start(const std::function<void(int percent)> &progress = {});
    // "停止": the walk ends after the current row.
    void RequestStop() { FStop = true; }
    const QStringList &Log() const { return FLog; }
    int Merged() const { return FMerged; }

    // Tests and the window: called after each merge attempt.
    std::function<void()> AfterAttempt;

private:
    TDbConnection &Conn() const;

    TDbConnection *FConnection;
    bool FStop = false;
    QStringList FLog;
    int FMerged = 0;
};
