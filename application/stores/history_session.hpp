#pragma once
// One recorded clean and the items it removed, as history.json keeps them.

#include <cstdint>
#include <string>
#include <vector>

namespace velloran {

// A point in time as history.json keeps it: seconds since 2001-01-01 00:00:00 UTC, with
// their fraction, so a written date reads back exactly.
struct HistoryDate {
  static constexpr double kSecondsFrom1970To2001 = 978307200.0;

  double secondsSince2001 = 0;

  static HistoryDate fromSecondsSince1970(double seconds) { return {seconds - kSecondsFrom1970To2001}; }
  double secondsSince1970() const { return secondsSince2001 + kSecondsFrom1970To2001; }

  friend auto operator<=>(const HistoryDate&, const HistoryDate&) = default;
};

// One removed item.
struct HistoryItem {
  std::string name;
  std::string path;
  std::string category;  // the category's display name, or "Explored", or "Uninstalled …"
  uint64_t sizeBytes = 0;

  friend bool operator==(const HistoryItem&, const HistoryItem&) = default;
};

// One recorded clean; its id is an upper-case UUID.
struct HistorySession {
  std::string id;
  HistoryDate date;
  uint64_t freedBytes = 0;
  bool permanent = false;
  std::vector<HistoryItem> items;

  // A new random UUID in canonical upper-case form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
  static std::string newId();

  friend bool operator==(const HistorySession&, const HistorySession&) = default;
};

}  // namespace velloran
