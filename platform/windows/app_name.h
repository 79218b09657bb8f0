// The application's name: the executable's file name without directory and
// extension, as the class library names an application.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// "C:\TOOLS\UPDATER.EXE" gives "UPDATER"; both slashes separate directories
// and only the last dot of the file name starts the extension.
std::string AppNameFromModulePath(std::string_view path);

}  // namespace win32
