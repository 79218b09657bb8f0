#include "platform/windows/box_text.h"

namespace win32 {
namespace {

bool HoldsPathInBrackets(std::string_view line) {
  for (std::size_t open = line.find('['); open != std::string_view::npos; open = line.find('[', open + 1)) {
    const std::size_t close = line.find(']', open);
    if (close == std::string_view::npos) return false;
    if (line.substr(open, close - open).find('\\') != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string PathsKeptWhole(std::string_view text, std::size_t width) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (line.size() > width && HoldsPathInBrackets(line)) {
      std::size_t blank = line.rfind(' ', width);
      // No blank within the width (a leading one counts as none): the long
      // word stands whole on a line of its own.
      if (blank == std::string_view::npos || blank == 0) blank = line.find(' ', width);
      if (blank == std::string_view::npos) break;
      out.append(line.substr(0, blank));
      out += '\n';
      line.remove_prefix(blank + 1);
    }
    out.append(line);
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace win32
