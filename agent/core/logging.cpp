#include "logging.hpp"

#include <fcntl.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "home.hpp"
#include "posix/fd.hpp"
#include "posix/io.hpp"
#include "text.hpp"

namespace velloran_core::logging {
namespace {

constexpr size_t kQueueCapacity = 128000;
constexpr const char* kLogName = "velloran.log";
constexpr const char* kOperationsName = "operations.log";
// How long the end of the process waits for queued lines to reach the file.
constexpr auto kDrainWait = std::chrono::seconds(1);

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace:
      return spdlog::level::trace;
    case Level::debug:
      return spdlog::level::debug;
    case Level::info:
      return spdlog::level::info;
    case Level::warn:
      return spdlog::level::warn;
    case Level::error:
      return spdlog::level::err;
  }
  return spdlog::level::err;
}

// The level column, right-aligned to five characters: " INFO", "ERROR".
class LevelColumn final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view word = "ERROR";
    switch (msg.level) {
      case spdlog::level::trace:
        word = "TRACE";
        break;
      case spdlog::level::debug:
        word = "DEBUG";
        break;
      case spdlog::level::info:
        word = " INFO";
        break;
      case spdlog::level::warn:
        word = " WARN";
        break;
      default:
        break;
    }
    dest.append(word.data(), word.data() + word.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelColumn>(); }
};

bool is_control_at(std::string_view s, size_t i, size_t& length) {
  const auto c = static_cast<unsigned char>(s[i]);
  length = 1;
  if (c < 0x20 || c == 0x7f) return true;
  if (c == 0xc2 && i + 1 < s.size()) {
    const auto d = static_cast<unsigned char>(s[i + 1]);
    length = 2;
    return d >= 0x80 && d <= 0x9f;
  }
  return false;
}

bool needs_quotes(std::string_view value) {
  if (value.empty() || !text::is_valid_utf8(value)) return true;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    size_t length = 1;
    if (c == ' ' || c == '"' || c == '=' || c == '\\' || is_control_at(value, i, length)) return true;
  }
  return false;
}

// The message as one line: control characters spelled out the way the quoted form does.
void append_message(std::string& out, std::string_view message) {
  const std::string shown = text::display_text(message);
  for (size_t i = 0; i < shown.size();) {
    size_t length = 1;
    if (is_control_at(shown, i, length)) {
      const std::string q = text::quoted(std::string_view(shown).substr(i, length));
      out.append(q, 1, q.size() - 2);
    } else {
      out.append(shown, i, length);
    }
    i += length;
  }
}

std::optional<Level> level_word(std::string_view word, bool& valid) {
  valid = true;
  if (word == "trace") return Level::trace;
  if (word == "debug") return Level::debug;
  if (word == "info") return Level::info;
  if (word == "warn" || word == "warning") return Level::warn;
  if (word == "err" || word == "error") return Level::error;
  // Nothing the agent logs is above ERROR, so "critical" lets nothing through.
  if (word == "critical" || word == "off") return std::nullopt;
  valid = false;
  return std::nullopt;
}

// "velloran.log" becomes "velloran.log.old".
std::string old_name(const std::string& name) {
  std::filesystem::path old = name;
  old.replace_extension("log.old");
  return old.native();
}

// Moves `name` to "<name>.log.old" (replacing an older one) when it is larger than `limit` bytes;
// a file of exactly `limit` bytes stays, and every failure is ignored. Done inside the log
// folder's own handle, so that it happens in the folder that was judged a real folder, whatever
// is put at its path meanwhile.
void rotate_in(int folder, const std::string& name, uint64_t limit) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, 0) != 0) return;
  if (static_cast<uint64_t>(st.st_size) <= limit) return;
  const std::string old = old_name(name);
  ::unlinkat(folder, old.c_str(), 0);
  ::renameat(folder, name.c_str(), folder, old.c_str());
}

// Opens the log for appending: without blocking and a regular file only, so that a pipe or
// device left at the log's name never holds up or captures the agent, and without following a
// link at that name, so that the agent's lines never land in some other file. No handle on
// failure.
posix::Fd open_log(int folder) {
  posix::Fd fd(::openat(folder, kLogName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0666));
  if (!fd.valid()) return fd;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return posix::Fd();
  return fd;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

}  // namespace

// The background writer: one thread appending finished lines to the open log file, and moving
// it aside when it grows past its limit.
struct Guard::Writer {
  Writer(posix::Fd log_folder, posix::Fd file, uint64_t log_limit)
      : folder(std::move(log_folder)), fd(std::move(file)), limit(log_limit) {
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
  }

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable finished;
  std::deque<std::string> queue;
  bool closing = false;
  bool done = false;
  posix::Fd folder;  // the log folder's handle
  posix::Fd fd;      // the log; none once it is lost
  uint64_t limit;
  uint64_t size = 0;  // of the log as we know it; other agents append to it too
  bool rotation_failed = false;
  std::thread thread;

  // Never waits for the disk: a full queue drops the line.
  void push(std::string line) {
    {
      const std::lock_guard lock(mutex);
      if (closing || queue.size() >= kQueueCapacity) return;
      queue.push_back(std::move(line));
    }
    wake.notify_one();
  }

  void flush(std::string& buffer) {
    if (fd.valid() && !buffer.empty()) {
      posix::write_all(fd.get(), buffer);  // write errors of the log are not reported anywhere
      size += buffer.size();
    }
    buffer.clear();
  }

  // Called when the log seems past its limit. Several agents append to the same log: the one
  // that finds it too large moves it aside, and the others, finding a new file at the log's
  // name, follow it there instead of moving that one aside as well.
  void rotate_if_full() {
    struct stat ours {};
    if (::fstat(fd.get(), &ours) != 0) return;
    size = static_cast<uint64_t>(ours.st_size);
    if (size <= limit) return;
    struct stat named {};
    const bool still_named = ::fstatat(folder.get(), kLogName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                             named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
    if (still_named) {
      const std::string old = old_name(kLogName);
      ::unlinkat(folder.get(), old.c_str(), 0);
      if (::renameat(folder.get(), kLogName, folder.get(), old.c_str()) != 0) {
        // As at start-up, a log that cannot be moved aside is appended to as it is.
        rotation_failed = true;
        return;
      }
    }
    fd = open_log(folder.get());  // when even that fails, the rest of the run goes unlogged
    size = 0;
    struct stat st {};
    if (fd.valid() && ::fstat(fd.get(), &st) == 0) size = static_cast<uint64_t>(st.st_size);
  }

  void write_batch(const std::deque<std::string>& batch, std::string& buffer) {
    for (const auto& line : batch) {
      buffer.append(line);
      if (!rotation_failed && size + buffer.size() > limit) {
        flush(buffer);
        if (fd.valid()) rotate_if_full();
      }
    }
    flush(buffer);
  }

  void run() {
    std::deque<std::string> batch;
    std::string buffer;
    while (true) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return closing || !queue.empty(); });
        if (queue.empty() && closing) break;
        batch.swap(queue);
      }
      write_batch(batch, buffer);
      batch.clear();
    }
    fd.reset();
    folder.reset();
    {
      const std::lock_guard lock(mutex);
      done = true;
    }
    finished.notify_all();
  }
};

namespace {

class QueueSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit QueueSink(std::shared_ptr<Guard::Writer> writer) : writer_(std::move(writer)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    writer_->push(std::string(line.data(), line.size()));
  }
  void flush_() override {}

 private:
  std::shared_ptr<Guard::Writer> writer_;
};

struct Installed {
  Filter filter;
  std::shared_ptr<QueueSink> sink;
  Guard::Writer* writer = nullptr;
};

std::atomic<std::shared_ptr<const Installed>> g_installed;

}  // namespace

Guard::Guard(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {}
Guard::Guard(Guard&& other) noexcept : writer_(std::move(other.writer_)) {}
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    writer_ = std::move(other.writer_);
  }
  return *this;
}
Guard::~Guard() { release(); }

void Guard::release() {
  if (!writer_) return;
  // Records logged from now on have nowhere to go: stop formatting them.
  auto current = g_installed.load();
  if (current && current->writer == writer_.get()) g_installed.compare_exchange_strong(current, nullptr);
  bool drained = false;
  {
    std::unique_lock lock(writer_->mutex);
    writer_->closing = true;
    writer_->wake.notify_all();
    drained = writer_->finished.wait_for(lock, kDrainWait, [this] { return writer_->done; });
  }
  if (writer_->thread.joinable()) {
    // A writer stuck on the disk is left behind rather than holding up the end of the process;
    // it owns its share of the state, so nothing it touches goes away under it.
    if (drained)
      writer_->thread.join();
    else
      writer_->thread.detach();
  }
  writer_.reset();
}

bool Filter::allows(std::string_view target, Level level) const {
  const Directive* best = nullptr;
  for (const auto& d : directives) {
    if (!target.starts_with(d.target)) continue;
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // Like spdlog, a target that no directive names is written from INFO.
  const std::optional<Level> threshold = best != nullptr ? best->level : std::optional<Level>(Level::info);
  return threshold.has_value() && level >= *threshold;
}

Filter Filter::built_in() {
  return Filter{{{"", Level::error}, {"velloran_core", Level::info}, {"velloran_gui", Level::info}}};
}

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string_view item =
        trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    std::string_view target, word = item;
    if (eq != std::string_view::npos) {
      target = trim(item.substr(0, eq));
      word = trim(item.substr(eq + 1));
      if (target.empty() || word.find('=') != std::string_view::npos) return std::nullopt;
    }
    bool valid = false;
    const auto level = level_word(word, valid);
    if (!valid) return std::nullopt;
    filter.directives.push_back({std::string(target), level});
  }
  if (filter.directives.empty()) return std::nullopt;
  return filter;
}

Filter Filter::from_environment() {
  const char* value = std::getenv("SPDLOG_LEVEL");
  if (value != nullptr) {
    if (auto parsed = parse(value)) return *parsed;
  }
  return built_in();
}

std::string record_text(std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  std::string out;
  out.reserve(target.size() + message.size() + 16 * fields.size() + 2);
  append_message(out, target);
  out.append(": ");
  append_message(out, message);
  for (const auto& f : fields) {
    out.push_back(' ');
    append_message(out, f.name);
    out.push_back('=');
    if (needs_quotes(f.value))
      out.append(text::quoted(std::string_view(f.value)));
    else
      out.append(f.value);
  }
  return out;
}

void log(std::string_view target, Level level, std::string_view message, std::initializer_list<Field> fields) {
  const auto installed = g_installed.load();
  if (!installed || !installed->filter.allows(target, level)) return;
  try {
    const std::string text = record_text(target, message, fields);
    const spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                       spdlog::string_view_t(text.data(), text.size()));
    installed->sink->log(msg);
  } catch (...) {
    // Logging is best effort and must never end a scan or a deletion.
  }
}

std::optional<std::vector<Guard>> init_with_dir(const std::filesystem::path& folder, const Limits& limits) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  // Only a real folder holds the log. Through a link, the agent would write, move aside and
  // remove files wherever the link points.
  posix::Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.valid()) return std::nullopt;
  rotate_in(dir.get(), kLogName, limits.log);
  rotate_in(dir.get(), kOperationsName, limits.operations);
  posix::Fd fd = open_log(dir.get());
  if (!fd.valid()) return std::nullopt;

  try {
    auto writer = std::make_shared<Guard::Writer>(std::move(dir), std::move(fd), limits.log);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
    formatter->add_flag<LevelColumn>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %* %v");
    auto sink = std::make_shared<QueueSink>(writer);
    sink->set_formatter(std::move(formatter));
    auto installed = std::make_shared<Installed>();
    installed->filter = Filter::from_environment();
    installed->sink = std::move(sink);
    installed->writer = writer.get();
    std::vector<Guard> guards;
    guards.reserve(1);
    // Started last: nothing below can fail, so the descriptor has one owner either way.
    writer->thread = std::thread([writer] { writer->run(); });
    g_installed.store(std::move(installed));
    guards.emplace_back(std::move(writer));
    return guards;
  } catch (...) {
    // No thread, no memory: run on without a log. The writer was never started: the
    // descriptors close with whichever owns them now, the writer or this function.
    return std::nullopt;
  }
}

std::optional<std::vector<Guard>> init() {
  const auto home = home::home_folder();
  if (!home) return std::nullopt;
  return init_with_dir(*home / "Library" / "Logs" / "Velloran");
}

}  // namespace velloran_core::logging
