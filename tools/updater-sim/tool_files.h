// The files the tool itself reads and writes in its working directory. A
// trace or transcript written to one of them would never end (the trace
// grows while the tool reads it) or destroy it (the counter overwritten
// with JSON), so the launcher refuses such an output before anything runs.
#pragma once

#include <iosfwd>
#include <string>

namespace launcher {

// Whether `output` (as the launcher was given it) is, in `workdir` (empty:
// the current directory), DEVICE.TXT, SERIAL.TXT or the SERIAL.NEW that
// replaces it, a file DEVICE.TXT names (an image, the record) or the
// address file beside an image. Names compare as Windows does, in any case.
bool IsToolFile(const std::string& output, const std::string& workdir);

// False, with the message naming `what` ("trace", "transcript"), when
// `output` is one of them; true for none (empty).
bool OutputClearOfToolFiles(const char* what, const std::string& output, const std::string& workdir,
                            std::ostream& err);

}  // namespace launcher
