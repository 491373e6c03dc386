// waybill_print_settings.h — a waybill template's fast-print settings: the shop whose waybill
// subscription pays, the branch and its shipping address, printer, offset, logos, paper, parcel count,
// parcel and goods description and the value-added services to order. They live in config.settings under
// "Waybill.FastPrint.<template code>"; templates never saved there take over the older per-window
// setup.ini values of the Cainiao, JD and Pinduoduo print windows.
#pragma once

#include "platform/areas/split_address.h"
#include "platform/shops/shop_item.h"
#include "platform/waybill/waybill_paper.h"
#include "platform/waybill/waybill_subscribes.h"
#include "platform/waybill/waybill_template.h"

#include <QPointF>
#include <QString>

#include <memory>
#include <optional>

class IDBProvider;
class TIniFile;
class TLocalSettings;

class IWaybillPrintSettings : public virtual IWaybillPrintConfig {
public:
    VELMORA_INTERFACE_ID(IWaybillPrintSettings, "{C41E7A93-2B58-4F6D-9E10-7A3B5D8C2F47}")

    virtual IWaybillSubscribeItemPtr GetBranchNode() const = 0;
    virtual void SetBranchNode(const IWaybillSubscribeItemPtr &node) = 0;
    // nullptr when no branch address is chosen.
    virtual const TSplitAddress *GetBranchAddr() const = 0;
    virtual void SetBranchAddr(const std::optional<TSplitAddress> &address) = 0;
    virtual int GetPackageCount() const = 0;
    virtual void SetPackageCount(int n) = 0;
    virtual QString GetPackageDescription() const = 0;
    virtual void SetPackageDescription(const QString &text) = 0;
    virtual QString GetGoodsName() const = 0;
    virtual void SetGoodsName(const QString &text) = 0;
    virtual bool GetUseNodeAddr() const = 0;
    virtual void SetUseNodeAddr(bool value) = 0;
    virtual QString GetLogisticsService() const = 0;
    virtual void SetLogisticsService(const QString &text) = 0;
    virtual QString GetPrinter() const = 0;
    virtual void SetPrinter(const QString &printer) = 0;
    virtual IWaybillTemplatePtr GetWaybillTemplate() const = 0;
    virtual void SetWaybillTemplate(const IWaybillTemplatePtr &tpl) = 0;
    virtual bool GetPreview() const = 0;
    virtual void SetPreview(bool value) = 0;
    virtual IShopItemPtr GetShop() const = 0;
    virtual bool IsConfigReady() const = 0;
};
using IWaybillPrintSettingsPtr = std::shared_ptr<IWaybillPrintSettings>;

class TWaybillPrintSettings : public virtual IWaybillPrintSettings {
public:
    // database: where the branch options are read (the print provider's worker); settings and ini: the
    // documents (the process's config.settings and setup.ini when null).
    explicit TWaybillPrintSettings(const IWaybillTemplatePtr &tpl, IDBProvider *database = nullptr);

    // IWaybillPrintConfig
    QString GetName() const override { return FName; }
    TWaybillLogos GetPrintLogos() const override { return FPrintLogos; }
    void SetPrintLogos(TWaybillLogos value) override { FPrintLogos = value; }
    QPointF GetOffset() const override { return FOffset; }
    void SetOffset(const QPointF &value) override { FOffset = QPointF(float(value.x()), float(value.y())); }
    IWaybillPaperPtr GetPaper() const override { return FPaper; }
    void SetPaper(const IWaybillPaperPtr &value) override { FPaper = value; }

    IWaybillSubscribeItemPtr GetBranchNode() const override { return FBranchNode; }
    void SetBranchNode(const IWaybillSubscribeItemPtr &node) override;
    const TSplitAddress *GetBranchAddr() const override { return FBranchAddr ? &*FBranchAddr : nullptr; }
    void SetBranchAddr(const std::optional<TSplitAddress> &address) override { FBranchAddr = address; }
    int GetPackageCount() const override { return FPackageCount; }
    void SetPackageCount(int n) override { FPackageCount = n; }
    QString GetPackageDescription() const override { return FPackageDescription; }
    void SetPackageDescription(const QString &text) override { FPackageDescription = text; }
    QString GetGoodsName() const override { return FGoodsName; }
    void SetGoodsName(const QString &text) override { FGoodsName = text; }
    bool GetUseNodeAddr() const override { return FUseNodeAddr; }
    void SetUseNodeAddr(bool value) override { FUseNodeAddr = value; }
    QString GetLogisticsService() const override { return FLogisticsService; }
    void SetLogisticsService(const QString &text) override { FLogisticsService = text; }
    QString GetPrinter() const override { return FPrinter; }
    void SetPrinter(const QString &printer) override { FPrinter = printer; }
    IWaybillTemplatePtr GetWaybillTemplate() const override { return FTemplate; }
    // A different template reloads the settings (on the user-interface thread: it may ask a question).
    void SetWaybillTemplate(const IWaybillTemplatePtr &tpl) override;
    bool GetPreview() const override { return FPreview; }
    void SetPreview(bool value) override { FPreview = value; }
    IShopItemPtr GetShop() const override { return FShop; }
    void SetShop(const IShopItemPtr &shop) { FShop = shop; }
    bool IsConfigReady() const override { return FConfigReady; }
    int GetCopies() const { return FCopies; }
    void SetCopies(int n) { FCopies = n; }
    void SetSubscribes(const IWaybillSubscribesPtr &subscribes) { FSubscribes = subscribes; }

    virtual void LoadSettings();
    // Writes the entry into config.settings (saved a moment later, as every change there).
    virtual void SaveSettings();

    // The entry's path in config.settings.
    static QString SettingsPath(const QString &templateCode);
    // The services text of a JD SF template: {"expressPayMethod":n,"expressType":m}.
    static QString SfServicesText(const QString &paymentType, const QString &timedDelivery);
    // The template's "LogisticsService" list as services of the subscription item.
    static void LoadTemplateServices(const IWaybillTemplatePtr &tpl, const IWaybillSubscribeItemPtr &item);

private:
    TLocalSettings *Settings() const;
    void LoadFromIni();
    IShopItemPtr ShopOf(const QString &account) const;
    IWaybillSubscribesPtr SubscribesOf(const IShopItemPtr &shop) const;
    // The subscription item and address chosen by a test of (item, address); fallback the first.
    bool ChooseBranch(const std::function<bool(const IWaybillSubscribeItemPtr &, const TSplitAddress &)> &matches,
                      bool assign);

    IDBProvider *FDatabase;
    IWaybillTemplatePtr FTemplate;
    IShopItemPtr FShop;
    IWaybillSubscribesPtr FSubscribes;
    IWaybillSubscribeItemPtr FBranchNode;
    std::optional<TSplitAddress> FBranchAddr;
    int FPackageCount = 1;
    QString FPackageDescription, FGoodsName, FLogisticsService, FPrinter;
    bool FUseNodeAddr = false;
    QPointF FOffset;
    IWaybillPaperPtr FPaper;
    TWaybillLogos FPrintLogos = 0;
    QString FName;
    int FCopies = 0;
    bool FPreview = false;
    bool FConfigReady = false;
};
