// items_test.h — the fixture of the item and stock windows' tests, on SQLite and PostgreSQL: the shipped
// schema, a signed-in user ("velmora"), a data folder of its own for the pictures, the Taobao platform of
// the tests with two connected shops, and scripted prompts.
#pragma once

#include "items/item_prompts.h"

#include "db_test.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// The windows' dialogs: answers from queues (a question without one is "是"), every call recorded.
class TScriptedItemPrompts : public IItemPrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    bool Ask(const QString &title, const QString &text) override
    {
        asked << title + u'|' + text;
        return askAnswers.isEmpty() ? true : askAnswers.takeFirst();
    }
    bool Input(const QString &title, const QString &prompt, QString &value) override
    {
        inputs << title + u'|' + prompt;
        if (inputAnswers.isEmpty())
            return false;
        value = inputAnswers.takeFirst();
        return true;
    }
    QString OpenFileName(const QString &caption, const QString &filter) override
    {
        opened << caption + u'|' + filter;
        return openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    }

    QStringList informed, asked, inputs, opened;
    QList<bool> askAnswers;
    QStringList inputAnswers, openAnswers;
};

class ItemsTest : public ShippedDbTest {
protected:
    static inline const QString User = QStringLiteral("velmora");
    void SetUp() override;
    void TearDown() override;

    // A catalogue row and its SKUs as the windows would have stored them.
    void AddItem(const QString &iid, const QString &title, const QString &sellerNick = QString(), const QString &kind = QString());
    void AddSku(const QString &iid, const QString &sid, const QString &stock = QStringLiteral("0"), const QString &barCode = QString());
    // An order of one line in the given status, for the SKU.
    void OpenOrder(const QString &tid, const QString &iid, const QString &sid, int num, const QString &status = QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    QString Money(const QString &sql);
    // A picture file of the chosen name and content in a folder outside the data folder.
    QString ChosenPicture(const QString &name, const QByteArray &content);

    TScriptedItemPrompts prompts;
    QTemporaryDir dataDir;
    QTemporaryDir chosenDir;
};

// The Taobao platform of the tests ("Top", short name "淘宝") with the shops 店一 and 店二.
void RegisterItemsTestPlatform();
