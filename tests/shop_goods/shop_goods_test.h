// shop_goods_test.h — the fixture of the shop-goods tests, on SQLite and PostgreSQL: the shipped schema, a
// signed-in user, a data folder of its own (pictures, the download cache), vendor-sim signed in with its
// Taobao, JD and 1688 shops as the adapters' own and listed in top_shop.
#pragma once

#include "aop_sim_shop.h"
#include "jd_sim_shop.h"
#include "taobao_sim_shop.h"

#include "db_test.h"

#include <QTemporaryDir>

class ShopGoodsTest : public ShippedDbTest {
protected:
    static inline const QString User = QStringLiteral("velmora");
    void SetUp() override;
    void TearDown() override;

    // A catalogue SKU (and its item) selected by the user, with that stock.
    void SelectedSku(const QString &iid, const QString &sid, int stock);
    // A shop row as the wizard stores it (100 %).
    void ShopRow(const QString &nick, const QString &kind);
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    // The shop member of a marketplace in the simulator's state ("taobao" shops by id, "jd" and "ali1688").
    TJson SimShop(const QString &market, qint64 id);

    QTemporaryDir dataDir;
    QTemporaryDir caDir;
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> taobao;
    std::shared_ptr<TJDShopItem> jd;
    std::shared_ptr<T1688ShopItem> aop;
};
