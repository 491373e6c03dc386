// shop_show_controller.h — the shop list "店铺授权" without its window: every row of top_shop in the data
// module's shop list (ShopShowFmt, kept in polling order), each online shop's state worked out from its
// token's end by a status job on the worker pool (at most four at once), the polling order changed by
// swapping neighbours, shops deleted here and at the vendor's server, and the per-shop settings of the
// list (JD contract number, seller id, synchronisation time). TfrmShopShow shows it; tests drive it.
#pragma once

#include "platform/shops/shop_item.h"
#include "runtime/date_time.h"
#include "server/global_api.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

class IShopPrompts;
class TMemTable;
class TfrmClientDm;

// The worked-out state of one row, kept across a reload by top_shop_id.
struct TShopSessionStatus {
    QString Status;      // "Runing", "LoginExpire", "ApiExpire", "刷新中……", "刷新中"
    QString SessionEnd;  // the token's end as "yyyy-mm-dd hh:nn:ss", or what the row shows instead
};

class TShopShowController : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxStatusJobs = 4;
    static inline const QString Caption = QStringLiteral("店铺授权");

    struct THooks {
        std::function<bool(TRight)> hasRight;        // default: the signed-in account's rights
        std::function<void(bool renew)> showWizard;  // the authorisation wizard, modal (renew: the current row's shop)
        std::function<void()> showEditor;            // the shop editor for the current row, modal
        std::function<TDateTime()> now;              // what token ends are held against
    };

    TShopShowController(TfrmClientDm &dm, IShopPrompts &prompts, QObject *parent = nullptr);
    ~TShopShowController() override;

    THooks &Hooks() { return FHooks; }
    TMemTable &Rows();
    const TMemTable &Rows() const;
    // The grid's columns in their order: field and title.
    static const std::vector<std::pair<QString, QString>> &Columns();
    static QString KindName(const QString &code);
    static QString StatusText(const QString &code);
    // Whether the grid's controls take input (off while a reload or a move runs).
    bool ControlsEnabled() const { return FControlsEnabled; }
    // The list has been loaded once (statuses come only then).
    bool IsOpen() const { return FOpen; }

    // Rebuilds the rows from top_shop, keeping the states worked out already (the show of the window).
    void ReloadShops();
    // Marks the shop's row as refreshing and queues its status job, first or last; locate leaves the
    // list on the shop's row, else on the row it was on.
    void RefreshShopStatus(const IShopItemPtr &shop, bool insertFirst, bool locate);
    // Status jobs queued or running.
    int PendingStatusJobs() const { return int(FQueue.size()) + FRunning; }

    // The current row (the grid's cursor).
    void SetCurrent(int row);
    int Current() const;
    void SetSelected(int row, bool selected);

    // The commands.
    void AddShop();                 // "增加授权店铺"
    void EditShop();                // "编辑店铺信息", a double click
    void StatusClicked(int row);    // a click on a status cell
    void SelectAll(bool selected);  // "全选" / "全不选"
    void MoveUp();                  // "上移"
    void MoveDown();                // "下移"
    void DeleteCurrent();           // "单个删除当前店铺"
    void DeleteSelected();          // "批量删除选中店铺"
    void SetJcodUid();              // "单个设置京东快递签约编号"
    void ChangeSellerId();          // "修改店铺主键"
    void ResetSyncTime();           // "重置同步时间(&R)"

    // Tells the view that rows changed outside the controller (the editor wrote the current row).
    void NotifyChanged();

signals:
    // The rows or the cursor changed.
    void Changed();

private:
    struct TStatusJob {
        IShopItemPtr Shop;
        QString Kind;
        QString Nick;
    };
    struct TRowShop {
        qint64 Id = 0;
        int PollOrder = 0;
        QString Kind;
        QString Nick;
    };

    TRowShop RowShop(int row) const;
    int FindRow(const QString &kind, const QString &nick) const;
    int FindRowById(qint64 id) const;
    TDateTime Now() const;
    void QueueStatus(const IShopItemPtr &shop, const QString &kind, const QString &nick, bool first);
    void StartStatusJobs();
    void ApplyStatus(const QString &kind, const QString &nick, const TShopSessionStatus &status);
    void Move(int step);
    // Gives every row its place in the list's order (rows that shared one could not trade places).
    void RenumberPollOrders();
    bool Allowed(TRight right);
    // Removes the shop from its platform's list (the pollers and lists let it go).
    static void RemoveLoaded(const IShopItemPtr &shop);

    TfrmClientDm &FDm;
    IShopPrompts &FPrompts;
    THooks FHooks;
    bool FOpen = false;
    bool FControlsEnabled = true;
    bool FDestroying = false;
    std::deque<TStatusJob> FQueue;
    int FRunning = 0;
};
