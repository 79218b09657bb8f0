#include "platform/trace_option.h"

namespace platform {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

bool TraceOption(std::string_view commandLine, std::string& file) {
  std::string_view rest = Trim(commandLine);
  constexpr std::string_view kOption = "/trace";
  // Windows' own programs take their switches in any case.
  if (rest.size() < kOption.size()) return false;
  for (std::size_t i = 0; i < kOption.size(); ++i) {
    const char c = rest[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kOption[i]) return false;
  }
  rest = rest.substr(kOption.size());
  if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) return false;
  rest = Trim(rest);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  } else if (rest.find_first_of(" \t\"") != std::string_view::npos) {
    return false;
  }
  if (rest.empty()) return false;
  file = rest;
  return true;
}

}  // namespace platform
