// What a world session and a replay both take from the command line: the
// operator script, the transcript, the working directory. Each refusal is
// one line on err naming the file.
#pragma once

#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/recorder.h"

namespace launcher {

enum class Input { kRead, kUnreadable, kDirectory };

// A directory opens like a file here and reads as nothing, which would pass
// for an empty world or script: it is refused by name. A pipe is read, so
// that a script can come from standard input.
Input ReadInput(const std::string& path, std::string& text);

// The operator script, read as it is played, so that a script of any
// length takes the same memory. A file is checked whole first, so that a
// bad line stops the session before anything runs; a pipe (a script from
// standard input) can be read only once and is checked as it is played.
class ScriptFeed {
 public:
  // False after the message for a script that is unreadable, a directory or
  // (a file) holds a line that is no action. No file: no action.
  bool Open(const std::string& file, std::ostream& err);
  // Hands the recorder its actions.
  void Attach(headless::Recorder& recorder);
  // False, with the message, when the session stopped at a bad line.
  bool Finished(std::ostream& err);

 private:
  std::string file_;
  std::ifstream in_;
  std::unique_ptr<headless::ScriptReader> reader_;
};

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
