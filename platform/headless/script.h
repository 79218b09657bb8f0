// The operator script of a headless session: one action per line, '#'
// starts a comment, blank lines are skipped (see recorder.h for the verbs).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace headless {

struct Action {
  int line = 0;
  std::string text;  // the line as written, blanks at its ends aside
  std::string verb;
  std::vector<std::string> args;  // for select: {ID, TEXT}
};

// One line, number lineNo: its action, or none for a blank or comment line.
// False with a message that names the line for a line that is no action.
bool ParseScriptLine(std::string_view line, int lineNo, const std::vector<std::string>& extraVerbs,
                     std::optional<Action>& action, std::string& error);

// Parses a script. On error returns false and sets error to a message that
// names the line; no action is returned then.
bool ParseScript(std::string_view script, const std::vector<std::string>& extraVerbs,
                 std::vector<Action>& actions, std::string& error);

// A script read line by line as it is played: only the current line is in
// memory, whatever the script's length.
class ScriptReader {
 public:
  ScriptReader(std::istream& in, std::vector<std::string> extraVerbs)
      : in_(in), extraVerbs_(std::move(extraVerbs)) {}
  // The next action; false at the end of the script or at a line that is
  // no action (Error() then says which).
  bool Next(Action& action);
  const std::string& Error() const { return error_; }

 private:
  std::istream& in_;
  std::vector<std::string> extraVerbs_;
  int lineNo_ = 0;
  std::string error_;
};

}  // namespace headless
