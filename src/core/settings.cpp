/*
 * The record is built on first use; resetting assigns over it, so references to it stay valid.
 */
#include "core/settings.h"

namespace dideroz {

Settings& ProcessSettings() {
  static Settings settings;
  return settings;
}

void ResetSettings() { ProcessSettings() = Settings{}; }

}  // namespace dideroz
