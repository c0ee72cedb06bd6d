#ifndef DIDEROZ_CORE_SETTINGS_H_
#define DIDEROZ_CORE_SETTINGS_H_

namespace dideroz {

// The four process-wide settings. Main sets them from their defaults and the
// command line; the directory window switches AddMipsTo1024s while it is open.
struct Settings {
  bool AddMipsTo1024s = true;      // admit 1024 x 1024 textures without mips
  bool CompressOutput = true;      // "/u" clears it
  bool SuppressMessages = false;   // "/s" sets it
  bool ConvertAlphaToMask = false; // "/t" sets it
};

// The process's one settings record.
Settings& ProcessSettings();

// Puts every setting back to its default.
void ResetSettings();

// How a compressed texture's stream is made: zlib's default level (the
// bytes DiderOz has always written), or libdeflate at its default level (fast) or its
// highest (small). Every one inflates to the same payload.
enum class Compressor { Zlib, Fast, Small };

// The options of one rebuild, whichever front end started it: the main
// window's two check boxes show and edit one of these.
struct RebuildOptions {
  bool compress = true;             // "&Compress output file"
  bool convertAlphaToMask = false;  // "Convert 8-bit alpha to 1-bit"
  Compressor compressor = Compressor::Zlib;
};

}  // namespace dideroz

#endif  // DIDEROZ_CORE_SETTINGS_H_
