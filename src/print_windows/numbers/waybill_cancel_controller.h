// waybill_cancel_controller.h — the waybill recycle windows without a screen: the numbers of the user's
// selected orders given back to the marketplace, the recycled groups' waybill data cleared.
// TWlbCaiNiaoCancelController ("回收菜鸟电子面单") recycles Cainiao numbers of Taobao shops on up to eight
// workers after checking that the parcel was not picked up, and a stop ends it before the next number;
// TWaybillCancelController ("电子面单回收") recycles any platform's numbers one after the other.
#pragma once

#include "data/connection/db_connection.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IShopItem;
class TJson;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class IShopService;
using IShopServicePtr = std::shared_ptr<IShopService>;

class TWlbCaiNiaoCancelController {
public:
    static inline const QString Caption = QStringLiteral("回收菜鸟电子面单");
    static constexpr int MaxWorkers = 8;

    explicit TWlbCaiNiaoCancelController(TDbConnection *db = nullptr, std::function<void(const QString &)> inform = {});

    // The window's showing: the Taobao shops, the one the Cainiao print window is linked to chosen.
    void Open();
    QStringList Shops() const { return FShops; }
    QString Nick;
    // "开 始 回 收": one run over the user's selection.
    void Start();
    // "停止": no number is given back after it.
    void SetIsStop(bool value) { FIsStop = value; }
    bool IsStop() const { return FIsStop; }
    bool Running() const { return FRunning; }
    const QString &Log() const { return FLog; }
    int Progress() const { return FProgress; }
    int ProgressMax() const { return FProgressMax; }
    int Recycled() const { return FRecycled; }

    // Lets the window repaint and take a stop click while the workers run.
    std::function<void()> ProcessMessages;
    std::function<void()> OnChanged;

private:
    struct TRow;
    struct TResult {
        QString Line;
        qint64 Group = 0;  // not 0: the recycled group to clear
        QString CompanyCode;
    };
    void Recycle(const std::shared_ptr<TRow> &row);
    void Post(const QString &line, qint64 group = 0, const QString &companyCode = QString());
    void Drain();
    void AddLine(const QString &text);
    TDbConnection &Db() const;

    TDbConnection *FDb;
    std::function<void(const QString &)> FInform;
    QStringList FShops;
    IShopItemPtr FPrintShop;
    std::atomic<bool> FIsStop{false};
    bool FRunning = false;
    QString FLog;
    int FProgress = 0, FProgressMax = 0, FRecycled = 0;
    QHash<QString, int> FByCompany;
    QMutex FResultsLock;
    std::vector<TResult> FResults;
};

class TWaybillCancelController {
public:
    explicit TWaybillCancelController(TDbConnection *db = nullptr);

    void SetShopService(const IShopServicePtr &shops);
    QString Caption() const { return FCaption; }
    QStringList ShopTexts() const;
    int ShopIndex = -1;
    // "开 始 回 收".
    void Start();
    const QString &Log() const { return FLog; }
    int Progress() const { return FProgress; }
    int ProgressMax() const { return FProgressMax; }
    int Recycled() const { return FRecycled; }
    std::function<void()> OnChanged;

    // The courier code the platform ships a template with: its "send_company_code" (by platform, else
    // "Default"), else the template's courier, "OTHER" when neither; cut at the first "=".
    QString TemplateCompanyCode(const QString &templateCode, const QString &platformCode) const;

private:
    TDbConnection &Db() const;
    void AddLine(const QString &text);

    TDbConnection *FDb;
    IShopServicePtr FShopService;
    QList<IShopItemPtr> FShops;
    QString FCaption, FLog;
    // Per template code {"company": {"code", "name", "shortName"}, "exts": the parsed top_exts}.
    std::shared_ptr<TJson> FTemplates;
    int FProgress = 0, FProgressMax = 0, FRecycled = 0;
};
