#pragma once
// The agent's diagnostic log: "velloran.log" in ~/Library/Logs/Velloran, written by one
// background thread so that no scan or deletion ever waits for the disk. Records carry a target
// (the namespace of the code that logs, e.g. "velloran_core::safety::safe_delete"), a level, a
// message and name=value fields. Before `init`, or when the log could not be set up, every
// call is a cheap no-op. Standard output is never touched: it belongs to the event stream.
//
//   namespace log = velloran_core::logging;
//   constexpr std::string_view kTarget = "velloran_core::safety::safe_delete";
//   log::info(kTarget, "moving to Trash", {{"path", path}, {"size", bytes}});

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velloran_core::logging {

enum class Level : uint8_t { trace, debug, info, warn, error };

// One name=value field of a record; the value is kept as text.
struct Field {
  std::string_view name;
  std::string value;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const std::string& v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(v) {}
  Field(std::string_view n, const std::filesystem::path& v) : name(n), value(v.native()) {}
  Field(std::string_view n, bool v) : name(n), value(v ? "true" : "false") {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Field(std::string_view n, T v)
      : name(n), value(std::to_string(v)) {}
};

// Logs one record. Formatting happens on the calling thread; the finished line is handed to the
// writer thread and dropped if its queue is full. Never blocks on the disk, never throws.
void log(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields = {});

inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(target, Level::trace, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(target, Level::debug, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(target, Level::info, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(target, Level::warn, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  log(target, Level::error, message, fields);
}

// Keeps the background writer alive. Releasing it (its destructor) writes what is still queued
// and stops the writer thread; it waits for that only a short while, so that a stuck disk
// never holds up the end of the process. Move-only.
class Guard {
 public:
  struct Writer;
  explicit Guard(std::shared_ptr<Writer> writer);
  Guard(Guard&&) noexcept;
  Guard& operator=(Guard&&) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

 private:
  void release();
  std::shared_ptr<Writer> writer_;
};

// The sizes past which the log files are moved aside to "<name>.log.old".
struct Limits {
  uint64_t log = 1048576;         // "velloran.log": at start-up and whenever it passes this while we write
  uint64_t operations = 5242880;  // "operations.log": at start-up
};

// Sets up logging into ~/Library/Logs/Velloran; absent (and nothing logged) without a home folder.
std::optional<std::vector<Guard>> init();
// Sets up logging into `folder`: creates it, rotates "velloran.log" and "operations.log" past
// their limits, opens "velloran.log" for appending and installs the writer and the filter for
// the whole process. Absent, with nothing installed, when the folder cannot be created, is not
// a real folder (a link to one included), or the log cannot be opened.
std::optional<std::vector<Guard>> init_with_dir(const std::filesystem::path& folder, const Limits& limits = {});

// The filter: the directives of SPDLOG_LEVEL ("debug", "warn,velloran_core::scanner=trace")
// when it is set and every item of it is valid; otherwise the built-in one, which writes
// targets starting with "velloran_core" or "velloran_gui" from INFO and all others from ERROR.
// The most specific (longest) matching target prefix decides; "off" silences.
struct Filter {
  struct Directive {
    std::string target;          // a prefix of record targets; empty for the default level
    std::optional<Level> level;  // absent means off
  };
  std::vector<Directive> directives;

  bool allows(std::string_view target, Level level) const;
  static Filter built_in();
  // Absent when `text` is empty or any item is not a valid directive.
  static std::optional<Filter> parse(std::string_view text);
  // From SPDLOG_LEVEL when valid, else the built-in one.
  static Filter from_environment();
};

// The text of one record's line, without the timestamp and level: "target: message a=1 b=x".
// Field values with spaces, quotes, "=", control characters or nothing at all are written in
// quoted, escaped form, and control characters of the message are escaped, so that no value can
// break or forge a line.
std::string record_text(std::string_view target, std::string_view message, std::initializer_list<Field> fields);

}  // namespace velloran_core::logging
