// The system's mount table and the choice of what the directory window's
// drive list shows: one entry per file system a user keeps files on (the
// root, a home or data partition, removable media, a network share), none
// for the kernel's own file systems and none for a second way into a folder
// that another entry already reaches; and the volume listing built on it,
// with whether each volume is ready.
#ifndef DIDEROZ_PASS_MOUNT_TABLE_H_
#define DIDEROZ_PASS_MOUNT_TABLE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>


namespace dideroz {

// One mount, as a line of /proc/self/mountinfo tells it.
struct MountEntry {
  int id = 0;        // the mount's own number
  int parentId = 0;  // the mount it sits on; the root's parent is not listed
  // The file system's identity: its device number, "major:minor". Two
  // mounts of one file system carry the same one.
  std::string device;
  // The folder of that file system that shows at the mount point: "/" for
  // the whole of it, the bound folder for a bind mount.
  std::string root;
  std::string mountPoint;  // where it shows in the tree
  std::string type;        // "ext4", "vfat", "proc", "fuse.sshfs", ...
  std::string source;      // what was mounted: "/dev/sdb1", "server:/export", "tmpfs"
  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

// The entries of /proc/self/mountinfo text, in its order. Blanks and other
// characters that the table writes as octal escapes ("\040") are decoded;
// a line that does not have the table's form is passed over.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The mounts for the drive list, in the table's order:
// - a mount that another one covers (mounted on top of it, on the same
//   mount point) is left out, and so is everything mounted inside it;
// - the kernel's and the system's own file systems (proc, sysfs, cgroup,
//   devpts, tmpfs, program images and the like) are left out, and so is
//   anything mounted inside /proc, /sys, /dev or the boot files (/boot,
//   /efi); the root itself stays;
// - of the mounts of one file system, one whose folder lies inside (or is)
//   the folder of another one is left out: it is reached through that
//   other entry already. Of two mounts of the same folder the first stays;
// - a mount of a single file (a container's /etc/hosts, say) is left out:
//   `isFolder` tells, and is asked only about mounts that are left.
std::vector<MountEntry> UserFileSystems(
    const std::vector<MountEntry>& mounts,
    const std::function<bool(const std::string& mountPoint)>& isFolder);

// A mounted volume as the drive list knows it.
struct VolumeState {
  std::string root;                 // its root path, shown in the list
  bool ready = false;
  std::int64_t bytesAvailable = 0;
};

// The volume whose root is the folder `root`: ready when the system reports
// its space, with the bytes this user may still write there (0 when it is
// not ready).
VolumeState VolumeAt(const std::string& root);

// True when `folder` is `outer` or lies inside it, "/" between the parts;
// both are absolute, and every such folder lies inside "/".
bool IsInside(std::string_view folder, std::string_view outer);

// The system's volumes a user keeps files on (UserFileSystems of this
// process's mount table), sorted by root path. None where the system has
// no mount table to read.
std::vector<VolumeState> SystemVolumes();

}  // namespace dideroz

#endif  // DIDEROZ_PASS_MOUNT_TABLE_H_
