#include "update/runs.h"

#include <cstdio>
#include <optional>
#include <utility>

#include "app/activity_log.h"
#include "app/messages.h"
#include "config/update_config.h"
#include "devicelink/transport_select.h"
#include "discovery/device_table.h"
#include "production/run_guards.h"
#include "production/serial_counter.h"
#include "update/bmp_map.h"
#include "update/controller_check.h"
#include "update/firmware_image.h"
#include "update/guard_report.h"
#include "update/personalise.h"
#include "update/program_sequence.h"
#include "update/rom_code.h"
#include "update/run_outcome.h"
#include "update/run_stops.h"
#include "update/sequence_progress.h"
#include "update/string_address.h"
#include "update/transfer_length.h"
#include "update/verify_sequence.h"

namespace {

constexpr std::string_view kProgramTitle = "==  Internal System Program Ver1.60             ";
constexpr std::string_view kVerifyTitle = "==  Verify Firmware Program Ver1.60             ";
static_assert(kProgramTitle.size() == 48 && kVerifyTitle.size() == 48);

// Groups 1 to 3 cannot do without their string-address file; group 4 goes
// on with an image that is not personalised.
constexpr int kOptionalAddressGroup = 4;
constexpr std::uint8_t kBmpMapImageType = 6;
constexpr const char* kNotPersonalised = "Image sent without personalisation: no string-address file";

void StartBanner(std::string_view title) {
  ReplaceActivityLog(kLogRule);
  AppendLogLine(title);
  AppendLogLine(kLogRule);
}

}  // namespace

std::string ControllerCode() {
  return HardwareCode.substr(0, 4);
}

// The images of these controllers carry no serial number.
bool TakesSerial(const std::string& controller) {
  return controller != "6837" && controller != "6849";
}

std::string CounterLine() {
  char line[64];
  std::snprintf(line, sizeof line, "==  CEM= 0x%02x || PC= 0x%02x || CNT= 0x%04x",
                static_cast<unsigned>(SerialCounter.CEM), static_cast<unsigned>(SerialCounter.PC),
                static_cast<unsigned>(SerialCounter.CNT));
  return line;
}

// The serial the image will carry; a zero byte of a shorter configured
// serial adds nothing.
std::string SerialText(const SerialDescriptor& descriptor) {
  std::string serial;
  for (std::size_t k = 0; k < kSerialCharacters; ++k) {
    const char c =
        UpdateConfig.SerialActive != 0 ? UpdateConfig.Serial[k] : static_cast<char>(descriptor[2 + 2 * k]);
    if (c != '\0') serial += c;
  }
  return serial;
}

void StartProgramBanner() {
  StartBanner(kProgramTitle);
}

std::string RomCodeLine(const std::string& romCodeFile) {
  return "==  ROMCODE = " + romCodeFile + " || VxD DRIVER = " + DriverFileName + " ";
}

void RunProgram() {
  // A run cut off in an earlier session is settled first; its notice is not
  // this run's failure.
  StepResult recovered = GuardsAtRunStart();
  ShowGuardResult(StepResult::Notice(std::exchange(recovered.notice, {})), GuardMoment::kRun);
  RunTracker run("ISP", FileNameText(UpdateConfig.RomCodeFile));
  StartProgramBanner();
  if (StoppedAtGuard(run, recovered)) return;
  const std::string controller = ControllerCode();
  std::optional<StringAddressRecord> addresses;
  if (const int group = StringAddressGroup(controller); group != 0) {
    StringAddressRecord loaded;
    const StepResult result = LoadStringAddressRecord(controller, loaded);
    if (result.ok) {
      addresses = loaded;
    } else if (group != kOptionalAddressGroup && Stopped(result)) {
      return;
    }
  }
  BmpMap map{};
  if (addresses && BmpMapWanted(*addresses, UpdateConfig, controller) && Stopped(LoadBmpMap(map))) return;
  if (Stopped(LoadRomCode())) return;
  const SerialPlan plan{TakesSerial(controller), TakesSerial(controller) && UpdateConfig.SerialActive == 0};
  bool counterRead = false;
  if (StoppedBeforeSerial(run, plan, counterRead)) return;
  AppendLogLine(CounterLine());
  AppendLogLine(RomCodeLine(FileNameText(UpdateConfig.RomCodeFile)));
  AppendLogLine(kLogRule);
  SerialDescriptor descriptor{};
  if (Stopped(BuildSerialDescriptor(descriptor))) return;
  const std::string serial = SerialText(descriptor);
  AppendLogLine(kSerialNumberLabel);
  ActivityLog += serial;
  AppendLogLine(kLogRule);
  const bool carriesSerial = plan.takesSerial && addresses.has_value();
  if (StoppedAtGuard(run, GuardsWithSerial(plan, serial, carriesSerial))) return;
  if (addresses && Stopped(PersonaliseImage(*addresses, UpdateConfig, descriptor, controller, map))) return;
  if (const StepResult check = CheckImageForController(SelectedRecord().hwRevision, HardwareCode);
      !check.ok) {
    ShowFailure(check.message);
    return;
  }

  const std::optional<TransportKind> member = SelectTransport();
  if (!member || Stopped(CheckTransferLength(*member, FirmwareImage.length))) return;
  const std::uint32_t successBefore = IspCounters.success;
  run.Sent(*member, FirmwareImage.bytes, FirmwareImage.length, carriesSerial ? serial : std::string());
  if (plan.takesSerial && !addresses) run.Note(kNotPersonalised);
  IspProgramSequence(*member, FirmwareImage.length);
  // Any other change of the count means this reader did not take the
  // serial; the next reader must get the same number again.
  if (IspCounters.success != successBefore + 1) return;
  run.Passed();
  if (plan.savesCounter && counterRead) run.SaveCounter();
}

void StartVerifyBanner() {
  StartBanner(kVerifyTitle);
}

bool LoadVerifyImage() {
  const std::string controller = ControllerCode();
  // Only the 6823 images carry the bitmap map, which the reader holds
  // inside its scrambled payload; the image must carry it too to compare equal.
  StringAddressRecord addresses;
  BmpMap map{};
  bool withMap = false;
  if (controller == "6823") {
    if (Stopped(LoadStringAddressRecord(controller, addresses))) return false;
    withMap = BmpMapWanted(addresses, UpdateConfig, controller);
    if (withMap && Stopped(LoadBmpMap(map))) return false;
  }
  if (Stopped(LoadRomCode())) return false;
  if (withMap && FirmwareImage.Type() == kBmpMapImageType && Stopped(InsertBmpMap(addresses, map)))
    return false;
  AppendLogLine(RomCodeLine(FileNameText(UpdateConfig.RomCodeFile)));
  AppendLogLine(kLogRule);
  return true;
}

void RunVerify() {
  RunTracker run("Verify", FileNameText(UpdateConfig.RomCodeFile));
  StartVerifyBanner();
  if (!LoadVerifyImage()) return;
  const std::optional<TransportKind> member = SelectTransport();
  if (!member || Stopped(CheckTransferLength(*member, FirmwareImage.length))) return;
  run.Sent(*member, FirmwareImage.bytes, FirmwareImage.length);
  IspVerifySequence(*member, FirmwareImage.length);
  if (NotedFailure().empty()) run.Passed();
}
