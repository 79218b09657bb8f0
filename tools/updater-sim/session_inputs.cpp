/*
 * Opens what a session takes from its command line and settles it at the end. An empty name means
 * nothing was asked for and succeeds; otherwise a failure goes to err and returns false. A script
 * passes through Open, then Attach, which feeds its actions to the recorder, and Finished tells
 * afterwards whether a bad line stopped it. Output is judged last, when Written flushes the
 * stream.
 */
#include "tools/updater-sim/session_inputs.h"

#include <ostream>
#include <sstream>

namespace launcher {

Input ReadInput(const std::string& path, std::string& text) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Input::kDirectory;
  std::ifstream in(path, std::ios::binary);
  if (!in) return Input::kUnreadable;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  // An empty file sets failbit on buffer, not on in, so it still counts as kRead, with empty text.
  return static_cast<bool>(in) || in.eof() ? Input::kRead : Input::kUnreadable;
}

bool ScriptFeed::Open(const std::string& file, std::ostream& err) {
  if (file.empty()) return true;
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    err << "updater-sim: the script '" << file << "' is a directory\n";
    return false;
  }
  in_.open(file, std::ios::binary);
  if (!in_) {
    err << "updater-sim: cannot read the script '" << file << "'\n";
    return false;
  }
  file_ = file;
  const std::vector<std::string> verbs = {"replug"};
  if (std::filesystem::is_regular_file(file, ec)) {
    headless::ScriptReader check(in_, verbs);
    for (headless::Action action; check.Next(action);) {
    }
    if (!check.Error().empty() || in_.bad()) {
      err << "updater-sim: " << file << ": "
          << (check.Error().empty() ? std::string("cannot be read") : check.Error()) << "\n";
      return false;
    }
    // The check has run the stream to its end, and seekg fails while failbit is set: the flags go
    // first, so that reader_ starts at the first line again.
    in_.clear();
    in_.seekg(0);
  }
  reader_ = std::make_unique<headless::ScriptReader>(in_, verbs);
  return true;
}

void ScriptFeed::Attach(headless::Recorder& recorder) {
  if (reader_ == nullptr) return;
  // The function holds a plain pointer to the reader, so this ScriptFeed must outlive the last
  // action asked of it.
  recorder.SetScriptSource(
      [reader = reader_.get()](headless::Action& action) { return reader->Next(action); });
}

bool ScriptFeed::Finished(std::ostream& err) {
  if (reader_ == nullptr || reader_->Error().empty()) return true;
  err << "updater-sim: " << file_ << ": " << reader_->Error() << "\n";
  return false;
}

bool Transcript::Open(const std::string& file, std::ostream& fallback, std::ostream& err) {
  // Set before the file is tried, so that Stream() has a target even after a failed open.
  stream_ = &fallback;
  if (file.empty()) return true;
  file_.open(file, std::ios::binary | std::ios::trunc);
  if (!file_) {
    err << "updater-sim: cannot write the transcript '" << file << "'\n";
    return false;
  }
  name_ = file;
  stream_ = &file_;
  return true;
}

bool Transcript::Written(std::ostream& err) {
  return launcher::Written(*stream_, "transcript", name_, err);
}

WorkDirectory::~WorkDirectory() {
  // The error_code overload keeps a failed return from throwing out of the destructor.
  std::error_code ec;
  if (entered_) std::filesystem::current_path(previous_, ec);
}

bool WorkDirectory::Enter(const std::string& directory, std::ostream& err) {
  if (directory.empty()) return true;
  std::error_code ec;
  previous_ = std::filesystem::current_path(ec);
  std::filesystem::current_path(directory, ec);
  if (ec) {
    err << "updater-sim: cannot enter the working directory '" << directory << "'\n";
    return false;
  }
  entered_ = true;
  return true;
}

bool Written(std::ostream& stream, const char* what, const std::string& name, std::ostream& err) {
  stream.flush();
  if (stream) return true;
  err << "updater-sim: cannot write the " << what << " '" << name << "'\n";
  return false;
}

}  // namespace launcher
