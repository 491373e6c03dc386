// shop_change_controllers.h — two batch tools of the user's selected orders without a screen: the shop
// changer "修改店铺" (the orders' groups moved to another shop of the local shop list) and the virtual
// shipper "淘宝店铺—虚拟发货" (the selected Taobao orders confirmed shipped without logistics at Taobao,
// then marked shipped locally). The windows (shop_change_forms.h) show them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IMainPrompts;

class TEdtSellerNickShopKindController {
public:
    static inline const QString Caption = QStringLiteral("修改店铺");
    struct TEntry {
        QString SellerNick, KindName;
    };

    explicit TEdtSellerNickShopKindController(IMainPrompts &prompts, std::function<void()> refresh = {})
        : FPrompts(prompts), FRefresh(std::move(refresh))
    {
    }

    // Showing the window: no entry chosen.
    void Show();
    // The drop-down: one entry per row of top_shop.
    QList<TEntry> Entries() const;
    // Choosing an entry (index into the entries last listed; -1 none).
    void Select(int index);
    int Selected() const { return FSelected; }
    const QString &KindCode() const { return FKindCode; }
    // "确 定": true when the window closes.
    bool Confirm();

private:
    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    mutable QList<TEntry> FEntries;
    int FSelected = -1;
    QString FKindCode;
};

class TXuNiFaHuoController {
public:
    static inline const QString Caption = QStringLiteral("淘宝店铺—虚拟发货");

    // refresh: the order and line tables reloaded when the window closes.
    explicit TXuNiFaHuoController(IMainPrompts &prompts, std::function<void()> refresh = {})
        : FPrompts(prompts), FRefresh(std::move(refresh))
    {
    }

    // Showing the window: the memo cleared, start enabled, stop hidden.
    void Show();
    // "开始虚拟发货": the run over the selected orders; processEvents runs after each row (a stop click
    // arrives there). Returns whether the closing question was answered Yes.
    bool Start(const std::function<void()> &processEvents = {});
    // "停止": the run ends before its next row.
    void Stop() { FStopRequested = true; }
    bool Running() const { return FRunning; }
    // Closing the window releases the selection and reloads the tables.
    void Close();
    const QStringList &Memo() const { return FMemo; }

private:
    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    QStringList FMemo;
    bool FRunning = false;
    bool FStopRequested = false;
};
