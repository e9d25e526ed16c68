#pragma once
// The rules of a cleanup category's page, free of widgets: which items count as stale and the
// hint and menu built on them, the footer's words, and what each cell of the item table shows.

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.hpp"

namespace velloran::category_detail {

// The stale hint in the header appears from this many bytes unused for a month.
inline constexpr uint64_t kInsightThreshold = 25'000'000;

// The items, in the category's order, that need no elevation and were last used strictly
// before `now` − days × 86,400 seconds. Items held by a running program count: the selection
// operations leave those out themselves.
std::vector<const Item*> staleItems(const CategoryResult& result, int64_t days, double now);
uint64_t totalSize(const std::vector<const Item*>& items);

// "1.2 GB hasn't been touched in over a month", or none below the threshold.
std::optional<QString> staleInsight(const CategoryResult& result, double now);

// One entry of "Select Stale": "Unused for 3+ months — 2 items, 40 MB", or the bare label,
// disabled, when nothing is that old.
struct StaleOption {
  int64_t days;
  QString title;
  bool enabled;
};
std::vector<StaleOption> staleOptions(const CategoryResult& result, double now);

// "Deselect All" when every item of the category is selected, else "Select All".
QString selectAllTitle(std::size_t selected, std::size_t items);
// "Nothing selected", or "3 of 1,234 items · 2.5 GB" (the first count never grouped).
QString selectionSummary(const std::vector<Item>& selected, std::size_t items);

// An item riskier than its category: "high" in a category that is not (or is no longer there).
bool isEscalated(const Item& item, const std::optional<std::string>& categoryRisk);
// The tag beside the name: the item's toolchain, else the name of the developer tool that
// owns it when that differs from the item's own name.
std::optional<QString> toolchainTag(const Item& item);
// The folder that holds `path`, the home folder written as "~".
QString containingFolder(const std::string& path, const QString& home);

// What the "Clean" cell shows, first matching rule first.
enum class CleanCell { locked, held, checkbox };
CleanCell cleanCell(const Item& item, const std::optional<std::string>& holder);
// The hover text of a locked or held cell; empty for a live checkbox.
QString cleanHoverText(const Item& item, const std::optional<std::string>& holder);

// The second line of the name cell.
struct ExplanatoryLine {
  enum class Tint { secondary, orange };
  QString text;
  Tint tint = Tint::secondary;
  bool elideInMiddle = false;  // a folder: the end of a path says the most
};
// An item whose name another item of the category carries too (`sharedName`) is told apart by
// its folder, where its description would say the same as the other's.
std::optional<ExplanatoryLine> explanatoryLine(const Item& item, const std::optional<std::string>& holder,
                                               bool escalated, const QString& home, bool sharedName = false);

// "Today", "3 weeks ago", or "—" without a date.
QString lastUsedText(const Item& item, double now);

}  // namespace velloran::category_detail
