// The process and its surroundings: the environment, the processors and
// memory it may use, its terminals, its own executable, and the program it
// hands over to. Part of core/platform.h.
#ifndef DIDEROZ_CORE_PLATFORM_PROCESSES_H_
#define DIDEROZ_CORE_PLATFORM_PROCESSES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dideroz {

// The process environment's entries in their order, each split at its first
// "=" into name and value. (On Windows a name may itself start with "=", as
// the hidden entries of the current folder per drive do: =C:=C:\Work.)
std::vector<std::pair<std::string, std::string>> EnvironmentEntries();

// The value of an environment variable, if set.
std::optional<std::string> EnvironmentValue(const std::string& name);

// The processors this process may run on: those of its affinity mask (a
// program started under taskset, or in a container limited to some cores,
// gets only those), at least 1.
int UsableProcessorCount();

// The memory the system says is available to new work without swapping
// (Linux's MemAvailable, Windows' available physical memory), in bytes;
// 0 when it cannot tell.
std::uint64_t AvailableMemoryBytes();

// True when standard input is a terminal that a person can answer on.
bool StandardInputIsTerminal();
// True when standard error is a terminal: the process was started from one.
bool StandardErrorIsTerminal();

// The full path of this program's own executable, as the system knows it
// (never from the command line or the environment); nothing when the system
// cannot tell.
std::optional<std::string> OwnExecutablePath();

// Replaces this process with `program` (a full path, run directly: no shell
// and no search of PATH), handing it `arguments` after its own name. Returns
// only when the program could not be started, with the system's reason.
std::string ReplaceProcessWith(const std::string& program,
                               const std::vector<std::string>& arguments);

#ifdef _WIN32
// The command line as the system hands it to the process, the program's own
// name included.
std::string RawCommandLine();
#endif

}  // namespace dideroz

#endif  // DIDEROZ_CORE_PLATFORM_PROCESSES_H_
