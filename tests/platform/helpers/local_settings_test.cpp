// local_settings_test.cpp — the local settings document: dotted reads with defaults, forced writes, and
// the delayed save that a later change supersedes.
#include "platform/helpers/local_settings.h"

#include "runtime/clock.h"
#include "runtime/workers.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>


namespace {

// A file that cannot be opened gives the same empty array as an empty file, so the tests ask
// QFile::exists when absence is the point.
QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The document of the file, past its byte-order mark.
QByteArray ReadJson(const QString &path)
{
    const QByteArray bytes = ReadFile(path);
    return bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
}

// WriteOnly truncates, so a second call on one path replaces the whole content. ASSERT_TRUE leaves
// only this helper on failure; the calling test carries on with the failure recorded.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void Settle(TWorkers &pool) { ASSERT_TRUE(SettleWorkers(pool)); }

// Members are built in the order written and destroyed in reverse, so FOverride must stay below
// the FClock it refers to. Settings objects are locals of the test bodies and thus end before the
// pool whose address they were given.
class LocalSettingsTest : public testing::Test {
protected:
    QString SettingsPath() const { return FDir.filePath("config.settings"); }

    QTemporaryDir FDir;
    TManualClock FClock;
    TClockOverride FOverride{FClock};
    TWorkers FPool{1};
};

TEST_F(LocalSettingsTest, ReadsByDottedPathWithDefaults)
{
    WriteFile(SettingsPath(), R"({"Gateway":{"Domain":"gw.velmora.test","Port":18790},
        "Servers":{"Top":["https://a","https://b"]},"Notification":{"Local":{"Order":false}}})");
    TLocalSettings settings(SettingsPath(), &FPool);
    ASSERT_TRUE(settings.Load());

    EXPECT_EQ(settings.ValueByPath("Gateway.Domain"), "gw.velmora.test");
    EXPECT_EQ(settings.IntByPath("Gateway.Port"), 18790);
    // Indexes count from zero: [1] is the second address of the list.
    EXPECT_EQ(settings.ValueByPath("Servers.Top[1]"), "https://b");
    // The default is the opposite of the stored value, so false can only have come from the file.
    EXPECT_FALSE(settings.BoolByPath("Notification.Local.Order", true));
    EXPECT_TRUE(settings.Contains("Servers.Top"));

    EXPECT_EQ(settings.ValueByPath("Gateway.Scheme", "https"), "https");
    EXPECT_EQ(settings.IntByPath("Waybill.Config.Cainiao.WSPort", 13528), 13528);
    EXPECT_TRUE(settings.BoolByPath("Notification.Local.Refund", true));
    // Gateway.Domain holds a text, not an object; a step beyond it finds nothing instead of
    // failing.
    EXPECT_FALSE(settings.Contains("Gateway.Domain.Missing"));
    EXPECT_TRUE(settings.ItemByPath("Nothing.Here").IsNull());
}

TEST_F(LocalSettingsTest, MissingOrBrokenFileGivesAnEmptyDocument)
{
    TLocalSettings missing(SettingsPath(), &FPool);
    // A file that does not exist is a successful load, while broken JSON returns false. Both leave
    // an empty object, so reads with defaults go on working.
    EXPECT_TRUE(missing.Load());
    EXPECT_TRUE(missing.Document().IsObject());
    EXPECT_EQ(missing.Document().Count(), 0);

    WriteFile(SettingsPath(), "{\"Gateway\":");
    TLocalSettings broken(SettingsPath(), &FPool);
    EXPECT_FALSE(broken.Load());
    EXPECT_TRUE(broken.Document().IsObject());
    EXPECT_EQ(broken.ValueByPath("Gateway.Domain", "default"), "default");
}

TEST_F(LocalSettingsTest, ForcedWriteCreatesTheMissingStepsAndKeepsTheRest)
{
    WriteFile(SettingsPath(), R"({"Keep":1,"Notifications":{"Other":"x"}})");
    TLocalSettings settings(SettingsPath(), &FPool);
    ASSERT_TRUE(settings.Load());
    settings.SetByPath("Notifications.DisabledId", "n-1,n-2");
    // "Notification" is a different name from the "Notifications" in the file, so every step of
    // this path has to be created.
    settings.SetByPath("Notification.Local.Order", false);
    // Writing index 1 of a list that does not exist makes the list and fills index 0 with null, as
    // the reread shows.
    settings.SetByPath("Servers.Top[1]", "https://b");
    ASSERT_TRUE(settings.SaveNow());

    // A second object reads the file itself, so the checks cannot be met from the first one's
    // memory.
    TLocalSettings reread(SettingsPath(), &FPool);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.IntByPath("Keep"), 1);
    EXPECT_EQ(reread.ValueByPath("Notifications.Other"), "x");
    EXPECT_EQ(reread.ValueByPath("Notifications.DisabledId"), "n-1,n-2");
    EXPECT_FALSE(reread.BoolByPath("Notification.Local.Order", true));
    EXPECT_TRUE(reread.ItemByPath("Servers.Top[0]").IsNull());
    EXPECT_EQ(reread.ValueByPath("Servers.Top[1]"), "https://b");
}

TEST_F(LocalSettingsTest, TheFileIsWrittenWithAByteOrderMarkAndTwoSpaceIndent)
{
    TLocalSettings settings(SettingsPath(), &FPool);
    // Without a Load the object already takes writes, and the steps are created from nothing.
    settings.SetByPath("Main.Form.Positions.Left", 100);
    ASSERT_TRUE(settings.SaveNow());
    const QByteArray bytes = ReadFile(SettingsPath());
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF")) << bytes.left(8).toHex().constData();
    // Each level adds two spaces: "Main" stands at two, "Form" at four.
    EXPECT_TRUE(bytes.contains("\n  \"Main\": {\n    \"Form\"")) << bytes.constData();

    // A file with the mark reads back, and one a hand saved without it too.
    TLocalSettings reread(SettingsPath(), &FPool);
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.IntByPath("Main.Form.Positions.Left"), 100);
    WriteFile(SettingsPath(), R"({"A":3})");
    ASSERT_TRUE(reread.Load());
    EXPECT_EQ(reread.IntByPath("A"), 3);
}

TEST_F(LocalSettingsTest, SaveRunsOneSecondAfterTheLastRequest)
{
    TLocalSettings settings(SettingsPath(), &FPool);
    settings.SetByPath("A", 1);
    // With the clock's start as 0, this request is due at 1000. The next one comes at 600 and
    // moves the due time to 1600.
    settings.SaveLocalSettings();
    EXPECT_TRUE(settings.SavePending());

    FClock.Advance(600);
    settings.SetByPath("A", 2);
    settings.SaveLocalSettings();  // supersedes the first

    FClock.Advance(500);  // the first would have been due now
    Settle(FPool);
    // The clock stands at 1100, past the first due time, yet nothing is written and the second
    // request is still pending.
    EXPECT_FALSE(QFile::exists(SettingsPath()));
    EXPECT_TRUE(settings.SavePending());

    // This brings the clock to 1599, one millisecond short; the Advance(1) below reaches 1600
    // exactly.
    FClock.Advance(499);
    Settle(FPool);
    EXPECT_FALSE(QFile::exists(SettingsPath()));

    FClock.Advance(1);
    Settle(FPool);
    EXPECT_FALSE(settings.SavePending());
    EXPECT_EQ(TJson::Parse(ReadJson(SettingsPath())).IntByName("A"), 2);

    // Nothing more is written once the save ran.
    QFile::remove(SettingsPath());
    FClock.Advance(5000);
    Settle(FPool);
    EXPECT_FALSE(QFile::exists(SettingsPath()));
}

TEST_F(LocalSettingsTest, SaveNowAndTheEndTakeOverAPendingSave)
{
    {
        // The inner block exists so that the destructor runs before the last checks.
        TLocalSettings settings(SettingsPath(), &FPool);
        settings.SetByPath("A", 1);
        settings.SaveLocalSettings();
        ASSERT_TRUE(settings.SaveNow());
        EXPECT_FALSE(settings.SavePending());
        EXPECT_EQ(TJson::Parse(ReadJson(SettingsPath())).IntByName("A"), 1);

        settings.SetByPath("A", 2);
        settings.SaveLocalSettings();
        // The program ends before the second has passed.
    }
    // The clock never moved, so the value 2 was written by the destructor, not by the timer.
    EXPECT_EQ(TJson::Parse(ReadJson(SettingsPath())).IntByName("A"), 2);

    QFile::remove(SettingsPath());
    // Moves far past the due time of both requests: neither the save taken over by SaveNow nor the
    // one taken over by the destructor may write the file again.
    FClock.Advance(5000);
    Settle(FPool);
    EXPECT_FALSE(QFile::exists(SettingsPath()));
}

}  // namespace
