// The tool's own files (DEVICE.TXT, SERIAL.TXT, the images) through the
// kernel services, so that every file call can be traced and failed like a
// device request.
//
// Only regular files are read: a folder, a device or a pipe named where a
// file belongs is a file that cannot be opened, and nothing ever waits on a
// pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/kernel.h"

namespace platform {

// Whether `path` names an existing file that is neither a folder nor a
// device or pipe; a link is followed.
bool IsRegularFile(const char* path);

// Opens an existing regular file to read. INVALID_HANDLE_VALUE for a missing
// path or anything but a regular file.
HANDLE OpenFileToRead(const char* path);

// The size of an open file; false when it cannot be taken.
bool FileLength(HANDLE file, std::uint64_t& length);

// Reads up to `count` bytes, as many reads as it takes; fewer at the end of
// the file or on a failed read.
std::size_t ReadBytes(HANDLE file, void* buffer, std::size_t count);

// Reads a whole text file as the C runtime's text mode does on Windows: CR LF
// becomes LF and Ctrl-Z ends the text. False when it cannot be opened.
bool ReadTextFile(const char* path, std::string& text);

// Writes every byte; false when the disk took fewer.
bool WriteBytes(HANDLE file, const void* data, std::size_t count);

}  // namespace platform
