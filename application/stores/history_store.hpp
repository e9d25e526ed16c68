#pragma once
// The history of cleans, "history.json": a JSON array of sessions, newest first, at most 100.

#include <cstddef>
#include <vector>

#include "history_session.hpp"

namespace velloran::HistoryStore {

inline constexpr std::size_t kMaxSessions = 100;

// The stored sessions; a missing, unreadable or malformed file (one bad session included)
// gives none. The application state reads its history with this at start-up.
std::vector<HistorySession> load();

// Puts `session` first, keeps the newest 100 and writes the file atomically. A damaged file
// is thereby replaced by the new session alone. Returns the new list, also when the write
// failed (which is ignored).
std::vector<HistorySession> append(const HistorySession& session);

}  // namespace velloran::HistoryStore
