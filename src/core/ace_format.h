// The .ace texture format as a whole: the plain form ("SIMISA@@@@@@@@@@" +
// header, channel table, row offset table, pixel rows) and the compressed
// container ("SIMISA@F" + payloadSize + "@@@@" + one zlib stream of the
// plain form's bytes from offset 16 on), for code that uses all of it.
// Each part has its own header:
//   ace_layout.h     the fields' places and the row and level arithmetic
//   plain_head.h     the one parser of a plain form's head, and what follows
//                    from it (the loader's extent, the lower levels)
//   ace_container.h  the zlib container and codec
//   fill_progress.h  the buffer one thread fills while another reads it
#ifndef DIDEROZ_CORE_ACE_FORMAT_H_
#define DIDEROZ_CORE_ACE_FORMAT_H_

#include "core/ace_container.h"
#include "core/ace_layout.h"
#include "core/fill_progress.h"
#include "core/plain_head.h"

#endif  // DIDEROZ_CORE_ACE_FORMAT_H_
