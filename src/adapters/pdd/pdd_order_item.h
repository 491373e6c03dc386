// pdd_order_item.h — one Pinduoduo order: read from the marketplace's order JSON (from the vendor's push
// database or the marketplace), its goods and gift lines, extra parcels, extended attributes and delivery
// promises; its receiver masked on first demand (the marketplace hands out only ciphertexts); shipped as the
// local order table says it stands (a first shipment, a re-shipment, or extra waybill numbers for a partly
// shipped order); its receiver changed at the marketplace, its trace, its waybill pre-check and print report.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/privacy/receiver_privacy.h"
#include "platform/shops/shop_capabilities.h"

#include <QByteArray>

#include <atomic>
#include <mutex>

class IMultiLogistics;
class IGoodsCategory;

class TPinDuoDuoOrderItem : public TBaseOrderItem,
                            public virtual IOrderReceiverUpdater,
                            public virtual ISellerFlagAndRemarkUpdater,
                            public virtual IDelayLoadObject,
                            public virtual IPinDuoDuoOrderItem {
public:
    // The local shipping state Send decides by.
    enum class TShipState : quint8 { None = 0, NotShipped = 1, PartlyShipped = 2, Shipped = 3 };
    // Extra waybill numbers are added within this many days of the main shipment.
    static constexpr int ExtraLogisticsDays = 7;
    static constexpr int RemarkUnsupported = -98;
    static constexpr const char *RemarkUnsupportedText = "拼多多订单暂时不支持在客户端修改商家备注。";

    TPinDuoDuoOrderItem(const IShopItemPtr &shop, const QString &serialNo = QString());

    // The order JSON: an object, or a text node holding JSON.
    void FromJson(const TJson &source) override;
    // FromJson for an order parsed from text the caller gives away: renamed and read in place, the text
    // kept as the origin text.
    void FromParsedText(TJson &source, const QByteArray &text);
    // The same for an order whose names are in camel case already (the marketplace's list).
    void FromCamelJson(const TJson &source);

    QString GetBuyerNick() const override;
    IGoodsListPtr GetGoodsList() override;
    TPrivacyValues GetSearchValues() override;
    TPrivacyValues GetMaskedValues() override;
    // Memo and flag cannot be written at Pinduoduo: refused before anything is stored.
    void SetSellerRemark(const QString &value) override;
    void SetFlag(TOrderFlag value) override;
    void SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag) override;
    ILogisticsTracePtr LogisticsTrace() override;
    void Refresh() override;
    bool Send(qint64 companyId, const QString &logisticsNo) override;
    void ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                         const QString &city, const QString &county, const QString &township, const QString &address,
                         const QString &zip) override;

    // The masked receiver, loaded once; callers that find the load under way wait for it. A failed load
    // may be tried again by the next reader.
    void DelayLoad() override;
    TDelayLoadStatus GetDelayStatus() const { return FDelayStatus.load(); }
    // The three ciphers DelayLoad masks (name, mobile, address), and storing their masks: a page of orders
    // masks all of its receivers in one call.
    std::vector<TOrderCipher> ReceiverCiphers() const;
    // False when another reader loads or loaded already.
    bool ApplyMasks(const QStringList &masks);

    void ReportPrintStatus() override;
    bool ValidWaybillNo(const QString &waybillNo) override;
    bool HasRisk() override;

    TDateTime PresaleTime() const { return FPresaleTime; }
    // The order's extra parcels, made on first use and kept in its extension list.
    std::shared_ptr<IMultiLogistics> MultiLogistics();
    // The marketplace's order number: the serial number up to its first "_".
    QString MainOrderSn() const;
    // The local table's shipping state of the order, and the earliest shipment among its rows.
    TShipState LocalShipState(TDateTime &firstShipped) const;

    static TLogisticsAction TraceAction(const QString &action);

protected:
    IInterfacePtr CreateExtension(const TInterfaceId &iid) override;

private:
    void Read(const TJson &json);
    void ReadExtAttrs(const TJson &json);
    void ReadLines(const TJson *lines, bool gifts, float ratio);
    void StoreMasks(const QStringList &masks);
    bool OnlineSend(qint64 companyId, const QString &logisticsNo);
    bool UploadExtraLogistics(const TDateTime &firstShipped);

    std::atomic<TDelayLoadStatus> FDelayStatus{TDelayLoadStatus::dlsUnknown};
    TDateTime FPresaleTime;
    std::shared_ptr<IGoodsCategory> FCategory;
    std::mutex FParcelsLock;
    std::shared_ptr<IMultiLogistics> FMultiLogistics;
    bool FInRiskControl = false;
};

class TPinDuoDuoOrderItems : public TBaseOrderList {
public:
    using TBaseOrderList::TBaseOrderList;

protected:
    IOrderItemPtr CreateOrder() override;
};
