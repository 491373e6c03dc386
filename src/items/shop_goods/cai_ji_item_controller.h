// cai_ji_item_controller.h — the item collection "采集店铺商品": the on-sale goods of the chosen shops,
// page by page through each shop's goods service, become the catalogue's items and SKUs (new ones added,
// known ones refreshed), optionally with their main and SKU pictures and the marketplace's quantity as the
// stock. Each item is written in a transaction of its own, so a stop or an error keeps what was collected.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class IGoodsItem;
using IGoodsItemPtr = std::shared_ptr<IGoodsItem>;
class IShopItem;
using IShopItemPtr = std::shared_ptr<IShopItem>;
class IShopPlatformService;
using IShopPlatformServicePtr = std::shared_ptr<IShopPlatformService>;
class TDbConnection;

struct TCaiJiOptions {
    bool RealNum = false;  // "使用平台上的数量做为实际库存"
    bool ItemImg = true;   // "是否采集商品主图"
    bool SkuImg = true;    // "是否采集商品子图"
};

class TCaiJiItemController {
public:
    static inline const QString Caption = QStringLiteral("采集店铺商品");
    static inline const QString Hint = QStringLiteral("提示：如果要真正用好进销存，一定要在淘宝上建立编码");
    static inline const QString Section = QStringLiteral("JinXiaoCun");
    static inline const QString RealNumKey = QStringLiteral("XiaZaiNumIsRealNumEnabled");
    static inline const QString ItemImgKey = QStringLiteral("CaiItemImgEnabled");
    static inline const QString SkuImgKey = QStringLiteral("CaiItemSkuImgEnabled");
    static inline const QString NoShops = QStringLiteral("数据库中没有授权店铺,请先增加授权店铺");

    // What a run shows as it goes; each may be empty. Called on the thread that runs.
    struct TObserver {
        std::function<void(const QString &text)> Log;  // appended to the memo as it stands
        std::function<void(const QString &title, const QString &hint, int percent)> Progress;
        std::function<void(const QString &text)> Inform;
    };
    // The file of a picture's address (fetched, or kept from an earlier fetch); empty with the reason in
    // error when it cannot be had.
    using TPictureFetcher = std::function<QString(const QString &url, QString &error)>;

    // iniFile: the settings file of the options (default setup.ini).
    explicit TCaiJiItemController(TDbConnection &db, const QString &iniFile = QString());

    // The options as stored (the window's show); the picture options are on until a seller turns them off.
    TCaiJiOptions LoadOptions() const;
    void SaveOption(const QString &key, bool on) const;

    // The shop the picker holds (nick and platform), or only a platform, or neither (every shop).
    void SetShop(const QString &nick, const QString &platformCode);
    // "采集更新商品": every chosen shop in turn; an error of one shop is logged and the next follows.
    void Run(const QString &keyword, const TCaiJiOptions &options, const TObserver &observer, const std::atomic<bool> &cancel);

    void SetPictureFetcher(TPictureFetcher fetcher) { FFetch = std::move(fetcher); }
    // Through the program's download cache; waits for the download.
    static QString FetchThroughCache(const QString &url, QString &error);

    // The stored shop list with this shop in it: the entry "nick|kind" appended unless the list names the
    // shop already (as that entry, or as the bare nick older versions stored).
    static QString MergedSellerNick(const QString &stored, const QString &nick, const QString &kind);
    // The kinds whose goods can be collected.
    static bool IsSupportedKind(const QString &kind);

private:
    struct TShopRun;
    void CollectShop(TShopRun &run);
    void CollectItem(TShopRun &run, const IGoodsItemPtr &item, int index, int count);
    QString Picture(TShopRun &run, bool sku, const QString &url, const QString &fileName, QString &storedUrl);

    TDbConnection &FDb;
    QString FIniFile;
    QString FShopNick;
    QString FPlatformCode;
    TPictureFetcher FFetch;
};
