// The production record's lines: CSV with RFC 4180 quoting, the separator
// the record's header uses (the tool's own is the comma). A line the tool
// writes ends with CR LF; a text that spans lines keeps its bare LF inside
// its quotes, so a line cut short by a power cut ends at the next CR LF and
// is found cut there, instead of swallowing the lines after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A blank around a field: a space, or a tab where the tab does not separate.
bool IsBlank(char c, char separator);

// One field as written: in quotes, with every quote doubled, when it holds
// the separator, a quote or a line break; as it is otherwise.
std::string CsvField(std::string_view text, char separator = ',');

// The fields joined by the separator and the line end (the tool's own is CR LF).
std::string CsvLine(const std::vector<std::string>& fields, char separator = ',',
                    std::string_view lineEnd = "\r\n");

enum class CsvSplit {
  kWhole,      // every field read
  kQuoteOpen,  // the last field's quote is never closed: a line cut short inside a quoted text
  kMalformed,  // a character after a closing quote, or a quote inside a field that is not quoted
};

// Splits one line (without its line end) into its fields. Blanks around a
// field are not part of it (a spreadsheet or an editor may add them); inside
// quotes they are kept. A tab counts as a blank unless it separates.
CsvSplit SplitCsvLine(std::string_view line, char separator, std::vector<std::string>& fields);

// A comma-separated line as the tool writes it; false unless kWhole.
bool ParseCsvLine(std::string_view line, std::vector<std::string>& fields);
