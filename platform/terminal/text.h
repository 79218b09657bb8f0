// The tool's 8-bit texts as a terminal shows them. One byte is one cell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace terminal {

// The character a byte shows as: its Latin-1 code point; blanks for line
// feed, carriage return and tab; "?" for the other control codes, which a
// terminal would act on instead of showing.
wchar_t DisplayChar(unsigned char byte);

// Breaks a text into the lines a static text shows: at every line feed, and
// a line longer than width at its last blank within the width (the blanks
// at the break are dropped), or at the width when it has no blank there.
// width < 1 breaks at line feeds only.
std::vector<std::string> WrapText(std::string_view text, int width);

// The first column of a line of the given length in a field of the given
// width: left, centred or right-aligned.
enum class Align { Left, Centre, Right };
int AlignedColumn(int length, int width, Align align);

}  // namespace terminal
