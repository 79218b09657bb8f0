// The last stage of a firmware update: the reader's firmware jumps into its
// ISP loader, the image is written in program mode and read back in verify
// mode, up to three times, and the loader's status byte is judged after
// every stage.
#pragma once

#include <cstdint>
#include <string>

#include "devicelink/device_link.h"
#include "devicelink/settings.h"
#include "update/sequence_members.h"

// Programs the first `length` bytes of FirmwareImage through `member`. The
// outcome shows only in the IspCounters (success rises by exactly one when
// the reader verified the image), the ActivityLog and the boxes shown.
void IspProgramSequence(TransportKind member, std::uint32_t length);

// What the sequence tells as it goes: the one-reader run shows it in the
// status dialog and its boxes, a reader of a gang press on its tile.
class ProgramWatcher {
 public:
  virtual ~ProgramWatcher() = default;
  // The bar moves on by `size` (0: no step at this point).
  virtual void Step(int size) = 0;
  // A progress line, shown at once.
  virtual void Line(const std::string& text) = 0;
  // The loader answered 0x9C: the run counts from here on.
  virtual void LoaderRuns() = 0;
  // The image is being read back.
  virtual void Verifying() = 0;
  // The run ended without a match; `counted` once the loader ran.
  virtual void Failed(const std::string& boxText, const std::string& logText, bool counted) = 0;
  // The reader verified the image; `line` is the last progress line.
  virtual void Matched(const std::string& line) = 0;
};

// The sequence's steps on a prepared link, for `image`'s first `length`
// bytes; `member` gives the steps and the wait before each verify.
void RunProgramSteps(const SequenceMember& member, DeviceLink& link, const std::uint8_t* image,
                     std::uint32_t length, ProgramWatcher& watcher);
