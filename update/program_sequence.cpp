/*
 * Takes a reader through one programming run: enter the loader, send the image in program mode,
 * send it again in verify mode, and judge a status byte after each of these. IspProgramSequence
 * prepares the transport and closes it; ProgramRun drives the link and the progress display in
 * between. The outcome leaves through the shared IspCounters and ReportFailure, not through a
 * return value. FirmwareImage must hold the finished image beforehand, since both transfers read
 * its bytes directly.
 */
#include "update/program_sequence.h"

#include <iterator>
#include <string>

#include "app/activity_log.h"
#include "devicelink/vendor_command.h"
#include "platform/kernel.h"
#include "update/firmware_image.h"
#include "update/sequence_members.h"
#include "update/sequence_progress.h"

namespace {

constexpr std::uint16_t kProgressHigh = 15;
// A retry shows entry attempt - 1, so the table needs one text for each attempt after the first:
// with three attempts, indices 0 and 1. Changing kAttempts alone stops the build here instead of
// reading past the table.
static_assert(std::size(sequence_text::kProgramRetries) == kAttempts - 1);

class ProgramRun {
 public:
  ProgramRun(const SequenceMember& member, std::uint32_t length)
      : steps_(member.programSteps),
        verifyWaitMs_(member.verifyWaitMs),
        link_(member.link()),
        length_(length),
        progress_(kProgressHigh, sequence_text::kProgramLabel, member.programShowsLog) {}

  void Run() {
    progress_.Step(steps_.start);
    if (!link_.EnterIsp()) return Fail(sequence_text::kJumpFailed);
    platform::Kernel().Sleep(kLoaderStartMs);
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) return Fail(sequence_text::kLoaderStatusUnread);
    if (status != isp_status::kLoaderRunning) {
      return Fail("Error!!! DEBUG : JMP ISP reponse status : " + Hex(status) + "\n" +
                  sequence_text::kLoaderNot9c);
    }
    progress_.AddAndPublish(sequence_text::kIspStatus + Hex(status) + " [Firmware jump into ISP now]");
    progress_.Step(steps_.loaderRuns);
    // From here each way out of Run adds one to either success or error, so a return added below
    // has to go through FailCounted or the totals stop agreeing.
    ++IspCounters.total;

    // Only a verify that does not match earns another attempt, which writes
    // the whole image again; the loader stays entered between attempts.
    for (unsigned attempt = 0;; ++attempt) {
      if (attempt > 0) progress_.AddAndPublish(sequence_text::kProgramRetries[attempt - 1]);
      if (!link_.TransferImage(FirmwareImage.bytes, length_, kProgramMode)) {
        return FailCounted(sequence_text::kProgramTransferFailed);
      }
      progress_.Step(steps_.written);
      if (!link_.GetIspStatus(status))
        return FailCounted("Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!");
      progress_.Step(steps_.writeStatus);
      if (status != isp_status::kProgramAccepted)
        return FailCounted("ERROR!!! JMP ISP reponse status  != 0xA5 !!!");
      progress_.Step(steps_.accepted);
      progress_.AddAndPublish(sequence_text::kIspStatus + Hex(status) + sequence_text::kWritten);
      if (verifyWaitMs_ != 0) platform::Kernel().Sleep(verifyWaitMs_);
      if (!link_.TransferImage(FirmwareImage.bytes, length_, kVerifyMode)) {
        return FailCounted(sequence_text::kVerifyTransferFailed);
      }
      progress_.Step(steps_.verified);
      if (!link_.GetIspStatus(status))
        return FailCounted("ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!");
      if (status == isp_status::kVerifyEqual) break;
      // Any status other than equal leads to a retry, even an unknown one; which it was matters
      // only for the text, once the attempts are used up.
      if (attempt + 1 == kAttempts) {
        if (status == isp_status::kVerifyDiffers)
          return FailCounted("Error!!! ISP Data Verify Error, Program Fail!!!");
        return FailCounted("Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                           "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!");
      }
    }

    progress_.Step(steps_.matched);
    progress_.AddLine(sequence_text::kIspStatus + Hex(status) + sequence_text::kVerified);
    ++IspCounters.success;
    progress_.Publish();
    progress_.Hide();
  }

 private:
  // Before the loader has answered 0x9C no counter moves.
  void Fail(const std::string& text) {
    progress_.Hide();
    ReportFailure(text, text);
  }
  // Once it has, every ending that is not a match is an error.
  void FailCounted(const std::string& boxText, const std::string& logText) {
    progress_.Hide();
    ++IspCounters.error;
    ReportFailure(boxText, logText);
  }
  void FailCounted(const std::string& text) { FailCounted(text, text); }

  // Refers into the SequenceMember given to the constructor, which therefore has to outlive the
  // run.
  const ProgramSteps& steps_;
  const std::uint32_t verifyWaitMs_;
  DeviceLink& link_;
  const std::uint32_t length_;
  SequenceProgress progress_;
};

}  // namespace

void IspProgramSequence(TransportKind member, std::uint32_t length) {
  const SequenceMember& row = SequenceMemberOf(member);
  if (!PrepareTransport(row)) return;
  // Run returns early on a failure without closing the link, so link and progress are ended here
  // for both outcomes.
  ProgramRun(row, length).Run();
  row.link().CloseLink();
  EndSequenceProgress();
}
