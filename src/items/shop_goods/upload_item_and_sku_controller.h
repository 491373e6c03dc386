// upload_item_and_sku_controller.h — the stock upload "多店铺上传库存至淘宝": the local stock of the SKUs the
// user selected in the item window goes to the matching SKUs of the chosen Taobao, JD and 1688 shops, each
// shop taking its own percentage of it. The marketplace SKUs are found by the seller's outer ids through
// each shop's goods service and take the quantity through it, so a marketplace plugs in by its adapter.
// The run goes SKU by SKU and can be stopped between them; what was uploaded stays uploaded.
#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class TDbConnection;

struct TUploadShopRow {
    qint64 ShopId = 0;
    QString Kind;
    QString KindName;  // the platform's name, as the grid shows it
    QString Nick;
    bool Selected = false;
    int Percent = 100;
};

struct TUploadShop {
    IShopItemPtr Shop;
    int Percent = 100;
};

class TUploadItemAndSkuController {
public:
    static inline const QString Caption = QStringLiteral("多店铺上传库存至淘宝");
    static inline const QString PercentTitle = QStringLiteral("设置上传百分比【必须是数字,可大于100】");
    static inline const QString PercentPrompt = QStringLiteral("请输入百分比：");
    static inline const QString Hint = QStringLiteral("提示：百分比直接在下表中修改或右键修改即可");
    static inline const QString ForceZeroCaption = QStringLiteral("强制上传库存为0的商品,商品会自动下架");
    static inline const QString Finished = QStringLiteral("\r\n====================操作完成====================\r\n");

    // What a run reports as it goes; each may be empty. Called on the thread that runs.
    struct TObserver {
        std::function<void(const QString &line)> Log;
        std::function<void(int percent)> Progress;
        std::function<void(int uploaded, int failed)> Counters;
    };

    // userId: the holder of the SKU selection (default: the signed-in user).
    explicit TUploadItemAndSkuController(TDbConnection &db, const QString &userId = QString());

    // The window's show: no shop is chosen any more.
    void Prepare();
    // The Taobao, JD and 1688 shops, by kind and then nick.
    QList<TUploadShopRow> Shops();
    void ToggleShop(qint64 shopId);
    // "设置上传百分比": a whole number of at least 0 (more than 100 offers more than the stock). Anything else
    // leaves the row as it is and gives the reason in error.
    bool SetPercent(qint64 shopId, const QString &text, QString *error = nullptr);

    // The upload of the user's selected SKUs to the chosen shops. The selection is used up by the run.
    // stop is looked at before each shop of the list, each SKU and each shop of a SKU. Database errors
    // while the lists are built reach the caller; a marketplace's refusal is logged and the run goes on.
    void Run(const TObserver &observer, const std::atomic<bool> &stop, bool forceZero = false);
    int Uploaded() const { return FUploaded; }
    int Failed() const { return FFailed; }

    // The window's close: the user's item selection and every shop's choice are cleared.
    void Close();

    // What a shop is offered of stock at percent: whole pieces, the fraction dropped.
    static qint64 QuantityFor(qint64 stock, int percent) { return qint64(percent) * stock / 100; }

private:
    QList<TUploadShop> UploadList(const std::atomic<bool> &stop);

    TDbConnection &FDb;
    QString FUserId;
    int FUploaded = 0;
    int FFailed = 0;
};
