// The directory window's passes without the window: the scan and the
// rebuild over a folder tree, worked by the pass runner with the shared
// texture task, and the words they log. Tests and benchmarks reach them
// without any window.
#ifndef DIDEROZ_PASS_ZELOP_DIR_PASS_H_
#define DIDEROZ_PASS_ZELOP_DIR_PASS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/messages.h"
#include "core/settings.h"
#include "pass/folder_walk.h"
#include "pass/pass_log.h"
#include "pass/pass_runner.h"

namespace dideroz {

// What a pass needs to know from the window, taken when the pass starts.
struct PassSettings {
  bool includeSubfolders = false;  // "Process Subdirectores"
  bool addMipsTo1024s = false;     // the probe's 1024-without-mips rule
  // Files worked at once: 0 for one per processor this process may run on
  // (its CPU affinity), 1 for one after another. The log, the counters and
  // the messages are the same whatever the number.
  int workers = 0;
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
  // The pass reports through the runner's hooks: it logs each step of the
  // walk itself before `walked` hears of it, and `beforeFile` returns the
  // options for that file's rebuild (the window copies its compression box
  // into them there).
  DirectoryPass(PassSettings settings, Messenger& messenger, RunnerHooks hooks);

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
  // True when the last pass was stopped before the end of its walk. For
  // tests: the window learns of a stop from the log's stop line.
  bool Stopped() const { return stopped_; }

 private:
  enum class Kind { Scan, Zelop };
  void Header(Kind kind, const std::string& root);
  void Folder(Kind kind, const std::string& path, std::int32_t& foundCount,
              std::int32_t& doneCount);
  void StopLine();
  void Log(std::string_view piece);
  void Walked(const PassItem& item);
  FileOutcome ScanFile(const PassFile& file, FileContext& context) const;
  FileOutcome ZelopFile(const PassFile& file, const RebuildOptions& options,
                        FileContext& context) const;

  PassSettings settings_;
  RunnerHooks hooks_;
  PassRunner runner_;
  RunSummary last_;
  bool stopped_ = false;
};

}  // namespace dideroz

#endif  // DIDEROZ_PASS_ZELOP_DIR_PASS_H_
