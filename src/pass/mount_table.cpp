#include "pass/mount_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "core/platform.h"

namespace dideroz {

bool IsInside(std::string_view folder, std::string_view outer) {
  if (outer == "/") return true;
  return folder == outer || (folder.starts_with(outer) && folder.size() > outer.size() &&
                             folder[outer.size()] == '/');
}

namespace {

// The next blank-separated field of `line`, or nothing at its end.
std::string_view NextField(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  const std::size_t end = line.find(' ');
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end == std::string_view::npos ? line.size() : end);
  return field;
}

bool ToInt(std::string_view text, int& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// The table writes blank, tab, line feed and backslash in paths as "\ooo".
std::string Unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        text.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                         (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    text.push_back(field[i]);
  }
  return text;
}

// File systems that hold the kernel's or the system's own state, memory
// that is gone at the next start, read-only program images, or automount
// triggers (the file system they bring shows once it is mounted): nothing a
// user keeps textures on.
bool IsSystemFileSystem(std::string_view type) {
  static const std::set<std::string_view> kTypes = {
      "autofs",      "binfmt_misc", "bpf",         "cgroup",          "cgroup2",
      "configfs",    "debugfs",     "devpts",      "devtmpfs",        "efivarfs",
      "fusectl",     "hugetlbfs",   "mqueue",      "nfsd",            "nsfs",
      "proc",        "pstore",      "ramfs",       "rpc_pipefs",      "securityfs",
      "selinuxfs",   "squashfs",    "sysfs",       "tmpfs",           "tracefs",
      "fuse.lxcfs",  "fuse.portal", "fuse.snapfuse", "fuse.gvfsd-fuse"};
  return kTypes.contains(type);
}

// The kernel's own trees and the boot files; whatever is mounted inside
// them is the system's.
bool IsInSystemTree(std::string_view mountPoint) {
  for (const std::string_view tree : {"/proc", "/sys", "/dev", "/boot", "/efi"}) {
    if (IsInside(mountPoint, tree)) return true;
  }
  return false;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
  std::vector<MountEntry> entries;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

    // id parent major:minor root mount-point options [optional...] - type source ...
    MountEntry entry;
    if (!ToInt(NextField(line), entry.id) || !ToInt(NextField(line), entry.parentId)) continue;
    entry.device = std::string(NextField(line));
    entry.root = Unescaped(NextField(line));
    entry.mountPoint = Unescaped(NextField(line));
    NextField(line);  // the mount's options
    bool separated = false;
    for (std::string_view field = NextField(line); !field.empty(); field = NextField(line)) {
      if (field == "-") {
        separated = true;
        break;
      }
    }
    if (!separated) continue;
    entry.type = Unescaped(NextField(line));
    entry.source = Unescaped(NextField(line));
    if (entry.device.empty() || entry.root.empty() || entry.mountPoint.empty() ||
        entry.type.empty()) {
      continue;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<MountEntry> UserFileSystems(
    const std::vector<MountEntry>& mounts,
    const std::function<bool(const std::string& mountPoint)>& isFolder) {
  std::map<int, const MountEntry*> byId;
  for (const MountEntry& mount : mounts) byId.emplace(mount.id, &mount);
  // A mount is covered when another one sits on it at the same place.
  std::set<int> covered;
  for (const MountEntry& mount : mounts) {
    const auto parent = byId.find(mount.parentId);
    if (parent != byId.end() && parent->second != &mount &&
        parent->second->mountPoint == mount.mountPoint) {
      covered.insert(parent->first);
    }
  }
  // Reachable: every mount it sits on is reachable too, and none of them is
  // covered except by the next one up on the way here.
  const auto reachable = [&](const MountEntry& mount) {
    const MountEntry* child = &mount;
    std::set<int> seen{mount.id};
    for (auto parent = byId.find(child->parentId); parent != byId.end();
         parent = byId.find(child->parentId)) {
      if (!seen.insert(parent->first).second) break;  // a table that loops
      if (covered.contains(parent->first) && parent->second->mountPoint != child->mountPoint) {
        return false;
      }
      child = parent->second;
    }
    return true;
  };

  std::vector<const MountEntry*> candidates;
  for (const MountEntry& mount : mounts) {
    if (covered.contains(mount.id) || !reachable(mount)) continue;
    if (mount.mountPoint != "/" && (IsSystemFileSystem(mount.type) || IsInSystemTree(mount.mountPoint))) {
      continue;
    }
    candidates.push_back(&mount);
  }

  std::vector<MountEntry> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const MountEntry& mount = *candidates[i];
    bool reachedElsewhere = false;
    for (std::size_t j = 0; j < candidates.size() && !reachedElsewhere; ++j) {
      const MountEntry& other = *candidates[j];
      if (j == i || other.device != mount.device || !IsInside(mount.root, other.root)) continue;
      // The same folder twice: the first one stays.
      reachedElsewhere = other.root != mount.root || j < i;
    }
    if (!reachedElsewhere && isFolder(mount.mountPoint)) kept.push_back(mount);
  }
  return kept;
}

VolumeState VolumeAt(const std::string& root) {
  const std::optional<std::int64_t> available = VolumeBytesAvailable(root);
  return VolumeState{root, available.has_value(), available.value_or(0)};
}

std::vector<VolumeState> SystemVolumes() {
  std::ifstream table("/proc/self/mountinfo");
  std::ostringstream text;
  text << table.rdbuf();
  const auto isFolder = [](const std::string& mountPoint) {
    std::error_code error;
    return std::filesystem::is_directory(mountPoint, error);
  };
  std::vector<VolumeState> volumes;
  for (const MountEntry& mount : UserFileSystems(ParseMountInfo(text.str()), isFolder)) {
    volumes.push_back(VolumeAt(mount.mountPoint));
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const VolumeState& a, const VolumeState& b) { return a.root < b.root; });
  return volumes;
}

}  // namespace dideroz
