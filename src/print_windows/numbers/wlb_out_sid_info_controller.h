// wlb_out_sid_info_controller.h — the recovery of issued Cainiao waybills without a screen ("根据订单编号查询
// 菜鸟快递单号并写入数据库"): for each group of the user's selection the waybill numbers the marketplace holds
// (the shipment of each Taobao order, else Cainiao's record of the numbers issued for the group's orders)
// are written back with their courier; every number of a group of several parcels is kept.
#pragma once

#include "data/connection/db_connection.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TWlbOutSidInfoController {
public:
    static inline const QString Caption = QStringLiteral("根据订单编号查询菜鸟快递单号并写入数据库");
    static inline const QString Notice = QStringLiteral("【注意】获取单号为最后一次打印单号，特殊情况下可能与发货单号不一致。");

    explicit TWlbOutSidInfoController(TDbConnection *db = nullptr, std::function<void(const QString &)> inform = {});

    void Open();
    QStringList Shops() const { return FShops; }
    QString Nick;
    // "开始操作流程".
    void Start();
    // "停止": the run ends before the next group.
    void SetIsStop(bool value) { FIsStop = value; }
    bool Running() const { return FRunning; }
    const QString &Log() const { return FLog; }
    int Progress() const { return FProgress; }
    int ProgressMax() const { return FProgressMax; }
    std::function<void()> ProcessMessages;
    std::function<void()> OnChanged;

private:
    TDbConnection &Db() const;
    void Line(const QString &text);
    void Write(qint64 group, const QString &code, const QString &name, const QStringList &numbers);

    TDbConnection *FDb;
    std::function<void(const QString &)> FInform;
    QStringList FShops;
    std::atomic<bool> FIsStop{false};
    bool FRunning = false;
    QString FLog;
    int FProgress = 0, FProgressMax = 0;
};
