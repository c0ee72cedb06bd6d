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
#include "pass/folder_walk.h"
#include "pass/pass_runner.h"

namespace dideroz {

// Every line of the log ends with these two characters.
inline constexpr std::string_view kLogLineEnd = "\r\n";
// A log longer than this repeats the pass's counts in a message box.
inline constexpr std::size_t kLongLogCharacters = 20000;

// What a pass needs to know from the window, taken when the pass starts.
struct PassSettings {
  bool includeSubfolders = false;  // "Process Subdirectores"
  bool addMipsTo1024s = false;     // the probe's 1024-without-mips rule
  // Files worked at once: 0 for one per core of the machine, 1 for one
  // after another. The log, the counters and the messages are the same
  // whatever the number.
  int workers = 0;
};

// The counters of one pass, shared by every folder it visits.
struct PassCounts {
  std::int32_t foundCount = 0;     // .ace files met
  std::int32_t acceptedCount = 0;  // files the probe accepted (scan)
  std::int32_t zeloppedCount = 0;  // files rebuilt and replaced (rebuild)
};

// How a pass talks to whoever runs it. All are called on the thread that
// runs the pass, in walk order; a caller on another thread forwards them as
// it sees fit. Each may be left empty.
struct PassHooks {
  // Receives each piece of log text as soon as it is final; line ends are
  // part of the pieces.
  std::function<void(std::string_view piece)> log;
  // Called before each .ace file's probe and rebuild start; returns the
  // options for that file's rebuild (the window copies its compression box
  // into the shared options here). With one worker the file's name is in
  // the log by then. When empty, the pass uses default options.
  std::function<RebuildOptions()> beforeFile;
  // Each file's outcome, once its log line is complete.
  std::function<void(const FileOutcome& outcome)> fileDone;
  // Files done of files found, and the time left once it can be estimated.
  std::function<void(const PassProgress& progress)> progress;
};

// One pass over a folder tree, walked as FolderWalk walks it; the files are
// probed and rebuilt on a pool of workers (PassRunner), and everything is
// reported in walk order. A folder that cannot be listed or a file that
// cannot be read gets a line with the system's reason and the pass goes on.
// Nothing a single entry does stops the pass. Each texture is read and
// inflated once: the rebuild goes on from the probe's bytes.
class DirectoryPass {
 public:
  // `messenger` shows the loader's messages during a rebuild, on the thread
  // that runs the pass; it and the hooks' targets must outlive the pass.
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

  // Asks a running pass to stop, from any thread: the files in flight
  // finish, no other file is started, and the pass logs how far it came.
  // Holds for the rest of this object's life.
  void RequestStop() { runner_.RequestStop(); }
  // True when the last pass was stopped before the end of its walk.
  bool Stopped() const { return stopped_; }
  // The number of files worked at once.
  int workers() const { return runner_.workers(); }

 private:
  enum class Kind { Scan, Zelop };
  void Header(Kind kind, const std::string& root);
  void Folder(Kind kind, const std::string& path, std::int32_t& foundCount,
              std::int32_t& doneCount);
  void StopLine();
  void Log(std::string_view piece);
  FileOutcome ScanFile(const PassFile& file, FileContext& context) const;
  FileOutcome ZelopFile(const PassFile& file, const RebuildOptions& options,
                        FileContext& context) const;

  PassSettings settings_;
  PassHooks hooks_;
  PassRunner runner_;
  RunSummary last_;
  bool stopped_ = false;
};

// The line that ends a stopped pass.
std::string StopLineText(std::int64_t done, std::int64_t found);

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
