#pragma once
// Reading the agent's event lines, for the benchmarks that tell a whole answer from a broken one.

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace velloran_bench {

// Calls `visit(event, type)` with each event line of an agent's output in order, until it returns
// false. False when a line read before that is not JSON.
template <class Visit>
bool each_event(const std::string& out, Visit&& visit) {
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.is_discarded()) return false;
    if (!visit(event, event.value("type", std::string()))) return true;
  }
  return true;
}

}  // namespace velloran_bench
