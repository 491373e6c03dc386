// print_engine_test.h — the fast-print engine's fixture: the shipped schema on both backends, a fixture
// marketplace registered under a chosen code with one shop, the signed-in user, the engine's provider on
// its own worker, and prompts that answer from a script instead of a screen.
#pragma once

#include "print_test.h"

#include "data/connection/db_signals.h"
#include "data/table_api.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/fast_print/print_engine_prompts.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_print_queue.h"
#include "print_engine/fast_print/waybill_templates.h"
#include "runtime/app_paths.h"
#include "server/global_api.h"
#include "support/fixture_platform.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <deque>

// Answers the engine's questions in turn and records what was asked.
class TScriptedPrompts : public IPrintEnginePrompts {
public:
    // The caption is recorded before the script is looked at, so a question without a scripted
    // answer still appears in Asked. An empty script acts as a closed dialog: with Answers =
    // {paYes} and two questions, the first gets paYes and the second paClosed.
    TPromptAnswer Ask(const QString &caption, const QString &) override
    {
        Asked << caption;
        if (Answers.empty())
            return TPromptAnswer::paClosed;
        const TPromptAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // A masked prompt is logged with a trailing star, which lets a test check that the typed text
    // was hidden. Without a scripted entry the call returns false and leaves value as the caller
    // set it.
    bool Input(const QString &caption, const QString &, QString &value, bool masked) override
    {
        Inputs << caption + (masked ? QStringLiteral("*") : QString());
        if (Entries.empty())
            return false;
        value = Entries.front();
        Entries.pop_front();
        return true;
    }
    void Inform(const QString &text) override { Informed << text; }

    // Dialog answers and typed entries are separate queues, so a test scripts each in its own
    // order and need not know how the two kinds of prompt interleave.
    std::deque<TPromptAnswer> Answers;
    std::deque<QString> Entries;
    QStringList Asked, Inputs, Informed;
};

class PrintEngineTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        // The platform, user, rights, prompts and settings are global to the process, so they are
        // all in place before the provider is created at the end and can look them up.
        PrintDbTest::SetUp();
        platform = std::make_shared<TFixturePlatform>(PlatformCode());
        shop = platform->AddShop(QStringLiteral("shop-a"));
        TContactData &seller = shop->GetSeller();
        seller.SetName(QStringLiteral("张发货"));
        seller.SetMobile(QStringLiteral("13900000000"));
        seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文一路1号"));
        ShopPlatformServices().Register(platform);
        // Trade writes the same "u1" to top_lock_uid. The two must stay equal, or the rows a test
        // ticks would not belong to this session and AddSelected would find nothing.
        TGlobalApi::SetTopUid(QStringLiteral("u1"));
        // The rows this session ticks carry its holder id, as the session gives it.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
        // The reprint key and the rights are static and TearDown leaves them as they are, so each
        // test starts by setting them again; the prompt cases change both.
        TGlobalApi::SetReprintKey(QString());
        TGlobalApi::SetAllRights(true);
        prompts = std::make_shared<TScriptedPrompts>();
        SetPrintEnginePrompts(prompts);
        settingsFile = QDir(TTestEnv::DataDir()).filePath(QStringLiteral("engine-config.settings"));
        // The file name is fixed, so a file left by an earlier test would feed its values into
        // this one.
        QFile::remove(settingsFile);
        localSettings = std::make_unique<TLocalSettings>(settingsFile);
        TLocalSettings::SetCurrent(localSettings.get());
        provider = TPrintProvider::Create();
    }
    void TearDown() override
    {
        // The provider is let go first, while the settings, prompts and shops it may use still
        // exist.
        provider.reset();
        ReleaseWaybillPrintTemplates();
        // SetCurrent was given a plain pointer to the object owned here, so it is cleared before
        // that object is destroyed.
        TLocalSettings::SetCurrent(nullptr);
        localSettings.reset();
        QFile::remove(TIniApi::SetupFileName());
        SetPrintEnginePrompts(nullptr);
        ShopPlatformServices().Clear();
        TableApiSession::SetUserIdSource(nullptr);
        PrintDbTest::TearDown();
    }
    // Called from SetUp rather than a constructor, so an override takes effect. Trade stores the
    // same code in top_shop_kind, which keeps the rows in step with the registered platform.
    virtual QString PlatformCode() const { return QStringLiteral("Fix"); }

    // One order row of the parcel group; the receiver has a mobile unless said otherwise.
    void Trade(const QString &tid, int group, TColumns extra = {}, bool locked = true)
    {
        // The locked flag sets the holder id and the tick together; false gives a row that this
        // session has not selected. The nick matches the shop added in SetUp.
        Row("top_trade", {{"top_tid", tid},
                          {"top_xuhao", group},
                          {"top_shop_kind", PlatformCode()},
                          {"top_seller_nick", QStringLiteral("shop-a")},
                          {"top_status", QStringLiteral("WAIT_SELLER_SEND_GOODS")},
                          {"top_plain_recv_name", QStringLiteral("李收货")},
                          {"top_plain_recv_mobile", QStringLiteral("13800000000")},
                          {"top_lock_uid", locked ? QStringLiteral("u1") : QString()},
                          {"top_xuanzhong", locked ? 1 : 0}});
        // Extras are written after the insert, so they replace the defaults above, for example
        // another top_status. The column name goes into the SQL text because a name cannot be
        // bound; the value is bound.
        for (const auto &[name, value] : extra) {
            // A double is a date-time (days since 1899-12-30).
            const QVariant stored = value.typeId() == QMetaType::Double ? TSqlDialect::DateTimeToDb(TDateTime(value.toDouble())) : value;
            TAqApi q(Db());
            q.SetSql(QStringLiteral("UPDATE top_trade SET %1 = :v WHERE top_tid = :t").arg(QString::fromLatin1(name)))
                .Bind(":v", stored)
                .Bind(":t", tid)
                .ExecSql();
        }
    }
    void Line(const QString &tid, int group, const QString &title, const QString &refund = QStringLiteral("NO_REFUND"))
    {
        // Both goods codes derive from the title: 红茶 gives I-红茶 and S-红茶, which a top_item_sku row
        // must repeat to match the line. The number is 1 until a test updates it.
        Row("top_order", {{"top_tid", tid},
                          {"top_xuhao", group},
                          {"top_title", title},
                          {"top_short_title", title},
                          {"top_num", 1},
                          {"top_refund_status", refund},
                          {"top_outer_iid", QStringLiteral("I-") + title},
                          {"top_outer_sid", QStringLiteral("S-") + title}});
    }
    std::shared_ptr<TWaybillPrintQueue> NewWaybillQueue()
    {
        return std::dynamic_pointer_cast<TWaybillPrintQueue>(provider->NewQueue(IWaybillPrintQueue::Iid().Uuid));
    }
    // The ids of the queued orders, oldest first.
    static QStringList QueuedIds(IPrintQueue &queue)
    {
        // The walk leaves the items in the queue, and the callback does not touch the stop flag,
        // so it reaches the last one. It suits queues filled with waybill items, as AddSelected
        // fills them.
        QStringList ids;
        queue.ForEach([&ids](IPrintQueue &, int, const IPrintItemPtr &item, qintptr, bool &) {
            ids << std::dynamic_pointer_cast<IWaybillPrintItem>(item)->GetOrder()->GetSerialNo();
        }, 0);
        return ids;
    }

    std::shared_ptr<TFixturePlatform> platform;
    IShopItemPtr shop;
    // The engine holds this same object, so a test that puts a new one here must also pass it to
    // SetPrintEnginePrompts.
    std::shared_ptr<TScriptedPrompts> prompts;
    QString settingsFile;
    std::unique_ptr<TLocalSettings> localSettings;
    std::shared_ptr<TPrintProvider> provider;
};
