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
  return static_cast<bool>(in) || in.eof() ? Input::kRead : Input::kUnreadable;
}

bool LoadScript(const std::string& file, std::vector<headless::Action>& actions, std::ostream& err) {
  if (file.empty()) return true;
  std::string script;
  switch (ReadInput(file, script)) {
    case Input::kRead:
      break;
    case Input::kUnreadable:
      err << "updater-sim: cannot read the script '" << file << "'\n";
      return false;
    case Input::kDirectory:
      err << "updater-sim: the script '" << file << "' is a directory\n";
      return false;
  }
  std::string error;
  if (!headless::ParseScript(script, {"replug"}, actions, error)) {
    err << "updater-sim: " << file << ": " << error << "\n";
    return false;
  }
  return true;
}

bool Transcript::Open(const std::string& file, std::ostream& fallback, std::ostream& err) {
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
