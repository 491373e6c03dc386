// The next paper-waybill number of each courier rule, from the rules' own examples and edge cases.
#include "print_windows/paper/out_sid_api.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct TOutSidCase {
    const char *companyId, *current, *next;
};

const TOutSidCase OutSidCases[] = {
    {"1", "9800000015703", "9800000016403"},          // EMS
    {"1269", "EA9800000015703", "EA9800000016403"},   // EMS, the letter prefix kept
    {"1", "1100000014903", "1100000015503"},          // EMS: remainder 0 gives 5
    {"1", "1100000007903", "1100000008003"},          // EMS: remainder 1 gives 0
    {"505", "123456789012", "123456789021"},          // SF, otherwise: k - 1
    {"505", "123456780991", "123456781004"},          // SF, the ninth digit grew from even
    {"505", "123456783395", "123456783400"},          // SF, tenth 3 and eleventh 9
    {"505", "123456785195", "123456785201"},          // SF, eleventh 9
    {"505", "123456781999", "123456782001"},          // SF, the ninth digit grew from odd: 9 - 8
    {"103", "1234567896", "1234567900"},              // ZJS: the check digit 6 becomes 0
    {"1033", "1230099", "1230100"},                   // ZJS Taobao: the first three stay
    {"101", "0009", "0010"},                          // YTO
    {"10002", "1000000015", "1000000028"},            // JiaYunMeiSuDi
    {"1207", "1234", "1235"},                         // UC without V
    {"204882", "1234566", "1234570"},                 // BJFKD: 6 + 1 = 7 becomes 0
    {"2015101", "500012", "500023"},                  // HTO
    {"201402", "AB123XY", "AB124XY"},                 // IExpress (prefix letters are split off first)
    {"201402", "12003499", "123599"},                 // IExpress: head 12, tail 99 removed, 0034 + 1
    {"140906", "1230000345", "123445"},               // LiFangSu: head 123, tail 45, 00003 + 1
    {"1214", "0100", "0111"},                         // increment by 11
    {"100100", "0100", "0099"},                       // decrement by 1
    {"100", "AB0009", "AB0010"},                      // increment: the prefix stays
    {"100", "999", "1000"},                           // increment: the width grows
    {"3820139856", "0001", "0002"},                   // low 32 bits of the id: -474827440
    {"-1", "0001", "0002"},
    {"999999", "0001", "0"},                          // no rule
};

} // namespace

TEST(OutSidApi, EachCourierRuleGivesTheNextNumber)
{
    for (const TOutSidCase &c : OutSidCases) {
        TOutSidApi api;
        EXPECT_EQ(api.CreateOutSid(QString::fromLatin1(c.companyId), QString::fromLatin1(c.current)),
                  QString::fromLatin1(c.next))
            << c.companyId << " " << c.current;
    }
}

TEST(OutSidApi, FedexRepeatsTheZeroCheckDigitOncePerRun)
{
    TOutSidApi api;
    QString number = QStringLiteral("123456789018");
    QStringList checks;
    for (int i = 0; i < 5; ++i) {
        number = api.CreateOutSid(QStringLiteral("106"), number);
        checks << number.right(1);
    }
    EXPECT_EQ(checks.join(u','), QStringLiteral("9,0,0,1,2"));
    EXPECT_EQ(number, QStringLiteral("123456789062"));
    EXPECT_FALSE(api.FedexRepeatZero());
}

TEST(OutSidApi, UnreadableNumbersAndIdsRaiseTheConversionError)
{
    TOutSidApi api;
    EXPECT_THROW(api.CreateOutSid(QStringLiteral("100"), QStringLiteral("12A4")), EOutSidConvertError);
    EXPECT_THROW(api.CreateOutSid(QStringLiteral("100"), QString()), EOutSidConvertError);
    EXPECT_THROW(api.CreateOutSid(QStringLiteral("顺丰"), QStringLiteral("0001")), EOutSidConvertError);
    EXPECT_THROW(api.CreateOutSid(QStringLiteral("100100"), QStringLiteral("0000")), EOutSidConvertError);
    EXPECT_EQ(TOutSidApi::CreateJiaYiOutSid(QStringLiteral("12345678901234567890123"), 1),
              QStringLiteral("12345678901234567890124"));
}
