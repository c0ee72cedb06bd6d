/*
 * Translates parsed batch options into one TextureWork by copying fields, except that check
 * selects the action and uncompressed is negated, because the rebuild option says whether to
 * compress.
 */
#include "cli/batch_work.h"

namespace dideroz {

TextureWork BatchWorkOf(const BatchOptions& options) {
  TextureWork work;
  work.action = options.check ? FileAction::Check : FileAction::Rebuild;
  work.rebuild = RebuildOptions{!options.uncompressed, options.mask, options.compressor};
  work.addMipsTo1024s = options.addMipsTo1024s;
  work.force = options.force;
  work.outputRoot = options.output;
  work.dxt1 = options.dxt1;
  work.overwrite = options.overwrite;
  work.preserve = options.preserve;
  work.backupSuffix = options.backupSuffix;
  return work;
}

}  // namespace dideroz
