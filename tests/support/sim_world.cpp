/*
 * Sets up and tears down one simulated machine per test, and turns recorded JSON lines into
 * objects the test can query. The constructor parses the world, installs the dialog backend and
 * the kernel, then resets the program's globals. The destructor checks for leftovers first, then
 * takes the same pieces down. Both queries parse the recorded lines afresh on each call, so they
 * reflect everything recorded so far.
 */
#include "tests/support/sim_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/activity_log.h"
#include "app/templates.h"
#include "config/update_config.h"
#include "devicelink/aspi.h"
#include "devicelink/nt_driver.h"
#include "devicelink/pass_through.h"
#include "devicelink/port_driver.h"
#include "devicelink/settings.h"
#include "discovery/device_table.h"
#include "platform/kernel.h"

namespace testsupport {

namespace {

std::unique_ptr<sim::Machine> Build(const std::string& world) {
  // The false argument turns parse exceptions off, so bad text yields a discarded value that can
  // be reported as a test failure.
  const nlohmann::json parsed = nlohmann::json::parse(world, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "the world is not JSON: " << world;
    // A default machine stands in after a failure, because the constructor dereferences the result
    // straight away.
    return std::make_unique<sim::Machine>();
  }
  std::string error;
  std::unique_ptr<sim::Machine> machine = sim::Machine::FromWorld(parsed, error);
  if (machine == nullptr) {
    ADD_FAILURE() << "the world is refused: " << error;
    return std::make_unique<sim::Machine>();
  }
  return machine;
}

// What a fresh process and the main dialog's initialisation leave: the
// settings at their start values, no driver chosen yet, no configuration
// read, every handle closed, the table, the log and the counters empty.
void ResetSystemGlobals() {
  OsKind = DetectOsKind();
  ResetOperatorSettings();
  SetDriverFileName("");
  UpdateConfig = UpdateConfigType{};
  DriveHandle = 0;
  NtDriverHandle = 0;
  PortDriverHandle = 0;
  aspi::ForgetEntryPoints();
  ClearDeviceTable();
  HardwareCode.clear();
  ClearActivityLog();
  ResetIspCounters();
}

}  // namespace

SimWorld::SimWorld(const std::string& world, EndCheck check)
    : check_(check), mainDialog_(MainDialogTemplate()), machine_(Build(world)) {
  ui::InstallBackend(&recorder_);
  app_.SetAppName(kSimAppName);
  app_.m_pMainWnd = &mainDialog_;
  machine_->EnableTrace(true);
  platform::InstallKernel(machine_.get());
  ResetSystemGlobals();
}

SimWorld::~SimWorld() {
  if (check_ == EndCheck::kClean) {
    // These checks must precede the cleanup below. They don't stop the test, so teardown still
    // runs when one fails.
    EXPECT_EQ(machine_->Violations(), std::vector<std::string>{});
    EXPECT_EQ(machine_->OpenHandleCount(), 0);
    EXPECT_EQ(machine_->LoadedLibraryCount(), 0);
  }
  // Nothing of this machine may reach the next test's.
  DriveHandle = 0;
  NtDriverHandle = 0;
  PortDriverHandle = 0;
  aspi::ForgetEntryPoints();
  // The window has to go while the backend is still installed.
  mainDialog_.DestroyWindow();
  app_.m_pMainWnd = nullptr;
  platform::InstallKernel(nullptr);
  ui::InstallBackend(nullptr);
}

std::vector<nlohmann::json> SimWorld::EventsOf(const std::string& event) const {
  std::vector<nlohmann::json> found;
  for (const std::string& line : recorder_.Events()) {
    nlohmann::json parsed = nlohmann::json::parse(line);
    if (parsed.value("event", "") == event) found.push_back(std::move(parsed));
  }
  return found;
}

std::vector<nlohmann::json> SimWorld::Calls(const std::string& call) const {
  std::vector<nlohmann::json> found;
  for (const std::string& line : machine_->Trace()) {
    nlohmann::json parsed = nlohmann::json::parse(line);
    // An event without a "file" field counts as a device call and is kept.
    if (parsed.value("call", "") == call && !parsed.value("file", false)) found.push_back(std::move(parsed));
  }
  return found;
}

void SetIdentity(char (&identity)[28], const std::string& vendor, const std::string& product,
                 const std::string& revision) {
  // Blanks go in first, so short values end up padded: "ABC" as vendor leaves five blanks before
  // the product at offset 8. Longer values are cut, and no terminator is written.
  std::memset(identity, ' ', sizeof identity);
  std::memcpy(identity, vendor.data(), std::min<std::size_t>(vendor.size(), 8));
  std::memcpy(identity + 8, product.data(), std::min<std::size_t>(product.size(), 16));
  std::memcpy(identity + 24, revision.data(), std::min<std::size_t>(revision.size(), 4));
}

}  // namespace testsupport
