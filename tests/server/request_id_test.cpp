// Request ids: the BKDR hash, the default-route MAC from /proc and /sys, the clock-based sequence.
#include "server/request_id.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Checks how request ids are built: a 32-bit hash, the hardware address of the default-route
// adapter that can feed it, and a sequence number that goes up with each id. DefaultRouteMac takes
// a root folder, so the tests lay out small proc and sys trees in a temporary directory with
// WriteFile instead of reading the machine's own. The id tests pass the hash and starting sequence
// in directly, so their results don't depend on the clock or the hardware.
void WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

const QByteArray RouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

}  // namespace

TEST(RequestIdTest, BkdrHashMultipliesBy131AndWraps)
{
    EXPECT_EQ(BkdrHash(QByteArray()), 0u);
    // 1 * 131 + 2 = 133: the running value is multiplied before each byte is added.
    EXPECT_EQ(BkdrHash(QByteArray("\x01\x02", 2)), 133u);
    // Zero bytes never move the hash off 0, so the all-zero address returned when no adapter is
    // found hashes to 0 as well.
    EXPECT_EQ(BkdrHash(QByteArray(6, '\0')), 0u);
    EXPECT_EQ(BkdrHash(QByteArray::fromHex("525400123456")), 0x52e4cefeu);
}

struct TRequestIdRouteCase {
    const char *name;
    QByteArray route;     // body of proc/net/route after its header
    // False keeps the route row but leaves out the address file, so the lookup finds an adapter
    // and then has nothing to read.
    bool writeAddress;    // sys/class/net/enp3s0/address exists
    QByteArray expected;  // hex
};

void PrintTo(const TRequestIdRouteCase &c, std::ostream *os) { *os << c.name; }

class DefaultRouteMacTest : public testing::TestWithParam<TRequestIdRouteCase> {};

TEST_P(DefaultRouteMacTest, ReadsTheAdapterOfTheDefaultRoute)
{
    const TRequestIdRouteCase &c = GetParam();
    QTemporaryDir root;
    WriteFile(root.path() + "/proc/net/route", RouteHeader + c.route);
    // Present in every case, so falling back to an adapter that doesn't hold the default route
    // would show up as 0242ac110001 instead of zeros.
    WriteFile(root.path() + "/sys/class/net/docker0/address", "02:42:ac:11:00:01\n");
    if (c.writeAddress)
        WriteFile(root.path() + "/sys/class/net/enp3s0/address", "52:54:00:12:34:56\n");
    EXPECT_EQ(DefaultRouteMac(root.path()).toHex(), c.expected);
}

// A Destination of 00000000 marks the default route. In the first case the docker0 row has another
// destination and is passed over, and enp3s0 in the second row supplies 525400123456.
INSTANTIATE_TEST_SUITE_P(
    Routes, DefaultRouteMacTest,
    testing::Values(
        TRequestIdRouteCase{"DefaultRouteAfterOthers",
                   "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
                   "enp3s0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
                   true, "525400123456"},
        TRequestIdRouteCase{"NoDefaultRoute", "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n", true,
                   "000000000000"},
        TRequestIdRouteCase{"AdapterWithoutAddress", "enp3s0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", false,
                   "000000000000"},
        TRequestIdRouteCase{"InterfaceNameLeavingTheFolder",
                   "../../x\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", true, "000000000000"}),
    [](const testing::TestParamInfo<TRequestIdRouteCase> &info) { return info.param.name; });

TEST(RequestIdTest, MissingRouteTableGivesZeroBytes)
{
    QTemporaryDir root;
    // The failure result keeps the six-byte length of a real address rather than being empty.
    EXPECT_EQ(DefaultRouteMac(root.path()), QByteArray(6, '\0'));
}

TEST(RequestIdTest, SequenceCountsUnitsOf864MsSince20200618)
{
    // Day 44000 is the zero point and a day holds 86400 s / 0.864 s = 100000 units, so half a day
    // gives 50000. Earlier days give 0 instead of wrapping to a huge unsigned value.
    EXPECT_EQ(TRequestId::SeqFromDays(44000.0), 0u);
    EXPECT_EQ(TRequestId::SeqFromDays(44000.5), 50000u);
    EXPECT_EQ(TRequestId::SeqFromDays(44001.0), 100000u);
    EXPECT_EQ(TRequestId::SeqFromDays(43000.0), 0u);
}

TEST(RequestIdTest, TextIsTwoUpperCaseHexHalves)
{
    EXPECT_EQ(TRequestId::Text(0xab, 1), "000000AB-00000001");
    TRequestId id(0x52e4cefe, 0xfffffffe);
    // Next increments before it formats, so a start of 0xfffffffe yields FFFFFFFF first. Id then
    // packs that sequence into the high 32 bits and the hash into the low 32.
    EXPECT_EQ(id.Next(), "52E4CEFE-FFFFFFFF");
    EXPECT_EQ(id.Id(), (quint64(0xffffffff) << 32) | 0x52e4cefe);
}

TEST(RequestIdTest, ConcurrentIncrementsNeverRepeat)
{
    TRequestId id(1, 1000);
    std::mutex lock;
    QSet<QString> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            QStringList mine;
            // Ids are gathered in a list private to the thread, so the calls to Next compete
            // without the test's mutex serialising them; the lock covers only the merge into the
            // shared set.
            for (int i = 0; i < 1000; ++i)
                mine.append(id.Next());
            std::lock_guard guard(lock);
            for (const QString &text : mine)
                seen.insert(text);
        });
    }
    for (auto &thread : threads)
        thread.join();
    // A repeated id would collapse in the set and leave fewer than 8 * 1000 entries. The final
    // sequence, 1000 + 8000 = 9000, shows that no increment was lost.
    EXPECT_EQ(seen.size(), 8000);
    EXPECT_EQ(id.Seq(), 9000u);
}
