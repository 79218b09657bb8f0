#include "update/verify_sequence.h"

#include <string>

#include "app/activity_log.h"
#include "devicelink/vendor_command.h"
#include "platform/kernel.h"
#include "update/firmware_image.h"
#include "update/program_sequence.h"
#include "update/sequence_members.h"
#include "update/sequence_progress.h"

namespace {

constexpr std::uint16_t kProgressHigh = 15;
constexpr const char* kLabel = "Verify status : ";
constexpr const char* kVerifyStatus = "SUCCESS! Verify STATUS:";
// Every member steps alike: at the start, when the loader runs, on a match.
constexpr int kStepSize = 5;
// Shown before the second and the third attempt.
constexpr const char* kRetryWarnings[kAttempts - 1] = {
    "Warning! Retry Verify the Firmware : 1st Time!!!",
    "Warning! Retry Verify the Firmware : 2st Time!!!",
};

// The one-reader verify: the status dialog and its boxes; no counter moves.
class DialogWatcher final : public ProgramWatcher {
 public:
  DialogWatcher() : progress_(kProgressHigh, kLabel, true) {}

  void Step(int size) override { progress_.Step(size); }
  void Line(const std::string& text) override { progress_.AddAndPublish(text); }
  void LoaderRuns() override {}
  void Verifying() override {}
  void Failed(const std::string& boxText, const std::string& logText, bool) override {
    progress_.Hide();
    ReportFailure(boxText, logText);
  }
  void Matched(const std::string& line) override {
    progress_.AddAndPublish(line);
    progress_.Hide();
  }

 private:
  SequenceProgress progress_;
};

class VerifyRun {
 public:
  VerifyRun(DeviceLink& link, const std::uint8_t* image, std::uint32_t length, ProgramWatcher& watcher)
      : link_(link), image_(image), length_(length), watcher_(watcher) {}

  void Run() {
    watcher_.Step(kStepSize);
    if (!link_.EnterIsp()) return Fail(sequence_text::kJumpFailed, "Error!!! JMP Verify STATUS ERROR!!!");
    platform::Kernel().Sleep(kLoaderStartMs);
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) {
      return Fail(sequence_text::kLoaderStatusUnread, "Error!!! GET Verify STATUS ERROR!!!");
    }
    if (status != isp_status::kLoaderRunning) {
      return Fail("Error!!! DEBUG : JMP Verify reponse status : " + Hex(status) + "\n" +
                  sequence_text::kLoaderNot9c);
    }
    watcher_.Line(kVerifyStatus + Hex(status) + " [Start Verify Firmware now]");
    watcher_.Step(kStepSize);
    watcher_.LoaderRuns();
    watcher_.Verifying();

    for (unsigned attempt = 0;; ++attempt) {
      if (attempt > 0) watcher_.Line(kRetryWarnings[attempt - 1]);
      if (!link_.TransferImage(image_, length_, kVerifyMode)) {
        return Fail(sequence_text::kVerifyTransferFailed);
      }
      if (!link_.GetIspStatus(status))
        return Fail("ERROR!!! GET Verify STATUS ERROR WHEN SEND DATA VERIFY!!!");
      if (status == isp_status::kVerifyEqual) break;
      if (attempt + 1 == kAttempts) {
        if (status == isp_status::kVerifyDiffers)
          return Fail("Error!!! Uncorrect Firmware version, Verify Fail !!!");
        return Fail("Error!!! Verify Reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                    "Error! Verify Reponse status != 0x5A or 0x33 !, Unknow Error Happen!!!");
      }
    }

    watcher_.Step(kStepSize);
    watcher_.Matched(kVerifyStatus + Hex(status) + sequence_text::kVerified);
  }

 private:
  void Fail(const std::string& boxText, const std::string& logText) {
    watcher_.Failed(boxText, logText, false);
  }
  void Fail(const std::string& text) { Fail(text, text); }

  DeviceLink& link_;
  const std::uint8_t* const image_;
  const std::uint32_t length_;
  ProgramWatcher& watcher_;
};

}  // namespace

void IspVerifySequence(TransportKind member, std::uint32_t length) {
  const SequenceMember& row = SequenceMemberOf(member);
  if (!PrepareTransport(row)) return;
  {
    DialogWatcher watcher;
    VerifyRun(row.link(), FirmwareImage.bytes, length, watcher).Run();
  }
  row.link().CloseLink();
  EndSequenceProgress();
}

void RunVerifySteps(DeviceLink& link, const std::uint8_t* image, std::uint32_t length,
                    ProgramWatcher& watcher) {
  VerifyRun(link, image, length, watcher).Run();
}
