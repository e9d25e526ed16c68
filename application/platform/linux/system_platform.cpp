#include "system_platform.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <array>

namespace velloran::platform {
namespace {

// Nothing is ever running under a bundle identifier here, and no launch is ever reported, so
// an item held by an application with a bundle identifier is always selectable.
class NoRunningApps final : public RunningApps {
 public:
  bool isRunning(const std::string&) const override { return false; }
  void requestQuit(const std::string&) override {}
};

// File systems that live on another machine: not local.
bool isNetworkFileSystem(const QByteArray& type) {
  static const std::array<const char*, 14> kNetwork = {"nfs",   "nfs4",       "cifs",        "smb3",      "smbfs",
                                                       "afs",   "9p",         "ceph",        "glusterfs", "davfs",
                                                       "sshfs", "fuse.sshfs", "fuse.rclone", "fuse.s3fs"};
  for (const char* name : kNetwork)
    if (type == name) return true;
  return false;
}

// The system's own mounts (kernel interfaces, devices, runtime state) are what the file manager
// hides; a file bind-mounted over another file is no volume to browse.
bool isHiddenMount(const QString& root) {
  for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot"}) {
    const QString p = QString::fromLatin1(prefix);
    if (root == p || root.startsWith(p + QLatin1Char('/'))) return true;
  }
  return !QFileInfo(root).isDir();
}

// The volume cannot tell its capacity for important usage, so the request fails and the
// purgeable space reads as none. The mounted volumes come from the mount table.
class NoVolumeCapacities final : public VolumeInfo {
 public:
  std::optional<VolumeCapacities> rootVolumeCapacities() const override { return std::nullopt; }

  std::optional<std::vector<MountedVolume>> mountedVolumes() const override {
    std::vector<MountedVolume> out;
    for (const QStorageInfo& info : QStorageInfo::mountedVolumes()) {
      const QString root = info.rootPath();
      if (isHiddenMount(root)) continue;
      MountedVolume volume;
      volume.path = root.toStdString();
      if (!info.isValid()) {
        volume.valuesReadable = false;
      } else {
        if (!info.name().isEmpty()) volume.name = info.name().toStdString();
        volume.isLocal = !isNetworkFileSystem(info.fileSystemType());
        volume.isBrowsable = info.isReady() && QFileInfo(root).isReadable();
      }
      out.push_back(std::move(volume));
    }
    return out;
  }
};

}  // namespace

std::unique_ptr<RunningApps> systemRunningApps() { return std::make_unique<NoRunningApps>(); }

std::unique_ptr<VolumeInfo> systemVolumeInfo() { return std::make_unique<NoVolumeCapacities>(); }

}  // namespace velloran::platform
