// The ISP command with Gang_readers: every reader the discovery found, up to
// the key's number, in one press, each its own run (its serial, journal
// line, record line, outcome and attempts). Through the system's disk
// drivers each reader runs on a thread of its own with its own handle;
// the dialog's thread takes their events and shows the board.
#pragma once

// Whether DEVICE.TXT asks for gang presses (a wrong value too: the press
// then stops on it rather than fall back to one reader).
bool GangModeSet();

void RunGangProgram();

// The verify command with Gang_readers: every reader found compared with
// the image as it is, each its own run and record line; no serial, no
// counter.
void RunGangVerify();
