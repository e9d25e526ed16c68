#include "format.hpp"

#include <QLocale>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <set>

namespace velloran::Format {
namespace {

icu::UnicodeString toIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The formatting services' locale for Qt's current one. Qt's "C" locale is the untranslated
// program's locale: English with the usual punctuation, as ICU's POSIX English writes it.
icu::Locale currentIcuLocale() {
  const QLocale locale;
  if (locale.language() == QLocale::C) return icu::Locale("en_US_POSIX");
  return icu::Locale(locale.name().toLatin1().constData());
}

struct Unit {
  const char* name;
  int fractionDigits;
};
constexpr std::array<Unit, 6> kUnits{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};

uint64_t power(uint64_t base, int exponent) {
  uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= base;
  return result;
}

// The largest calendar unit that separates `from` and `to` (from not after to) in local
// time, and how many of it, as the platform's calendar counts: whole years, then whole months,
// then whole days (weeks are seven of them), then what is left of the last day. Zero seconds
// when they are the same moment.
struct Difference {
  qint64 value;
  URelativeDateTimeUnit unit;
};

Difference largestDifference(const QDateTime& fromDate, const QDateTime& toDate) {
  const QDateTime from = fromDate.toLocalTime();
  const QDateTime to = toDate.toLocalTime();
  QDateTime cursor = from;

  int years = to.date().year() - cursor.date().year();
  while (years > 0 && cursor.addYears(years) > to) --years;
  years = std::max(years, 0);
  cursor = cursor.addYears(years);

  int months = (to.date().year() - cursor.date().year()) * 12 + to.date().month() - cursor.date().month();
  while (months > 0 && cursor.addMonths(months) > to) --months;
  months = std::max(months, 0);
  cursor = cursor.addMonths(months);

  qint64 days = cursor.daysTo(to);
  while (days > 0 && cursor.addDays(days) > to) --days;
  days = std::max<qint64>(days, 0);
  cursor = cursor.addDays(days);

  const qint64 seconds = std::max<qint64>(cursor.secsTo(to), 0);

  const std::array<Difference, 7> parts{{
      {years, UDAT_REL_UNIT_YEAR},
      {months, UDAT_REL_UNIT_MONTH},
      {days / 7, UDAT_REL_UNIT_WEEK},
      {days % 7, UDAT_REL_UNIT_DAY},
      {seconds / 3600, UDAT_REL_UNIT_HOUR},
      {seconds % 3600 / 60, UDAT_REL_UNIT_MINUTE},
      {seconds % 60, UDAT_REL_UNIT_SECOND},
  }};
  for (const Difference& part : parts) {
    if (part.value != 0) return part;
  }
  return {0, UDAT_REL_UNIT_SECOND};
}

}  // namespace

QString unbreakable(const QString& figure) {
  QString whole = figure;
  whole.replace(QLatin1Char(' '), QChar(0x00A0));
  return whole;
}

QString fileSize(uint64_t bytes) {
  if (bytes == 0) return QStringLiteral("Zero KB");
  if (bytes == 1) return QStringLiteral("1 byte");
  if (bytes < 1000) return QStringLiteral("%1 bytes").arg(bytes);

  size_t unit = 0;
  while (unit + 1 < kUnits.size() && bytes >= power(1000, static_cast<int>(unit) + 2)) ++unit;

  // The value in the unit, in whole hundredths (or tenths, or ones), rounded to the nearest
  // with ties to even, in exact integer arithmetic so that no boundary case depends on
  // floating-point error. Dividing by (unit / scale) gives the scaled value without the
  // overflow that multiplying the count by the scale could cause.
  uint64_t scaled = 0;
  uint64_t scale = 1;
  for (;;) {
    scale = power(10, kUnits[unit].fractionDigits);
    const uint64_t step = power(1000, static_cast<int>(unit) + 1) / scale;
    scaled = bytes / step;
    const uint64_t remainder = bytes % step;
    if (remainder > step - remainder || (remainder == step - remainder && scaled % 2 == 1)) ++scaled;
    // 999.999 KB rounds to 1,000 KB: that is 1 MB.
    if (scaled >= 1000 * scale && unit + 1 < kUnits.size()) {
      ++unit;
      continue;
    }
    break;
  }

  const QLocale locale;
  const auto whole = static_cast<qulonglong>(scaled / scale);
  auto fraction = static_cast<qulonglong>(scaled % scale);
  QString text = locale.toString(whole);
  if (fraction != 0) {
    QString digits = QString::number(fraction).rightJustified(kUnits[unit].fractionDigits, QLatin1Char('0'));
    while (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
    text += locale.decimalPoint() + digits;
  }
  return text + QLatin1Char(' ') + QLatin1String(kUnits[unit].name);
}

std::optional<QDateTime> dateFromEpoch(std::optional<uint64_t> secondsSince1970) {
  if (!secondsSince1970) return std::nullopt;
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(*secondsSince1970));
}

std::optional<QString> lastUsed(const std::optional<QDateTime>& date, const QDateTime& now) {
  if (!date) return std::nullopt;
  if (date->msecsTo(now) < 86'400'000) return QStringLiteral("Today");

  const Difference chosen = largestDifference(*date, now);
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(currentIcuLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                           status);
  icu::UnicodeString phrase;
  formatter.formatNumeric(-static_cast<double>(chosen.value), chosen.unit, phrase, status);
  if (U_FAILURE(status)) return QStringLiteral("%1 days ago").arg(date->daysTo(now));
  return fromIcu(phrase);
}

namespace {

// "in 3 days" / "3 days ago" (numeric) or "tomorrow" / "yesterday" (named where the language has
// a word for it), for the largest whole unit between the two dates.
QString relativePhrase(const QDateTime& date, const QDateTime& now, bool named) {
  const bool past = date <= now;
  const Difference chosen = past ? largestDifference(date, now) : largestDifference(now, date);
  const double offset = past ? -static_cast<double>(chosen.value) : static_cast<double>(chosen.value);
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(currentIcuLocale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                           status);
  icu::UnicodeString phrase;
  if (named) {
    formatter.format(offset, chosen.unit, phrase, status);
  } else {
    formatter.formatNumeric(offset, chosen.unit, phrase, status);
  }
  if (U_FAILURE(status)) return QLocale().toString(date, QLocale::ShortFormat);
  return fromIcu(phrase);
}

}  // namespace

QString relativeDate(const QDateTime& date, const QDateTime& now) { return relativePhrase(date, now, false); }

QString relativeNamed(const QDateTime& date, const QDateTime& now) { return relativePhrase(date, now, true); }

QString list(const std::vector<QString>& texts) {
  if (texts.empty()) return QString();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(currentIcuLocale(), status));
  if (U_FAILURE(status) || !formatter) return QStringList(texts.begin(), texts.end()).join(QStringLiteral(", "));
  std::vector<icu::UnicodeString> items;
  items.reserve(texts.size());
  for (const QString& text : texts) items.push_back(toIcu(text));
  icu::UnicodeString joined;
  formatter->format(items.data(), static_cast<int32_t>(items.size()), joined, status);
  if (U_FAILURE(status)) return QStringList(texts.begin(), texts.end()).join(QStringLiteral(", "));
  return fromIcu(joined);
}

QString ownerSummary(const std::vector<Item>& items, int limit) {
  limit = std::max(limit, 1);
  std::vector<QString> names;
  std::set<QString> seen;  // canonical (NFC) forms
  for (const Item& item : items) {
    QString name = QString::fromStdString(item.name);
    if (seen.insert(name.normalized(QString::NormalizationForm_C)).second) names.push_back(std::move(name));
  }
  if (names.empty()) return QString();
  const auto count = static_cast<qsizetype>(names.size());
  if (count <= limit) return list(names);

  const QString more = QStringLiteral("%1 more").arg(count - limit + 1);
  if (limit == 1) return more;  // no names before it, so no " and " either
  const QStringList shown(names.begin(), names.begin() + (limit - 1));
  return shown.join(QStringLiteral(", ")) + QStringLiteral(" and ") + more;
}

QString counted(int64_t count, const QString& singular, const QString& plural) {
  if (count == 1) return QStringLiteral("1 ") + singular;
  return QLocale().toString(static_cast<qlonglong>(count)) + QLatin1Char(' ') + plural;
}

QString itemCount(int64_t count) { return counted(count, QStringLiteral("item"), QStringLiteral("items")); }

}  // namespace velloran::Format
