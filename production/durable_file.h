// Files the tool must find whole after a power cut: the counter, the run
// journal, and the pool's counter where a lease cannot write it in place.
// Each is written whole and flushed before it counts; a replace leaves the
// old or the new text, never neither.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kernel.h"

// Whether `path` names anything at all.
bool FileExists(const std::string& path);

// Windows 95, 98 and ME: no replacing rename, no MoveFileExA.
bool IsWindows95Family();

// Creates `path` anew with `text`, flushed to the disk and closed; false
// when any step fails (the file may then hold part of the text).
bool WriteWholeFile(const std::string& path, const std::string& text);

// Puts `text` in place of `file`: written whole and flushed to `temp` beside
// it, then renamed over it in one step that is itself written through (the
// NT family), or on the Windows 95 family by removing the old file first;
// should the rename then fail, the complete `temp` is left for the reader of
// `file` to put in place. A `temp` that could not be written is removed.
bool ReplaceFileDurably(const std::string& file, const std::string& temp, const std::string& text);

// A replace that stopped between its remove and its rename (the Windows 95
// family, or a file server that replaces by a delete and a rename) left no
// `file` and a `temp` that `complete` finds whole: the rename is finished.
// False only when that rename was needed and failed.
bool CompleteInterruptedReplace(const std::string& file, const std::string& temp,
                                const std::function<bool(const std::string&)>& complete);

// What to write first so that an append to `handle`, a file of `length`
// bytes whose lines end with `ending`, starts on a line of its own: nothing,
// or `lineEnd` after a line cut short by a power cut. Reads the file's last
// bytes; false when they cannot be read.
bool FreshLinePrefix(platform::HANDLE handle, std::uint64_t length, std::string_view ending,
                     std::string_view lineEnd, std::string& prefix);
