// Scenarios of the update engine on a simulated machine: a working
// directory of its own, a world with one transport's Windows and drivers, the
// operator settings that select that transport, and the operator's view of
// what happened (boxes, the status dialog, the main dialog's log area).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "app/activity_log.h"
#include "config/update_config.h"
#include "devicelink/settings.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "sim/reader.h"
#include "tests/support/sim_world.h"
#include "tests/update/update_fixture.h"

namespace engine {

struct Transport {
  const char* name;
  TransportKind kind;
  const char* windows;
  const char* drivers;  // the world's drivers section
  int selfDriver;
  const char* driverFile;
};

// The log a sequence test starts from, and that log with lines added.
inline const std::string kStart = "\nbanner";
inline std::string Lines(const std::vector<std::string>& lines) {
  std::string text = kStart;
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

// A test image of the given length whose bytes follow i * step + offset.
inline Bytes PatternImage(std::size_t length, unsigned step, unsigned offset) {
  Bytes image(length);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * step + offset);
  return image;
}

inline const std::vector<Transport>& Transports() {
  static const std::vector<Transport> all = {
      {"PortDriver", TransportKind::PortDriver, "98", R"({"qndkpdrv": true})", 0, "QNDKPDRV.PDR"},
      {"Usb20PortDriver", TransportKind::Usb20PortDriver, "98", R"({"qn20disk": true})", 0, "QN20DISK.PDR"},
      {"Aspi", TransportKind::Aspi, "me", "{}", 0, ""},
      {"OwnDriverNt", TransportKind::OwnDriverNt, "2000", R"({"hxport": true})", 1, "HXPORT.SYS"},
      {"PassThrough", TransportKind::PassThrough, "xp", "{}", 0, ""},
  };
  return all;
}

inline const Transport& TransportOf(TransportKind kind) {
  return Transports()[static_cast<std::size_t>(kind)];
}

inline void PrintTo(const Transport& transport, std::ostream* out) {
  *out << transport.name;
}

inline std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param.name;
}

// The INQUIRY identity of a reader with the default identity.
inline constexpr const char* kReaderVendor = "";
inline constexpr const char* kReaderProduct = "USB Reader";
inline constexpr const char* kReaderRevision = "01.A";

// A world of `windows` with the given readers (JSON objects) and drivers.
inline std::string WorldText(const std::string& windows, const std::vector<std::string>& readers,
                             const std::string& drivers, const std::string& extra = "") {
  std::string world = R"({"windows": ")" + windows + R"(", "readers": [)";
  for (std::size_t i = 0; i < readers.size(); ++i) world += (i ? ", " : "") + readers[i];
  world += R"(], "drivers": )" + drivers;
  if (!extra.empty()) world += ", " + extra;
  return world + "}";
}

// One event of the operator's view, reduced to what a test compares.
inline std::string ViewLine(const nlohmann::json& e) {
  const std::string event = e.value("event", "");
  if (event == "msgbox") return "box " + e.value("icon", "") + ": " + e.value("text", "");
  if (e.value("dialog", 0) != 131) return "";
  if (event == "progress") {
    return "progress " + std::to_string(e.value("position", -1)) + " of " +
           std::to_string(e.value("low", -1)) + ".." + std::to_string(e.value("high", -1));
  }
  if (event == "text") {
    const int control = e.value("control", 0);
    return (control == 1014   ? "label: "
            : control == 1019 ? "area: "
                              : "control " + std::to_string(control) + ": ") +
           e.value("text", "");
  }
  return event;
}

class EngineTest : public UpdateFilesTest {
 protected:
  void TearDown() override {
    world_.reset();
    UpdateFilesTest::TearDown();
  }

  // Builds the machine and sets what the operator chose for `transport`;
  // UpdateConfig's IdentityA is the default reader's identity.
  void Start(const Transport& transport, const std::vector<std::string>& readers = {"{}"},
             const std::string& extra = "",
             testsupport::SimWorld::EndCheck check = testsupport::SimWorld::EndCheck::kClean) {
    transport_ = transport;
    world_ = std::make_unique<testsupport::SimWorld>(
        WorldText(transport.windows, readers, transport.drivers, extra), check);
    SelfDriverSelected = transport.selfDriver;
    SetDriverFileName(transport.driverFile);
    Usb20DriverSelected = IsUsb20Driver();
    testsupport::SetIdentity(UpdateConfig.IdentityA, kReaderVendor, kReaderProduct, kReaderRevision);
    ASSERT_EQ(SelectTransport(), transport.kind);
  }

  // What the device-information command leaves: the driver opened where the
  // transport has one to open, the readers discovered (which clears the log).
  void Discover() {
    if (IsPortDriver()) {
      ASSERT_EQ(OpenDriver(), 0);
    }
    DiscoverDevices(false);
  }

  // What an update command does before the run on the port-driver paths:
  // the driver that the USB 2.0 scan closed is opened again.
  void OpenForRun() {
    if (transport_.kind == TransportKind::Usb20PortDriver) {
      ASSERT_EQ(OpenDriver(), 0);
    }
  }

  bool IsPortDriver() const {
    return transport_.kind == TransportKind::PortDriver || transport_.kind == TransportKind::Usb20PortDriver;
  }

  testsupport::SimWorld& World() { return *world_; }
  sim::Reader& Reader(std::size_t index = 0) { return World().ReaderAt(index); }

  // Everything from here on counts for View(), Commands() and Sleeps().
  void Mark() {
    mark_ = World().Recorder().Events().size();
    commandMark_ = World().Machine().Readers().empty() ? 0 : Reader().Log().size();
    sleepMark_ = World().Calls("Sleep").size();
  }
  // The loader's commands the first reader took since Mark(): the
  // identity reads with which ASPI confirms the reader are left out.
  std::vector<sim::ReaderCommand> Commands() {
    std::vector<sim::ReaderCommand> commands;
    const auto& log = Reader().Log();
    for (std::size_t i = commandMark_; i < log.size(); ++i) {
      if (log[i].command != sim::ReaderCommand::kInquiry && log[i].command != sim::ReaderCommand::kReadInfo)
        commands.push_back(log[i].command);
    }
    return commands;
  }
  // How often the tool slept `ms` milliseconds since Mark().
  int Sleeps(int ms) {
    const std::vector<nlohmann::json> sleeps = World().Calls("Sleep");
    int count = 0;
    for (std::size_t i = sleepMark_; i < sleeps.size(); ++i) count += sleeps[i].value("ms", -1) == ms ? 1 : 0;
    return count;
  }
  // The boxes and the status dialog's events since Mark(), in order.
  std::vector<std::string> View() const {
    std::vector<std::string> view;
    const auto& events = world_->Recorder().Events();
    for (std::size_t i = mark_; i < events.size(); ++i) {
      std::string line = ViewLine(nlohmann::json::parse(events[i]));
      if (!line.empty()) view.push_back(std::move(line));
    }
    return view;
  }
  // Only the lines of View() that begin with `prefix`.
  std::vector<std::string> ViewOf(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : View())
      if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
    return lines;
  }
  // The status dialog's last progress position since Mark(); -1 for none.
  int LastPosition() const {
    const std::vector<std::string> progress = ViewOf("progress ");
    return progress.empty() ? -1 : std::stoi(progress.back().substr(9));
  }

  Transport transport_{};
  std::unique_ptr<testsupport::SimWorld> world_;
  std::size_t mark_ = 0;
  std::size_t commandMark_ = 0;
  std::size_t sleepMark_ = 0;
};

}  // namespace engine
