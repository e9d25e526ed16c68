#pragma once
// The error of the safety layer and of path removals. Its message is exactly what the
// application is sent.

#include <filesystem>
#include <string>
#include <system_error>

#include "result.hpp"

namespace velloran_core::error {

class VelloranError {
 public:
  enum class Kind : uint8_t {
    FullDiskAccessRequired = 0,
    SipProtected = 1,
    ElevationRequired = 2,
    PermissionDenied = 3,
    ProtectedFilesystem = 4,
    Protected = 5,
    ValidationFailed = 6,
    PathChanged = 7,
    Io = 8,
    ScanInterrupted = 9,
    TrashFailed = 10,
    Configuration = 11,
  };

  static VelloranError full_disk_access_required() { return VelloranError(Kind::FullDiskAccessRequired); }
  static VelloranError sip_protected(std::filesystem::path p) { return with_path(Kind::SipProtected, std::move(p)); }
  static VelloranError elevation_required(std::filesystem::path p) {
    return with_path(Kind::ElevationRequired, std::move(p));
  }
  static VelloranError permission_denied(std::filesystem::path p) {
    return with_path(Kind::PermissionDenied, std::move(p));
  }
  static VelloranError protected_filesystem(std::filesystem::path p) {
    return with_path(Kind::ProtectedFilesystem, std::move(p));
  }
  static VelloranError protected_path(std::filesystem::path p, std::string reason);
  static VelloranError validation_failed(std::string message);
  static VelloranError path_changed(std::filesystem::path p) { return with_path(Kind::PathChanged, std::move(p)); }
  static VelloranError io(std::error_code ec);
  static VelloranError io(std::string system_text);
  static VelloranError scan_interrupted() { return VelloranError(Kind::ScanInterrupted); }
  static VelloranError trash_failed(std::filesystem::path p, std::string reason);
  static VelloranError configuration(std::string message);

  Kind kind() const { return kind_; }
  const std::filesystem::path& path() const { return path_; }
  // The reason of `Protected` and `TrashFailed`, the message of `ValidationFailed` and
  // `Configuration`, the system's text of `Io`.
  const std::string& detail() const { return detail_; }

  // The whole text form, as sent to the application.
  std::string message() const;

  bool operator==(const VelloranError&) const = default;

 private:
  explicit VelloranError(Kind k) : kind_(k) {}
  static VelloranError with_path(Kind k, std::filesystem::path p) {
    VelloranError e(k);
    e.path_ = std::move(p);
    return e;
  }

  Kind kind_;
  std::filesystem::path path_;
  std::string detail_;
};

}  // namespace velloran_core::error

namespace velloran_core::safety {

// What the safety layer and path removals give back: a value, or the error that says why there
// is none.
template <class T>
using Result = velloran_core::Result<T, error::VelloranError>;

}  // namespace velloran_core::safety
