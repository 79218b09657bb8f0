/*
 * Answers the tool's platform calls from a recording instead of from a machine. FromRecording
 * sorts the recorded lines into calls, kept in order, and ASPI completions, kept by the call
 * number they follow. A device, registry or system call is checked by Expect against the next
 * recorded call, takes its result from that line, and ends in Deliver, which completes the ASPI
 * requests that are due. Calls on ordinary files are not compared but carried out through files_.
 * The first difference sets diverged_; from then on Expect yields no line and the calls return
 * failures or defaults.
 */
#include "sim/replay_kernel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/bytes.h"

namespace sim {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// The two ASPI entry points are handed out as plain function pointers without an object, so they
// find their kernel here. The kernel loaded last takes the place.
ReplayKernel* active = nullptr;

// File handles of the replay: far above the small multiples of four that
// Windows and the simulated machine hand out for devices.
constexpr platform::HANDLE kFirstFileHandle = 0x40000000u;
constexpr std::size_t kSrbSize = 256;
// Offset of the status byte in an ASPI request block; Deliver sets it when a pending request has
// to fail.
constexpr std::size_t kSrbStatus = 1;
constexpr std::uint8_t kAspiError = 0x04;
// Registry functions return their error code instead of leaving it for GetLastError, so this is
// the answer itself once the replay has diverged.
constexpr platform::LONG kNoKey = platform::ERROR_FILE_NOT_FOUND;

// The arguments compared for each call, in the order the report names them.
const std::vector<std::string>& InputKeys(const std::string& call) {
  // A call without an entry, such as GetTickCount, is compared by its name alone.
  // SendASPI32Command has none either, but its request bytes are compared separately.
  static const std::map<std::string, std::vector<std::string>> keys = {
      {"CreateFileA", {"path", "access", "share", "creation", "flags"}},
      {"DeviceIoControl", {"handle", "code", "inLength", "outLength"}},
      {"CloseHandle", {"handle"}},
      {"Sleep", {"ms"}},
      {"LoadLibraryA", {"name"}},
      {"GetProcAddress", {"module", "name"}},
      {"FreeLibrary", {"module"}},
      {"RegOpenKeyExA", {"key", "subKey", "options", "sam"}},
      {"RegQueryValueExA", {"key", "name", "dataSize"}},
      {"RegCloseKey", {"key"}},
  };
  static const std::vector<std::string> none;
  const auto found = keys.find(call);
  return found != keys.end() ? found->second : none;
}

// The recording writes 8-bit text one code point per byte.
std::string Text(const char* text) {
  // Null becomes the empty text. A byte from 0x80 up becomes two UTF-8 bytes: 0xE4 gives 0xC3
  // 0xA4. Without this the comparison with the recorded text would fail, and dumping the value for
  // the report would throw on invalid UTF-8.
  std::string out;
  for (const char* p = text != nullptr ? text : ""; *p != 0; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Two digits make one byte: "0aff" gives 0x0A 0xFF, and an empty text gives no bytes. On false,
// `out` may hold the bytes converted so far.
bool FromHex(const json& value, Bytes& out) {
  out.clear();
  if (!value.is_string()) return false;
  const std::string& hex = value.get_ref<const std::string&>();
  if (hex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte = 0;
    if (std::sscanf(hex.c_str() + i, "%2x", &byte) != 1) return false;
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return true;
}

// A field that is absent reads as no bytes, so a caller that copies the result copies nothing.
Bytes HexField(const json& line, const char* key) {
  Bytes bytes;
  if (line.contains(key)) FromHex(line[key], bytes);
  return bytes;
}

// A null value stands for an absent field. Two absent fields therefore compare equal, and a loop
// over an absent array runs zero times.
json Value(const json& object, const std::string& key) {
  return object.contains(key) ? object[key] : json();
}

// Used for the recorded and the actual call alike, so the two lines of a report can be compared by
// eye. Absent arguments are left out, and the input is given only by its length, half the number
// of its hex digits.
std::string Describe(const std::string& call, const json& values) {
  std::string text = call;
  for (const std::string& key : InputKeys(call)) {
    const json value = Value(values, key);
    if (!value.is_null()) text += " " + key + "=" + value.dump();
  }
  if (values.contains("in"))
    text += " in=" + std::to_string(values["in"].get_ref<const std::string&>().size() / 2) + " bytes";
  return text;
}

std::string Byte(std::uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02x", value);
  return text;
}

// Addresses differ from run to run, so the four bytes of each address field are left out of the
// comparison: a field at 20 covers bytes 20 to 23. The fields of both sides count, which leaves a
// moved address to be reported as such and not as a differing byte.
bool Masked(std::size_t at, const std::vector<platform::AddressField>& fields, const json& recorded) {
  for (const auto& f : fields)
    if (at >= f.at && at < f.at + 4) return true;
  if (recorded.is_array())
    for (const json& f : recorded)
      if (at >= f.value("at", std::size_t{0}) && at < f.value("at", std::size_t{0}) + 4) return true;
  return false;
}

// The first difference in the request's bytes and buffers; empty when none.
std::string CompareBytes(const json& line, const Bytes& actual,
                         const std::vector<platform::AddressField>& fields) {
  const Bytes recorded = HexField(line, "in");
  const json buffers = Value(line, "buffers");
  // Must come first: the loop below indexes both byte arrays with one counter.
  if (recorded.size() != actual.size())
    return "in: " + std::to_string(actual.size()) + " bytes, recorded " + std::to_string(recorded.size());
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (recorded[i] != actual[i] && !Masked(i, fields, buffers))
      return "in byte " + std::to_string(i) + ": " + Byte(actual[i]) + ", recorded " + Byte(recorded[i]);
  const std::size_t count = buffers.is_array() ? buffers.size() : 0;
  // Equal counts let the loop below pair the two lists by position, so both must name their
  // buffers in the same order.
  if (count != fields.size())
    return "the request names " + std::to_string(fields.size()) + " buffers, recorded " +
           std::to_string(count);
  for (std::size_t k = 0; k < count; ++k) {
    const json& b = buffers[k];
    const platform::AddressField& f = fields[k];
    const std::string where = "the buffer at in byte " + std::to_string(f.at);
    if (b.value("at", std::size_t{0}) != f.at || b.value("routine", false) != f.routine)
      return "in byte " + std::to_string(f.at) + " carries another address than recorded";
    // A routine's address points at code, so there are no contents to compare.
    if (f.routine) continue;
    if (b.value("length", std::size_t{0}) != f.length)
      return where + ": " + std::to_string(f.length) + " bytes, recorded " +
             std::to_string(b.value("length", 0));
    // A buffer recorded without "in" is not compared by content; a shorter "in" checks only the
    // bytes it has.
    const Bytes in = HexField(b, "in");
    for (std::size_t i = 0; i < f.length && i < in.size(); ++i)
      if (in[i] != f.buffer[i])
        return "byte " + std::to_string(i) + " of " + where + ": " + Byte(f.buffer[i]) + ", recorded " +
               Byte(in[i]);
  }
  return "";
}

// The type each recorded field must have, so that a recording edited by
// hand is refused by name instead of failing half-way through the replay.
enum class Kind { kNumber, kText, kFlag, kHex, kBuffers, kResult };

// Serves the fields of a line and those of the entries in its "buffers" alike. A field name that
// is not listed here passes unchecked.
const std::map<std::string, Kind>& FieldKinds() {
  static const std::map<std::string, Kind> kinds = {
      {"n", Kind::kNumber},          {"call", Kind::kText},
      {"file", Kind::kFlag},         {"path", Kind::kText},
      {"subKey", Kind::kText},       {"name", Kind::kText},
      {"from", Kind::kText},         {"to", Kind::kText},
      {"resolved", Kind::kText},     {"access", Kind::kNumber},
      {"share", Kind::kNumber},      {"creation", Kind::kNumber},
      {"flags", Kind::kNumber},      {"handle", Kind::kNumber},
      {"code", Kind::kNumber},       {"inLength", Kind::kNumber},
      {"outLength", Kind::kNumber},  {"length", Kind::kNumber},
      {"ms", Kind::kNumber},         {"module", Kind::kNumber},
      {"key", Kind::kNumber},        {"options", Kind::kNumber},
      {"sam", Kind::kNumber},        {"dataSize", Kind::kNumber},
      {"bufferSize", Kind::kNumber}, {"distance", Kind::kNumber},
      {"method", Kind::kNumber},     {"returned", Kind::kNumber},
      {"read", Kind::kNumber},       {"written", Kind::kNumber},
      {"high", Kind::kNumber},       {"type", Kind::kNumber},
      {"size", Kind::kNumber},       {"opened", Kind::kNumber},
      {"year", Kind::kNumber},       {"month", Kind::kNumber},
      {"day", Kind::kNumber},        {"hour", Kind::kNumber},
      {"minute", Kind::kNumber},     {"second", Kind::kNumber},
      {"request", Kind::kNumber},    {"after", Kind::kNumber},
      {"status", Kind::kNumber},     {"error", Kind::kNumber},
      {"found", Kind::kFlag},        {"in", Kind::kHex},
      {"out", Kind::kHex},           {"srb", Kind::kHex},
      {"data", Kind::kHex},          {"buffers", Kind::kBuffers},
      {"result", Kind::kResult},     {"at", Kind::kNumber},
      {"routine", Kind::kFlag},
  };
  return kinds;
}

// An even number of hex digits, none included, which is what FromHex needs to convert the whole
// text.
bool IsHex(const json& value) {
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  return text.size() % 2 == 0 && std::all_of(text.begin(), text.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c));
         });
}

// Declared ahead because OfKind and WrongField call each other: an entry of "buffers" is itself an
// object whose fields are checked.
bool OfKind(const json& value, Kind kind);

// The first field of `object` whose value is not of its kind; empty when none.
std::string WrongField(const json& object) {
  for (const auto& [key, value] : object.items()) {
    const auto kind = FieldKinds().find(key);
    if (kind != FieldKinds().end() && !OfKind(value, kind->second)) return key;
  }
  return "";
}

bool OfKind(const json& value, Kind kind) {
  switch (kind) {
    case Kind::kNumber:
      // Refuses negative and fractional numbers as well as text, so Number and the comparisons
      // meet only whole, non-negative values in these fields.
      return value.is_number_unsigned();
    case Kind::kText:
      return value.is_string();
    case Kind::kFlag:
      return value.is_boolean();
    case Kind::kHex:
      return IsHex(value);
    case Kind::kResult:
      // A failed open may be recorded as this text instead of a number; CreateFileA turns it back
      // into the handle value.
      return value.is_number_unsigned() || value == "INVALID_HANDLE_VALUE";
    case Kind::kBuffers:
      if (!value.is_array()) return false;
      for (const json& buffer : value)
        if (!buffer.is_object() || !WrongField(buffer).empty()) return false;
      return true;
  }
  return false;
}

// Copies no more than `room` bytes and ignores a null target, so a recorded answer longer than the
// tool's buffer is cut off.
void Put(const Bytes& bytes, void* to, std::size_t room) {
  if (to != nullptr) std::memcpy(to, bytes.data(), std::min(bytes.size(), room));
}

}  // namespace

// Reads one JSON object per line and gives up at the first bad one, returning null with its line
// number in `error`. Blank lines are skipped but counted, so the number agrees with a text
// editor's.
std::unique_ptr<ReplayKernel> ReplayKernel::FromRecording(std::istream& in, std::string& error) {
  std::unique_ptr<ReplayKernel> replay(new ReplayKernel);
  std::size_t lineNumber = 0;
  for (std::string text; std::getline(in, text);) {
    ++lineNumber;
    if (text.empty()) continue;
    // The last argument turns exceptions off; a text that does not parse comes back as a discarded
    // value.
    json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) {
      error = "line " + std::to_string(lineNumber) + " is not a JSON object";
      return nullptr;
    }
    if (!line.contains("call")) continue;  // a note of the machine
    if (const std::string field = WrongField(line); !field.empty()) {
      error = "line " + std::to_string(lineNumber) + ": the field \"" + field + "\" has the wrong type";
      return nullptr;
    }
    // A completion is no call of the tool, so it must stay out of calls_, where it would be
    // expected as one. "after" is the number of the call it followed, and Deliver uses it to
    // choose the moment.
    if (line["call"] == "ASPI completion") {
      const std::uint64_t after = line.value("after", std::uint64_t{0});
      replay->completions_.emplace(after, std::move(line));
    } else if (!line.value("file", false)) {
      // Lines marked as file calls are dropped, since those calls are carried out anew and never
      // reach Expect. The numbers in calls_ may therefore have gaps, which does not matter because
      // only their order is used.
      replay->calls_.push_back(std::move(line));
    }
  }
  replay->nextFile_ = kFirstFileHandle;
  // Set only after the whole recording has been read, so a failed load leaves an earlier kernel in
  // its place.
  active = replay.get();
  return replay;
}

ReplayKernel::~ReplayKernel() {
  // A kernel loaded later may have taken the place; its entry must survive the end of this one.
  if (active == this) active = nullptr;
}

// Gives 0 for an absent field or a text, so a line without "error" sets the last error to 0.
platform::DWORD ReplayKernel::Number(const json& line, const char* key) {
  const json value = Value(line, key);
  return value.is_number() ? value.get<DWORD>() : 0;
}

// Called for the first difference only: Expect and Matched both test diverged_ beforehand, so the
// report keeps describing the place where the paths parted. stop_ runs last, when the flag and the
// report are complete.
void ReplayKernel::Diverge(std::uint64_t number, const std::string& recorded, const std::string& actual,
                           const std::string& difference) {
  diverged_ = true;
  report_ = "the replay differs from the recording at call " + std::to_string(number) +
            "\n  recorded: " + recorded + "\n  actual:   " + actual + "\n";
  if (!difference.empty()) report_ += "  first difference: " + difference + "\n";
  if (stop_) stop_();
}

// Compares the call's name, then its arguments, then its input bytes, and moves on to the next
// line only if all agree. Null means the replay has diverged, now or earlier, and the caller must
// supply a failure answer. Callers read what they need from the line before Deliver, because a
// post routine run there can make calls of its own.
const json* ReplayKernel::Expect(const Actual& actual) {
  if (diverged_) return nullptr;
  json described = actual.args;
  // Describe looks only at the length of this text, so zeros, two digits per byte, stand in for
  // the contents.
  if (actual.in != nullptr) described["in"] = std::string(actual.inLength * 2, '0');
  const std::string actualText = Describe(actual.call, described);
  if (next_ >= calls_.size()) {
    // There is no recorded line to take a number from, so the report names the one after the last
    // match.
    Diverge(lastNumber_ + 1, "the recording ends", actualText, "");
    return nullptr;
  }
  const json& line = calls_[next_];
  const std::uint64_t number = line.value("n", std::uint64_t{0});
  const std::string call = line.value("call", "");
  const std::string recordedText = Describe(call, line);
  if (call != actual.call) {
    Diverge(number, recordedText, actualText, "another call");
    return nullptr;
  }
  for (const std::string& key : InputKeys(call)) {
    // An argument absent on both sides compares equal; one absent on a single side is a
    // difference.
    if (Value(line, key) != Value(actual.args, key)) {
      Diverge(number, recordedText, actualText, key);
      return nullptr;
    }
  }
  // Calls without an input buffer leave `in` null and skip this. DeviceIoControl and Send always
  // set it, even for a null buffer, so a recorded input that the tool no longer passes is noticed.
  if (actual.in != nullptr) {
    const std::string difference =
        CompareBytes(line, Bytes(actual.in, actual.in + actual.inLength), actual.fields);
    if (!difference.empty()) {
      Diverge(number, recordedText, actualText, difference);
      return nullptr;
    }
  }
  ++next_;
  lastNumber_ = number;
  return &line;
}

// To be asked when the session is over: recorded calls that were not made count as a difference
// too. Asked again, it returns the same answer without a second report.
bool ReplayKernel::Matched() {
  if (!diverged_ && next_ < calls_.size()) {
    const json& line = calls_[next_];
    Diverge(line.value("n", std::uint64_t{0}), Describe(line.value("call", ""), line), "the session ends",
            "");
  }
  return !diverged_;
}

// Completes ASPI requests, and runs at the end of each replayed call because that is where the
// recorded completions are placed. After a divergence the recording can no longer tell when
// requests end, so the pending ones are all failed at once.
void ReplayKernel::Deliver() {
  if (diverged_) {
    std::map<std::uint64_t, Request> failing;
    // Emptied before the first routine runs: a routine that calls into the kernel again enters
    // Deliver again, and must not find the same requests still pending.
    failing.swap(outstanding_);
    for (auto& [number, request] : failing) {
      // The status goes in before the routine is called, so the tool reads the failure when it is
      // notified.
      request.srb[kSrbStatus] = kAspiError;
      for (const auto& f : request.fields)
        if (f.routine) reinterpret_cast<void (*)(void*)>(f.buffer)(request.srb);
    }
    return;
  }
  // A completion is due if it followed a call before the next expected one. If that call is number
  // 12, completions after 10 and 11 are delivered and one after 12 waits. Once the calls are used
  // up, all that remain are due.
  const std::uint64_t limit = next_ < calls_.size() ? calls_[next_].value("n", std::uint64_t{0})
                                                    : std::numeric_limits<std::uint64_t>::max();
  while (!completions_.empty() && completions_.begin()->first < limit) {
    // Copied and removed before the post routine runs, since the routine may re-enter Deliver and
    // change the map. The request below is treated the same way for the same reason.
    const json line = completions_.begin()->second;
    completions_.erase(completions_.begin());
    const auto found = outstanding_.find(line.value("request", std::uint64_t{0}));
    // A completion whose request is not pending has no block to fill and is dropped.
    if (found == outstanding_.end()) continue;
    const Request request = found->second;
    outstanding_.erase(found);
    // The block as ASPI left it, with the tool's own addresses kept.
    const Bytes srb = HexField(line, "srb");
    // The recorded block holds the addresses of the recorded run; copying those over the tool's
    // own would leave it with pointers that mean nothing in this process.
    for (std::size_t i = 0; i < srb.size() && i < kSrbSize; ++i)
      if (!Masked(i, request.fields, json())) request.srb[i] = srb[i];
    void (*post)(void*) = nullptr;
    for (const auto& f : request.fields) {
      if (f.routine) post = reinterpret_cast<void (*)(void*)>(f.buffer);
      // Buffers are matched by the offset at which the block holds their address; one recorded
      // without "out" stays as it is.
      for (const json& b : Value(line, "buffers"))
        if (!f.routine && b.value("at", std::size_t{0}) == f.at) Put(HexField(b, "out"), f.buffer, f.length);
    }
    // Last, because the routine tells the tool that the block and its data are ready, and the tool
    // may reuse both at once.
    if (post != nullptr) post(request.srb);
  }
}

// After a divergence the file methods that ask this leave the disk alone and report access denied.
// Marking the call as a file call makes GetLastError return that error without consulting the
// recording.
bool ReplayKernel::FileStopped() {
  if (!diverged_) return false;
  lastWasFile_ = true;
  lastError_ = static_cast<DWORD>(platform::ERROR_ACCESS_DENIED);
  return true;
}

// Notes whether the latest call concerned a file, which decides where GetLastError gets its
// answer. For a file call it must directly follow the operation on files_, whose error it fetches;
// the other calls set lastError_ themselves.
bool ReplayKernel::FileCall(bool file) {
  lastWasFile_ = file;
  if (file) lastError_ = files_.LastError();
  return file;
}

platform::HANDLE ReplayKernel::CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void*,
                                           DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
  watch_.Take(nullptr, 0);
  if (path == nullptr || std::strncmp(path, "\\\\.\\", 4) != 0) {
    if (FileStopped()) return platform::INVALID_HANDLE_VALUE;
    const HANDLE handle = files_.Open(nextFile_, path, desiredAccess, shareMode, creationDisposition);
    // The number is used up only by a successful open; after a failure the next open is offered
    // the same one.
    if (handle != platform::INVALID_HANDLE_VALUE) nextFile_ += 4;
    FileCall(true);
    return handle;
  }
  FileCall(false);
  Actual actual{"CreateFileA"};
  actual.args = {{"path", Text(path)},
                 {"access", desiredAccess},
                 {"share", shareMode},
                 {"creation", creationDisposition},
                 {"flags", flagsAndAttributes}};
  const json* line = Expect(actual);
  HANDLE result = platform::INVALID_HANDLE_VALUE;
  // The text recorded for a failed open is not a number, so the result keeps the invalid handle.
  if (line != nullptr && (*line)["result"].is_number()) result = (*line)["result"].get<HANDLE>();
  lastError_ = line != nullptr ? Number(*line, "error") : platform::ERROR_FILE_NOT_FOUND;
  Deliver();
  return result;
}

// Replays the answer in two parts: the bytes for the output buffer, and those for the buffers that
// the request names by address inside its input.
platform::BOOL ReplayKernel::DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer,
                                             DWORD inBufferSize, void* outBuffer, DWORD outBufferSize,
                                             DWORD* bytesReturned, void*) {
  FileCall(false);
  Actual actual{"DeviceIoControl"};
  actual.fields = watch_.Take(inBuffer, inBufferSize);
  actual.args = {
      {"handle", device}, {"code", ioControlCode}, {"inLength", inBufferSize}, {"outLength", outBufferSize}};
  actual.in = static_cast<const std::uint8_t*>(inBuffer);
  actual.inLength = inBuffer != nullptr ? inBufferSize : 0;
  static const std::uint8_t kNothing = 0;
  // Expect skips the input comparison when `in` is null. Pointing it at a dummy with length 0 has
  // a null buffer compared as an empty one.
  if (actual.in == nullptr) actual.in = &kNothing;
  const json* line = Expect(actual);
  if (line == nullptr) {
    if (bytesReturned != nullptr) *bytesReturned = 0;
    lastError_ = platform::ERROR_INVALID_HANDLE;
    Deliver();
    return 0;
  }
  Put(HexField(*line, "out"), outBuffer, outBufferSize);
  // The offset in the request identifies the buffer, since the recorded address belongs to another
  // run. Routine addresses receive no data, and f.length limits the copy to the room the tool
  // gave.
  for (const json& b : Value(*line, "buffers"))
    for (const auto& f : actual.fields)
      if (!f.routine && b.value("at", std::size_t{0}) == f.at && b.contains("out"))
        Put(HexField(b, "out"), f.buffer, f.length);
  if (bytesReturned != nullptr) *bytesReturned = Number(*line, "returned");
  lastError_ = Number(*line, "error");
  const BOOL result = static_cast<BOOL>(Number(*line, "result"));
  Deliver();
  return result;
}

platform::BOOL ReplayKernel::CloseHandle(HANDLE handle) {
  watch_.Take(nullptr, 0);
  // Ownership of the handle decides the route. FileStopped is not asked here, so open files can
  // still be closed after a divergence.
  if (files_.Owns(handle)) {
    const BOOL result = files_.Close(handle);
    FileCall(true);
    return result;
  }
  FileCall(false);
  Actual actual{"CloseHandle"};
  actual.args = {{"handle", handle}};
  const json* line = Expect(actual);
  const BOOL result = line != nullptr ? static_cast<BOOL>(Number(*line, "result")) : 0;
  // After a divergence the last error keeps its former value.
  if (line != nullptr) lastError_ = Number(*line, "error");
  Deliver();
  return result;
}

// The file methods from here to ResolveFileLinkA share these steps: refuse after a divergence, act
// through files_, then let FileCall fetch the error.
platform::BOOL ReplayKernel::ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Read(file, buffer, toRead, read);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
                                       void*) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Write(file, buffer, toWrite, written);
  FileCall(true);
  return result;
}

platform::DWORD ReplayKernel::SetFilePointer(HANDLE file, platform::LONG distance,
                                             platform::LONG* distanceHigh, DWORD moveMethod) {
  watch_.Take(nullptr, 0);
  // Zero is a valid position, so the refusal needs the special value; GetFileSize and
  // GetFileAttributesA do likewise.
  if (FileStopped()) return platform::INVALID_SET_FILE_POINTER;
  const DWORD result = files_.Seek(file, distance, distanceHigh, moveMethod);
  FileCall(true);
  return result;
}

platform::DWORD ReplayKernel::GetFileSize(HANDLE file, DWORD* sizeHigh) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return platform::INVALID_FILE_SIZE;
  const DWORD result = files_.Size(file, sizeHigh);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::FlushFileBuffers(HANDLE file) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Flush(file);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::GetFileInformationByHandle(HANDLE file,
                                                        platform::BY_HANDLE_FILE_INFORMATION* information) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Information(file, information);
  FileCall(true);
  return result;
}

platform::DWORD ReplayKernel::GetFileAttributesA(const char* path) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return platform::INVALID_FILE_ATTRIBUTES;
  const DWORD result = files_.Attributes(path);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::DeleteFileA(const char* path) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Delete(path);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::MoveFileA(const char* from, const char* to) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.Move(from, to);
  FileCall(true);
  return result;
}

platform::BOOL ReplayKernel::MoveFileExA(const char* from, const char* to, DWORD flags) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const BOOL result = files_.MoveEx(from, to, flags);
  FileCall(true);
  return result;
}

platform::DWORD ReplayKernel::ResolveFileLinkA(const char* path, char* buffer, DWORD bufferSize) {
  watch_.Take(nullptr, 0);
  if (FileStopped()) return 0;
  const DWORD result = files_.ResolveLink(path, buffer, bufferSize);
  FileCall(true);
  return result;
}

// Does not call FileCall, so asking for the error does not change which call the error belongs to,
// and asking twice takes the same route. After a divergence a device call's error comes from
// lastError_.
platform::DWORD ReplayKernel::GetLastError() {
  watch_.Take(nullptr, 0);
  // A file call's error is the real file's; a device call's was recorded.
  if (lastWasFile_) return lastError_;
  const json* line = Expect(Actual{"GetLastError"});
  const DWORD result = line != nullptr ? Number(*line, "result") : lastError_;
  Deliver();
  return result;
}

platform::DWORD ReplayKernel::GetLogicalDrives() {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetLogicalDrives"});
  const DWORD result = line != nullptr ? Number(*line, "result") : 0;
  Deliver();
  return result;
}

platform::DWORD ReplayKernel::GetVersion() {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetVersion"});
  const DWORD result = line != nullptr ? Number(*line, "result") : 0;
  // The files answer as the recorded Windows does.
  if (line != nullptr) files_.SetWindows95Family((result & 0x80000000u) != 0);
  Deliver();
  return result;
}

// Does not wait; the duration is only compared. Deliver still runs, so a tool that sleeps while it
// waits for an ASPI request sees it complete here.
void ReplayKernel::Sleep(DWORD milliseconds) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"Sleep"};
  actual.args = {{"ms", milliseconds}};
  Expect(actual);
  Deliver();
}

// Loads nothing. The recorded module number is returned because later GetProcAddress and
// FreeLibrary calls are compared with that number.
platform::HMODULE ReplayKernel::LoadLibraryA(const char* fileName) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"LoadLibraryA"};
  actual.args = {{"name", Text(fileName)}};
  const json* line = Expect(actual);
  const HMODULE result = line != nullptr ? Number(*line, "result") : 0;
  if (line != nullptr) lastError_ = Number(*line, "error");
  Deliver();
  return result;
}

platform::FARPROC ReplayKernel::GetProcAddress(HMODULE module, const char* procName) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"GetProcAddress"};
  actual.args = {{"module", module}, {"name", Text(procName)}};
  const json* line = Expect(actual);
  FARPROC result = nullptr;
  const std::string name = procName != nullptr ? procName : "";
  // The recording tells only whether the function was found. The pointer must be one that can be
  // called in this process, so the two ASPI names get the static functions below and any other
  // name gets null.
  if (line != nullptr && line->value("found", false)) {
    if (name == "GetASPI32SupportInfo") result = reinterpret_cast<FARPROC>(&ReplayedSupportInfo);
    if (name == "SendASPI32Command") result = reinterpret_cast<FARPROC>(&ReplayedSend);
  }
  Deliver();
  return result;
}

platform::BOOL ReplayKernel::FreeLibrary(HMODULE module) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"FreeLibrary"};
  actual.args = {{"module", module}};
  const json* line = Expect(actual);
  const BOOL result = line != nullptr ? static_cast<BOOL>(Number(*line, "result")) : 0;
  Deliver();
  return result;
}

platform::LONG ReplayKernel::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired,
                                           HKEY* result) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"RegOpenKeyExA"};
  actual.args = {{"key", key}, {"subKey", Text(subKey)}, {"options", options}, {"sam", samDesired}};
  const json* line = Expect(actual);
  const LONG status = line != nullptr ? static_cast<LONG>(Number(*line, "result")) : kNoKey;
  // Success implies that a line was matched, because the answer without one is kNoKey; that is why
  // `line` can be used here untested.
  if (status == platform::ERROR_SUCCESS && result != nullptr) *result = Number(*line, "opened");
  Deliver();
  return status;
}

platform::LONG ReplayKernel::RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type,
                                              std::uint8_t* data, DWORD* dataSize) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"RegQueryValueExA"};
  actual.args = {{"key", key}, {"name", Text(valueName)}};
  // With a null pointer the argument stays absent, which matches only a line that has no
  // "dataSize".
  if (dataSize != nullptr) actual.args["dataSize"] = *dataSize;
  const json* line = Expect(actual);
  const LONG status = line != nullptr ? static_cast<LONG>(Number(*line, "result")) : kNoKey;
  if (line != nullptr) {
    // Taken before dataSize is overwritten with the recorded size, which can exceed the buffer.
    // With room for 4 bytes and a recorded size of 12, the tool is told 12 but receives at most 4.
    const DWORD room = dataSize != nullptr ? *dataSize : 0;
    if (type != nullptr && line->contains("type")) *type = Number(*line, "type");
    if (dataSize != nullptr && line->contains("size")) *dataSize = Number(*line, "size");
    Put(HexField(*line, "data"), data, room);
  }
  Deliver();
  return status;
}

platform::LONG ReplayKernel::RegCloseKey(HKEY key) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  Actual actual{"RegCloseKey"};
  actual.args = {{"key", key}};
  const json* line = Expect(actual);
  const LONG status = line != nullptr ? static_cast<LONG>(Number(*line, "result")) : kNoKey;
  Deliver();
  return status;
}

// Returns the recorded ticks and not the clock's, so intervals the tool measures come out as they
// did in the recording.
platform::DWORD ReplayKernel::GetTickCount() {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetTickCount"});
  const platform::DWORD ticks = line != nullptr ? Number(*line, "result") : 0;
  Deliver();
  return ticks;
}

// The date is the recorded day's, so whatever the tool derives from it repeats; after a divergence
// it is a default LocalDate.
platform::LocalDate ReplayKernel::GetLocalDate() {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetLocalDate"});
  platform::LocalDate date;
  if (line != nullptr) {
    date.year = static_cast<int>(Number(*line, "year"));
    date.month = static_cast<int>(Number(*line, "month"));
    date.day = static_cast<int>(Number(*line, "day"));
  }
  Deliver();
  return date;
}

platform::LocalTime ReplayKernel::GetLocalTime() {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetLocalTime"});
  platform::LocalTime now;
  if (line != nullptr) {
    now.date.year = static_cast<int>(Number(*line, "year"));
    now.date.month = static_cast<int>(Number(*line, "month"));
    now.date.day = static_cast<int>(Number(*line, "day"));
    now.hour = static_cast<int>(Number(*line, "hour"));
    now.minute = static_cast<int>(Number(*line, "minute"));
    now.second = static_cast<int>(Number(*line, "second"));
  }
  Deliver();
  return now;
}

platform::BOOL ReplayKernel::GetComputerNameA(char* buffer, platform::DWORD* size) {
  watch_.Take(nullptr, 0);
  FileCall(false);
  const json* line = Expect(Actual{"GetComputerNameA"});
  platform::BOOL result = 0;
  if (line != nullptr && Number(*line, "result") != 0 && line->contains("name") &&
      (*line)["name"].is_string()) {
    const std::string name = (*line)["name"].get<std::string>();
    // The strict comparison leaves room for the terminating zero: a name of 6 characters needs a
    // size of 7, and the size handed back is 6. If the name does not fit, buffer and size stay
    // unchanged and the call returns 0.
    if (size != nullptr && buffer != nullptr && name.size() < *size) {
      std::memcpy(buffer, name.c_str(), name.size() + 1);
      *size = static_cast<platform::DWORD>(name.size());
      result = 1;
    }
  }
  Deliver();
  return result;
}

platform::DWORD ReplayKernel::ReplayedSupportInfo() {
  // Relies on a live kernel: a pointer obtained from GetProcAddress must not be called after the
  // kernel has been destroyed. ReplayedSend has the same condition.
  ReplayKernel& self = *active;
  self.watch_.Take(nullptr, 0);
  self.FileCall(false);
  const json* line = self.Expect(Actual{"GetASPI32SupportInfo"});
  const DWORD result = line != nullptr ? Number(*line, "result") : 0;
  self.Deliver();
  return result;
}

platform::DWORD ReplayKernel::ReplayedSend(void* srb) {
  return active->Send(srb);
}

// The request block is the call's only argument, so the comparison rests on its bytes and on the
// buffers it points to.
platform::DWORD ReplayKernel::Send(void* block) {
  auto* srb = static_cast<std::uint8_t*>(block);
  FileCall(false);
  Actual actual{"SendASPI32Command"};
  static const std::uint8_t kNothing = 0;
  // The full kSrbSize bytes are read and compared whatever the command, so the tool's block must
  // be at least that long.
  actual.fields = watch_.Take(srb, srb != nullptr ? kSrbSize : 0);
  actual.in = srb != nullptr ? srb : &kNothing;
  actual.inLength = srb != nullptr ? kSrbSize : 0;
  const json* line = Expect(actual);
  if (line == nullptr) {
    // This request was not registered and fails through the return value alone; Deliver fails
    // those still pending from earlier.
    Deliver();
    return kAspiError;
  }
  const DWORD result = Number(*line, "result");
  // Zero means that ASPI has accepted the request and will complete it later. It is stored under
  // its recorded call number, which the completion's "request" field names, and before Deliver,
  // because its completion may already be due. The block's address is kept, so the tool must leave
  // the block in place until then.
  if (result == 0) outstanding_[line->value("n", std::uint64_t{0})] = Request{srb, actual.fields};
  Deliver();
  return result;
}

}  // namespace sim
