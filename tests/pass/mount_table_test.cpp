// The mount table and the choice of volumes for the directory window's drive
// list, over tables of mounts as /proc/self/mountinfo writes them, and the
// state of a volume as the system reports it.
#include "pass/mount_table.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dideroz {
namespace {

TEST(ParseMountInfo, ReadsEveryFieldAndDecodesEscapes) {
  // The doubled backslashes are C++ escapes, so the parser receives \040, \011 and \134: octal
  // codes for a space, a tab and a backslash. mountinfo separates its fields by spaces, so
  // decoding has to come after splitting, or "/My Routes" would break into two fields.
  const std::string table =
      "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
      // Optional fields stand between the options and the "-".
      "32 2 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "40 32 8:17 /My\\040Routes /media/ann/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
      "not a mount line\n"
      "41 32 8:18 / /mnt/x rw no separator here\n"
      "42 32 8:19 / /mnt/tab\\011and\\134backslash rw - ext4 /dev/sdb3 rw";  // no final line end
  const std::vector<MountEntry> expected = {
      {26, 32, "0:24", "/", "/proc", "proc", "proc"},
      {32, 2, "254:0", "/", "/", "ext4", "/dev/vda"},
      {40, 32, "8:17", "/My Routes", "/media/ann/USB STICK", "vfat", "/dev/sdb1"},
      {42, 32, "8:19", "/", "/mnt/tab\tand\\backslash", "ext4", "/dev/sdb3"},
  };
  EXPECT_EQ(ParseMountInfo(table), expected);
  EXPECT_TRUE(ParseMountInfo("").empty());
}

struct VolumeRow {
  // Also becomes the suffix of the generated test's name, so it must be unique in the suite and
  // made of letters and digits, without spaces.
  const char* name;
  std::string table;                  // as /proc/self/mountinfo writes it
  // In the order of the table, not sorted: "ADesktop" expects /home/ann/remote after
  // /media/ann/USB STICK.
  std::vector<std::string> kept;      // the mount points shown, in order
  // Defaults to empty, so a row without such mounts can omit it; any mount point not named here is
  // reported as a folder.
  std::set<std::string> files = {};   // mount points that are single files
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of VolumeRow; without it a failing row would be printed as raw bytes.
void PrintTo(const VolumeRow& row, std::ostream* out) { *out << row.name; }

class UserFileSystemsTable : public ::testing::TestWithParam<VolumeRow> {};

// Runs once per row. The callback stands in for the look at the disk, so the invented mount points
// need not exist on the machine running the test.
TEST_P(UserFileSystemsTable, ShowsOneEntryPerFileSystemAUserKeepsFilesOn) {
  const VolumeRow& row = GetParam();
  std::vector<std::string> asked;
  const std::vector<MountEntry> kept =
      UserFileSystems(ParseMountInfo(row.table), [&](const std::string& mountPoint) {
        // Records each question, so that the loop below can check which mounts were asked about as
        // well as the result.
        asked.push_back(mountPoint);
        return !row.files.contains(mountPoint);
      });
  std::vector<std::string> shown;
  for (const MountEntry& mount : kept) shown.push_back(mount.mountPoint);
  EXPECT_EQ(shown, row.kept);
  // Only mounts that are left are looked at on disk.
  for (const std::string& mountPoint : asked) {
    // A mount asked about must end up shown or be dropped for being a single file. In the
    // container row /proc/cpuinfo and /routes-old are neither, so asking about them fails the
    // test: they have to be ruled out from the table alone.
    EXPECT_TRUE(row.files.contains(mountPoint) ||
                std::find(row.kept.begin(), row.kept.end(), mountPoint) != row.kept.end())
        << mountPoint;
  }
}

// Several rows pin down rules that interact. For one device the first mount wins (/media/ann/CARD
// over /mnt/card), unless a later one shows more: /media/data with root "/" replaces /mnt/photos
// with root "/photos". Roots are compared by whole path components: "/@home" begins with the text
// "/@" but is not inside it, so /home stays, while "/@home/ann/games" is inside "/@home" and
// /games goes. Mount 24 covers 22 at /mnt/a and hides 23 below it, but 25, whose parent is 24,
// stays visible. A tmpfs is dropped at /tmp yet kept as the root.
INSTANTIATE_TEST_SUITE_P(
    Tables, UserFileSystemsTable,
    ::testing::Values(
        VolumeRow{"ADesktop",
                  "21 1 259:2 / / rw - ext4 /dev/nvme0n1p2 rw\n"
                  "22 21 0:20 / /proc rw - proc proc rw\n"
                  "23 21 0:21 / /sys rw - sysfs sysfs rw\n"
                  "24 23 0:22 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                  "25 21 0:5 / /dev rw - devtmpfs udev rw\n"
                  "26 25 0:23 / /dev/pts rw - devpts devpts rw\n"
                  "27 25 0:24 / /dev/shm rw - tmpfs tmpfs rw\n"
                  "28 25 0:19 / /dev/mqueue rw - mqueue mqueue rw\n"
                  "29 21 0:25 / /run rw - tmpfs tmpfs rw\n"
                  "30 29 0:26 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                  "31 30 0:27 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                  "32 30 0:28 / /run/user/1000/doc rw - fuse.portal portal rw\n"
                  "33 21 0:29 / /tmp rw - tmpfs tmpfs rw\n"
                  "34 21 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n"
                  "35 21 259:1 / /boot/efi rw - vfat /dev/nvme0n1p1 rw\n"
                  "36 21 7:0 / /snap/core22/1122 ro - squashfs /dev/loop0 ro\n"
                  "37 23 0:30 / /sys/fs/bpf rw - bpf bpf rw\n"
                  "38 22 0:31 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw\n"
                  "39 21 8:17 / /media/ann/USB\\040STICK rw - vfat /dev/sdb1 rw\n"
                  "40 34 0:32 / /home/ann/remote rw - fuse.sshfs ann@host:/srv rw\n",
                  {"/", "/home", "/media/ann/USB STICK", "/home/ann/remote"}},
        VolumeRow{"ABindMountOfAFolderOnTheRoot",
                  "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "22 21 8:2 /home/ann/routes /mnt/routes rw - ext4 /dev/sda2 rw\n"
                  "23 21 8:2 / /srv/whole rw - ext4 /dev/sda2 rw\n",
                  {"/"}},
        VolumeRow{"TheWholeFileSystemAfterABindOfPartOfIt",
                  "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "22 21 8:17 /photos /mnt/photos rw - ext4 /dev/sdb1 rw\n"
                  "23 21 8:17 / /media/data rw - ext4 /dev/sdb1 rw\n",
                  {"/", "/media/data"}},
        VolumeRow{"OneDeviceMountedTwice",
                  "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "22 21 8:33 / /media/ann/CARD rw - exfat /dev/sdc1 rw\n"
                  "23 21 8:33 / /mnt/card rw - exfat /dev/sdc1 rw\n",
                  {"/", "/media/ann/CARD"}},
        VolumeRow{"SubvolumesOfOneFileSystem",
                  "21 1 0:31 /@ / rw - btrfs /dev/sda2 rw\n"
                  "22 21 0:31 /@home /home rw - btrfs /dev/sda2 rw\n"
                  "23 21 0:31 /@home/ann/games /games rw - btrfs /dev/sda2 rw\n",
                  {"/", "/home"}},
        VolumeRow{"AContainerWithItsOwnFoldersAndFiles",
                  "600 500 0:50 / / rw - overlay overlay rw\n"
                  "601 600 0:51 / /proc rw - proc proc rw\n"
                  "602 600 0:52 / /dev rw - tmpfs tmpfs rw\n"
                  "603 602 0:53 / /dev/pts rw - devpts devpts rw\n"
                  "604 600 0:54 / /sys ro - sysfs sysfs ro\n"
                  "605 604 0:26 / /sys/fs/cgroup ro - cgroup2 cgroup rw\n"
                  "606 600 254:1 /var/lib/docker/containers/ab/resolv.conf /etc/resolv.conf rw - ext4 /dev/vda1 rw\n"
                  "607 600 254:1 /var/lib/docker/containers/ab/hosts /etc/hosts rw - ext4 /dev/vda1 rw\n"
                  "608 600 254:1 /home/ann/routes /routes rw - ext4 /dev/vda1 rw\n"
                  "609 600 254:1 /home/ann/routes/old /routes-old rw - ext4 /dev/vda1 rw\n"
                  "610 601 0:52 /null /proc/kcore rw - tmpfs tmpfs rw\n"
                  "611 601 254:1 /home/ann/fake-cpuinfo /proc/cpuinfo rw - ext4 /dev/vda1 rw\n",
                  {"/", "/routes"},
                  {"/etc/resolv.conf", "/etc/hosts"}},
        VolumeRow{"AMountCoveredByAnother",
                  "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "22 21 8:33 / /mnt/a rw - ext4 /dev/sdc1 rw\n"
                  "23 22 8:34 / /mnt/a/inner rw - ext4 /dev/sdc2 rw\n"
                  "24 22 8:49 / /mnt/a rw - ext4 /dev/sdd1 rw\n"
                  "25 24 8:50 / /mnt/a/other rw - ext4 /dev/sdd2 rw\n",
                  {"/", "/mnt/a", "/mnt/a/other"}},
        VolumeRow{"AnAutomountShowsOnceItsFileSystemIsMounted",
                  "21 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                  "22 21 0:40 / /home rw - autofs systemd-1 rw\n"
                  "23 22 0:41 /export/home /home rw - nfs4 server:/export/home rw\n"
                  "24 21 0:42 / /mnt/nas rw - autofs systemd-2 rw\n",
                  {"/", "/home"}},
        VolumeRow{"ARootInMemoryStays",
                  "1 0 0:1 / / rw - tmpfs rootfs rw\n"
                  "2 1 0:2 / /tmp rw - tmpfs tmpfs rw\n"
                  "3 1 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n",
                  {"/", "/media/cdrom"}},
        // A plain chroot: no table to read, or a table without the root.
        VolumeRow{"NoTableAtAll", "", {}},
        VolumeRow{"OnlyTheKernelsOwn",
                  "30 29 0:24 / /proc rw - proc proc rw\n"
                  "31 29 0:5 / /dev rw - devtmpfs udev rw\n",
                  {}}),
    [](const ::testing::TestParamInfo<VolumeRow>& row) { return std::string(row.param.name); });

// A folder that is there is a ready volume with its space; one that is not
// there is not ready.
TEST(VolumeAt, TellsWhetherTheSystemReportsTheVolumesSpace) {
  const std::string there = std::filesystem::temp_directory_path().string();
  const VolumeState ready = VolumeAt(there);
  EXPECT_EQ(ready.root, there);
#ifndef _WIN32
  EXPECT_TRUE(ready.ready);
  // Zero is allowed, since a full disk is still a ready volume.
  EXPECT_GE(ready.bytesAvailable, 0);
#endif
  // The parent is missing as well, so the answer cannot come from a folder just above the path.
  const VolumeState missing = VolumeAt(there + "/no such folder/below");
  EXPECT_FALSE(missing.ready);
  EXPECT_EQ(missing.bytesAvailable, 0);
}

// Runs against the real machine, so it checks only properties that hold for any set of volumes; an
// empty list passes too.
TEST(SystemVolumes, ListsExistingFoldersSortedByRoot) {
  const std::vector<VolumeState> volumes = SystemVolumes();
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(),
                             [](const VolumeState& a, const VolumeState& b) { return a.root < b.root; }));
  for (const VolumeState& volume : volumes) {
    EXPECT_TRUE(std::filesystem::is_directory(volume.root)) << volume.root;
  }
}

}  // namespace
}  // namespace dideroz
