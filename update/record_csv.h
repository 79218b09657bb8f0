// The production record's lines: CSV with RFC 4180 quoting. A line ends with
// CR LF; a text that spans lines keeps its bare LF inside its quotes, so a
// line cut short by a power cut ends at the next CR LF and is found damaged
// there, instead of swallowing the lines after it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// One field as written: in quotes, with every quote doubled, when it holds
// a comma, a quote or a line break; as it is otherwise.
std::string CsvField(std::string_view text);

// The fields joined by commas and the CR LF that ends the line.
std::string CsvLine(const std::vector<std::string>& fields);

// Splits one line (without its CR LF) into its fields. False for a line
// that no writer of CsvLine makes: a quote left open, a character after a
// closing quote.
bool ParseCsvLine(std::string_view line, std::vector<std::string>& fields);
