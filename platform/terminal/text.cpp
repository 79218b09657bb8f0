/*
 * Prepares 8-bit text for the screen: display characters, wrapped lines and start columns.
 * Wrapping splits at line feeds first, then each piece by width, so an empty text still gives one
 * empty line.
 */
#include "platform/terminal/text.h"

namespace terminal {

wchar_t DisplayChar(unsigned char byte) {
  if (byte == '\n' || byte == '\r' || byte == '\t') return L' ';
  if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) return L'?';
  return static_cast<wchar_t>(byte);
}

namespace {

void WrapLine(std::string_view line, int width, std::vector<std::string>& lines) {
  constexpr auto npos = std::string_view::npos;
  if (width < 1) {
    lines.emplace_back(line);
    return;
  }
  auto w = static_cast<std::size_t>(width);
  while (line.size() > w) {
    // The last blank that still lets the part before it fit, with a word in
    // front of it; without one the line breaks at the width.
    std::size_t cut = line.find_last_of(' ', w);
    // The search starts at index w, so a blank just past the width counts: "hello world" at width
    // 5 gives "hello" and "world".
    std::size_t keep = cut == npos ? npos : line.find_last_not_of(' ', cut);
    if (keep == npos) {
      lines.emplace_back(line.substr(0, w));
      line.remove_prefix(w);
      continue;
    }
    lines.emplace_back(line.substr(0, keep + 1));
    std::size_t next = line.find_first_not_of(' ', cut);
    // Only blanks are left; returning here avoids adding an empty line after the text.
    if (next == npos) return;
    line.remove_prefix(next);
  }
  lines.emplace_back(line);
}

}  // namespace

std::vector<std::string> WrapText(std::string_view text, int width) {
  std::vector<std::string> lines;
  for (;;) {
    std::size_t end = text.find('\n');
    WrapLine(text.substr(0, end), width, lines);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

int AlignedColumn(int length, int width, Align align) {
  // Keeps the column from going negative when the line is too long.
  if (length >= width) return 0;
  switch (align) {
    case Align::Centre:
      return (width - length) / 2;
    case Align::Right:
      return width - length;
    case Align::Left:
      break;
  }
  return 0;
}

}  // namespace terminal
