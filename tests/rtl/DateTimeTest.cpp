// Dates, times and their text.
#include <gtest/gtest.h>

#include "platform/rtl/SysUtils.h"

TEST(DateTime, EncodeDecodeRoundTrip) {
  // Dates are day counts from 30 December 1899, so 1 January 1900 is 2 and earlier dates are
  // negative.
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526);
  EXPECT_DOUBLE_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 1, 1)), 2);  // a Monday
  // Days of the week run from 1 for Sunday to 7 for Saturday.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(1800, 1, 1)), 4);  // a Wednesday, before day 0
  // Every day of several 400-year cycles comes back as itself.
  for (double d = EncodeDate(1600, 1, 1); d <= EncodeDate(2400, 12, 31); d += 1) {
    Word y, m, dd;
    DecodeDate(d, y, m, dd);
    // ASSERT stops at the first bad day. The loop covers nearly 300,000 days, and one mistake
    // could otherwise flood the output.
    ASSERT_DOUBLE_EQ(EncodeDate(y, m, dd), d);
  }
  EXPECT_TRUE(IsLeapYear(2000));
  // A century year is a leap year only when 400 divides it, which holds for 2000 and not for 1900.
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  try {
    EncodeDate(2023, 2, 29);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message, "Invalid argument to date encode");
  }
  EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

  // The whole part holds the date and the fraction the time. The last millisecond of a day shows
  // whether rounding would carry into the next one.
  TDateTime t = EncodeDate(2023, 7, 14) + EncodeTime(23, 59, 59, 999);
  Word h, mi, s, ms;
  DecodeTime(t, h, mi, s, ms);
  EXPECT_EQ(h, 23);
  EXPECT_EQ(mi, 59);
  EXPECT_EQ(s, 59);
  EXPECT_EQ(ms, 999);
  // A time part of a date before 1899 counts forward from that day's midnight.
  TDateTime before = -(1 + 0.25);
  // For -1.25 the fraction counts by its size: 0.25 * 24 = 6 hours, not 18 as it would be counting
  // back from midnight.
  DecodeTime(before, h, mi, s, ms);
  EXPECT_EQ(h, 6);
  // Taking 1.999 seconds from 23:59:59.999 lands on 23:59:58 exactly, an even whole second that
  // survives the file date form unchanged.
  EXPECT_EQ(FileDateToDateTime(DateTimeToFileDate(t - EncodeTime(0, 0, 1, 999))),
            EncodeDate(2023, 7, 14) + EncodeTime(23, 59, 58, 0));
}

TEST(DateTime, FormatDateTimeTokens) {
  // Day, month, minute and second are single digits so that padded and unpadded tokens give
  // different text, and hour 15 tells the 24-hour clock from the 12-hour one.
  TDateTime t = EncodeDate(2023, 7, 4) + EncodeTime(15, 5, 9, 42);
  struct Case {
    const char* fmt;
    const char* text;
  };
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2023-07-04 15:05:09.042"},
      {"d/m/yy", "4/7/23"},
      {"ddd, mmm d", "Tue, Jul 4"},
      {"dddd d mmmm yyyy", "Tuesday 4 July 2023"},
      {"h:mm", "15:05"},  // m after h means minutes
      {"hh:mm:ss", "15:05:09"},
      {"h:nn am/pm", "3:05 pm"},
      {"h:nn AM/PM", "3:05 PM"},
      {"h a/p", "3 p"},
      {"h:nn ampm", "3:05 PM"},
      {"'Date' yyyy \"y\"", "Date 2023 y"},
      {"ddddd", "7/4/2023"},
      {"c", "7/4/2023 3:05:09 PM"},
      {"t", "3:05 PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, t), c.text) << c.fmt;
  // Hour 0 is written as 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime("h am/pm", EncodeTime(0, 30, 0, 0)), "12 am");
  EXPECT_EQ(DateToStr(EncodeDate(1999, 12, 31)), "12/31/1999");
  // At midnight the time part is left out, so the text equals that of DateToStr.
  EXPECT_EQ(DateTimeToStr(EncodeDate(1999, 12, 31)), "12/31/1999");
  EXPECT_EQ(TimeToStr(EncodeTime(9, 0, 0, 0)), "9:00:00 AM");
}

TEST(DateTime, NowIsToday) {
  TDateTime n = Now();
  EXPECT_GT(n, EncodeDate(2020, 1, 1));
  // The cast cuts n down to its whole day. The tolerance of 1 allows for midnight passing between
  // the two clock reads.
  EXPECT_NEAR(Date(), static_cast<double>(static_cast<int64_t>(n)), 1);
  EXPECT_GE(Time(), 0);
  EXPECT_LT(Time(), 1);
}
