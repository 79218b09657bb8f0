// The files the tool keeps or reads, in one list: DEVICE.TXT; SERIAL.TXT and,
// beside its data, SERIAL.NEW, SERIAL.RUN and SERIAL.LCK; UPDATER.LCK; the
// record, the images and the address file that DEVICE.TXT names; the pool's
// POOL.TXT, POOL.CSV, POOL.LCK and POOL.NEW in the pool's folder.
//
// A name is not enough to know one of them: a link, a hard link, another
// spelling or another folder ("..\pool\POOL.CSV") reaches the same file. A
// file is known by its identity instead, the volume serial number and file
// index that GetFileInformationByHandle gives for an open handle. An output
// written over one of these files destroys it (the counter overwritten with
// a trace) or never ends (a trace that grows while the tool reads it).
#pragma once

#include <string>
#include <vector>

#include "platform/kernel.h"

struct ToolFile {
  std::string name;  // as the operator knows it: "SERIAL.LCK", "HISTORY.CSV"
  std::string path;  // as the tool opens it
};

// The files' names alone, as DEVICE.TXT (read into UpdateConfig) sets them;
// without the record's own where `withRecord` is clear.
std::vector<std::string> ToolFileNames(bool withRecord = true);

// The list as DEVICE.TXT (read into UpdateConfig) and SERIAL.TXT's link set
// it now. Names DEVICE.TXT leaves empty are left out, and so are the pool's
// files where DEVICE.TXT sets no pool.
std::vector<ToolFile> ToolFiles();

// Whether `name` names the same file as `other` in one folder, as Windows
// compares names: in any letter case, a leading ".\" and trailing dots and
// blanks aside.
bool SameFileName(const std::string& name, const std::string& other);

struct FileIdentity {
  platform::DWORD volume = 0;
  platform::DWORD indexHigh = 0;
  platform::DWORD indexLow = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file; false when the file system does not tell.
bool IdentityOfHandle(platform::HANDLE file, FileIdentity& identity);

// The identity of the file at `path`, opened with no access so that no share
// mode keeps it out and nothing of it changes; false when it does not open
// (it does not exist, or is a folder or a device).
bool IdentityOfPath(const std::string& path, FileIdentity& identity);

// The first file of `files` that is `identity`, other than the one opened as
// `except` (a file is itself); nullptr for none.
const ToolFile* ToolFileWithIdentity(const std::vector<ToolFile>& files, const FileIdentity& identity,
                                     const std::string& except = std::string());

// Before a front end writes `path` (a trace, a transcript). The file is
// opened without truncation first and compared with every tool file; one
// that does not exist is made with CREATE_NEW, which a link to nothing
// refuses (a link to a tool file not made yet, such as SERIAL.NEW), and then
// compared the same way, so that a name where the tool makes one of its
// files later is found too (the file made is removed again then).
enum class OutputCheck {
  kClear,     // written by nobody else: the caller may truncate and write it
  kToolFile,  // `toolFile` names which
  kNoTarget,  // a link to a file that does not exist
  kUnopened,  // it opens neither way (a folder, a missing folder), or the file system tells no
              // identity: the caller's own open decides
};
OutputCheck CheckOutputFile(const std::string& path, std::string& toolFile);

// For a front end before the session starts: DEVICE.TXT read into
// UpdateConfig where there is one, so that ToolFiles names the record and
// the images. Silent: a missing DEVICE.TXT is the main dialog's to report.
// The caller resets the process state before the session.
void LoadToolFileNames();
