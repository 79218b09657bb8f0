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

// The one-reader run: the status dialog, its boxes and the IspCounters.
class DialogWatcher final : public ProgramWatcher {
 public:
  explicit DialogWatcher(const SequenceMember& member)
      : progress_(kProgressHigh, sequence_text::kProgramLabel, member.programShowsLog) {}

  void Step(int size) override { progress_.Step(size); }
  void Line(const std::string& text) override { progress_.AddAndPublish(text); }
  void LoaderRuns() override { ++IspCounters.total; }
  void Verifying() override {}
  void Failed(const std::string& boxText, const std::string& logText, bool counted) override {
    progress_.Hide();
    if (counted) ++IspCounters.error;
    ReportFailure(boxText, logText);
  }
  void Matched(const std::string& line) override {
    progress_.AddLine(line);
    ++IspCounters.success;
    progress_.Publish();
    progress_.Hide();
  }

 private:
  SequenceProgress progress_;
};

class ProgramRun {
 public:
  ProgramRun(const SequenceMember& member, DeviceLink& link, const std::uint8_t* image, std::uint32_t length,
             ProgramWatcher& watcher)
      : steps_(member.programSteps),
        verifyWaitMs_(member.verifyWaitMs),
        link_(link),
        image_(image),
        length_(length),
        watcher_(watcher) {}

  void Run() {
    watcher_.Step(steps_.start);
    if (!link_.EnterIsp()) return Fail(sequence_text::kJumpFailed);
    platform::Kernel().Sleep(kLoaderStartMs);
    std::uint8_t status = 0;
    if (!link_.GetIspStatus(status)) return Fail(sequence_text::kLoaderStatusUnread);
    if (status != isp_status::kLoaderRunning) {
      return Fail("Error!!! DEBUG : JMP ISP reponse status : " + Hex(status) + "\n" +
                  sequence_text::kLoaderNot9c);
    }
    watcher_.Line(sequence_text::kIspStatus + Hex(status) + " [Firmware jump into ISP now]");
    watcher_.Step(steps_.loaderRuns);
    watcher_.LoaderRuns();

    // Only a verify that does not match earns another attempt, which writes
    // the whole image again; the loader stays entered between attempts.
    for (unsigned attempt = 0;; ++attempt) {
      if (attempt > 0) watcher_.Line(sequence_text::kProgramRetries[attempt - 1]);
      if (!link_.TransferImage(image_, length_, kProgramMode)) {
        return FailCounted(sequence_text::kProgramTransferFailed);
      }
      watcher_.Step(steps_.written);
      if (!link_.GetIspStatus(status))
        return FailCounted("Error!!! GET ISP STATUS ERROR WHEN PROGRAMING CODE!!!");
      watcher_.Step(steps_.writeStatus);
      if (status != isp_status::kProgramAccepted)
        return FailCounted("ERROR!!! JMP ISP reponse status  != 0xA5 !!!");
      watcher_.Step(steps_.accepted);
      watcher_.Line(sequence_text::kIspStatus + Hex(status) + sequence_text::kWritten);
      watcher_.Verifying();
      if (verifyWaitMs_ != 0) platform::Kernel().Sleep(verifyWaitMs_);
      if (!link_.TransferImage(image_, length_, kVerifyMode)) {
        return FailCounted(sequence_text::kVerifyTransferFailed);
      }
      watcher_.Step(steps_.verified);
      if (!link_.GetIspStatus(status))
        return FailCounted("ERROR!!! GET ISP STATUS ERROR WHEN SEND DATA VERIFY!!!");
      if (status == isp_status::kVerifyEqual) break;
      if (attempt + 1 == kAttempts) {
        if (status == isp_status::kVerifyDiffers)
          return FailCounted("Error!!! ISP Data Verify Error, Program Fail!!!");
        return FailCounted("Error!!! ISP reponse status  != 0x5A or 0x33 !!!, Unknow Error Happen!!!",
                           "Error! ISP status != 0x5A or 0x33 !, Unknow Error Happen!!!");
      }
    }

    watcher_.Step(steps_.matched);
    watcher_.Matched(sequence_text::kIspStatus + Hex(status) + sequence_text::kVerified);
  }

 private:
  // Before the loader has answered 0x9C no counter moves.
  void Fail(const std::string& text) { watcher_.Failed(text, text, false); }
  // Once it has, every ending that is not a match is an error.
  void FailCounted(const std::string& boxText, const std::string& logText) {
    watcher_.Failed(boxText, logText, true);
  }
  void FailCounted(const std::string& text) { FailCounted(text, text); }

  const ProgramSteps& steps_;
  const std::uint32_t verifyWaitMs_;
  DeviceLink& link_;
  const std::uint8_t* const image_;
  const std::uint32_t length_;
  ProgramWatcher& watcher_;
};

}  // namespace

void IspProgramSequence(TransportKind member, std::uint32_t length) {
  const SequenceMember& row = SequenceMemberOf(member);
  if (!PrepareTransport(row)) return;
  {
    DialogWatcher watcher(row);
    ProgramRun(row, row.link(), FirmwareImage.bytes, length, watcher).Run();
  }
  row.link().CloseLink();
  EndSequenceProgress();
}

void RunProgramSteps(const SequenceMember& member, DeviceLink& link, const std::uint8_t* image,
                     std::uint32_t length, ProgramWatcher& watcher) {
  ProgramRun(member, link, image, length, watcher).Run();
}
