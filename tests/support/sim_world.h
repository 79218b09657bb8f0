// A scenario on a simulated machine: the machine built from a world
// description and installed as the kernel with its trace on, the headless
// recorder as the dialog backend, an application object and a main dialog
// made from the tool's template 102 as the main window, and the system's
// globals at the values the main dialog's initialisation gives them.
// Everything is uninstalled again when the fixture goes; with EndCheck::kClean
// it then also expects no violation, no open handle and no loaded library.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/recorder.h"
#include "sim/machine.h"

namespace testsupport {

inline constexpr const char* kSimAppName = "updater";

// Only one may exist at a time: the dialog library has one application.
class SimWorld {
 public:
  enum class EndCheck { kClean, kNone };

  explicit SimWorld(const std::string& world, EndCheck check = EndCheck::kClean);
  ~SimWorld();
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  sim::Machine& Machine() { return *machine_; }
  sim::Reader& ReaderAt(std::size_t index) { return *machine_->Readers()[index]; }
  headless::Recorder& Recorder() { return recorder_; }
  ui::CDialog& MainDialog() { return mainDialog_; }
  std::string ControlText(int id) const { return mainDialog_.GetDlgItemText(id); }

  // The recorder's events of one kind ("msgbox", "stdout", ...), in order.
  std::vector<nlohmann::json> EventsOf(const std::string& event) const;
  // The trace's events of one kernel call ("DeviceIoControl", ...) on a
  // device, in order; calls on the working directory's files are left out.
  std::vector<nlohmann::json> Calls(const std::string& call) const;

 private:
  class TestApp : public ui::CWinApp {
   public:
    bool InitInstance() override { return false; }
  };

  EndCheck check_;
  headless::Recorder recorder_;
  TestApp app_;
  ui::CDialog mainDialog_;
  std::unique_ptr<sim::Machine> machine_;
};

// Writes an INQUIRY identity (vendor 8, product 16, revision 4, each
// blank-padded) into IdentityA or IdentityB of UpdateConfig.
void SetIdentity(char (&identity)[28], const std::string& vendor, const std::string& product,
                 const std::string& revision);

}  // namespace testsupport
