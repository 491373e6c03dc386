// workspace_test_support.h — the main window's controller on a data module and a settings document of
// the test's own, with prompts that record what they were asked and answer as told.
#pragma once

#include "data/client_dm.h"
#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/privacy_values.h"
#include "server/global_api.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// An order waiting to be shipped, created 2024-06-20 10:00, for the buyer "买家" + its number, with one
// line ("<tid>-1", the title given) and the receiver 张三, 13812345678, 文三路; held when lockUid is set.
inline void InsertWaitingOrder(TTradeRecord row, const QString &lockUid, const QString &title = QString())
{
    row.SourceTid = row.Tid;
    row.XuanZhong = !lockUid.isEmpty();
    row.LockUid = lockUid;
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.BuyerNick = QStringLiteral("买家") + row.Tid;
    if (row.Created.IsZero())
        row.Created = TDateTime::Parse("2024-06-20 10:00:00");
    const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
    TTradeApi().Insert(row, r, r, r);
    TOrderLineRecord line;
    line.Tid = row.Tid;
    line.Oid = row.Tid + QStringLiteral("-1");
    line.XuHao = row.XuHao;
    line.Status = row.Status;
    line.Title = title;
    line.Num = 1;
    TOrderApi().Insert(line);
}

class TRecordingPrompts : public IMainPrompts {
public:
    void Inform(const QString &, const QString &text) override { informs << text; }
    bool Ask(const QString &, const QString &text) override
    {
        asks << text;
        return answer;
    }
    void Error(const QString &, const QString &text) override { errors << text; }
    void CopyToClipboard(const QString &text) override { clipboard = text; }

    QStringList informs, asks, errors;
    QString clipboard;
    bool answer = false;
};

class MainControllerTest : public testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TGlobalApi::SetAllRights(true);
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
    }
    void TearDown() override
    {
        controller.reset();
        settings.reset();
        TGlobalApi::SetAllRights(false);
    }
    // The controller, made and created (parts and handlers registered) with the window host given.
    TMainController &Make(TMainWindowHost host = {}, const QStringList &arguments = {QStringLiteral("velmora")})
    {
        controller = std::make_unique<TMainController>(TMainServices{dm, *settings, nullptr, arguments}, prompts);
        controller->SetWindowHost(std::move(host));
        controller->Create();
        return *controller;
    }

    // What the window around the controller does and saw (the tables' checks read them).
    bool active = true;
    bool browserWorks = true;
    QStringList opened;
    int shows = 0;
    TTradeRefreshActions shownActions = 0;
    int loginOk = 0;

    QTemporaryDir dir;
    TfrmClientDm dm;
    std::unique_ptr<TLocalSettings> settings;
    TRecordingPrompts prompts;
    std::unique_ptr<TMainController> controller;
};
