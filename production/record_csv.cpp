#include "production/record_csv.h"

#include <algorithm>

bool IsBlank(char c, char separator) {
  return c == ' ' || (c == '\t' && separator != '\t');
}

std::string CsvField(std::string_view text, char separator) {
  if (text.find_first_of("\"\r\n") == std::string_view::npos &&
      text.find(separator) == std::string_view::npos)
    return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields, char separator, std::string_view lineEnd) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += separator;
    line += CsvField(fields[i], separator);
  }
  line += lineEnd;
  return line;
}

CsvSplit SplitCsvLine(std::string_view line, char separator, std::vector<std::string>& fields) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && IsBlank(line[i], separator)) ++i;
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) {
          fields.push_back(std::move(field));
          return CsvSplit::kQuoteOpen;
        }
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      while (i < line.size() && IsBlank(line[i], separator)) ++i;
      if (i < line.size() && line[i] != separator) return CsvSplit::kMalformed;
    } else {
      const std::size_t end = std::min(line.find(separator, i), line.size());
      std::size_t last = end;
      while (last > i && IsBlank(line[last - 1], separator)) --last;
      field.assign(line.substr(i, last - i));
      if (field.find('"') != std::string::npos) return CsvSplit::kMalformed;
      i = end;
    }
    fields.push_back(std::move(field));
    if (i >= line.size()) return CsvSplit::kWhole;
    ++i;  // the separator
  }
}

bool ParseCsvLine(std::string_view line, std::vector<std::string>& fields) {
  return SplitCsvLine(line, ',', fields) == CsvSplit::kWhole;
}
