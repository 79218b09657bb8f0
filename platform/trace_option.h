// updater.exe's one command-line option, `/trace FILE`: record the session
// to FILE for field diagnosis (see docs/replay.md).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The FILE of a command line that is exactly the two arguments "/trace" (in
// any case) and FILE, each in double quotes or not; false for any other
// command line, which changes nothing.
bool TraceOption(std::string_view commandLine, std::string& file);

}  // namespace platform
