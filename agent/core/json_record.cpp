#include "json_record.hpp"

#include <fmt/format.h>

#include <iterator>
#include <nlohmann/json.hpp>

#include "text.hpp"

namespace velloran_core::json_record {

std::string ReadError::message() const { return fmt::format("{} at line {} column {}", problem, line, column); }

namespace detail {
namespace {

// Hands the parser one byte at a time and remembers how far it has read, so that an error found
// in an event (which carries no position) can still name its line and column.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    ++p_;
    if (p_ > *furthest_) *furthest_ = p_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const TrackingIterator& o) const { return p_ == o.p_; }

 private:
  const char* p_ = nullptr;
  const char** furthest_ = nullptr;
};

// An error whose position is the byte before `pos` (the last one read), as line and column.
ReadError error_at(std::string_view text, size_t pos, std::string problem) {
  ReadError e;
  e.problem = std::move(problem);
  e.line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  e.column = pos - line_start;
  return e;
}

constexpr std::string_view kTrailing = "trailing characters";

// The value that an event carries, as messages show it.
std::string describe_unsigned(uint64_t v) { return fmt::format("integer `{}`", v); }
std::string describe_signed(int64_t v) { return fmt::format("integer `{}`", v); }

// The parser's events, checked against the schema as they arrive.
class Handler {
 public:
  using json = nlohmann::json;

  Handler(std::string_view text, const Node& root, void* target, const char** furthest)
      : text_(text), root_(root), target_(target), furthest_(furthest) {}

  std::optional<ReadError> take_error() { return std::move(error_); }

  bool null() {
    return scalar(
        false, [&](const Slot& s) { return mismatch(s, "null"); }, /*is_null=*/true);
  }

  bool boolean(bool v) {
    const char* shown = v ? "boolean `true`" : "boolean `false`";
    return scalar(false, [&](const Slot& s) {
      if (s.node->kind != Kind::flag) return mismatch(s, shown);
      s.node->set_flag(s.target, v);
      return true;
    });
  }

  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(true, [&](const Slot& s) {
      if (s.node->kind == Kind::unsigned_number) {
        if (v > s.node->max_unsigned) return out_of_range(s, describe_unsigned(v));
        s.node->set_unsigned(s.target, v);
        return true;
      }
      if (s.node->kind == Kind::signed_number) {
        if (v > static_cast<uint64_t>(s.node->max_signed)) return out_of_range(s, describe_unsigned(v));
        s.node->set_signed(s.target, static_cast<int64_t>(v));
        return true;
      }
      return mismatch(s, describe_unsigned(v));
    });
  }

  bool number_integer(json::number_integer_t v) {
    return scalar(true, [&](const Slot& s) {
      if (s.node->kind == Kind::signed_number) {
        if (v < s.node->min_signed || v > s.node->max_signed) return out_of_range(s, describe_signed(v));
        s.node->set_signed(s.target, v);
        return true;
      }
      if (s.node->kind == Kind::unsigned_number) {
        if (v < 0) return out_of_range(s, describe_signed(v));
        if (static_cast<uint64_t>(v) > s.node->max_unsigned) return out_of_range(s, describe_signed(v));
        s.node->set_unsigned(s.target, static_cast<uint64_t>(v));
        return true;
      }
      return mismatch(s, describe_signed(v));
    });
  }

  bool number_float(json::number_float_t, const std::string& literal) {
    return scalar(true, [&](const Slot& s) { return mismatch(s, fmt::format("floating point `{}`", literal)); });
  }

  bool string(std::string& v) {
    return scalar(false, [&](const Slot& s) {
      if (s.node->kind != Kind::text) return mismatch(s, "string " + text::quoted(v));
      s.node->set_text(s.target, std::move(v));
      return true;
    });
  }

  bool binary(json::binary_t&) { return fail("invalid type: binary data"); }

  bool start_object(std::size_t) {
    const std::optional<Slot> opened = open_container();
    if (!opened) return true;
    const Slot& s = *opened;
    if (s.node->kind == Kind::map) {
      stack_.push_back(Frame{FrameType::map, s.node, s.target});
      return true;
    }
    if (s.node->kind == Kind::record) {
      Frame f{FrameType::record_object, s.node, s.target};
      f.seen.assign(s.node->fields.size(), false);
      stack_.push_back(std::move(f));
      return true;
    }
    return mismatch(s, "map");
  }

  bool key(std::string& k) {
    number_ = false;
    Frame& f = stack_.back();
    if (f.type == FrameType::skip) return true;
    if (f.type == FrameType::map) {
      // A key that is already there is not moved from, so it can still be named.
      void* entry = f.node->insert(f.target, std::move(k));
      if (entry == nullptr) return fail("duplicate key " + text::quoted(k));
      f.next = Slot{f.node->element.get(), entry};
      return true;
    }
    // A record object: a known field takes the value, any other key's value is skipped.
    const auto& fields = f.node->fields;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != k) continue;
      if (f.seen[i]) return fail(fmt::format("duplicate field `{}`", k));
      f.seen[i] = true;
      f.next = Slot{fields[i].node.get(), fields[i].member(f.target)};
      return true;
    }
    f.next = Slot{};
    return true;
  }

  bool end_object() {
    number_ = false;
    Frame& f = stack_.back();
    if (f.type == FrameType::skip) return end_skip();
    if (f.type == FrameType::record_object) {
      const auto& fields = f.node->fields;
      for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !f.seen[i]) return fail(fmt::format("missing field `{}`", fields[i].key));
    }
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    const std::optional<Slot> opened = open_container();
    if (!opened) return true;
    const Slot& s = *opened;
    if (s.node->kind == Kind::list) {
      stack_.push_back(Frame{FrameType::list, s.node, s.target});
      return true;
    }
    if (s.node->kind == Kind::record) {
      stack_.push_back(Frame{FrameType::record_array, s.node, s.target});
      return true;
    }
    return mismatch(s, "sequence");
  }

  bool end_array() {
    number_ = false;
    Frame& f = stack_.back();
    if (f.type == FrameType::skip) return end_skip();
    if (f.type == FrameType::record_array) {
      const size_t n = f.count;
      if (n < f.node->min_elements || n > f.node->fields.size())
        return fail(
            fmt::format("invalid length {}, expected {} with {} elements", n, f.node->expected, f.node->fields.size()));
    }
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    number_ = false;
    // The library's message starts with its own id and position; keep the problem only, and
    // give the position the way every other error gives it.
    std::string_view what = e.what();
    std::string_view problem = what;
    if (const size_t at = what.find(", column "); at != std::string_view::npos) {
      if (const size_t colon = what.find(": ", at); colon != std::string_view::npos) problem = what.substr(colon + 2);
    }
    // Anything but white space after the value, in the one wording for every such byte.
    if (problem.ends_with("expected end of input")) return fail(std::string(kTrailing));
    return fail(text::display_text(problem));
  }

 private:
  enum class FrameType : uint8_t { list, map, record_object, record_array, skip };

  // Where the next value goes; no node means the value is skipped.
  struct Slot {
    const Node* node = nullptr;
    void* target = nullptr;
  };

  struct Frame {
    FrameType type;
    const Node* node = nullptr;
    void* target = nullptr;
    size_t count = 0;  // elements of a record array; nesting depth of a skipped value
    std::vector<bool> seen;
    Slot next;  // map and record object: the slot of the key just read
  };

  bool skipping() const { return !stack_.empty() && stack_.back().type == FrameType::skip; }

  // The slot an object or array that begins here fills; none when it is skipped whole (it lies
  // inside a skipped value, or it is the value of a key no field takes), which is noted.
  std::optional<Slot> open_container() {
    number_ = false;
    if (skipping()) {
      ++stack_.back().count;
      return std::nullopt;
    }
    const Slot s = present(take_slot());
    if (s.node == nullptr) {
      push_skip();
      return std::nullopt;
    }
    return s;
  }

  bool push_skip() {
    Frame f{FrameType::skip};
    f.count = 1;
    stack_.push_back(std::move(f));
    return true;
  }

  bool end_skip() {
    if (--stack_.back().count == 0) stack_.pop_back();
    return true;
  }

  Slot take_slot() {
    if (stack_.empty()) return Slot{&root_, target_};
    Frame& f = stack_.back();
    switch (f.type) {
      case FrameType::list:
        return Slot{f.node->element.get(), f.node->append(f.target)};
      case FrameType::map:
      case FrameType::record_object:
        return std::exchange(f.next, Slot{});
      case FrameType::record_array: {
        const size_t i = f.count++;
        if (i >= f.node->fields.size()) return Slot{};
        const Field& field = f.node->fields[i];
        return Slot{field.node.get(), field.member(f.target)};
      }
      case FrameType::skip:
        break;
    }
    return Slot{};
  }

  // An optional slot that receives a value: the value's own slot, with the optional now set.
  static Slot present(Slot s) {
    if (s.node == nullptr || s.node->kind != Kind::optional) return s;
    return Slot{s.node->element.get(), s.node->emplace(s.target)};
  }

  template <class Assign>
  bool scalar(bool number, Assign&& assign, bool is_null = false) {
    number_ = number;
    if (skipping()) return true;
    Slot s = take_slot();
    if (s.node == nullptr) return true;
    if (s.node->kind == Kind::optional) {
      if (is_null) return true;  // stays empty
      s = present(s);
    }
    return assign(s);
  }

  bool mismatch(const Slot& s, std::string_view found) {
    return fail(fmt::format("invalid type: {}, expected {}", found, s.node->expected));
  }

  bool out_of_range(const Slot& s, std::string_view found) {
    return fail(fmt::format("invalid value: {}, expected {}", found, s.node->expected));
  }

  bool fail(std::string problem) {
    size_t pos = static_cast<size_t>(*furthest_ - text_.data());
    // The parser reads one byte past a number to see where it ends; point at the number itself.
    if (number_ && pos > 0 && pos <= text_.size() && (text_[pos - 1] < '0' || text_[pos - 1] > '9')) --pos;
    error_ = error_at(text_, pos, std::move(problem));
    return false;
  }

  std::string_view text_;
  const Node& root_;
  void* target_;
  const char** furthest_;
  std::vector<Frame> stack_;
  std::optional<ReadError> error_;
  bool number_ = false;  // the event being handled is a number
};

}  // namespace

std::string integer_name(bool is_signed, size_t bits) { return fmt::format("{}{}", is_signed ? 'i' : 'u', bits); }

std::optional<ReadError> read_into(std::string_view text, const Node& root, void* target) {
  // The library skips a leading byte-order mark silently; only white space may come before the value.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") return ReadError{"expected a JSON value, found a byte-order mark", 1, 1};
  const char* furthest = text.data();
  Handler handler(text, root, target, &furthest);
  TrackingIterator first(text.data(), &furthest);
  TrackingIterator last(text.data() + text.size(), &furthest);
  const bool ok = nlohmann::json::sax_parse(first, last, &handler, nlohmann::json::input_format_t::json,
                                            /*strict=*/true, /*ignore_comments=*/false);
  auto error = handler.take_error();
  if (!ok && !error) error = ReadError{"malformed JSON", 1, 0};
  // The library takes a NUL byte for the end of the input, so a value followed by one (and
  // whatever comes after it) would pass. A NUL is never part of a JSON text; after a complete
  // value it is a trailing character like any other.
  if (!error) {
    if (const size_t nul = text.find('\0'); nul != std::string_view::npos)
      error = error_at(text, nul + 1, std::string(kTrailing));
  }
  return error;
}

}  // namespace detail
}  // namespace velloran_core::json_record
