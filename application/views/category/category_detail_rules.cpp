/*
 * Computes, free of widgets, what a category page shows. staleItems filters the category's items
 * by the age of their last use, and it feeds both the header's hint and the three "Select Stale"
 * entries. The footer strings count a selection. The cell rules decide what the Clean cell and the
 * name cell's second line say. Each function reads only its arguments, so the view calls them
 * again on each refresh with the clock's current seconds.
 */
#include "category_detail_rules.hpp"

#include <QDateTime>
#include <QObject>

#include <utility>

#include "format.hpp"
#include "labels.hpp"

namespace velloran::category_detail {

using ui::qs;

std::vector<const Item*> staleItems(const CategoryResult& result, int64_t days, double now) {
  // The cutoff is in seconds since 1970. With days 30 and now 5,000,000, it is 5,000,000 −
  // 2,592,000 = 2,408,000. An item last used at exactly 2,408,000 is not stale, because the test
  // below is strict.
  const double cutoff = now - static_cast<double>(days) * 86'400.0;
  std::vector<const Item*> stale;
  for (const Item& item : result.items) {
    // Items without a last-use date are never stale. Neither are items that need elevation, which
    // the Clean cell shows as locked.
    if (item.needsElevation || !item.lastUsedEpoch) continue;
    if (static_cast<double>(*item.lastUsedEpoch) < cutoff) stale.push_back(&item);
  }
  return stale;
}

uint64_t totalSize(const std::vector<const Item*>& items) {
  uint64_t total = 0;
  // The pointers from staleItems point into the result's items, so they are valid only while that
  // result lives.
  for (const Item* item : items) total += item->sizeBytes;
  return total;
}

std::optional<QString> staleInsight(const CategoryResult& result, double now) {
  // Measured at 30 days, the same age that the header's "Select it" button selects.
  const uint64_t bytes = totalSize(staleItems(result, 30, now));
  // Below 25,000,000 bytes there is no hint; at exactly the threshold, the hint shows.
  if (bytes < kInsightThreshold) return std::nullopt;
  return Format::fileSize(bytes) + QObject::tr(" hasn't been touched in over a month");
}

std::vector<StaleOption> staleOptions(const CategoryResult& result, double now) {
  const std::pair<int64_t, QString> choices[] = {
      {30, QObject::tr("Unused for 1+ month")},
      {90, QObject::tr("Unused for 3+ months")},
      {180, QObject::tr("Unused for 6+ months")},
  };
  std::vector<StaleOption> options;
  // Each choice makes its own pass over the items, so an item 200 days old counts in all three
  // entries.
  for (const auto& [days, label] : choices) {
    const auto stale = staleItems(result, days, now);
    // With nothing that old, the entry keeps its bare label and is disabled; otherwise the label
    // gains the count and the total size.
    if (stale.empty()) {
      options.push_back({days, label, false});
    } else {
      options.push_back({days,
                         label + QStringLiteral(" — ") + Format::itemCount(static_cast<int64_t>(stale.size())) +
                             QStringLiteral(", ") + Format::fileSize(totalSize(stale)),
                         true});
    }
  }
  return options;
}

QString selectAllTitle(std::size_t selected, std::size_t items) {
  // Only the counts are compared, so a category with 0 items and 0 selected already reads
  // "Deselect All".
  return selected == items ? QObject::tr("Deselect All") : QObject::tr("Select All");
}

QString selectionSummary(const std::vector<Item>& selected, std::size_t items) {
  if (selected.empty()) return QObject::tr("Nothing selected");
  uint64_t bytes = 0;
  // The size is summed from the selected copies, not from the category's items.
  for (const Item& item : selected) bytes += item.sizeBytes;
  return QString::number(static_cast<qlonglong>(selected.size())) + QObject::tr(" of ") +
         Format::itemCount(static_cast<int64_t>(items)) + QStringLiteral(" · ") + Format::fileSize(bytes);
}

bool isEscalated(const Item& item, const std::optional<std::string>& categoryRisk) {
  // A category with no risk, or with any risk other than "high", compares unequal here, so a high
  // item in it is escalated; in a "high" category nothing is.
  return item.risk == "high" && categoryRisk != std::optional<std::string>("high");
}

std::optional<QString> toolchainTag(const Item& item) {
  // An explicit toolchain wins. Failing that, a developer-tool owner supplies the tag only when
  // its name differs, so an item named after its own tool gets no duplicate tag.
  if (item.toolchain) return qs(*item.toolchain);
  if (item.owner && item.owner->kind == "developer_tool" && item.owner->name != item.name) return qs(item.owner->name);
  return std::nullopt;
}

QString containingFolder(const std::string& path, const QString& home) {
  QString folder = qs(path);
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
  // A path with no slash has no folder and yields an empty string.
  if (slash < 0) return QString();
  // A slash at index 0 means the parent is the root, so "/a" gives "/".
  folder = slash == 0 ? QStringLiteral("/") : folder.left(slash);
  // Only a home longer than "/" and without a trailing slash is abbreviated. With home "/Users/x",
  // "/Users/x/Library" becomes "~/Library"; the added slash keeps "/Users/xy" from matching.
  if (home.size() > 1 && !home.endsWith(QLatin1Char('/'))) {
    if (folder == home) return QStringLiteral("~");
    if (folder.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + folder.mid(home.size());
  }
  return folder;
}

CleanCell cleanCell(const Item& item, const std::optional<std::string>& holder) {
  // Elevation is checked before the holder, so an item that is both shows as locked.
  if (item.needsElevation) return CleanCell::locked;
  if (holder) return CleanCell::held;
  return CleanCell::checkbox;
}

QString cleanHoverText(const Item& item, const std::optional<std::string>& holder) {
  switch (cleanCell(item, holder)) {
    case CleanCell::locked:
      return QObject::tr("Owned by the system — needs administrator rights (coming soon)");
    case CleanCell::held: {
      const QString name = qs(*holder);
      // A holder with a bundle id is told to quit; one without is told to stop and rescan.
      if (item.heldBy && item.heldBy->bundleId) {
        return name + QObject::tr(" is running — its cache can't be pulled out from under it. Quit ") + name +
               QObject::tr(" and this row unlocks on the spot.");
      }
      return name + QObject::tr(
                        " is running and writes here — deleting under it corrupts what it is writing. Stop it, "
                        "then rescan.");
    }
    case CleanCell::checkbox:
      break;
  }
  // Reached only for a live checkbox, which has no hover text.
  return QString();
}

std::optional<ExplanatoryLine> explanatoryLine(const Item& item, const std::optional<std::string>& holder,
                                               bool escalated, const QString& home, bool sharedName) {
  using Tint = ExplanatoryLine::Tint;
  // The first match wins, in this order: a running holder, a toolchain's folder, an escalation's
  // after-effect in orange, the folder behind a shared name, and last a description that differs
  // from the name.
  if (holder) {
    const bool canQuit = item.heldBy && item.heldBy->bundleId;
    return ExplanatoryLine{qs(*holder) + (canQuit ? QObject::tr(" is running — quit it to clean this")
                                                  : QObject::tr(" is running — stop it and rescan to clean this")),
                           Tint::orange, false};
  }
  if (item.toolchain) return ExplanatoryLine{containingFolder(item.path, home), Tint::secondary, true};
  if (escalated) return ExplanatoryLine{qs(item.evidence.afterEffect), Tint::orange, false};
  if (sharedName) return ExplanatoryLine{containingFolder(item.path, home), Tint::secondary, true};
  if (item.description != item.name) return ExplanatoryLine{qs(item.description), Tint::secondary, false};
  return std::nullopt;
}

QString lastUsedText(const Item& item, double now) {
  // `now` is in seconds and is turned into milliseconds for QDateTime; when Format::lastUsed gives
  // no phrase, a dash shows.
  const auto phrase = Format::lastUsed(Format::dateFromEpoch(item.lastUsedEpoch),
                                       QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0)));
  return phrase.value_or(QStringLiteral("—"));
}

}  // namespace velloran::category_detail
