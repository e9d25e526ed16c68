#pragma once
// The texts every page writes the same way: byte counts, the time of last use, a short list
// of owner names and counted nouns. All of them follow the current locale (QLocale's default,
// which the tests pin to US English) and keep no state.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "records.hpp"

namespace velloran::Format {

// A byte count as the platform's file-style byte-count formatter writes it: decimal units
// (1 KB = 1000 bytes), "Zero KB" for 0, "1 byte", "n bytes" below 1000, then KB with no
// fraction digits, MB with one and GB and above with two, trailing zeros dropped
// (1,500,000,000 → "1.5 GB", 2,480,343,613 → "2.48 GB", 53,687,091 → "53.7 MB"). Rounding is
// to the nearest, ties to even; a value that rounds up to 1000 of its unit is written in the
// next unit (999,999 → "1 MB"), never as "1,000 KB".
QString fileSize(uint64_t bytes);

// A figure ("10.52 GB") as it stands inside a sentence that may wrap: its spaces are no-break
// spaces, so that the number and its unit never part at a line's end.
QString unbreakable(const QString& figure);

// A time sent by the agent (seconds since 1970) as a point in time.
std::optional<QDateTime> dateFromEpoch(std::optional<uint64_t> secondsSince1970);

// When something was last used: nothing without a date; "Today" when the date is less than
// 86,400 seconds before now (a date in the future included); otherwise the relative phrase of
// the locale with full unit names ("3 days ago", "2 months ago"), by the largest calendar unit
// (year, month, week, day, hour, minute, second) that separates the two in local time.
std::optional<QString> lastUsed(const std::optional<QDateTime>& date, const QDateTime& now);

// The locale's relative phrase with full unit names and numbers for `date` seen from `now`, by
// the same largest calendar unit: "3 days ago", "2 hours ago", "in 2 days" for a date ahead.
QString relativeDate(const QDateTime& date, const QDateTime& now);

// A moment relative to `now` in the locale's named style with full unit names, by the same
// largest calendar unit: "yesterday", "last week", "3 hours ago", "now", "in 2 days".
QString relativeNamed(const QDateTime& date, const QDateTime& now);

// The names of the items, each distinct name once in first-seen order (names that are
// canonically equivalent Unicode count as one; case matters): the empty text without items;
// the locale's list ("A", "A and B", "A, B, and C") when there are at most `limit`; above it the
// first `limit` − 1 names joined with ", ", then " and ", the number of the others and
// " more" ("A, B and 3 more"). A limit below 1 counts as 1, which gives "N more" alone.
QString ownerSummary(const std::vector<Item>& items, int limit);

// The texts joined by the locale's list formatter ("A, B, and C" in US English).
QString list(const std::vector<QString>& texts);

// A counted noun: "1 item" for exactly one, otherwise the count with the locale's digit
// grouping and the plural ("0 items", "1,234 items").
QString counted(int64_t count, const QString& singular, const QString& plural);
QString itemCount(int64_t count);

}  // namespace velloran::Format
