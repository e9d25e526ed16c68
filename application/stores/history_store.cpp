/*
 * Loads and saves the clean history as a JSON array. Each session and item is read field by field,
 * and one bad record discards the whole file. Appending reloads the file, puts the new session
 * first, caps the list and writes it back atomically.
 */
#include "history_store.hpp"

#include <QUuid>

#include <optional>

#include "app_files.hpp"
#include "json_fields.hpp"

namespace velloran {

using json_fields::Fields;
using nlohmann::json;

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A UUID in its 36-character form (either case), upper-cased; nothing for any other text.
std::optional<std::string> canonicalUuid(const std::string& text) {
  if (text.size() != 36) return std::nullopt;
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    // Dashes must sit at 8, 13, 18 and 23, and every other position must be a hex digit.
    // Lower-case letters are upper-cased along the way, so an id starting "e621e1f8-" is kept as
    // "E621E1F8-".
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? out[i] != '-' : !isHex(out[i])) return std::nullopt;
    if (out[i] >= 'a' && out[i] <= 'f') out[i] = static_cast<char>(out[i] - 'a' + 'A');
  }
  return out;
}

struct Uuid {
  std::string text;
};

// The reader that the field readers pick for Uuid fields: it rejects non-strings and any text not
// in UUID form.
bool read(const json& value, Uuid& out) {
  if (!value.is_string()) return false;
  auto canonical = canonicalUuid(value.get_ref<const std::string&>());
  if (!canonical) return false;
  out.text = std::move(*canonical);
  return true;
}

}  // namespace

// A date is any JSON number (a whole number of seconds included). Declared here, beside
// HistoryDate's namespace, so the field readers find it.
static bool read(const json& value, HistoryDate& out) {
  if (!value.is_number()) return false;
  // Any JSON number is read as a double, so 700000000 and 700000000.5 are both accepted.
  out.secondsSince2001 = value.get<double>();
  return true;
}

template <>
std::optional<HistoryItem> readRecord<HistoryItem>(const json& value) {
  Fields f(value);
  HistoryItem r{
      .name = f.required<std::string>("name"),
      .path = f.required<std::string>("path"),
      .category = f.required<std::string>("category"),
      .sizeBytes = f.required<uint64_t>("sizeBytes"),
  };
  // Checked only after every field has been read, so one failing field drops the whole item.
  if (!f.ok()) return std::nullopt;
  return r;
}

namespace {

std::optional<HistorySession> readSession(const json& value) {
  Fields f(value);
  HistorySession r{
      .id = f.required<Uuid>("id").text,
      .date = f.required<HistoryDate>("date"),
      .freedBytes = f.required<uint64_t>("freedBytes"),
      .permanent = f.required<bool>("permanent"),
      .items = f.required<std::vector<HistoryItem>>("items"),
  };
  if (!f.ok()) return std::nullopt;
  return r;
}

std::vector<HistorySession> decode(const QByteArray& bytes) {
  // Without exceptions, bad JSON parses to a discarded value, which is not an array, so damaged
  // text gives no sessions.
  const json parsed = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return {};
  std::vector<HistorySession> sessions;
  sessions.reserve(parsed.size());
  for (const json& element : parsed) {
    auto session = readSession(element);
    // Returning here also drops the sessions already read before the bad one.
    if (!session) return {};  // one bad session spoils the file
    sessions.push_back(std::move(*session));
  }
  return sessions;
}

QByteArray encode(const std::vector<HistorySession>& sessions) {
  json list = json::array();
  for (const HistorySession& s : sessions) {
    json items = json::array();
    for (const HistoryItem& i : s.items) {
      // These keys match the ones readRecord<HistoryItem> requires, so a written item reads back.
      items.push_back({{"name", i.name}, {"path", i.path}, {"category", i.category}, {"sizeBytes", i.sizeBytes}});
    }
    list.push_back({{"id", s.id},
                    {"date", s.date.secondsSince2001},
                    {"freedBytes", s.freedBytes},
                    {"permanent", s.permanent},
                    {"items", std::move(items)}});
  }
  // History texts are for display only, so a stray invalid byte is replaced rather than
  // costing the whole file.
  return QByteArray::fromStdString(list.dump(-1, ' ', false, json::error_handler_t::replace));
}

}  // namespace

std::string HistorySession::newId() {
  // QUuid writes lower-case hex without braces here; toUpper matches the canonical form the reader
  // produces.
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

namespace HistoryStore {

std::vector<HistorySession> load() {
  const AppFiles::Contents contents = AppFiles::readWhole(AppFiles::historyFile());
  // A missing file and an unreadable one are treated alike: both give an empty history.
  if (contents.state != AppFiles::Contents::State::read) return {};
  return decode(contents.bytes);
}

std::vector<HistorySession> append(const HistorySession& session) {
  // The file is reloaded on each append, so a file that fails to decode is replaced by the new
  // session alone.
  std::vector<HistorySession> sessions = load();
  sessions.insert(sessions.begin(), session);
  // With 100 stored sessions, the new one makes 101, and the oldest, now last, is dropped.
  if (sessions.size() > kMaxSessions) sessions.resize(kMaxSessions);
  AppFiles::ensureSupportDir();
  (void)AppFiles::writeAtomically(AppFiles::historyFile(), encode(sessions));
  // The caller gets the updated list even when the write failed and the file kept its old
  // contents.
  return sessions;
}

}  // namespace HistoryStore
}  // namespace velloran
