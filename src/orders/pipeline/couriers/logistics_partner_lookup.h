// logistics_partner_lookup.h — the coverage and tracking lookups without their windows: the coverage
// blocks of an area as "按地址查询快递派送范围" and "派送范围文本方式显示" write them, the area search of the
// first, the quick courier change of the second (a whole shipment group), and the tracking lines of
// "快递流转信息跟踪" for an order through its marketplace. The windows (logistics_partner_forms) show them.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class IPipelinePrompts;
class TDbConnection;
class TLocalSettings;

struct TLookupArea {
    QString TargetId, State, City, District;
};

// The order a window looks at (the current row of the main window's order grid).
struct TLookupOrder {
    QString Tid;
    qint64 Group = 0;  // top_xuhao
    QString ShopKind, SellerNick, OutSid, TargetId;
    QString CompanyCode;  // top_company_code
};

// A courier's coverage in an area, as the to-print page's coverage grid lists it.
struct TLookupCoverageRow {
    QString Company, Cover, Uncover;
    QString CompanyCode;
};

class TLogisticsPartnerLookup {
public:
    enum class TStyle { ByAddress, TextShow };

    explicit TLogisticsPartnerLookup(TDbConnection *connection = nullptr);

    // The courier rows of the area, in the table's order.
    std::vector<TLookupCoverageRow> CoverageRows(const QString &targetId);
    // One block per courier row of the area, in the table's order; empty without rows.
    QString CoverageText(const QString &targetId, TStyle style);
    // Every key stroke of the area edit: the areas whose province, city or district contains the text.
    std::vector<TLookupArea> SearchAreas(const QString &text);
    // The order of this number, as the windows need it; Tid empty when there is none.
    TLookupOrder OrderByTid(const QString &tid);

    // "修改快递为": the template names in precedence order; "确定" sets the courier on the order's group.
    QStringList CourierNames();
    bool ChangeCourier(IPipelinePrompts &prompts, const TLookupOrder &order, const QString &name);

    // The lines of the tracking window for the order (ending with "=====查询完成=====").
    static QStringList TrackingLines(const TLookupOrder &order);

    TDbConnection &Connection() const { return Conn(); }

private:
    TDbConnection &Conn() const;
    TDbConnection *FConnection;
};

// The order mode of "按地址查询快递派送范围": a Taobao order looked up at the marketplace by its number or its
// buyer, shown with the coverage of its area; the buyer's orders opened on the seller's pages of Taobao;
// the memo and flag sent back to Taobao.
struct TLookupTaobaoOrder {
    QString Tid, BuyerNick;
    QString Info;  // "订单号: … 旺旺: … 姓名: … 地址: … 电话: …"
    QString BuyerMessage, SellerMemo;
    int Flag = 0;  // 0 to 5
    QString TargetId;
    QString Coverage;
};

class TLogisticsPartnerOrderQuery {
public:
    // Where the seller's sold-items pages of Taobao are; the default is Taobao's own.
    static inline const QString SoldItemsSetting = QStringLiteral("Trade.Taobao.SoldItemsHost");
    static inline const QString SoldItemsDefault = QStringLiteral("https://trade.taobao.com");
    // The orders looked through for a buyer: the last 30 days.
    static constexpr int BuyerDays = 30;

    // settings nullptr: the current local settings.
    explicit TLogisticsPartnerOrderQuery(TLogisticsPartnerLookup &lookup, TLocalSettings *settings = nullptr);

    // The seller nicks of the Taobao shops, for the shop combo.
    QStringList ShopNicks();
    // "查询": empty when the order is shown, else the message. Gateway errors propagate.
    QString Query(const QString &shopNick, const QString &tid, const QString &buyerNick);
    const TLookupTaobaoOrder &Order() const { return FOrder; }
    // "网页查看此买家订单": the buyer's orders among the shop's sold items; empty before a query.
    QString BuyerOrdersUrl() const;
    // The sold-items search page for a buyer nick (GBK, URL-encoded); settings nullptr: the current ones.
    static QString SoldItemsUrl(const QString &buyerNick, TLocalSettings *settings = nullptr);
    // "备注和旗帜-更新到淘宝": "更新成功", "更新失败,原因: …" or the missing shop's message.
    QString UpdateMemo(const QString &shopNick, const QString &memo, int flag);

private:
    TLogisticsPartnerLookup &FLookup;
    TLocalSettings *FSettings;
    TLookupTaobaoOrder FOrder;
    QString FShopNick;
};
