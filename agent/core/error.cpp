/*
 * Builds the error kinds that carry text and renders the message the application receives. Each
 * factory starts from the Kind constructor or with_path and then sets detail_. message() switches
 * on kind_, inserting the path through text::display_text and the detail where the kind has them.
 */
#include "error.hpp"

#include "text.hpp"

namespace velloran_core::error {

VelloranError VelloranError::protected_path(std::filesystem::path p, std::string reason) {
  VelloranError e = with_path(Kind::Protected, std::move(p));
  e.detail_ = std::move(reason);
  return e;
}

VelloranError VelloranError::validation_failed(std::string message) {
  VelloranError e(Kind::ValidationFailed);
  e.detail_ = std::move(message);
  return e;
}

// Only the system's text is kept, so two io errors from different codes with the same text compare
// equal under the defaulted ==.
VelloranError VelloranError::io(std::error_code ec) { return io(ec.message()); }

VelloranError VelloranError::io(std::string system_text) {
  VelloranError e(Kind::Io);
  e.detail_ = std::move(system_text);
  return e;
}

VelloranError VelloranError::trash_failed(std::filesystem::path p, std::string reason) {
  VelloranError e = with_path(Kind::TrashFailed, std::move(p));
  e.detail_ = std::move(reason);
  return e;
}

VelloranError VelloranError::configuration(std::string message) {
  VelloranError e(Kind::Configuration);
  e.detail_ = std::move(message);
  return e;
}

std::string VelloranError::message() const {
  // Computed once for every kind; kinds made without a path give an empty text here, which their
  // messages do not use.
  const std::string p = text::display_text(path_);
  switch (kind_) {
    case Kind::FullDiskAccessRequired:
      return "Full Disk Access required \u2014 grant in System Settings > Privacy";
    case Kind::SipProtected:
      return "Path is protected by System Integrity Protection: " + p;
    case Kind::ElevationRequired:
      return "Elevation required for: " + p;
    case Kind::PermissionDenied:
      return "Permission denied: " + p;
    case Kind::ProtectedFilesystem:
      return "Path is protected (filesystem): " + p;
    case Kind::Protected:
      return "Path is protected (" + detail_ + "): " + p;
    case Kind::ValidationFailed:
      return "Path validation failed: " + detail_;
    case Kind::PathChanged:
      return "Path changed between scan and delete: " + p;
    case Kind::Io:
      return "IO error: " + detail_;
    case Kind::ScanInterrupted:
      return "Scan interrupted";
    case Kind::TrashFailed:
      return "Failed to move to Trash: " + p + " (" + detail_ + ")";
    case Kind::Configuration:
      return "Configuration error: " + detail_;
  }
  // Reached only by a kind_ value outside the listed enumerators, which yields an empty message.
  return {};
}

}  // namespace velloran_core::error
