// What the five transports do differently in the program and verify
// sequences: one row per TransportKind. The sequences are one algorithm each
// and read everything that differs from here.
//
//   member           preparation             text area  program steps  wait ms  release
//   PortDriver       none                    log        1 1 1 1 1 1 1  -        close PortDriverHandle
//   Usb20PortDriver  none                    log        1 1 1 1 1 1 1  -        close PortDriverHandle
//   Aspi             load, query, confirm    empty      3 2 - - - 1 -  3000     unload the library
//   OwnDriverNt      open the driver         empty      3 2 1 2 3 1 -  -        close NtDriverHandle
//   PassThrough      open the selected drive empty      3 2 2 2 2 4 -  -        close DriveHandle
//
// The program steps are taken when the dialog appears, the loader runs, the
// image is written, the write status is read, the write is accepted, the
// verify transfer is done and the verify matches; "-" is no step there. The
// wait comes before each verify transfer of the program sequence.
//
// Every member hands TransferImage the image buffer and the length; what
// goes over the wire is the transport's: the port driver and the Windows
// 2000 driver take the image and its length, the USB 2.0 port driver and
// ASPI send the padded length from the image buffer, pass-through sends the
// image followed by zeros up to the padded length.
#pragma once

#include <cstdint>

#include "devicelink/device_link.h"
#include "devicelink/settings.h"

// Step sizes of the program sequence's bar; 0 where a member does not step.
struct ProgramSteps {
  int start;        // the dialog appears
  int loaderRuns;   // the loader answered 0x9C
  int written;      // the program transfer went through
  int writeStatus;  // the write status was read
  int accepted;     // the loader accepted the write (0xA5)
  int verified;     // the verify transfer went through
  int matched;      // the verify answered 0x5A
};

struct SequenceMember {
  TransportKind kind;
  // The ActivityLog line of a failed preparation; nullptr where the
  // transport reports its own failures (ASPI, with three of them).
  const char* preparationFailure;
  // The program sequence shows the working log in the text area from the start.
  bool programShowsLog;
  ProgramSteps programSteps;
  // The program sequence waits this long before each verify transfer.
  std::uint32_t verifyWaitMs;
  // Its OpenLink is step 1 (the port drivers were opened by the command and
  // have nothing left to prepare); EnterIsp, GetIspStatus and TransferImage
  // carry the run; CloseLink is END, after every ending that followed a
  // successful preparation.
  DeviceLink& (*link)();
};

const SequenceMember& SequenceMemberOf(TransportKind kind);

// Step 1 of both sequences. On failure the member's line goes to the
// ActivityLog and the result is false; a failed preparation has released
// what it took, and nothing else is shown or counted.
bool PrepareTransport(const SequenceMember& member);
