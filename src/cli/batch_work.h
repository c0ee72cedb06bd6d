// What the batch mode asks of each texture, read from its command line: the
// shared texture task (pass/texture_task.h) probes and rebuilds it, and then
// tells whether its mips are stale (--check), leaves it alone when it
// already holds exactly the bytes the rebuild makes, writes a copy below the
// output folder, or replaces it in place.
#ifndef DIDEROZ_CLI_BATCH_WORK_H_
#define DIDEROZ_CLI_BATCH_WORK_H_

#include "cli/batch_options.h"
#include "pass/texture_task.h"

namespace dideroz {

// The work of every texture of a batch run with `options`; the record of
// verified containers is left to the run.
TextureWork BatchWorkOf(const BatchOptions& options);

}  // namespace dideroz

#endif  // DIDEROZ_CLI_BATCH_WORK_H_
