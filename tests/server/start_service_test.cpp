// Starting a system service through systemctl: a stand-in systemctl (a script in the test's folder that
// records its arguments) plays the service's states; the real one is asked only about a missing service.
#include "platform/model/shop_exception.h"
#include "server/vlm_helper.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks which systemctl commands StartService runs and what it returns or raises. FakeSystemctl
// writes a shell script into the test's folder and registers it as the program; the script appends
// its arguments to a file, which Calls reads back line by line. A row of the table gives the
// states the script reports, the exit code of "start" and the expected outcome. The registered
// program is static and outlives a test, so TearDown clears it.
struct TServiceCase {
    const char *name;
    const char *unitFileState;
    const char *activeState;
    int startExit;
    bool result;
    QStringList calls;  // the argument lists after "show"
};

void PrintTo(const TServiceCase &c, std::ostream *os) { *os << c.name; }

// The script logs "$*", the arguments joined by spaces, so these must match word for word. The
// "--" ends the options, so the unit name cannot be read as one.
const QString kShow = QStringLiteral("show --property=LoadState,UnitFileState,ActiveState -- printd.service");
const QString kEnable = QStringLiteral("enable --no-ask-password -- printd.service");
const QString kStart = QStringLiteral("start --no-ask-password -- printd.service");

// Only "disabled" leads to enable ("static" does not), and both "inactive" and "failed" lead to
// start. The rows take their values from kShow, kEnable and kStart, which must stay defined above
// so that they are initialised first.
const TServiceCase kServiceCases[] = {
    {"DisabledAndStoppedIsEnabledAndStarted", "disabled", "inactive", 0, true, {kShow, kEnable, kStart}},
    {"EnabledAndStoppedIsStarted", "enabled", "failed", 0, true, {kShow, kStart}},
    {"RunningIsLeftAlone", "enabled", "active", 0, true, {kShow}},
    {"DisabledButRunningIsEnabledOnly", "disabled", "active", 0, true, {kShow, kEnable}},
    {"StartThatFailsGivesFalse", "static", "inactive", 1, false, {kShow, kStart}},
};

class StartServiceTest : public testing::Test {
protected:
    void TearDown() override { TVlmHelper::SetSystemctlProgram(QString()); }

    // A systemctl that logs each call as one line and answers "show" with the given states.
    void FakeSystemctl(const QString &loadState, const QString &unitFileState, const QString &activeState,
                       int showExit = 0, int startExit = 0)
    {
        ASSERT_TRUE(dir.isValid());
        const QString script = dir.filePath("systemctl");
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each arg() fills the lowest marker left, so the values must follow in the order %1 to
        // %6. The script logs before it branches, so failing calls are recorded too, and "enable"
        // falls through to exit 0.
        file.write(QStringLiteral("#!/bin/sh\n"
                                  "echo \"$*\" >> '%1'\n"
                                  "case \"$1\" in\n"
                                  "show) if [ %2 -ne 0 ]; then echo 'System has not been booted with systemd.' >&2; exit %2; fi\n"
                                  "  printf 'LoadState=%3\\nUnitFileState=%4\\nActiveState=%5\\n'; exit 0;;\n"
                                  "start) exit %6;;\n"
                                  "esac\n"
                                  "exit 0\n")
                       .arg(dir.filePath("calls"))
                       .arg(showExit)
                       .arg(loadState, unitFileState, activeState)
                       .arg(startExit)
                       .toUtf8());
        // Closed before use, because Linux refuses to execute a file that is still open for
        // writing.
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TVlmHelper::SetSystemctlProgram(script);
    }

    QStringList Calls()
    {
        QFile file(dir.filePath("calls"));
        // No file means that the script never ran, which counts as no calls.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // The message of the raised error; empty when nothing was raised.
    static QString Raised(const QString &name)
    {
        try {
            TVlmHelper::StartService(name);
        } catch (const EShopException &e) {
            // An exception without a message still gives "?", so it is not mistaken for no
            // exception.
            return e.Message().isEmpty() ? QStringLiteral("?") : e.Message();
        }
        return QString();
    }

    QTemporaryDir dir;
};

class StartServiceCaseTest : public StartServiceTest, public testing::WithParamInterface<TServiceCase> {};

TEST_P(StartServiceCaseTest, EnablesWhenDisabledAndStartsWhenNotRunning)
{
    const TServiceCase &c = GetParam();
    FakeSystemctl("loaded", c.unitFileState, c.activeState, 0, c.startExit);
    EXPECT_EQ(TVlmHelper::StartService("printd.service"), c.result);
    EXPECT_EQ(Calls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Table, StartServiceCaseTest, testing::ValuesIn(kServiceCases),
                         [](const testing::TestParamInfo<TServiceCase> &info) { return info.param.name; });

TEST_F(StartServiceTest, MissingServiceRaises)
{
    // For an unknown unit "show" still exits with 0, so only LoadState reveals that the service is
    // missing.
    FakeSystemctl("not-found", "", "inactive");
    EXPECT_EQ(Raised("printd.service"), QStringLiteral("指定的服务未安装：printd.service"));
    EXPECT_EQ(Calls(), QStringList{kShow});
}

TEST_F(StartServiceTest, UnreachableSystemdRaisesItsText)
{
    // The script's "show" writes its text to stderr and exits with 1; that text must come back as
    // the message, without the line end.
    FakeSystemctl("loaded", "enabled", "inactive", 1);
    EXPECT_EQ(Raised("printd.service"), QStringLiteral("System has not been booted with systemd."));
    EXPECT_EQ(Calls(), QStringList{kShow});
}

TEST_F(StartServiceTest, AbsentSystemctlRaises)
{
    TVlmHelper::SetSystemctlProgram(dir.filePath("no-such-systemctl"));
    EXPECT_TRUE(Raised("printd.service").startsWith(QStringLiteral("无法运行 ")));
}

TEST_F(StartServiceTest, NamesThatCouldBeOptionsOrPathsRaiseBeforeAnyCall)
{
    FakeSystemctl("loaded", "enabled", "active");
    // The script would report a loaded, running service, so a name that got through would raise
    // nothing and leave a call in the log. The last name matters because "$" in a pattern also
    // matches before a final line end.
    for (const char *name : {"", "--now", "-H", "a b", "../etc/passwd", "x;reboot", "printd\n"})
        EXPECT_FALSE(Raised(QString::fromUtf8(name)).isEmpty()) << name;
    EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(StartServiceTest, RealSystemctlRaisesForAServiceThatDoesNotExist)
{
    // The message is not compared, since it depends on the machine: a missing service, an
    // unreachable systemd and an absent systemctl all raise.
    EXPECT_FALSE(Raised("velmora-no-such-service-5b2e.service").isEmpty());
}

} // namespace
