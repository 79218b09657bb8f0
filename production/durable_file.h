// Files the tool must find whole after a power cut: the counter, the pool's
// counter and the run journal. Each is written whole and flushed before it
// counts; a replace leaves the old or the new text, never neither.
#pragma once

#include <string>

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
