// add_edit_order_controller.h — "增加修改明细" without a screen: one line of an order added or edited in
// top_order, the order's weight and volume kept in step with it; the line's item copied into the seller's
// catalogue ("同步至库存"); and the picker "库存中商品" that fills the line from the catalogue's SKUs.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class IMainPrompts;
class TDbConnection;

// The boxes of the line editor, as the window shows them.
struct TOrderLineBoxes {
    QString Title;              // 商品标题
    QString ShortTitle;         // 商品简称
    QString SkuShortTitle;      // 二级简称
    QString OuterIid;           // 商家编码
    QString OuterSid;           // 二级编码
    QString SkuPropertiesName;  // 销售属性
    QString Price;              // 商品价格
    QString Num;                // 购买数量
    QString ShiFu;              // 实付金额
    QString StatusText;         // 订单状态
    QString RefundStatusText;   // 退款状态
    QString BarCode;            // 商品条码
    QString PartYouFei;         // 分摊邮费
    QString Sn;                 // 序 列 号
};

// One SKU of the catalogue as the picker lists it.
struct TCatalogueSkuRow {
    QString OuterIid, Title, ShortTitle, OuterSid, PropertiesName, LastOutPrice, BarCode;
};

class TAddEditOrderController {
public:
    static inline const QString Caption = QStringLiteral("增加修改明细");
    static inline const QString SerialNote = QStringLiteral("* 淘宝苹果手机发货前必填,多个序列号中间以\",\"分隔");
    // (code, text) in list order.
    static const std::vector<std::pair<QString, QString>> &Statuses();
    static const std::vector<std::pair<QString, QString>> &RefundStatuses();

    // refreshActiveTab: the main window's reload of its active tab (no order to keep current).
    TAddEditOrderController(IMainPrompts &prompts, std::function<void()> refreshActiveTab = {},
                            TDbConnection *connection = nullptr);

    // The parameter text (TJsonApi::GetOrderAddEdtJson) the window is opened with.
    void SetParams(const QString &json) { FParams = json; }
    const QString &Params() const { return FParams; }
    bool IsAdd() const;

    // Showing: the line read into the boxes (mode "Edit"), or empty boxes with the new line's statuses.
    void Show();
    TOrderLineBoxes &Boxes() { return FBoxes; }
    const TOrderLineBoxes &Boxes() const { return FBoxes; }

    // Price or quantity typed: paid = price × quantity when both are there.
    void PriceOrNumChanged();
    // "保  存": true when the line was written (the window closes).
    bool Save();
    // "同步至库存": the line's item into the catalogue, with the message of what was done.
    void SyncToCatalogue();
    // The window closed: after an add the lines of the main window are read again.
    void Closed();

    // The picker "库存中商品": every SKU whose item or SKU fields contain the keyword (all without one).
    std::vector<TCatalogueSkuRow> FindCatalogueSkus(const QString &keyword) const;
    // A double click on a picker row fills the line from it (the quantity stays as typed).
    void FillFromCatalogue(const TCatalogueSkuRow &row);

private:
    TDbConnection &Conn() const;
    QString Param(const char *name) const;

    IMainPrompts &FPrompts;
    std::function<void()> FRefresh;
    TDbConnection *FConnection;
    QString FParams;
    TOrderLineBoxes FBoxes;
    bool FAdded = false;
};
