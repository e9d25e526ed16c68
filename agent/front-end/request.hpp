#pragma once
// The two requests that arrive as one JSON value on standard input: "delete" reads a
// DeleteRequest, "remove-inventory" an InventoryRemoveRequest. Their input can be long and
// holds arbitrary path texts, so it never travels on the command line.
//
// Both are read strictly: one value and only white space around it; an object (keys in any
// order, unknown keys skipped whatever they hold, a known key twice is an error, a required key
// missing is an error) or an array of the field values in field order; values of exactly the
// field's type (null is not a flag). Texts are used as decoded, untrimmed and unexpanded.

#include <string>
#include <variant>
#include <vector>

namespace velloran_agent::dto {

struct DeleteRequest {
  std::vector<std::string> paths;  // in the order they are handled
  bool permanent = false;          // delete instead of moving to the Trash
  bool dry_run = false;            // validate and measure, remove nothing
  bool uninstall = false;          // validate in uninstall mode

  bool operator==(const DeleteRequest&) const = default;
};

struct InventoryRemoveRequest {
  std::string kind;  // the removal kind
  std::string id;    // the item it applies to; present also for kinds that ignore it

  bool operator==(const InventoryRemoveRequest&) const = default;
};

// Standard input could not be read to its end, or is not UTF-8.
struct ReadFailure {
  bool operator==(const ReadFailure&) const = default;
};
// The text is not a valid request: the reader's message, naming the problem, line and column.
struct ParseFailure {
  std::string message;
  bool operator==(const ParseFailure&) const = default;
};

template <class T>
using RequestResult = std::variant<T, ReadFailure, ParseFailure>;

// The request on the input `fd` (standard input by default), read to its end.
RequestResult<DeleteRequest> read_delete_request(int fd = 0);
RequestResult<InventoryRemoveRequest> read_inventory_remove_request(int fd = 0);

}  // namespace velloran_agent::dto
