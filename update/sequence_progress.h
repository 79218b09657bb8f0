// What the operator watches while a sequence talks to the reader: the status
// dialog and the sequence's working copy of the ActivityLog. Progress lines
// go to the working copy and are published at once, so the log never loses a
// line that was shown; failure lines go straight to the ActivityLog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The firmware needs this long to hand over to its loader.
inline constexpr std::uint32_t kLoaderStartMs = 100;
// A write that does not verify is tried again, three times in all.
inline constexpr unsigned kAttempts = 3;

// Texts that more than one of the program, verify and Memory Stick
// sequences show.
namespace sequence_text {
inline constexpr const char* kProgramLabel = "    ISP status : ";
inline constexpr const char* kJumpFailed = "Error!!! JMP ISP STATUS ERROR!!!";
inline constexpr const char* kLoaderStatusUnread = "Error!!! GET ISP STATUS ERROR!!!";
inline constexpr const char* kLoaderNot9c = "Error!!! JMP ISP reponse status  != 0x9c !!!";
inline constexpr const char* kProgramTransferFailed =
    "Error!!! ISP TRANSFER DATA ERROR WHEN PROGRAMING CODE!!!";
inline constexpr const char* kVerifyTransferFailed = "ERROR!!! ISP VERIFY Transfer Data Error!!!";
inline constexpr const char* kIspStatus = "SUCCESS! ISP STATUS:";
inline constexpr const char* kWritten = " [Write Data sucessfull]";
inline constexpr const char* kVerified = " [Verify Data sucessfull]";
// Before the second and the third attempt of a write.
inline constexpr const char* kProgramRetries[2] = {
    "Warning! Retry program the Firmware : 1st Time!!!",
    "Warning! Retry program the Firmware : 2st Time!!!",
};
}  // namespace sequence_text

class SequenceProgress {
 public:
  // Takes the working copy from the ActivityLog, creates a new status dialog
  // (it becomes ActiveStatusDlg), sets its range to 0..high, shows it, sets
  // the label and the text area: the working copy when showLog, else empty.
  SequenceProgress(std::uint16_t high, std::string_view label, bool showLog);

  // Sets the step size, then advances the bar by one step; a size of 0 means
  // that the sequence does not step at this point.
  void Step(int size);
  // Appends "\n" + text to the working copy without publishing it.
  void AddLine(std::string_view text);
  // ActivityLog := working copy; text area := working copy.
  void Publish();
  // ActivityLog := working copy; the text area keeps what it showed.
  void PublishToLog();
  void AddAndPublish(std::string_view text) {
    AddLine(text);
    Publish();
  }
  void Hide();

 private:
  std::string working_;
};

// The end of a failure branch, once the dialog is hidden: the box with the
// stop icon, and after the operator closed it the ActivityLog line.
void ReportFailure(std::string_view boxText, std::string_view logText);

// The sequence is over and its dialog hidden: the window goes, so that a
// long session does not pile up hidden dialogs.
void EndSequenceProgress();
