/*
 * Reduces a module path to its bare file name.
 */
#include "platform/windows/app_name.h"

namespace win32 {

std::string AppNameFromModulePath(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/:");
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched after the directory is cut, so "C:\A.B\APP" gives "APP".
  std::size_t dot = file.rfind('.');
  return std::string(dot == std::string_view::npos ? file : file.substr(0, dot));
}

}  // namespace win32
