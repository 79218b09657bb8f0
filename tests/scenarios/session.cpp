#include "tests/scenarios/session.h"

#include <fstream>
#include <random>
#include <sstream>

#include "tools/updater-sim/launcher.h"

namespace scenario {
namespace fs = std::filesystem;

Session::Session(std::string world) : world_(std::move(world)) {
  std::random_device random;
  dir_ = fs::temp_directory_path() / ("updater-scenario-" + std::to_string(random()));
  fs::create_directories(dir_);
  fs::path source = UPDATER_SOURCE_DIR;
  fs::copy_file(source / "samples/DEVICE.TXT", dir_ / "DEVICE.TXT");
  fs::copy_file(source / "samples/SERIAL.TXT", dir_ / "SERIAL.TXT");
  for (const auto& entry : fs::directory_iterator(fs::path(UPDATER_BINARY_DIR) / "samples"))
    fs::copy_file(entry.path(), dir_ / entry.path().filename());
  WriteFile("world.json", world_);
}

Session::~Session() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void Session::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
}

std::string Session::ReadFile(const std::string& name) const {
  std::ifstream in(dir_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Session::Run(const std::string& script) {
  WriteFile("session.script", script);
  launcher::Options options;
  options.worldFile = (dir_ / "world.json").string();
  options.workdir = dir_.string();
  options.scriptFile = (dir_ / "session.script").string();
  options.transcriptFile = (dir_ / "transcript.jsonl").string();
  std::ostringstream out, err;
  int status = launcher::Run(options, out, err);
  errors_ = err.str();
  events_.clear();
  std::ifstream transcript(dir_ / "transcript.jsonl");
  for (std::string line; std::getline(transcript, line);) events_.push_back(nlohmann::json::parse(line));
  return status;
}

// The transcript writes each byte as its own code point; back to bytes.
static std::string Bytes(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xC0 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintTo(const Box& box, std::ostream* out) {
  *out << "{" << box.owner << ", \"" << box.caption << "\", " << box.icon << ", \"" << box.text << "\"}";
}

std::vector<Box> Session::Boxes() const {
  std::vector<Box> boxes;
  for (const auto& e : events_)
    if (e["event"] == "msgbox")
      boxes.push_back(Box{e["owner"], Bytes(e["caption"]), e["icon"], Bytes(e["text"])});
  return boxes;
}

std::vector<std::string> Session::Texts(int control) const {
  std::vector<std::string> texts;
  for (const auto& e : events_)
    if (e["event"] == "text" && e["dialog"] == 102 && e["control"] == control) texts.push_back(Bytes(e["text"]));
  return texts;
}

std::string Session::Last(int control) const {
  std::vector<std::string> texts = Texts(control);
  return texts.empty() ? std::string() : texts.back();
}

}  // namespace scenario
