// The launcher's outputs against the tool's own files. A trace or transcript
// written to one of them would never end (the trace grows while the tool
// reads it) or destroy it (the counter overwritten with JSON), so the
// launcher refuses such an output before anything is written or runs.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/updater-sim/launcher.h"

namespace launcher {

// True when neither the transcript nor the trace of `options` is one of the
// files the tool keeps or reads in the session (production/tool_files), by
// identity on the world's machine, so that links, hard links, other
// spellings and other folders count too, or a link to a file that does not
// exist yet. False with the message on err otherwise. An output that did
// not exist is made (empty) by the check.
bool OutputsClearOfToolFiles(const Options& options, const std::string& worldText, std::ostream& err);

}  // namespace launcher
