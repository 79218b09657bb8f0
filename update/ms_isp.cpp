#include "update/ms_isp.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "app/activity_log.h"
#include "app/messages.h"
#include "config/update_config.h"
#include "devicelink/port_driver.h"
#include "devicelink/transports.h"
#include "devicelink/vendor_command.h"
#include "discovery/device_table.h"
#include "discovery/discover.h"
#include "platform/kernel.h"
#include "update/firmware_image.h"
#include "update/rom_code.h"
#include "update/run_outcome.h"
#include "update/runs.h"
#include "update/sequence_progress.h"

namespace {

constexpr long kMsImageLimit = 32768;
constexpr std::uint16_t kProgressHigh = 10;
// Step sizes: the dialog appears, the loader runs, its revision is read,
// and each transfer, status read and rejected attempt.
constexpr int kStartStep = 1;
constexpr int kLoaderStep = 3;
constexpr int kRevisionStep = 2;
constexpr int kTransferStep = 2;
static_assert(std::size(sequence_text::kProgramRetries) == kAttempts - 1);

// These 32K codes know no verify command, and their loader cannot be
// ordered back: one pass, and the operator re-plugs the reader.
constexpr std::array<std::string_view, 3> kSinglePassRevisions = {"verM1.1a", "verM1.2a", "verM1.2b"};
constexpr std::string_view kVersionPrefix = "ver";

constexpr const char* kJumpFailed = "Error!!! JMP MS ISP STATUS ERROR!!!";
constexpr const char* kStatusUnread = "Error!!! GET MS ISP STATUS ERROR!!!";
constexpr const char* kJumpStatus = "Error!!! DEBUG : JMP MS ISP reponse status : ";
constexpr const char* kNoVerifyCommand = "ERROR: Device Not Support Verify Cammand!! ";

// The Memory Stick revision of the reader the flow programs, as the scan
// filled its record: with two readers the information block holds the one
// read last. A zero character adds nothing.
std::string MsFirmwareRevision() {
  std::string text;
  for (const char c : SelectedRecord().msFwRevision) {
    if (c != 0) text += c;
  }
  return text;
}

std::string Banner(bool verify) {
  const std::string rule(kLogRule);
  return rule + "\n" +
         (verify ? "==  MS Romcode Verify Program  Ver1.10                =="
                 : "==  MS Internal System Program Ver1.10                ==") +
         "\n" + rule + "\n" + RomCodeLine(FileNameText(UpdateConfig.MsRomCodeFile)) + "\n" + rule;
}

class MsIspRun {
 public:
  MsIspRun(unsigned mode, RunTracker& run)
      : mode_(mode),
        run_(run),
        link_(PortDriverLink()),
        progress_(kProgressHigh, Verify() ? " Verify status : " : sequence_text::kProgramLabel, true) {}
  MsIspRun(const MsIspRun&) = delete;
  MsIspRun& operator=(const MsIspRun&) = delete;
  ~MsIspRun() { CloseImage(); }

  void Run() {
    progress_.Step(kStartStep);
    if (!LoadImage()) return;
    if (ScanPortDriver() != 0) {
      return Fail(std::string("ERROR: Device Not Ready for ISP!! ") + "\n" +
                  "  P/S: May be the [MS Card not insert] or other problem!!!");
    }
    const std::string codeRevision = MsFirmwareRevision();
    progress_.AddLine((Verify() ? "MS 32K Revision :" : "MS 32K Revision[before ISP]:") + codeRevision);
    progress_.PublishToLog();
    if (std::find(kSinglePassRevisions.begin(), kSinglePassRevisions.end(), codeRevision) !=
        kSinglePassRevisions.end()) {
      singlePass_ = true;
      if (Verify()) return Fail(kNoVerifyCommand);
    }

    run_.Sent(TransportKind::PortDriver, FirmwareImage.bytes, FirmwareImage.length);
    if (EnterMsIsp() != 0) return Fail(kJumpFailed);
    platform::Kernel().Sleep(kLoaderStartMs);
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) return Fail(kStatusUnread);
    if (status != isp_status::kLoaderRunning) {
      return Fail(kJumpStatus + Hex(status) + "\n" + "Error!!! JMP MS ISP reponse status  != 0x9c !!!");
    }
    progress_.AddAndPublish("SUCCESS! MS ISP STATUS:" + Hex(status) + " [F/W jump into MS ISP now]");
    progress_.Step(kLoaderStep);

    // The loader has taken the interface's place in the information block.
    if (ScanPortDriver() != 0) {
      return Fail(kNoVerifyCommand + std::string("\n") +
                  "  P/S: Device must remove from PC, then connect again.");
    }
    std::string loaderRevision = MsFirmwareRevision();
    if (loaderRevision.compare(0, kVersionPrefix.size(), kVersionPrefix) != 0) {
      singlePass_ = true;
      loaderRevision = Verify() ? std::string("Not Support Get Version!!!") + "\n" +
                                      "Warning: Device must remove from PC, then connect again."
                                : "Not Support Get Version.";
    }
    progress_.AddAndPublish("MS 4K_ISPCode  Revision :" + loaderRevision);
    progress_.Step(kRevisionStep);

    if (!Transfer(status)) return;
    CloseImage();
    if (status == isp_status::kProgramAccepted) {
      progress_.AddLine(sequence_text::kIspStatus + Hex(status) +
                        (Verify() ? sequence_text::kVerified : sequence_text::kWritten));
    } else {
      // The attempt lines already tell what went wrong; the dialog stays up.
      ShowFailure("Error!!! MS ISP OR Verify Fail!!!");
    }
    progress_.Publish();
    if (singlePass_) {
      ClosePortDriver();
      progress_.Hide();
      return;
    }
    JumpBack();
  }

 private:
  // Up to three attempts (one in a single pass) until the loader answers
  // 0xA5. False when a transfer or its status read failed: the run is over.
  bool Transfer(std::uint8_t& status) {
    const char* failed = Verify() ? "Error!!! ISP TRANSFER DATA ERROR WHEN Verify CODE!!!"
                                  : sequence_text::kProgramTransferFailed;
    for (unsigned attempt = 0; attempt < kAttempts; ++attempt) {
      if (attempt > 0) progress_.AddAndPublish(sequence_text::kProgramRetries[attempt - 1]);
      if (!link_.TransferImage(FirmwareImage.bytes, FirmwareImage.length, mode_)) {
        Fail(failed);
        return false;
      }
      progress_.Step(kTransferStep);
      if (!link_.GetIspStatus(status)) {
        Fail(failed);
        return false;
      }
      progress_.Step(kTransferStep);
      if (status == isp_status::kProgramAccepted) break;
      progress_.AddLine("Error!!! DEBUG : MS ISP reponse status : " + Hex(status) + "\n" +
                        "Error!!! JMP MS ISP reponse status  != 0xA5 !!!");
      progress_.Step(kTransferStep);
      if (singlePass_) break;
    }
    return true;
  }

  // Orders the interface back into its 32K code. A failed order has closed
  // the port-driver handle itself.
  void JumpBack() {
    if (EnterMsIsp() != 0) {
      progress_.Hide();
      ReportFailure(kJumpFailed, "Error!!! JMP MS 32K STATUS ERROR!!!");
      return;
    }
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) {
      progress_.Hide();
      ReportFailure(kStatusUnread, "Error!!! GET MS 32K STATUS ERROR!!!");
    } else if (status != isp_status::kLoaderRunning) {
      progress_.Hide();
      const std::string text =
          kJumpStatus + Hex(status) + "\n" + "Error!!! JMP MS 32K reponse status  != 0x9c !!!";
      ReportFailure(text, text);
    } else {
      progress_.AddAndPublish("SUCCESS! MS STATUS:" + Hex(status) + " [F/W jump into MS 32K now]");
    }
    ClosePortDriver();
    progress_.Hide();
  }

  // The whole file goes into the image buffer from byte 0; it stays open
  // until the transfers are over.
  bool LoadImage() {
    const StepResult loaded = LoadImageFile(FileNameText(UpdateConfig.MsRomCodeFile), kMsImageLimit, &file_);
    if (!loaded.ok) {
      Fail(loaded.message, loaded.logText);
      return false;
    }
    return true;
  }

  // Every ending before the transfers are over: hide, box, log, and give the
  // port driver and the file back. ClosePortDriver does nothing where
  // EnterMsIsp or a failed scan has closed the handle already.
  void Fail(const std::string& boxText, const std::string& logText) {
    progress_.Hide();
    ReportFailure(boxText, logText);
    ClosePortDriver();
    CloseImage();
  }
  void Fail(const std::string& text) { Fail(text, text); }

  void CloseImage() {
    if (file_ != platform::INVALID_HANDLE_VALUE) platform::Kernel().CloseHandle(file_);
    file_ = platform::INVALID_HANDLE_VALUE;
  }

  bool Verify() const { return mode_ != 0; }

  const unsigned mode_;
  RunTracker& run_;
  DeviceLink& link_;
  SequenceProgress progress_;
  platform::HANDLE file_ = platform::INVALID_HANDLE_VALUE;
  bool singlePass_ = false;
};

}  // namespace

void RunMsIsp(unsigned mode) {
  RunTracker run(mode != 0 ? "MS Verify" : "MS ISP", FileNameText(UpdateConfig.MsRomCodeFile));
  // The order into the Memory Stick loader goes to the first reader,
  // whichever is selected.
  if (DeviceTable.count > 0) run.OnReader(0);
  ReplaceActivityLog(Banner(mode != 0));
  MsIspRun(mode, run).Run();
  if (NotedFailure().empty()) run.Passed();
  EndSequenceProgress();
}
