// The contact window's page: the address from the local settings (the vendor's page when unset or blank),
// asked for once the short wait after the window became active has run out, and not at all when the window
// closes before.
#include "settings/about.h"

#include "platform/helpers/local_settings.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

TEST(AboutTest, ThePageIsTheSettingsAndIsAskedForOnlyAfterTheWait)
{
    QTemporaryDir folder;
    TLocalSettings settings(QDir(folder.path()).filePath(QStringLiteral("config.settings")));
    TAboutController about(&settings);
    EXPECT_EQ(about.ContactUrl(), TAboutController::DefaultContactUrl);
    settings.SetByPath(TAboutController::ContactKey, TJson(QStringLiteral("  ")));
    EXPECT_EQ(about.ContactUrl(), TAboutController::DefaultContactUrl);
    settings.SetByPath(TAboutController::ContactKey, TJson(QStringLiteral("https://help.velmora.net/contact/zh.html")));
    EXPECT_EQ(about.ContactUrl(), QStringLiteral("https://help.velmora.net/contact/zh.html"));

    QSignalSpy asked(&about, &TAboutController::NavigateRequested);
    QElapsedTimer clock;
    clock.start();
    about.Activated();
    EXPECT_TRUE(about.Waiting());
    ASSERT_TRUE(WaitUntil([&] { return asked.count() == 1; }, 5000));
    EXPECT_GE(clock.elapsed(), TAboutController::NavigateDelayMs - 20);
    EXPECT_EQ(asked.first().first().toString(), QStringLiteral("https://help.velmora.net/contact/zh.html"));
    EXPECT_FALSE(about.Waiting());

    // Closed within the wait: nothing more is asked for.
    about.Activated();
    about.Closed();
    EXPECT_FALSE(about.Waiting());
    EXPECT_FALSE(WaitUntil([&] { return asked.count() > 1; }, TAboutController::NavigateDelayMs + 200));
}

} // namespace
