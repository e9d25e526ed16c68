/*
 * Reads one request from a file descriptor and returns it as a result variant. read_request gets
 * the whole input from read_all, which yields nothing on a read error or on bytes that are not
 * UTF-8; that case becomes ReadFailure. Otherwise parse checks the text against the request's
 * schema. Each schema is built on first use as a function-local static, and later calls reuse it.
 */
#include "request.hpp"

#include <optional>

#include "json_record.hpp"
#include "posix/io.hpp"
#include "text.hpp"

namespace velloran_agent::dto {
namespace {

namespace json_record = velloran_core::json_record;

const json_record::Schema<DeleteRequest>& delete_schema() {
  // Only paths is required. The three flags may be left out of the input.
  static const json_record::Schema<DeleteRequest> schema = json_record::Record<DeleteRequest>("DeleteRequest")
                                                               .field("paths", &DeleteRequest::paths)
                                                               .optional("permanent", &DeleteRequest::permanent)
                                                               .optional("dry_run", &DeleteRequest::dry_run)
                                                               .optional("uninstall", &DeleteRequest::uninstall);
  return schema;
}

const json_record::Schema<InventoryRemoveRequest>& inventory_remove_schema() {
  static const json_record::Schema<InventoryRemoveRequest> schema =
      json_record::Record<InventoryRemoveRequest>("InventoryRemoveRequest")
          .field("kind", &InventoryRemoveRequest::kind)
          .field("id", &InventoryRemoveRequest::id);
  return schema;
}

template <class T>
RequestResult<T> parse(std::string_view text, const json_record::Schema<T>& schema) {
  // If reading fails, only the reader's message is kept, wrapped in ParseFailure. If it succeeds,
  // the record is moved out of r.
  auto r = json_record::read(text, schema);
  if (!r) return ParseFailure{r.error().message()};
  return std::move(*r);
}

// Everything up to the end of the input; absent when reading fails or the bytes are not UTF-8.
std::optional<std::string> read_all(int fd) {
  auto text = velloran_core::posix::read_all(fd);
  if (!text || !velloran_core::text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

template <class T>
RequestResult<T> read_request(int fd, const json_record::Schema<T>& schema) {
  const auto text = read_all(fd);
  if (!text) return ReadFailure{};
  return parse(*text, schema);
}

}  // namespace

RequestResult<DeleteRequest> read_delete_request(int fd) { return read_request(fd, delete_schema()); }

RequestResult<InventoryRemoveRequest> read_inventory_remove_request(int fd) {
  return read_request(fd, inventory_remove_schema());
}

}  // namespace velloran_agent::dto
