/*
 * Turns script text into Action values. ParseScriptLine does the checking for both ways in:
 * ParseScript takes a whole text and hands over its actions at once, while ScriptReader::Next
 * pulls lines from a stream until one yields an action. Both count lines from 1, blank and comment
 * lines included, so an error message names the line as an editor counts it.
 */
#include "platform/headless/script.h"

#include <algorithm>
#include <charconv>

namespace headless {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
  rest = Trim(rest);
  std::size_t end = rest.find_first_of(" \t");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : Trim(rest.substr(end));
  return word;
}

// Takes 12, but not an empty word, nor 12a, where parsing stops before the end, nor 99999999999,
// which does not fit an int. A leading minus passes.
bool IsNumber(std::string_view s) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

bool ParseScriptLine(std::string_view line, int lineNo, const std::vector<std::string>& extraVerbs,
                     std::optional<Action>& action, std::string& error) {
  action.reset();
  line = Trim(line);
  // Success without an action: action was reset above, and callers tell this case from a parsed
  // line by its being empty.
  if (line.empty() || line.front() == '#') return true;
  Action parsed;
  parsed.line = lineNo;
  parsed.text = std::string(line);
  std::string_view rest = line;
  parsed.verb = std::string(NextWord(rest));
  auto fail = [&](const std::string& what) {
    error = "script line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  if (parsed.verb == "click") {
    std::string_view id = NextWord(rest);
    if (!IsNumber(id)) return fail("click needs a control id");
    if (!rest.empty()) return fail("click takes one control id");
    parsed.args.emplace_back(id);
  } else if (parsed.verb == "select") {
    std::string_view id = NextWord(rest);
    if (!IsNumber(id)) return fail("select needs a control id");
    if (rest.empty()) return fail("select needs the text of a row");
    parsed.args.emplace_back(id);
    // The row text is everything left after the ID, inner blanks kept: "select 7 Drive E" gives
    // {"7", "Drive E"}.
    parsed.args.emplace_back(rest);
  } else if (parsed.verb == "escape") {
    if (!rest.empty()) return fail("escape takes no argument");
  } else if (std::find(extraVerbs.begin(), extraVerbs.end(), parsed.verb) != extraVerbs.end()) {
    while (!rest.empty()) parsed.args.emplace_back(NextWord(rest));
  } else {
    return fail("unknown action '" + parsed.verb + "'");
  }
  action = std::move(parsed);
  return true;
}

bool ParseScript(std::string_view script, const std::vector<std::string>& extraVerbs,
                 std::vector<Action>& actions, std::string& error) {
  // Collected aside, so that on an error the caller's actions stay as they were.
  std::vector<Action> parsed;
  int lineNo = 0;
  while (!script.empty()) {
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script = end == std::string_view::npos ? std::string_view() : script.substr(end + 1);
    std::optional<Action> action;
    if (!ParseScriptLine(line, ++lineNo, extraVerbs, action, error)) return false;
    if (action) parsed.push_back(std::move(*action));
  }
  actions = std::move(parsed);
  return true;
}

bool ScriptReader::Next(Action& action) {
  // A recorded error ends the loop before another line is read, so after a bad line further calls
  // keep giving false.
  for (std::string line; error_.empty() && std::getline(in_, line);) {
    std::optional<Action> parsed;
    if (!ParseScriptLine(line, ++lineNo_, extraVerbs_, parsed, error_)) return false;
    if (parsed) {
      action = std::move(*parsed);
      return true;
    }
  }
  return false;
}

}  // namespace headless
