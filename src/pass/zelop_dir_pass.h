// The directory window's work without the window: the scan and rebuild
// passes over a folder tree, the log they write, and the window's rules
// (the 1024 option, the drive check, the long-log message, the resize rule)
// as plain functions, so tests and benchmarks reach all of it without Qt.
#ifndef DIDEROZ_PASS_ZELOP_DIR_PASS_H_
#define DIDEROZ_PASS_ZELOP_DIR_PASS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "core/settings.h"

namespace dideroz {

// Every line of the log ends with these two characters.
inline constexpr std::string_view kLogLineEnd = "\r\n";
// A log longer than this repeats the pass's counts in a message box.
inline constexpr std::size_t kLongLogCharacters = 20000;

// What a pass needs to know from the window, taken when the pass starts.
struct PassSettings {
  bool includeSubfolders = false;  // "Process Subdirectores"
  bool addMipsTo1024s = false;     // the probe's 1024-without-mips rule
};

// The counters of one pass, shared by every folder it visits.
struct PassCounts {
  std::int32_t foundCount = 0;     // .ace files met
  std::int32_t acceptedCount = 0;  // files the probe accepted (scan)
  std::int32_t zeloppedCount = 0;  // files rebuilt and replaced (rebuild)
};

// How a pass talks to whoever runs it. Both are called on the pass's own
// thread; a caller on another thread forwards them as it sees fit.
struct PassHooks {
  // Receives each piece of log text as soon as it is made; line ends are
  // part of the pieces.
  std::function<void(std::string_view piece)> log;
  // Called before each .ace file is probed, once its name is in the log.
  // Returns the options for that file's rebuild (the window copies its
  // compression box into the shared options here, and repaints its log).
  // When empty, the pass uses default options.
  std::function<RebuildOptions()> beforeFile;
};

// One pass over a folder tree. Folders and files are taken in name order;
// links to folders are not followed (a loop would never end), links to
// files count as the files they point to. A folder that cannot be listed or
// a file that cannot be read gets a line with the system's reason and the
// pass goes on. Nothing a single entry does stops the pass.
class DirectoryPass {
 public:
  // `messenger` shows the loader's messages during a rebuild; it and the
  // hooks' targets must outlive the pass.
  DirectoryPass(PassSettings settings, Messenger& messenger, PassHooks hooks);

  // The whole scan: header, the folder tree, the two count lines.
  PassCounts Scan(const std::string& root);
  // The whole rebuild: header and the folder tree; no count lines.
  PassCounts Zelop(const std::string& root);

  // One folder (and, when asked, its subfolders, before its own files).
  void ScanFolder(const std::string& path, std::int32_t& foundCount,
                  std::int32_t& acceptedCount);
  void ZelopFolder(const std::string& path, std::int32_t& foundCount,
                   std::int32_t& zeloppedCount);

 private:
  enum class Kind { Scan, Zelop };
  void Header(Kind kind, const std::string& root);
  void Folder(Kind kind, const std::string& path, std::int32_t& foundCount,
              std::int32_t& doneCount);
  void File(Kind kind, const std::string& name, const std::string& path,
            std::int32_t& doneCount);
  void Log(std::string_view piece);

  PassSettings settings_;
  Messenger& messenger_;
  PassHooks hooks_;
};

// True when the last four characters of a file name, in lower case, are
// ".ace" (a name of four characters or fewer is compared whole).
bool HasAceExtension(std::string_view name);

// The order in which a pass takes the entries of a folder: by name without
// regard to letter case, exact bytes breaking ties, so every run logs alike.
bool NameOrderLess(std::string_view a, std::string_view b);

// The window's log: the text every pass appends to, with CR LF line ends,
// and its length in characters (a line end counts as two).
class PassLog {
 public:
  void Append(std::string_view piece);
  void Clear();
  const std::string& Text() const { return text_; }
  std::size_t Characters() const { return characters_; }

 private:
  std::string text_;          // UTF-8
  std::size_t characters_ = 0;
};

// The message that repeats a pass's counts when the log has grown past
// kLongLogCharacters; nothing for a shorter log.
std::optional<Message> ScanCountsMessage(const PassCounts& counts,
                                         std::size_t logCharacters);
std::optional<Message> ZelopCountsMessage(const PassCounts& counts,
                                          std::size_t logCharacters);

// The text of the warning shown when "Add mips to 1024x1024s" is checked.
extern const char* const kMip1024sWarning;

// A click on "Add mips to 1024x1024s" that left the box `checked`: asks
// before turning the setting on and sets AddMipsTo1024s in `settings`.
// Returns whether the box stays checked.
bool Mip1024sClicked(bool checked, Messenger& messenger, Settings& settings);

// A mounted volume as the drive list knows it.
struct VolumeState {
  std::string root;                 // its root path, shown in the list
  bool ready = false;
  std::int64_t bytesAvailable = 0;
};

// The drive check: the chosen volume, looked up by its root path, is usable
// when it is ready and has more than 8 bytes available. A volume no longer
// in the list is not usable.
bool VolumeIsUsable(const std::vector<VolumeState>& volumes,
                    std::string_view chosenRoot);

// The root of the volume that holds the absolute, clean `path`: the longest
// listed root that is the path itself or one of the folders above it. Empty
// when no listed volume holds it.
std::string VolumeHolding(const std::vector<VolumeState>& volumes, std::string_view path);

// A control's place in layout units (1/1440 inch; 15 units make a pixel).
struct UnitRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const UnitRect&, const UnitRect&) = default;
};

// The places of the directory window's controls for an inner size in
// layout units. The design size is 7560 x 3825; below 6700 x 2500 the
// places stay as at that size.
struct ZelopDirLayout {
  UnitRect drive1;
  UnitRect dir1;
  UnitRect text1;
  UnitRect label1;
  UnitRect lblClear;
  UnitRect txtOutput;
  UnitRect chkProcessSubdirs;
  UnitRect chkCompression;
  UnitRect chkMip1024s;
  UnitRect cmdScan;
  UnitRect cmdZelopDir;
  friend bool operator==(const ZelopDirLayout&, const ZelopDirLayout&) = default;
};

inline constexpr int kDesignInnerWidth = 7560;
inline constexpr int kDesignInnerHeight = 3825;

// The places as designed (the window at 7560 x 3825).
ZelopDirLayout DesignedZelopDirLayout();
// The resize rule.
ZelopDirLayout ZelopDirLayoutFor(int innerWidthUnits, int innerHeightUnits);

}  // namespace dideroz

#endif  // DIDEROZ_PASS_ZELOP_DIR_PASS_H_
