// merger_tid_controller.h — "合并订单" without a screen: the parcels (groups) of the user's selected
// orders joined into one, after the checks that they belong together (one shop, one buyer, and the
// marketplace's own merge check where it has one), with a courier proposal that respects the couriers a
// marketplace designated, the target group's receiver shown plain where it can be, and the move written
// in one transaction.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;
class TDbConnection;

class TMergerTidController {
public:
    static inline const QString Caption = QStringLiteral("合并订单");
    static inline const QString Refused = QStringLiteral("选中的待合并订单地址或旺旺信息不一致，无法合并。");
    static inline const QString OneGroup = QStringLiteral("当前没有需要合并的订单，可能订单已经处于合并状态。");
    static inline const QString NoGroup =
        QStringLiteral("要合并的记录不存在，或者已经裭删除，新先刷新后再选中要合并的记录后重试");
    static inline const QString CourierWarningTitle = QStringLiteral("合并指定物流订单");
    static inline const QString CourierWarning =
        QStringLiteral("合并的订单中包含多个服务承诺时效订单，如合并导致服务未履约消费者投诉，商家会有判责赔付风险。\n\n是否继续合并订单?");
    static inline const QString DecryptFailed = QStringLiteral("解密地址失败，可能是平台限流或额度用尽，请稍候重试。");

    // The edits of the window.
    struct TReceiver {
        QString State, City, District, Town, Address;
    };

    TMergerTidController(IMainPrompts &prompts, std::function<void()> refreshClearSelection,
                         TDbConnection *connection = nullptr);

    // Showing the window: false when it closes at once (the checks refused, the user declined the
    // courier warning, fewer than two groups) after the message of the case.
    bool Load();
    const QStringList &Groups() const { return FGroups; }
    const QString &Group() const { return FGroup; }
    // Shows the group's receiver in the edits (its plain address where it can be had).
    void ChooseGroup(const QString &group);
    const QStringList &Couriers() const { return FCouriers; }
    const QString &Courier() const { return FCourier; }
    void SetCourier(const QString &name) { FCourier = name; }
    TReceiver &Receiver() { return FReceiver; }

    // "确定": true when the merge was written (the window closes).
    bool Merge();

private:
    TDbConnection &Conn() const;
    bool CheckSameBuyer();
    bool CheckPlatformMerge();
    bool ProposeCourier();
    QString ShownAddress(const QString &group, const QString &masked, const QString &plain);

    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    TDbConnection *FConnection;
    QStringList FGroups;
    QString FGroup;
    QStringList FCouriers;
    QString FCourier;
    TReceiver FReceiver;
    QString FShownAddress;               // the address as the edit got it
    QMap<QString, QString> FPlainAddress;  // group → its plain address, once had
};
