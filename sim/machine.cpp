/*
 * Builds a simulated Windows machine from a JSON world and answers the kernel calls a tool makes
 * on it. FromWorld checks the top-level fields, then runs the installers, which receive the
 * machine to fill in; the call methods later look up the device, library and registry tables.
 * Handle, library and registry calls hold the recursive lock while they work out a result, and
 * misuse goes to Violation as well as into the trace that Record writes. Time comes from
 * VirtualClock: its owner thread keeps the main time, other threads advance a thread-local lane,
 * and a lane's end is merged back when its thread ends.
 */
#include "sim/machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>
#include <utility>

#include "sim/bus.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes stay as they are. Device paths,
// library names and registry names go through it both when stored and when looked up, which is
// what makes them compare without regard to case.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// GetVersion: low byte major, second byte minor, high word the build number
// on the NT family; bit 31 set on the Windows 95 family.
struct VersionName {
  const char* name;
  DWORD value;
};
// Worked example: xp is 0x0A280105, so major 5, minor 1 and build 0x0A28 = 2600. For me,
// 0xC0005A04 has bit 31 set, major 4 and minor 0x5A = 90, which is what IsWindowsMe tests.
constexpr VersionName kVersions[] = {
    {"95", 0xC3B60004u}, {"98", 0xC0000A04u},  {"me", 0xC0005A04u},   {"2000", 0x08930005u},
    {"xp", 0x0A280105u}, {"nt4", 0x05650004u}, {"2003", 0x0ECE0205u},
};

// The top-level fields of a world; any other is a mistake, such as
// "window" for "windows", that would otherwise pass unnoticed.
constexpr std::string_view kWorldFields[] = {
    "windows",          "date",      "time",        "real_time",   "readers", "drives",
    "drivers",          "registry",  "aspi",        "file_faults", "shares",  "computer_name",
    "share_latency_us", "time_pace", "smb_protocol"};

platform::LocalDate Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // Fills the local struct in the host's time zone. tm_year counts from 1900 and tm_mon from 0,
  // hence the additions below.
  localtime_r(&now, &local);
  return platform::LocalDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

// Writes date only when it returns true, so a refused text leaves the caller's value as it was.
bool ParseDate(const std::string& text, platform::LocalDate& date) {
  if (text == "today") {
    date = Today();
    return true;
  }
  int y = 0, m = 0, d = 0;
  char tail = 0;
  // The final %c catches trailing text: "2005-02-28" converts three fields, while "2005-02-28x"
  // converts four and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
  if (y < 1980 || y > 2099) return false;
  // A day the calendar has: no 2005-02-30, and 29 February only in a leap year.
  const std::chrono::year_month_day day{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // The signs are tested on the ints because %2d can read "-5", which the unsigned casts above
  // would turn into some other number.
  if (m < 1 || d < 1 || !day.ok()) return false;
  date = platform::LocalDate{y, m, d};
  return true;
}

}  // namespace

// The match is exact and in lower case, so "XP" is not found. On false, version keeps the value it
// had.
bool VersionFromName(const std::string& name, DWORD& version) {
  for (const auto& v : kVersions) {
    if (name == v.name) {
      version = v.value;
      return true;
    }
  }
  return false;
}

std::string VersionName(DWORD version) {
  for (const auto& v : kVersions)
    if (v.value == version) return v.name;
  // An answer outside the table is written as hex; "0x", eight digits and the terminator take 11
  // of the 16 bytes.
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(version));
  return buf;
}

// Gives two digits a byte, high half first, so the byte 0x3F becomes "3f". With length 0 the data
// pointer is not read.
std::string HexBytes(const void* data, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < length; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// The time of a thread of the tool's own that is not the clock's owner.
struct ClockLane {
  // Stays nullptr until the thread first advances a clock it does not own; that first Advance
  // opens the lane.
  VirtualClock* clock = nullptr;
  std::uint64_t micros = 0;
  // Real time that device requests still have to wait, gathered under the machine's lock and
  // waited out by PayOwedWait.
  std::uint64_t owedMicros = 0;
  // Runs at thread exit, because the lane is thread_local. The clock must therefore outlive each
  // thread that has a lane on it.
  ~ClockLane() {
    if (clock != nullptr) clock->LaneEnded(micros);
  }
};

namespace {
thread_local ClockLane tLane;

// The calling thread's lane on `clock`; nullptr for the owner.
ClockLane* LaneOn(const VirtualClock* clock, std::thread::id owner) {
  if (std::this_thread::get_id() == owner) return nullptr;
  // A thread that has not yet waited on this clock gets nullptr too, so callers must tell it from
  // the owner themselves.
  return tLane.clock == clock ? &tLane : nullptr;
}
}  // namespace

// The constructing thread is the owner for good. As the clock is a member of Machine, that is the
// thread that builds the machine.
VirtualClock::VirtualClock() : owner_(std::this_thread::get_id()) {}

bool VirtualClock::OnOwner() const {
  return std::this_thread::get_id() == owner_;
}

std::uint64_t VirtualClock::Micros() const {
  if (const ClockLane* lane = LaneOn(this, owner_)) return lane->micros;
  // Another thread sees the owner's time, where its lane would start.
  if (!OnOwner()) return micros_.load(std::memory_order_acquire);
  // The owner sees the lanes that ended, and later lanes start from there.
  const std::uint64_t now =
      std::max(micros_.load(std::memory_order_acquire), lanesEnd_.load(std::memory_order_acquire));
  // Folds the ended lanes into the owner's time even though the method is const. With the owner at
  // 1000 and a lane that ended at 5000, this returns 5000 and a lane opened afterwards starts at
  // 5000.
  micros_.store(now, std::memory_order_release);
  return now;
}

void VirtualClock::Advance(std::uint64_t micros, bool deviceWait) {
  if (std::this_thread::get_id() != owner_) {
    if (tLane.clock != this) {
      tLane.clock = this;
      // Each lane starts from the owner's time and not from another lane's end, so waits overlap:
      // with the owner at 1000, two lanes that each wait 500 both come to 1500, not 2000.
      tLane.micros = micros_.load(std::memory_order_acquire);
    }
    if (IsReal() && micros > 0 && deviceWait) {
      // Only the debt is noted, since the caller may hold the machine's lock and a wait here would
      // hold up the other readers. The lane's own time still moves on at once, below.
      tLane.owedMicros += micros;
    } else if (IsReal() && micros > 0) {
      WaitReal(micros, false);
    }
    tLane.micros += micros;
    return;
  }
  // The wait comes first, so that the clock never runs ahead of real time.
  if (IsReal() && micros > 0) WaitReal(micros, deviceWait);
  // The lanes that ended are behind the owner now.
  micros_.store(Micros() + micros, std::memory_order_release);
}

// Does nothing on the owner, which has no lane, or on a thread with no debt. The debt is cleared
// as it is paid, so a second call does not wait again.
void VirtualClock::PayOwedWait() {
  if (tLane.clock != this || tLane.owedMicros == 0) return;
  // Not told to the wait listener: a front end draws on its own thread, and
  // a gang press shows its readers' progress on their tiles.
  WaitReal(std::exchange(tLane.owedMicros, 0), false);
}

// Raises lanesEnd_ to the largest end seen. A failed exchange reloads now, so the loop stops as
// soon as another thread has stored a later time: lanes ending at 3000 and 5000 leave 5000 in
// either order.
void VirtualClock::LaneEnded(std::uint64_t micros) {
  std::uint64_t now = lanesEnd_.load(std::memory_order_acquire);
  while (now < micros && !lanesEnd_.compare_exchange_weak(now, micros, std::memory_order_acq_rel)) {
  }
}

// A world that names no version runs on Windows XP.
constexpr DWORD DefaultVersion() {
  // string_view makes this compare the text; two char pointers would be compared by address.
  for (const auto& v : kVersions)
    if (std::string_view(v.name) == "xp") return v.value;
  return 0;
}
// Fails the build if the xp entry is dropped or altered, where the function would otherwise return
// 0 or another version.
static_assert(DefaultVersion() == 0x0A280105u);

// The date is fixed, so a world without "date" gives the same answers on whatever day it runs.
Machine::Machine() : version_(DefaultVersion()), date_{2024, 5, 16} {}

// The sleep listeners go first, while everything they reach is still there.
Machine::~Machine() {
  // Members are destroyed in reverse order of declaration, so files_ would otherwise be gone
  // before the listeners that may still use it.
  sleepListeners_.clear();
}

// Stops at the first field it refuses, with error naming the problem; the half-built machine is
// destroyed on return. On success nothing here clears error.
std::unique_ptr<Machine> Machine::FromWorld(const nlohmann::json& world, std::string& error) {
  auto machine = std::make_unique<Machine>();
  if (!world.is_object()) {
    error = "the world must be a JSON object";
    return nullptr;
  }
  for (const auto& item : world.items()) {
    // A new top-level field must be added to kWorldFields as well, or worlds that use it are
    // refused here.
    if (std::find(std::begin(kWorldFields), std::end(kWorldFields), item.key()) == std::end(kWorldFields)) {
      error = item.key() + ": unknown field";
      return nullptr;
    }
  }
  // A copy, kept before the installers run, so World() already answers while they set up their
  // devices and after the caller's JSON is gone.
  machine->world_ = world;
  if (world.contains("windows")) {
    const auto& w = world["windows"];
    DWORD version = 0;
    if (w.is_string() && VersionFromName(w.get<std::string>(), version)) {
      machine->version_ = version;
    } else if (w.is_number_unsigned()) {
      // The JSON parser stores a non-negative integer as unsigned, so a raw GetVersion number
      // lands here; negative numbers, fractions and unknown names go to the error.
      machine->version_ = w.get<DWORD>();
    } else {
      error = "windows: expected one of 95, 98, me, 2000, xp, nt4, 2003 or a GetVersion number";
      return nullptr;
    }
  }
  if (world.contains("date")) {
    const auto& d = world["date"];
    if (!d.is_string() || !ParseDate(d.get<std::string>(), machine->date_)) {
      error = "date: expected a day of the calendar as \"YYYY-MM-DD\" (1980 to 2099) or \"today\"";
      return nullptr;
    }
  }
  if (world.contains("time")) {
    const auto& t = world["time"];
    int h = 0, m = 0, sec = 0;
    char tail = 0;
    if (!t.is_string() ||
        std::sscanf(t.get<std::string>().c_str(), "%2d:%2d:%2d%c", &h, &m, &sec, &tail) != 3 || h < 0 ||
        h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) {
      error = "time: expected \"HH:MM:SS\"";
      return nullptr;
    }
    // The checks above keep this between 0 and 86399; "08:30:15" gives 28800 + 1800 + 15 = 30615.
    machine->secondsOfDay_ = static_cast<std::uint32_t>(h * 3600 + m * 60 + sec);
  }
  if (world.contains("time_pace")) {
    const auto& pace = world["time_pace"];
    if (!pace.is_number() || pace.get<double>() <= 0 || pace.get<double>() > 100000) {
      error =
          "time_pace: expected the seconds of the day that pass in one second of the clock, above 0 up to "
          "100000";
      return nullptr;
    }
    machine->timePace_ = pace.get<double>();
  }
  if (world.contains("smb_protocol")) {
    const auto& protocol = world["smb_protocol"];
    if (!protocol.is_string() || !SmbFiles::IsProtocol(protocol.get<std::string>())) {
      error = "smb_protocol: expected \"NT1\", \"SMB2\" or \"SMB3\"";
      return nullptr;
    }
    machine->files_.SetSmbProtocol(protocol.get<std::string>());
  }
  if (world.contains("real_time")) {
    if (!world["real_time"].is_boolean()) {
      error = "real_time: expected true or false";
      return nullptr;
    }
    machine->clock_.SetReal(world["real_time"].get<bool>());
  }
  if (world.contains("computer_name")) {
    const auto& name = world["computer_name"];
    if (!name.is_string() || name.get<std::string>().empty() ||
        name.get<std::string>().size() > platform::MAX_COMPUTERNAME_LENGTH) {
      error = "computer_name: expected a name of 1 to 15 characters";
      return nullptr;
    }
    machine->computerName_ = name.get<std::string>();
  }
  if (world.contains("share_latency_us")) {
    if (!world["share_latency_us"].is_number_unsigned()) {
      error = "share_latency_us: expected a number of microseconds from 0";
      return nullptr;
    }
    machine->shareLatencyMicros_ = world["share_latency_us"].get<std::uint64_t>();
  }
  // The installers come after the plain settings, so they find the version, clock and share
  // latency in place. They run in the order listed, and the first to fail ends the build. They
  // need one common signature, as the list deduces a single function type.
  for (auto install : {InstallReaders, InstallDrives, InstallNtDriver, InstallPortDrivers, InstallRegistry,
                       InstallAspi, InstallFileFaults, InstallShares})
    if (!install(*machine, world, error)) return nullptr;
  return machine;
}

// The size works both ways: on a short buffer it returns the room needed with the terminator, on
// success the length without it. For "UPDATER-PC", 10 characters, a size of 10 fails and becomes
// 11, while 11 succeeds and becomes 10.
BOOL Machine::GetComputerNameA(char* buffer, DWORD* size) {
  std::lock_guard guard(lock_);
  // Kept because the size is overwritten below, and the trace must show what the caller passed in.
  const DWORD room = size != nullptr ? *size : 0;
  BOOL result = 0;
  if (size == nullptr || buffer == nullptr) {
    lastError_ = platform::ERROR_INVALID_HANDLE;
  } else if (room < computerName_.size() + 1) {
    *size = static_cast<DWORD>(computerName_.size() + 1);
    lastError_ = platform::ERROR_BUFFER_OVERFLOW;
  } else {
    std::memcpy(buffer, computerName_.c_str(), computerName_.size() + 1);
    *size = static_cast<DWORD>(computerName_.size());
    result = 1;
  }
  Record({{"call", "GetComputerNameA"}, {"size", room}, {"result", result}});
  return result;
}

platform::LocalTime Machine::GetLocalTime() {
  // Whole seconds only; the fraction is dropped. From 08:00:00 at a pace of 60, a clock at 90
  // seconds adds 5400, so 28800 + 5400 = 34200, which reads 09:30:00.
  const auto passed = static_cast<std::uint64_t>(static_cast<double>(clock_.Micros()) * timePace_ / 1e6);
  const std::uint64_t seconds = secondsOfDay_ + passed;
  platform::LocalTime now;
  now.date = date_;
  // Wraps the hour without touching the date: 90000 seconds is hour 25, shown as 1.
  now.hour = static_cast<int>(seconds / 3600 % 24);
  now.minute = static_cast<int>(seconds / 60 % 60);
  now.second = static_cast<int>(seconds % 60);
  return now;
}

// A second device on the same path replaces the first for later opens; handles already open keep
// the one they were opened on.
void Machine::AddDevice(const std::string& path, std::shared_ptr<Device> device) {
  devices_[Upper(path)] = std::move(device);
}

// The name needs its ".dll" ending, because LoadLibraryA adds one to a name that lacks it before
// looking here.
void Machine::AddLibrary(const std::string& name, Library library) {
  libraries_[Upper(name)] = std::move(library);
}

// Setting a value creates its key, but no parent keys: RegOpenKeyExA finds only the full paths
// given here.
void Machine::SetRegistryValue(const std::string& keyPath, const std::string& name, DWORD type,
                               std::vector<std::uint8_t> data) {
  registry_[Upper(keyPath)][Upper(name)] = RegValue{type, std::move(data)};
}

void Machine::AddReader(std::unique_ptr<Reader> reader) {
  readers_.push_back(std::move(reader));
}

void Machine::Replug() {
  std::lock_guard guard(lock_);
  // Readers come back before the listeners run, so a listener that rebuilds something sees them
  // re-plugged. The recursive lock lets both call back into the machine from this thread.
  for (auto& reader : readers_) reader->Replug();
  for (auto& listener : replugListeners_) listener();
  Record({{"event", "replug"}});
}

int Machine::OpenHandleCount() const {
  return static_cast<int>(handles_.size());
}

int Machine::LoadedLibraryCount() const {
  return static_cast<int>(loaded_.size());
}

// Callers often hold the lock already, which the recursive mutex allows. The event has no "call"
// key, so Record also hands it to the notes sink.
void Machine::Violation(const std::string& what) {
  std::lock_guard guard(lock_);
  violations_.push_back(what);
  Record({{"violation", what}});
}

// Replaces both destinations at once; false with no stream turns tracing off. The stream is not
// owned and must outlive the tracing.
void Machine::EnableTrace(bool keep, std::ostream* out) {
  keepTrace_ = keep;
  traceOut_ = out;
}

void Machine::Record(const nlohmann::json& event) {
  const bool note = notes_ && !event.contains("call");
  // Leaves before the lock and the formatting when nobody would receive the line.
  if (!keepTrace_ && traceOut_ == nullptr && !note) return;
  std::lock_guard guard(lock_);
  // Paths and names from the tool may hold bytes that are not UTF-8; by default dump would throw
  // on them, and replace writes a substitute character instead.
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (note) notes_(line);
  if (traceOut_ != nullptr) *traceOut_ << line << '\n';
  // Comes last because it moves the line away.
  if (keepTrace_) trace_.push_back(std::move(line));
}

HANDLE Machine::CreateFileA(const char* path, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                            DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  std::lock_guard guard(lock_);
  std::string name = path != nullptr ? path : "";
  HANDLE result = platform::INVALID_HANDLE_VALUE;
  OpenFile file{name, desiredAccess, shareMode, flagsAndAttributes};
  if (IsFilePath(name)) {
    if (securityAttributes != nullptr || templateFile != 0) {
      Violation("CreateFileA " + name + ": a file is opened with no security and no template");
    } else {
      result = OpenHostFile(name, desiredAccess, shareMode, creationDisposition);
    }
  } else if (securityAttributes != nullptr || templateFile != 0 ||
             creationDisposition != platform::OPEN_EXISTING) {
    // Recorded at once, so in the trace a violation stands before the event of the call that
    // caused it.
    Violation("CreateFileA " + name + ": a device is opened with OPEN_EXISTING, no security, no template");
  } else if (auto found = devices_.find(Upper(name));
             found != devices_.end() && found->second->Open(*this, file)) {
    // Reached only once the device's Open has agreed. Numbers go up by 4 (0x100, 0x104) rather
    // than reusing closed ones, so a stale handle shows up as a violation instead of reaching a
    // newer device.
    result = nextHandle_;
    nextHandle_ += 4;
    handles_[result] = Handle{file, found->second};
  }
  Record({{"call", "CreateFileA"},
          {"path", name},
          {"access", desiredAccess},
          {"share", shareMode},
          {"flags", flagsAndAttributes},
          {"creation", creationDisposition},
          {"file", IsFilePath(name)},
          {"result", result == platform::INVALID_HANDLE_VALUE ? nlohmann::json("INVALID_HANDLE_VALUE")
                                                              : nlohmann::json(result)}});
  return result;
}

BOOL Machine::DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize,
                              void* outBuffer, DWORD outBufferSize, DWORD* bytesReturned, void* overlapped) {
  // A gang thread's real-time wait is made once the lock is released, so
  // that the other readers' requests go on meanwhile.
  struct PayOnReturn {
    VirtualClock& clock;
    ~PayOnReturn() { clock.PayOwedWait(); }
  } pay{clock_};
  // Must stay declared after pay: locals are destroyed in reverse order, so the lock is released
  // first and the owed wait follows. The other way round, the wait would hold up the other
  // readers.
  std::lock_guard guard(lock_);
  // A 64 KiB request is 128 KiB of hex: build the event only for a trace.
  const bool tracing = keepTrace_ || traceOut_ != nullptr;
  nlohmann::json event;
  if (tracing) {
    // The input is turned to hex before the device runs, as a caller may pass one buffer for both
    // directions and the answer would overwrite it.
    event = {{"call", "DeviceIoControl"},
             {"handle", device},
             {"code", ioControlCode},
             {"in", inBuffer != nullptr ? HexBytes(inBuffer, inBufferSize) : std::string()},
             {"inLength", inBufferSize},
             {"outLength", outBufferSize}};
  }
  BOOL result = 0;
  DWORD returned = 0;
  auto found = handles_.find(device);
  if (overlapped != nullptr) {
    Violation("DeviceIoControl: the tool never overlaps a request");
  } else if (found == handles_.end()) {
    Violation("DeviceIoControl on a handle that is not open");
  } else {
    // Copies, not references into handles_: Control gets the machine and could close this handle
    // through it, and the device and file must last until it returns.
    std::shared_ptr<Device> target = found->second.device;
    OpenFile file = found->second.file;
    result = target->Control(*this, file, ioControlCode, inBuffer, inBufferSize, outBuffer, outBufferSize,
                             &returned);
  }
  // A refused request reports 0 bytes.
  if (bytesReturned != nullptr) *bytesReturned = returned;
  if (tracing) {
    event["result"] = result;
    event["returned"] = returned;
    Record(event);
  }
  return result;
}

BOOL Machine::CloseHandle(HANDLE handle) {
  std::lock_guard guard(lock_);
  // Host files have their own table, so it is asked first; otherwise a file's handle would count
  // as not open here.
  if (files_.Owns(handle)) return CloseHostFile(handle);
  auto found = handles_.find(handle);
  BOOL result = 0;
  if (found == handles_.end()) {
    Violation("CloseHandle on a handle that is not open");
  } else {
    // The copy keeps the device alive after the erase, and by the time Closed runs the handle is
    // already gone from the table.
    Handle closed = found->second;
    handles_.erase(found);
    closed.device->Closed(*this, closed.file);
    result = 1;
  }
  Record({{"call", "CloseHandle"}, {"handle", handle}, {"result", result}});
  return result;
}

DWORD Machine::GetLogicalDrives() {
  std::lock_guard guard(lock_);
  // Bit 0 is A:, so a device at "\\.\E:" sets bit 4, 0x10. Longer paths such as a named driver
  // device set nothing.
  DWORD mask = 0;
  for (const auto& [path, device] : devices_) {
    // "\\.\X:" is a drive letter.
    if (path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && path[5] == ':' && path[4] >= 'A' &&
        path[4] <= 'Z')
      mask |= 1u << (path[4] - 'A');
  }
  Record({{"call", "GetLogicalDrives"}, {"result", mask}});
  return mask;
}

DWORD Machine::GetTickCount() {
  // On a thread with a lane this is the lane's time. The 32-bit count wraps to 0 after about 49.7
  // days.
  const auto ticks = static_cast<DWORD>(clock_.Micros() / 1000u);
  Record({{"call", "GetTickCount"}, {"result", ticks}});
  return ticks;
}

// The device's own time and its bus transfer overlap, so the longer one counts. From a start of
// 10000 with 3000 of device time, a transfer that ends at 15000 makes the wait 5000; one that ends
// at 12000 leaves it at 3000.
void Machine::DeviceWait(const CommandResult& result) {
  std::uint64_t micros = result.deviceMicros;
  if (result.bus != nullptr) {
    const std::uint64_t start = clock_.Micros();
    // Only the owner knows that no lane runs behind it.
    if (clock_.OnOwner()) result.bus->ForgetBefore(start);
    if (result.busMicros > 0) micros = std::max(micros, result.bus->Take(start, result.busMicros) - start);
  }
  // Counts as a device wait by default, so on a lane with the real-time clock it only adds to the
  // debt that DeviceIoControl pays after unlocking.
  clock_.Advance(micros);
}

void Machine::Sleep(DWORD milliseconds) {
  // The ASPI wait sleeps many times a request: no event is built for nothing.
  if (TracesCalls()) Record({{"call", "Sleep"}, {"ms", milliseconds}});
  // Widened before the multiplication: 5000000 ms is 5000000000 microseconds, more than 32 bits
  // hold.
  const std::uint64_t micros = static_cast<std::uint64_t>(milliseconds) * 1000u;
  // A sleep between tries at a file another process holds: that process
  // goes on in real time, so the wait does too.
  if (heldWaitThread_.load(std::memory_order_acquire) == std::this_thread::get_id()) {
    clock_.AdvanceReal(micros);
  } else {
    // Passing false marks the tool's own sleep: on a lane with the real-time clock it is waited
    // out here instead of being owed.
    clock_.Advance(micros, false);
  }
  for (auto& listener : sleepListeners_) listener();
}

HMODULE Machine::LoadLibraryA(const char* fileName) {
  std::lock_guard guard(lock_);
  std::string name = Upper(fileName != nullptr ? fileName : "");
  // Both "driver" and "Driver.dll" become "DRIVER.DLL", the form in which the table holds its
  // names.
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".DLL") != 0) name += ".DLL";
  HMODULE result = 0;
  if (libraries_.count(name) != 0) {
    // Each load gets its own module number, even for the same library, so each needs its own
    // FreeLibrary and counts separately in LoadedLibraryCount.
    result = nextModule_;
    nextModule_ += 0x10000;
    loaded_[result] = name;
  }
  Record({{"call", "LoadLibraryA"}, {"name", fileName != nullptr ? fileName : ""}, {"result", result}});
  return result;
}

FARPROC Machine::GetProcAddress(HMODULE module, const char* procName) {
  std::lock_guard guard(lock_);
  FARPROC result = nullptr;
  auto found = loaded_.find(module);
  std::string proc = procName != nullptr ? procName : "";
  if (found == loaded_.end()) {
    Violation("GetProcAddress on a module that is not loaded");
  } else {
    const Library& library = libraries_[found->second];
    // Export names are matched with their case, unlike library names.
    auto entry = library.exports.find(proc);
    if (entry != library.exports.end()) result = entry->second;
  }
  Record({{"call", "GetProcAddress"}, {"module", module}, {"name", proc}, {"found", result != nullptr}});
  return result;
}

BOOL Machine::FreeLibrary(HMODULE module) {
  std::lock_guard guard(lock_);
  // Drops only the module number; the library stays in its table and can be loaded again.
  BOOL result = loaded_.erase(module) != 0 ? 1 : 0;
  if (result == 0) Violation("FreeLibrary on a module that is not loaded");
  Record({{"call", "FreeLibrary"}, {"module", module}, {"result", result}});
  return result;
}

// The access mask is traced but not checked. The caller's key is written only on success.
LONG Machine::RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD samDesired, HKEY* result) {
  std::lock_guard guard(lock_);
  std::string path = subKey != nullptr ? subKey : "";
  LONG status = platform::ERROR_FILE_NOT_FOUND;
  if (key != platform::HKEY_LOCAL_MACHINE || options != 0 || result == nullptr) {
    Violation("RegOpenKeyExA: the tool reads keys under HKEY_LOCAL_MACHINE with no options");
  } else if (registry_.count(Upper(path)) != 0) {
    *result = nextKey_;
    nextKey_ += 4;
    openKeys_[*result] = Upper(path);
    status = platform::ERROR_SUCCESS;
  }
  Record(
      {{"call", "RegOpenKeyExA"}, {"key", key}, {"subKey", path}, {"sam", samDesired}, {"result", status}});
  return status;
}

// Supports asking for the size first: with no data buffer it succeeds and reports the size. With 2
// bytes of room for a 4-byte value it returns ERROR_MORE_DATA, sets the size to 4 and leaves the
// buffer untouched.
LONG Machine::RegQueryValueExA(HKEY key, const char* valueName, DWORD* reserved, DWORD* type,
                               std::uint8_t* data, DWORD* dataSize) {
  std::lock_guard guard(lock_);
  std::string name = valueName != nullptr ? valueName : "";
  LONG status = platform::ERROR_FILE_NOT_FOUND;
  auto open = openKeys_.find(key);
  if (open == openKeys_.end() || reserved != nullptr) {
    Violation("RegQueryValueExA on a key that is not open, or with a reserved argument");
  } else {
    // The key is already in upper case and was found in the registry when opened, so this lookup
    // adds no empty key.
    auto& values = registry_[open->second];
    auto value = values.find(Upper(name));
    if (value != values.end()) {
      if (type != nullptr) *type = value->second.type;
      DWORD size = static_cast<DWORD>(value->second.data.size());
      if (data != nullptr && dataSize != nullptr && *dataSize < size) {
        status = platform::ERROR_MORE_DATA;
      } else {
        if (data != nullptr) std::copy(value->second.data.begin(), value->second.data.end(), data);
        status = platform::ERROR_SUCCESS;
      }
      if (dataSize != nullptr) *dataSize = size;
    }
  }
  Record({{"call", "RegQueryValueExA"}, {"key", key}, {"name", name}, {"result", status}});
  return status;
}

LONG Machine::RegCloseKey(HKEY key) {
  std::lock_guard guard(lock_);
  // Erasing is also the test for an open key, so a second close of the same key is a violation.
  LONG status = openKeys_.erase(key) != 0 ? platform::ERROR_SUCCESS : platform::ERROR_FILE_NOT_FOUND;
  if (status != platform::ERROR_SUCCESS) Violation("RegCloseKey on a key that is not open");
  Record({{"call", "RegCloseKey"}, {"key", key}, {"result", status}});
  return status;
}

}  // namespace sim
