#include "platform/trace_option.h"

#include <vector>

namespace platform {
namespace {

// The arguments as Windows programs split a command line: blanks separate
// them, double quotes group blanks into one and are dropped.
std::vector<std::string> Arguments(std::string_view line) {
  std::vector<std::string> arguments;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inArgument) arguments.push_back(current);
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) arguments.push_back(current);
  return arguments;
}

// Windows' own programs take their switches in any case.
bool IsTraceSwitch(const std::string& argument) {
  constexpr std::string_view kSwitch = "/trace";
  if (argument.size() != kSwitch.size()) return false;
  for (std::size_t i = 0; i < kSwitch.size(); ++i) {
    const char c = argument[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kSwitch[i]) return false;
  }
  return true;
}

}  // namespace

bool TraceOption(std::string_view commandLine, std::string& file) {
  const std::vector<std::string> arguments = Arguments(commandLine);
  if (arguments.size() != 2 || !IsTraceSwitch(arguments[0]) || arguments[1].empty()) return false;
  file = arguments[1];
  return true;
}

}  // namespace platform
