/*
 * Gives the account tests a fresh start: a local gateway simulator, a newly built embedded
 * database and no stored user settings. SetUp and TearDown reset the process-wide helper, HTTP
 * pool and API state on both sides of a test, and the remaining methods script the verification
 * dialogs, build a login controller and reach the stored user values.
 */
#include "account_test.h"

#include "accounts/login_user_info.h"
#include "data/schema/database_setup.h"
#include "data/schema/sql_api.h"
#include "data/schema/table_defs.h"
#include "platform/helpers/ini_api.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include "runtime/main_thread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>


void AccountTest::SetUp()
{
    QFile::remove(TIniApi::SetupFileName());
    QFile::remove(TLoginUserInfo::KeyFilePath());
    QFile::remove(QDir(TAppPaths::DataDir()).filePath(QStringLiteral("Data/Velmora.db")));
    port = sim.Start();
    // A failed assertion leaves SetUp here with dm still null, which is why TearDown checks it.
    ASSERT_NE(port, 0);
    // The old helper has to go before GetCurrent, so that the simulator's settings land on a new
    // one.
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    THttpPool::Shared().SetDefaultTimeoutMs(5000);
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    helper.SetConfig(TGatewayConfig::ForSimulator(port));
    helper.SetSession(TVlmHelper::NewLoginSession(helper));
    TGlobalApi::Reset();

    dm = std::make_unique<TfrmClientDm>();
    const TDbConnectionSettings settings = TDatabaseSetup::EmbeddedSettings();
    TTableSchemaFile shipped(TTableSchemaFile::ShippedDefinitions());
    TDatabaseSetup::Build(*dm, settings, &shipped);
    WriteSqlServerSettings(settings);
    // The connection used for building is closed, so a test starts with the settings stored but no
    // connection open.
    dm->MyCloseCon();
}

void AccountTest::TearDown()
{
    // The factory captures this fixture, so it is taken out before anything else is torn down.
    SetSecurityVerifyViewFactory(nullptr);
    if (dm)
        dm->MyCloseCon();
    dm.reset();
    TVlmHelper::DestroyCurrent();
    THttpPool::Shared().ClearConnectTo();
    TGlobalApi::Reset();
    sim.Stop();
}

void AccountTest::PlayVerifyDialogs(TScriptedVerifyView::TScript script)
{
    SetSecurityVerifyViewFactory([this, script] {
        auto view = std::make_unique<TScriptedVerifyView>(script);
        view->onDestroy = [this](const TScriptedVerifyView &closed) {
            FViews.push_back(closed);
            // The stored copy must drop the callback, which would append to FViews again, and its
            // pointer to the owner.
            FViews.back().onDestroy = nullptr;
            FViews.back().Owner = nullptr;
        };
        return std::unique_ptr<ISecurityVerifyView>(std::move(view));
    });
}

std::unique_ptr<TUserLoginController> AccountTest::NewController()
{
    auto controller = std::make_unique<TUserLoginController>(*dm, prompts);
    controller->SetArguments({"velmora"});
    // Ending the process, quitting and opening an address are only recorded, so a test can check
    // them and carry on.
    controller->Hooks().endProcess = [this](int code) { endedWith << code; };
    controller->Hooks().quitApplication = [this] { ++quits; };
    controller->Hooks().openUrl = [this](const QString &url) { opened << url; };
    controller->Hooks().updateNeeded = [] { return false; };
    return controller;
}

void AccountTest::WriteUserInfo(const QString &key, const QString &value)
{
    TIniApi().WriteString(QStringLiteral("UserInfo"), key, value);
}

QString AccountTest::UserInfo(const QString &key)
{
    return TIniApi().ReadString(QStringLiteral("UserInfo"), key);
}
