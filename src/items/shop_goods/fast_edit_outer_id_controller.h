// fast_edit_outer_id_controller.h — the outer-id quick editor "商家编码快速编辑器": the on-sale items of a
// Taobao shop that carry no outer id (neither the item nor any of its SKUs) are listed by id, and each
// opens the item's edit page of the marketplace, where the seller types the codes. The pages' addresses
// come from the local settings ("Items.FastEditOuterId.LoginUrl", "OnSaleUrl", "EditUrl").
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>

class TFastEditOuterIdController {
public:
    static inline const QString Caption = QStringLiteral("商家编码快速编辑器");
    static inline const QString Visited = QStringLiteral("(已编)");

    struct TObserver {
        std::function<void(const QString &line)> Log;     // a line of the loading memo
        std::function<void(const QString &itemId)> Found;  // an item without outer ids
    };

    // The seller nicks of the Taobao shops.
    static QStringList ShopNicks();
    // "获取无商家编码商品": the message the run ends with ("操作完成", or the marketplace's refusal with
    // its prefix); stop is looked at before each item's check.
    static QString FindItems(const QString &nick, const TObserver &observer, const std::atomic<bool> &stop);
    // A click on a node: "(已编)" appended once; the edit page of the node's item.
    static QUrl Visit(QString &nodeText);

    static QUrl LoginUrl();
    static QUrl OnSaleUrl();
    static QUrl EditUrl(const QString &itemId);
};
