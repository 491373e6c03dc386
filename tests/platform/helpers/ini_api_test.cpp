/*
 * Checks the INI file access: plain text and numbers, values stored encrypted, the
 * refresh-interval check and writes from several processes. Most tests give a TIniApi a file in a
 * temporary folder, then compare what it reads back with the raw text on disk. That shows both the
 * answer and whether reading changed the file. The last test runs this same executable twice as
 * child processes, which write to one file at the same time.
 */
#include "platform/helpers/ini_api.h"

#include "runtime/clock.h"
#include "runtime/gbk.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The marker as a one-character string, for comparing with stored values.
const QString kIniMarker(QChar(TSimpleComplexSearch::UnchangedMarker));

// Every test has its own folder, removed with the fixture, so no keys carry over between tests.
class IniTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Path() const { return FDir.filePath(QStringLiteral("setup.ini")); }
    QString FileText() const
    {
        QFile file(Path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void WriteFile(const QByteArray &bytes) const
    {
        QFile file(Path());
        // WriteOnly also truncates in QFile, so the bytes given become the whole file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir FDir;
};

TEST_F(IniTest, KeepsCommaValuesAndFindsKeysWithoutCase)
{
    TIniApi ini(Path());
    ASSERT_TRUE(ini.WriteString("FaHuo", "Columns", "top_tid,top_buyer_nick, top_payment"));
    // The line is split at its first "=" alone, so a value may hold more of them and comes back
    // whole.
    ASSERT_TRUE(ini.WriteString("FaHuo", "Query", "a=b;c=d"));
    EXPECT_EQ(ini.ReadString("fahuo", "COLUMNS"), "top_tid,top_buyer_nick, top_payment");
    EXPECT_EQ(ini.ReadString("FaHuo", "query"), "a=b;c=d");
    // Writing under another case replaces the key in place and keeps its spelling.
    ASSERT_TRUE(ini.WriteString("FAHUO", "columns", "x,y"));
    // The whole file is compared: lines end in CRLF, and the replaced key keeps its place before
    // Query.
    EXPECT_EQ(FileText(), "[FaHuo]\r\nColumns=x,y\r\nQuery=a=b;c=d\r\n");
    EXPECT_EQ(ini.ReadString("FaHuo", "Missing", "def"), "def");
}

TEST_F(IniTest, ReadsNumbersFlagsAndTheWindowsFileForms)
{
    // One file with the forms that need care: a comment, spaces around a key and its value, a "$"
    // hex number, a quoted value and GBK bytes in the second section.
    WriteFile(QByteArray("; comment\r\n[A]\r\n Int = 42 \r\nHex=$1F\r\nBad=4x\r\nFlag=1\r\nWord=true\r\n"
                         "Quoted=\" padded \"\r\n[Velmora]\r\nName=") +
              ToGbk(QStringLiteral("店铺一号")) + "\r\n");
    TIniApi ini(Path());
    EXPECT_EQ(ini.ReadInteger("A", "Int"), 42);
    // $1F is 1 * 16 + 15.
    EXPECT_EQ(ini.ReadInteger("A", "Hex"), 31);
    // Text that is not wholly a number gives the default; the leading 4 is not used.
    EXPECT_EQ(ini.ReadInteger("A", "Bad", 7), 7);
    EXPECT_TRUE(ini.ReadBoolean("A", "Flag"));
    EXPECT_FALSE(ini.ReadBoolean("A", "Word")); // the flag is read as an integer
    EXPECT_FALSE(ini.ReadBoolean("A", "Missing"));
    // The quotes are dropped, and the spaces they protect are kept.
    EXPECT_EQ(ini.ReadString("A", "Quoted"), " padded ");
    EXPECT_EQ(ini.ReadString("Velmora", "Name"), QStringLiteral("店铺一号")); // a GBK file from Windows
    EXPECT_EQ(ini.ReadSections(), (QStringList{"A", "Velmora"}));
    EXPECT_EQ(ini.ReadSection("A"), (QStringList{"Int", "Hex", "Bad", "Flag", "Word", "Quoted"}));
    ASSERT_TRUE(ini.WriteInteger("A", "New", -5));
    // Adding a key leaves the other lines as they were, including the comment and the spaces
    // around Int.
    EXPECT_TRUE(FileText().startsWith("; comment\r\n[A]\r\n Int = 42 \r\n"));
    EXPECT_EQ(ini.ReadInteger("A", "New"), -5);
    ASSERT_TRUE(ini.DeleteKey("a", "int"));
    EXPECT_FALSE(ini.ValueExists("A", "Int"));
    ASSERT_TRUE(ini.EraseSection("velmora"));
    EXPECT_FALSE(ini.SectionExists("Velmora"));
}

TEST_F(IniTest, ALineBreakInAValueCannotStartANewKey)
{
    TIniApi ini(Path());
    // Stored raw, this value would put "Password=x" on a line of its own, to be read as a key.
    // CRLF and LF each become one space instead.
    ASSERT_TRUE(ini.WriteString("S", "Note", "one\r\nPassword=x\ntwo"));
    EXPECT_EQ(ini.ReadString("S", "Note"), "one Password=x two");
    EXPECT_FALSE(ini.ValueExists("S", "Password"));
}

// Reading a sensitive key also converts it: the plain text is returned, and the file then holds
// the encrypted form. Older files are thus upgraded key by key as they are read.
TEST_F(IniTest, PlainSensitiveValueIsReturnedAndRewrittenEncrypted)
{
    WriteFile("[SqlServer]\r\nServerType=1\r\nUsername=sa\r\nPassword=@abc\r\nServerName=\r\n");
    TIniApi ini(Path());
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "Username"), "sa");
    const QString stored = ini.ReadString("SqlServer", "Username");
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(stored)) << stored.toStdString();
    // The line end is part of the search text, so the check looks for exactly the old plain line.
    EXPECT_FALSE(FileText().contains("Username=sa\r\n"));
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "username"), "sa");
    EXPECT_EQ(ini.ReadString("SqlServer", "Username"), stored); // read from the encrypted form, not rewritten

    // Starts with "@" but does not end with it: plain.
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "Password"), "@abc");
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(ini.ReadString("SqlServer", "Password")));
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "Password"), "@abc");

    // An empty value reads as empty, and ServerType, which was never read as sensitive, keeps its
    // plain text.
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "ServerName"), "");
    EXPECT_EQ(ini.ReadString("SqlServer", "ServerType"), "1");
}

// The marker and the empty text skip encryption when written. Reading them must not trigger the
// conversion of plain values either, so the file text is compared before and after.
TEST_F(IniTest, MarkerAndEmptyValuesAreStoredAsThemselves)
{
    TIniApi ini(Path());
    ASSERT_TRUE(ini.WriteEncrypt("SqlServer", "Password", kIniMarker));
    ASSERT_TRUE(ini.WriteEncrypt("SqlServer", "DataBaseName", ""));
    ASSERT_TRUE(ini.WriteEncrypt("SqlServer", "ServerName", QStringLiteral("127.0.0.1,1433")));
    const QString before = FileText();
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "Password"), kIniMarker);
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "DataBaseName"), "");
    EXPECT_EQ(FileText(), before);
    EXPECT_TRUE(before.contains(QStringLiteral("Password=") + kIniMarker));
    EXPECT_TRUE(before.contains("DataBaseName=\r\n"));
    EXPECT_EQ(ini.ReadEncrypted("SqlServer", "ServerName"), "127.0.0.1,1433");
}

TEST_F(IniTest, SetupFileLivesInTheDataFolder)
{
    EXPECT_EQ(TIniApi::SetupFileName(), TTestEnv::DataDir() + "/setup.ini");
}

// One row of the refresh table. The interval is kept as text because it is written to the file
// exactly as given.
struct RefreshCase {
    const char *name;
    const char *interval;  // nullptr: missing
    int lastMinutesAgo;    // < 0: missing
    bool expected;
};
// Found by GoogleTest when it prints a parameter, so a failure shows the case name instead of raw
// bytes.
void PrintTo(const RefreshCase &c, std::ostream *os) { *os << c.name; }

// The comparison is strict: with an interval of 60, an update 60 minutes ago is not yet due and
// one 61 minutes ago is.
const RefreshCase kRefreshCases[] = {
    {"MissingSectionWritesDefaults", nullptr, -1, false},
    {"TwoHoursAgoWithSixty", "60", 120, true},
    {"ExactlyTheIntervalAgo", "60", 60, false},
    {"JustPastTheInterval", "60", 61, true},
    {"LongerInterval", "180", 120, false},
    {"MissingIntervalIsSixty", nullptr, 90, true},
};

class RefreshTidTest : public IniTest, public testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshTidTest, ComparesTheLastUpdateWithTheInterval)
{
    const RefreshCase &c = GetParam();
    // The fixed time makes the distances exact: 61 minutes ago is written as 10:59:00.
    TManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    TClockOverride use(clock);
    TIniApi ini(Path());
    if (c.interval)
        ini.WriteString("RefreshTid", "TipTimeInterval", c.interval);
    if (c.lastMinutesAgo >= 0)
        ini.WriteString("RefreshTid", "LastUpdateTidTime",
                        clock.Now().addSecs(-60 * c.lastMinutesAgo).toString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(ini.CheckNeedRefreshTid(), c.expected);
    // The check fills in what is missing: 60 for the interval, and the current time for the last
    // update. The latter is why a fresh file answers false: no time has passed yet.
    if (!c.interval) {
        EXPECT_EQ(ini.ReadString("RefreshTid", "TipTimeInterval"), "60");
    }
    if (c.lastMinutesAgo < 0) {
        EXPECT_EQ(ini.ReadString("RefreshTid", "LastUpdateTidTime"), "2026-03-01 12:00:00");
    }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Table, RefreshTidTest, testing::ValuesIn(kRefreshCases),
                         [](const auto &info) { return std::string(info.param.name); });

// One value is bad at a time, the other valid, so each exception has a single cause. Unlike a
// missing value, a bad one is not replaced by a default.
TEST_F(IniTest, RefreshTidValuesThatDoNotReadRaiseAndStayAsTheyAre)
{
    TIniApi ini(Path());
    ini.WriteString("RefreshTid", "TipTimeInterval", "abc");
    ini.WriteString("RefreshTid", "LastUpdateTidTime", "2026-03-01 11:00:00");
    EXPECT_THROW(ini.CheckNeedRefreshTid(), EIniConvertError);
    EXPECT_EQ(ini.ReadString("RefreshTid", "TipTimeInterval"), "abc");
    ini.WriteString("RefreshTid", "TipTimeInterval", "60");
    ini.WriteString("RefreshTid", "LastUpdateTidTime", "yesterday");
    EXPECT_THROW(ini.CheckNeedRefreshTid(), EIniConvertError);
    EXPECT_EQ(ini.ReadString("RefreshTid", "LastUpdateTidTime"), "yesterday");
}

// Writer and checker run from the same executable, so both sides agree on the count.
constexpr int kKeysPerWriter = 40;

// Run by ConcurrentWritersFromTwoProcessesLoseNothing in child processes.
TEST(IniChild, DISABLED_Writer)
{
    const QString file = qEnvironmentVariable("VELMORA_INI_CHILD_FILE");
    const QString id = qEnvironmentVariable("VELMORA_INI_CHILD_ID");
    // Without the variables set by the parent test, this stops before opening a file with an empty
    // name.
    ASSERT_FALSE(file.isEmpty());
    TIniApi ini(file);
    for (int i = 0; i < kKeysPerWriter; ++i) {
        ASSERT_TRUE(ini.WriteString("Writer" + id, QString("Key%1").arg(i), QString("v%1,%2").arg(id).arg(i)));
        // Both processes write to this section under different keys, such as W1K0 and W2K0. An
        // update based on an old copy of the file would drop the other's key.
        ASSERT_TRUE(ini.WriteEncrypt("Shared", QString("W%1K%2").arg(id).arg(i), "secret" + id));
    }
}

TEST_F(IniTest, ConcurrentWritersFromTwoProcessesLoseNothing)
{
    std::vector<std::unique_ptr<QProcess>> children;
    // Both children are started before either is waited for, so that their writes can overlap.
    for (const char *id : {"1", "2"}) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_INI_CHILD_FILE", Path());
        env.insert("VELMORA_INI_CHILD_ID", id);
        child->setProcessEnvironment(env);
        // Joins error output to standard output, so readAll below shows everything a failed child
        // printed.
        child->setProcessChannelMode(QProcess::MergedChannels);
        // The filter picks the one writer test, and the second switch is needed because its
        // DISABLED_ prefix would otherwise skip it.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=IniChild.DISABLED_Writer", "--gtest_also_run_disabled_tests"});
        children.push_back(std::move(child));
    }
    for (auto &child : children) {
        ASSERT_TRUE(child->waitForFinished(120000));
        // A GoogleTest program exits with a non-zero code when a check failed, so failed writes in
        // a child show up here.
        EXPECT_EQ(child->exitCode(), 0) << child->readAll().toStdString();
    }
    // All 2 * 40 * 2 = 160 values must be there, the encrypted ones readable in this third process
    // too.
    TIniApi ini(Path());
    for (const char *id : {"1", "2"}) {
        for (int i = 0; i < kKeysPerWriter; ++i) {
            EXPECT_EQ(ini.ReadString(QString("Writer") + id, QString("Key%1").arg(i)), QString("v%1,%2").arg(id).arg(i));
            EXPECT_EQ(ini.ReadEncrypted("Shared", QString("W%1K%2").arg(id).arg(i)), QString("secret") + id);
        }
    }
}

} // namespace
