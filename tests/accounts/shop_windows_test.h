// shop_windows_test.h — the fixture of the shop windows' tests, on SQLite and PostgreSQL: the shipped
// schema, vendor-sim on a free port with the seller signed in by the real sign-in (so the gateway's shops,
// their tokens and token ends land in the Taobao platform's list), and scripted prompts.
#pragma once

#include "accounts/shop_prompts.h"
#include "platform/areas/area_item.h"
#include "db_test.h"
#include "vendor_sim/vendor_sim.h"

#include <QList>
#include <QStringList>

// The windows' dialogs: answers from queues, every call recorded as "title|text".
class TScriptedShopPrompts : public IShopPrompts {
public:
    void Inform(const QString &title, const QString &text) override { informed << title + "|" + text; }
    void Error(const QString &title, const QString &text) override { errors << title + "|" + text; }
    bool Ask(const QString &title, const QString &text) override
    {
        asked << title + "|" + text;
        return askAnswers.isEmpty() ? false : askAnswers.takeFirst();
    }
    bool Input(const QString &title, const QString &prompt, QString &value) override
    {
        inputs << title + "|" + prompt + "|" + value;
        if (inputAnswers.isEmpty())
            return false;
        value = inputAnswers.takeFirst();
        return true;
    }
    void CopyToClipboard(const QString &text) override { copied << text; }

    QStringList informed, errors, asked, inputs, copied;
    QList<bool> askAnswers;
    QStringList inputAnswers;
};

class ShopWindowsTest : public ShippedDbTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A row of top_shop (poll order from the shop table's source); returns its top_shop_id.
    qint64 AddShopRow(const QString &kind, const QString &nick);
    // The sim's seller logs into shopName on the newest login page (token for lifetimeSeconds).
    void LogIntoShop(const QString &shopName, qint64 lifetimeSeconds = 0);
    QVariant Value(const QString &sql, const TDbParams &params = {}) { return Dm().QueryValue(sql, params); }

    TVendorSim sim;
    quint16 port = 0;
    TScriptedShopPrompts prompts;

private:
    TAreaItemPtr FOldRoot;
};
