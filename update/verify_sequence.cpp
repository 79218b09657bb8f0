/*
 * Runs a verify pass over one transport: the device is sent into its loader, the loader's status
 * is confirmed, then the image is sent in verify mode until the device reports a match or the
 * attempts run out. The transport must be prepared before the run, and the link is closed after it
 * whether it succeeded or failed. The run returns no result to its caller; a failure is reported
 * on the spot, after the progress display is hidden.
 */
#include "update/verify_sequence.h"

#include <string>

#include "app/activity_log.h"
#include "devicelink/vendor_command.h"
#include "platform/kernel.h"
#include "update/firmware_image.h"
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

class VerifyRun {
 public:
  VerifyRun(const SequenceMember& member, std::uint32_t length)
      : link_(member.link()), length_(length), progress_(kProgressHigh, kLabel, true) {}

  void Run() {
    progress_.Step(kStepSize);
    if (!link_.EnterIsp()) return Fail(sequence_text::kJumpFailed, "Error!!! JMP Verify STATUS ERROR!!!");
    // Gives the loader time to start before its status is asked for.
    platform::Kernel().Sleep(kLoaderStartMs);
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) {
      return Fail(sequence_text::kLoaderStatusUnread, "Error!!! GET Verify STATUS ERROR!!!");
    }
    if (status != isp_status::kLoaderRunning) {
      return Fail("Error!!! DEBUG : JMP Verify reponse status : " + Hex(status) + "\n" +
                  sequence_text::kLoaderNot9c);
    }
    progress_.AddAndPublish(kVerifyStatus + Hex(status) + " [Start Verify Firmware now]");
    progress_.Step(kStepSize);

    // Only a completed transfer answered by a status other than a match is tried again; a failed
    // transfer or status read ends the run at once. The loop has no bound of its own: the check of
    // attempt + 1 against kAttempts returns before kRetryWarnings could be indexed past its end.
    // Attempt 1, the second try, shows warning 0.
    for (unsigned attempt = 0;; ++attempt) {
      if (attempt > 0) progress_.AddAndPublish(kRetryWarnings[attempt - 1]);
      if (!link_.TransferImage(FirmwareImage.bytes, length_, kVerifyMode)) {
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

    progress_.Step(kStepSize);
    progress_.AddAndPublish(kVerifyStatus + Hex(status) + sequence_text::kVerified);
    progress_.Hide();
  }

 private:
  void Fail(const std::string& boxText, const std::string& logText) {
    progress_.Hide();
    ReportFailure(boxText, logText);
  }
  void Fail(const std::string& text) { Fail(text, text); }

  // Not closed by this class: IspVerifySequence closes the link once Run has returned, so the
  // early returns need no cleanup of it.
  DeviceLink& link_;
  const std::uint32_t length_;
  SequenceProgress progress_;
};

}  // namespace

void IspVerifySequence(TransportKind member, std::uint32_t length) {
  const SequenceMember& row = SequenceMemberOf(member);
  if (!PrepareTransport(row)) return;
  VerifyRun(row, length).Run();
  row.link().CloseLink();
  EndSequenceProgress();
}
