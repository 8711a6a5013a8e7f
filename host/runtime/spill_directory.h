// Where the plug-in keeps what does not fit in memory. A block's token stream outgrows its windows at
// a few KB of literals (every too-large window does) and spills to files the plug-in makes in $TMPDIR,
// else /tmp, as the process's user. Where it cannot make them, the plug-in reads the block without the
// tokens it could not keep and reports nothing: the block comes back clean, unscanned, and no host can
// tell (the plug-in's interface has no such failure). So a host checks, as the user it scans as and
// before it scans, that the directory takes the plug-in's files.
#pragma once

#include <string>

namespace zema::host {

// The directory the plug-in makes its spill files in now: $TMPDIR when set and not empty, else /tmp.
[[nodiscard]] std::string SpillDirectory();

// Makes a file in SpillDirectory() and removes it again. False with error naming the directory and
// the cause when the file cannot be made there.
[[nodiscard]] bool CheckSpillDirectory(std::string& error);

}  // namespace zema::host
