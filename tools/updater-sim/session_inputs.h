// What a world session and a replay both take from the command line: the
// operator script, the transcript, the working directory. Each refusal is
// one line on err naming the file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/headless/recorder.h"

namespace launcher {

enum class Input { kRead, kUnreadable, kDirectory };

// A directory opens like a file here and reads as nothing, which would pass
// for an empty world or script: it is refused by name. A pipe is read, so
// that a script can come from standard input.
Input ReadInput(const std::string& path, std::string& text);

// The script's actions; none for no file. False after the message.
bool LoadScript(const std::string& file, std::vector<headless::Action>& actions, std::ostream& err);

// The transcript: the file when one is named, else `fallback`.
class Transcript {
 public:
  bool Open(const std::string& file, std::ostream& fallback, std::ostream& err);
  std::ostream& Stream() { return *stream_; }
  // False, with the message, when it could not be written in full.
  bool Written(std::ostream& err);

 private:
  std::ofstream file_;
  std::string name_ = "standard output";
  std::ostream* stream_ = nullptr;
};

// Enters the working directory for the session and returns on every way out.
class WorkDirectory {
 public:
  ~WorkDirectory();
  bool Enter(const std::string& directory, std::ostream& err);

 private:
  bool entered_ = false;
  std::filesystem::path previous_;
};

// False, with the message, when an output could not be written in full (a
// full disk, a closed pipe).
bool Written(std::ostream& stream, const char* what, const std::string& name, std::ostream& err);

}  // namespace launcher
