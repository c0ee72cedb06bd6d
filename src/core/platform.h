// The calls that differ between operating systems. Each concern has its own
// header, included here, and one implementation file per system
// (platform_posix_*.cpp on Linux and the BSDs, platform_win_*.cpp on
// Windows); what both systems do alike is written once, in
// platform_shared.cpp. The rest of the program includes this header and uses
// only these declarations. Paths and texts are UTF-8 everywhere in the
// program.
#ifndef DIDEROZ_CORE_PLATFORM_H_
#define DIDEROZ_CORE_PLATFORM_H_

#include "core/platform_paths.h"       // separators, the folder part, UTF-16 on Windows
#include "core/platform_files.h"       // plain file services, the temporary folder
#include "core/platform_folders.h"     // folders held open and listed
#include "core/platform_textures.h"    // a user's texture held open
#include "core/platform_replace.h"     // the primitives under a file's replacement
#include "core/platform_interrupts.h"  // Ctrl+C and the signals, uninterrupted sections
#include "core/platform_processes.h"   // environment, processors, memory, other programs

#endif  // DIDEROZ_CORE_PLATFORM_H_
