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

struct TLookupArea {
    QString TargetId, State, City, District;
};

// The order a window looks at (the current row of the main window's order grid).
struct TLookupOrder {
    QString Tid;
    qint64 Group = 0;  // top_xuhao
    QString ShopKind, SellerNick, OutSid, TargetId;
};

class TLogisticsPartnerLookup {
public:
    enum class TStyle { ByAddress, TextShow };

    explicit TLogisticsPartnerLookup(TDbConnection *connection = nullptr);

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

private:
    TDbConnection &Conn() const;
    TDbConnection *FConnection;
};
