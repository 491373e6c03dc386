/*
 * Checks a date-time value held as a count of days, with the time of day as the fraction, through
 * its conversions from and to text and QDateTime. Zero means not set, giving empty text and an
 * invalid QDateTime.
 */
#include "runtime/date_time.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, NowOfTheSystemClockIsTheLocalWallTime)
{
    for (int i = 0; i < 3; ++i) {
        const TDateTime before = TDateTime::FromQDateTime(QDateTime::currentDateTime());
        const TDateTime now = TDateTime::Now();
        const TDateTime after = TDateTime::FromQDateTime(QDateTime::currentDateTime());
        EXPECT_LE(before, now);
        EXPECT_LE(now, after);
        // A day has 86400 seconds, so the bounds lie under one second apart; wider bounds would
        // prove little about Now().
        EXPECT_LT(after.Value() - before.Value(), 1.0 / 86400);
    }
}

TEST(DateTime, ZeroAndTheZeroDatesMeanNotSet)
{
    EXPECT_TRUE(TDateTime().IsZero());
    EXPECT_EQ(TDateTime().ToString(), "");
    EXPECT_FALSE(TDateTime().ToQDateTime().isValid());
    EXPECT_TRUE(TDateTime::ServerZero().IsZero());
    // By count 1900-01-01 would be day 2, yet it reads as 0, just like text that is no date.
    for (const char *zero : {"", "1899-12-30", "1899-12-30 00:00:00", "1900-01-01", "1900-01-01 00:00:00", "garbage"})
        EXPECT_EQ(TDateTime::Parse(QString::fromUtf8(zero)).Value(), 0.0) << zero;
    EXPECT_FALSE(TDateTime::Parse("1900-01-02").IsZero());
}

struct TextCase {
    const char *text;
    double days;
};

// Day 0 is 1899-12-30. Before it the fraction still runs forward within the day: 1899-12-29 is -1
// and noon adds .5 to the magnitude, giving -1.5 and not -0.5.
const TextCase kTexts[] = {
    {"1900-01-02 00:00:00", 3.0},
    {"2026-12-16 12:00:00", 46372.5},
    {"2000-01-01 06:00:00", 36526.25},
    {"1899-12-29 12:00:00", -1.5},
};

TEST(DateTime, TextRoundTrips)
{
    for (const TextCase &c : kTexts) {
        const TDateTime value = TDateTime::Parse(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(value.Value(), c.days) << c.text;
        EXPECT_EQ(value.ToString().toStdString(), c.text);
    }
    EXPECT_EQ(TDateTime::Parse("2026-12-16T08:30:15").ToString(), "2026-12-16 08:30:15");
    EXPECT_EQ(TDateTime::Parse("2026-12-16").ToString(), "2026-12-16 00:00:00");
}

TEST(DateTime, QDateTimeRoundTripKeepsSeconds)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(23, 59, 59));
    const TDateTime value = TDateTime::FromQDateTime(when);
    EXPECT_EQ(value.ToQDateTime(), when);
    EXPECT_EQ(value.AddSeconds(1).ToString(), "2026-03-05 00:00:00");
    EXPECT_EQ(value.SecondsTo(value.AddDays(1)), 86400);
}

} // namespace
