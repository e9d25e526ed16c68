#pragma once
// What the agent answered to one "delete" request, as far as the removal flows need it to
// tell the truth about the paths it never answered for. When the agent cannot be started or
// rejects the request, no "delete_result" arrives at all: those paths were not removed, so
// they count as failed, and the first error text (the client's or the agent's) says why.

#include <cstddef>
#include <optional>
#include <string>

#include "agent_event.hpp"

namespace velloran {

class DeleteAnswers {
 public:
  // Said of unanswered paths when no error text came with them.
  static constexpr const char* kNoAnswer = "The cleaning engine stopped before it reported on every item.";

  explicit DeleteAnswers(std::size_t sent) : sent_(sent) {}

  // Counts a "delete_result" and keeps the first "error" text; other events change nothing.
  void note(const AgentEvent& event) {
    if (event.is<AgentEvent::DeleteResult>()) {
      ++answered_;
    } else if (const auto* error = event.get<AgentEvent::Error>(); error && !firstError_) {
      firstError_ = error->message;
    }
  }

  // Paths of the request that got no result.
  std::size_t unanswered() const { return answered_ < sent_ ? sent_ - answered_ : 0; }

  // Why those paths were not removed.
  std::string reason() const { return firstError_.value_or(kNoAnswer); }

 private:
  std::size_t sent_;
  std::size_t answered_ = 0;
  std::optional<std::string> firstError_;
};

}  // namespace velloran
