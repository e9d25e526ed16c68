#pragma once
// The main window's pages. A route compares by its kind and, for a category, by its key.

#include <QString>
#include <optional>
#include <string>

namespace velloran {

struct Route {
  enum class Kind { category, overview, map, explore, development, history, uninstall };

  Kind kind = Kind::overview;
  std::string key;  // the category key of a category route; empty otherwise

  static Route category(std::string key) { return {Kind::category, std::move(key)}; }
  static Route overview() { return {Kind::overview, {}}; }
  static Route map() { return {Kind::map, {}}; }
  static Route explore() { return {Kind::explore, {}}; }
  static Route development() { return {Kind::development, {}}; }
  static Route history() { return {Kind::history, {}}; }
  static Route uninstall() { return {Kind::uninstall, {}}; }

  friend bool operator==(const Route&, const Route&) = default;
};

}  // namespace velloran
