// One operator session on a simulated machine, run through the launcher as
// `updater-sim --world --workdir --script` would, in a fresh working
// directory holding the sample DEVICE.TXT, SERIAL.TXT and images.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace scenario {

struct Box {
  std::string owner;
  std::string caption;
  std::string icon;
  std::string text;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& box, std::ostream* out);

class Session {
 public:
  // world: the world description (JSON text).
  explicit Session(std::string world);
  ~Session();

  // Replaces a file of the working directory.
  void WriteFile(const std::string& name, const std::string& text) const;
  std::string ReadFile(const std::string& name) const;

  // Plays the script; returns the launcher's exit status.
  int Run(const std::string& script);

  const std::vector<nlohmann::json>& Events() const { return events_; }
  std::vector<Box> Boxes() const;
  // Every text the tool set on a control of the main dialog, in order.
  std::vector<std::string> Texts(int control) const;
  // The last of them, or "" when there was none.
  std::string Last(int control) const;
  std::string Errors() const { return errors_; }
  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::string world_;
  std::filesystem::path dir_;
  std::vector<nlohmann::json> events_;
  std::string errors_;
};

}  // namespace scenario
