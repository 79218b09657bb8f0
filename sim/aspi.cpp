#include "sim/aspi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/address32.h"
#include "platform/bytes.h"
#include "platform/kernel.h"
#include "platform/recording_kernel.h"
#include "sim/machine.h"
#include "sim/reader.h"
#include "sim/world_sections.h"

namespace sim {

namespace {

using nlohmann::json;

constexpr std::size_t kSrbSize = 256;
constexpr std::size_t kCmd = 0;
constexpr std::size_t kStatus = 1;
constexpr std::size_t kHaId = 2;
constexpr std::size_t kFlags = 3;
constexpr std::size_t kTarget = 8;
constexpr std::size_t kLun = 9;
constexpr std::size_t kBufLen = 12;
constexpr std::size_t kBufPointer = 16;
constexpr std::size_t kSenseLen = 20;
constexpr std::size_t kCdbLen = 21;
constexpr std::size_t kHaStat = 22;
constexpr std::size_t kTargStat = 23;
constexpr std::size_t kPostProc = 24;
constexpr std::size_t kCdb = 48;
constexpr std::size_t kCdbField = 16;
constexpr std::size_t kSenseArea = 64;

constexpr std::uint8_t kExecScsiCommand = 0x02;
constexpr std::uint8_t kFlagsIn = 0x09;   // SRB_POSTING | SRB_DIR_IN
constexpr std::uint8_t kFlagsOut = 0x11;  // SRB_POSTING | SRB_DIR_OUT
constexpr std::uint8_t kSenseLength = 14;
constexpr unsigned kTargetsPerAdapter = 8;
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::size_t kInquiryLength = 6;
constexpr std::size_t kVendorLength = 12;
// Fixed-format sense data: current error, sense key, additional length.
constexpr std::uint8_t kFixedSense = 0x70;
constexpr std::uint8_t kIllegalRequest = 0x05;
constexpr std::uint8_t kSenseAdditionalLength = 10;

using PostRoutine = void(void*);

// How long a waiting thread of the library watches for the other's answer
// before it parks, and how often it looks at the clock meanwhile.
constexpr std::chrono::microseconds kWatchChanges{50};
constexpr int kWatchSpins = 64;

struct Slot {
  std::size_t reader = 0;
  unsigned lun = 0;
};

struct AspiConfig {
  bool supportInfo = true;
  bool sendCommand = true;
  std::uint8_t adapters = 1;
  std::uint8_t supportStatus = aspi_status::kComplete;
  std::map<std::pair<unsigned, unsigned>, Slot> targets;  // (adapter, target)
  std::set<std::uint64_t> refused;                        // request numbers refused as busy
  std::uint64_t delayMicros = 1000;
};

std::uint64_t ThreadNumber() {
  return std::hash<std::thread::id>{}(std::this_thread::get_id());
}

// What the reader made of a request, kept until the request completes.
struct Outcome {
  std::uint8_t status = aspi_status::kError;
  std::uint8_t adapterStatus = aspi_adapter_status::kOk;
  std::uint8_t targetStatus = 0;
  std::vector<std::uint8_t> dataIn;  // what goes to the caller's buffer
  std::uint64_t deviceMicros = 0;
};

// A request between SendASPI32Command and its posting routine.
struct Request {
  std::uint8_t* srb = nullptr;
  std::uint64_t sentAt = 0;  // the clock when it was sent
  bool started = false;      // the reader has it, and due is known
  std::uint64_t due = 0;
  bool released = false;  // a sleep of the caller found it due
};

class AspiLibrary;

// The exports are plain routines; they reach the library of the machine
// that is installed, the one whose LoadLibraryA handed them out. A library
// is in this table from its making until it goes with its machine.
std::mutex librariesLock;
std::map<const Machine*, AspiLibrary*>& Libraries() {
  static std::map<const Machine*, AspiLibrary*> libraries;
  return libraries;
}

// One WNASPI32 of one machine. Requests complete in order on one thread of
// the library's own. The reader takes a request at once; the request is due
// its modelled delay and the reader's device time after it was sent, and
// completes during the first sleep of the caller that finds the clock there:
// that sleep waits until the posting routine has returned. How many polls a
// wait takes therefore depends on the clock alone.
class AspiLibrary {
 public:
  AspiLibrary(Machine& machine, AspiConfig config) : machine_(machine), config_(std::move(config)) {
    std::lock_guard guard(librariesLock);
    Libraries()[&machine_] = this;
  }
  ~AspiLibrary() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
      Changed();
    }
    work_.notify_all();
    if (worker_.joinable()) worker_.join();
    std::lock_guard guard(librariesLock);
    const auto found = Libraries().find(&machine_);
    if (found != Libraries().end() && found->second == this) Libraries().erase(found);
  }
  AspiLibrary(const AspiLibrary&) = delete;
  AspiLibrary& operator=(const AspiLibrary&) = delete;

  DWORD SupportInfo() {
    const DWORD answer = static_cast<DWORD>(config_.supportStatus) << 8 | config_.adapters;
    if (machine_.TracesCalls()) machine_.Record({{"call", "GetASPI32SupportInfo"}, {"result", answer}});
    return answer;
  }

  DWORD Send(void* block) {
    auto* srb = static_cast<std::uint8_t*>(block);
    const std::uint64_t number = sent_++;
    std::string reason;
    std::uint8_t result = Check(srb, reason);
    if (result == aspi_status::kPending && config_.refused.count(number) != 0) result = aspi_status::kBusy;
    if (!reason.empty()) machine_.Violation("SendASPI32Command: " + reason);
    // The block's 512 hex digits and the event are made only for a trace.
    if (machine_.TracesCalls()) {
      machine_.Record({{"call", "SendASPI32Command"},
                       {"in", srb != nullptr ? HexBytes(srb, kSrbSize) : std::string()},
                       {"result", result},
                       {"thread", ThreadNumber()}});
    }
    if (result != aspi_status::kPending) return result;
    // ASPI owns the block until it completes; the caller polls meanwhile.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    {
      std::lock_guard guard(mutex_);
      queue_.push_back(Request{srb, machine_.Clock().Micros()});
      Changed();
    }
    work_.notify_all();
    return aspi_status::kPending;
  }

  // The machine's sleep listener, on the caller's thread after the clock
  // advanced: each request that is due completes before this returns.
  void Slept() {
    std::unique_lock lock(mutex_);
    CompleteDue(lock);
    ReportPendingWait();
  }

 private:
  void CompleteDue(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      Await(lock, progress_, [this] { return queue_.empty() || queue_.front().started; });
      if (queue_.empty() || machine_.Clock().Micros() < queue_.front().due) return;
      const std::uint64_t next = completed_ + 1;
      queue_.front().released = true;
      Changed();
      work_.notify_all();
      Await(lock, progress_, [&] { return completed_ >= next; });
    }
  }

  // Each change of what follows the mutex, under it, before its notify.
  void Changed() { changes_.fetch_add(1, std::memory_order_release); }

  // Waits under `lock` until `ready`. The other thread's answer is usually
  // a few microseconds away (the caller's sleep on the virtual clock
  // returns at once): parking the thread on the condition for it, and
  // being woken, costs both threads a trip through the scheduler each
  // time, so the waiter first watches the change count for a short while
  // and parks only when nothing changed.
  template <typename Ready>
  void Await(std::unique_lock<std::mutex>& lock, std::condition_variable& condition, Ready ready) {
    while (!ready()) {
      const std::uint64_t seen = changes_.load(std::memory_order_acquire);
      lock.unlock();
      const bool changed = WatchChanges(seen);
      lock.lock();
      if (!changed) {
        condition.wait(lock, ready);
        return;
      }
    }
  }

  // True once the change count moves from `seen`, false after the watch.
  bool WatchChanges(std::uint64_t seen) const {
    const auto until = std::chrono::steady_clock::now() + kWatchChanges;
    do {
      for (int i = 0; i < kWatchSpins; ++i) {
        if (changes_.load(std::memory_order_acquire) != seen) return true;
        CpuRelax();
      }
    } while (std::chrono::steady_clock::now() < until);
    return changes_.load(std::memory_order_acquire) != seen;
  }

  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

  // The tool waits for a request in sleeps too short for the clock to report
  // each: how long the oldest one has waited is told after each of them. As
  // with the clock's own waits, only a wait in real time is one.
  void ReportPendingWait() {
    if (!machine_.Clock().IsReal()) return;
    if (!queue_.empty()) {
      const std::uint64_t waited = machine_.Clock().Micros() - queue_.front().sentAt;
      if (waited < VirtualClock::kReportEveryMicros) return;
      reportingWait_ = true;
      machine_.Clock().ReportWait(waited, false);
    } else if (reportingWait_) {
      reportingWait_ = false;
      machine_.Clock().ReportWait(0, true);
    }
  }

  // The status SendASPI32Command answers: pending for a block it accepts.
  std::uint8_t Check(const std::uint8_t* srb, std::string& reason) const {
    if (srb == nullptr) {
      reason = "no request block";
      return aspi_status::kInvalidSrb;
    }
    if (srb[kCmd] != kExecScsiCommand) {
      reason = "SRB_Cmd " + std::to_string(srb[kCmd]) + " is not SC_EXEC_SCSI_CMD";
      return aspi_status::kInvalidCommand;
    }
    if (srb[kHaId] >= config_.adapters) {
      reason = "SRB_HaId " + std::to_string(srb[kHaId]) + " names no host adapter";
      return aspi_status::kInvalidAdapter;
    }
    const std::uint8_t cdbLength = srb[kCdbLen];
    const std::uint8_t* cdb = srb + kCdb;
    const bool transfer =
        cdb[0] == kOpFamily06 && (cdb[1] == kSubTransferProgram || cdb[1] == kSubTransferVerify);
    const bool inquiry = cdb[0] == kInquiry;
    const std::uint32_t length = bytes::GetLe32(srb + kBufLen);
    const auto zero = [&](std::size_t from, std::size_t to) {
      return std::all_of(srb + from, srb + to, [](std::uint8_t b) { return b == 0; });
    };
    if (srb[kStatus] != 0 || srb[kHaStat] != 0 || srb[kTargStat] != 0) {
      reason = "the status fields are not 0 before the request";
    } else if (!zero(4, kTarget) || !zero(10, kBufLen) || !zero(28, kCdb) || !zero(kSenseArea, kSrbSize)) {
      reason = "a reserved field or the sense area is not 0";
    } else if (srb[kFlags] != (transfer ? kFlagsOut : kFlagsIn)) {
      reason = "SRB_Flags " + std::to_string(srb[kFlags]) + ": posting, data " + (transfer ? "out" : "in");
    } else if (srb[kTarget] >= kTargetsPerAdapter || srb[kLun] != 0) {
      reason = "SRB_Target " + std::to_string(srb[kTarget]) + ", SRB_Lun " + std::to_string(srb[kLun]);
    } else if (srb[kSenseLen] != kSenseLength) {
      reason = "SRB_SenseLen " + std::to_string(srb[kSenseLen]) + ", the tool asks for 14";
    } else if (cdbLength != (inquiry ? kInquiryLength : kVendorLength) ||
               !zero(kCdb + cdbLength, kCdb + kCdbField)) {
      reason = "SRB_CDBLen " + std::to_string(cdbLength) + " does not fit the command block";
    } else if (platform::FromAddress32(bytes::GetLe32(srb + kBufPointer)) == nullptr) {
      reason = "SRB_BufPointer is no buffer of the caller (SRB_BufLen " + std::to_string(length) + ")";
    } else if (platform::RoutineFromAddress32<PostRoutine>(bytes::GetLe32(srb + kPostProc)) == nullptr) {
      reason = "SRB_PostProc is no routine of the caller";
    }
    return reason.empty() ? aspi_status::kPending : aspi_status::kInvalidSrb;
  }

  // The completion thread: each request in turn goes to its reader, waits
  // until a sleep of the caller releases it, and completes. Requests still
  // waiting when the library goes never complete.
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Await(lock, work_, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      std::uint8_t* srb = queue_.front().srb;
      lock.unlock();
      Outcome outcome = Execute(srb);
      lock.lock();
      queue_.front().due = queue_.front().sentAt + config_.delayMicros + outcome.deviceMicros;
      queue_.front().started = true;
      Changed();
      progress_.notify_all();
      Await(lock, work_, [this] { return stopping_ || queue_.front().released; });
      if (stopping_) return;
      lock.unlock();
      Complete(srb, outcome);
      lock.lock();
      queue_.pop_front();
      ++completed_;
      Changed();
      progress_.notify_all();
    }
  }

  // The command block goes to the reader slot at its adapter and target.
  Outcome Execute(const std::uint8_t* srb) {
    Outcome outcome;
    const auto found = config_.targets.find({srb[kHaId], srb[kTarget]});
    const std::uint32_t length = bytes::GetLe32(srb + kBufLen);
    auto* data = static_cast<std::uint8_t*>(platform::FromAddress32(bytes::GetLe32(srb + kBufPointer)));
    std::lock_guard guard(machine_.Lock());
    Reader* reader = found != config_.targets.end() && found->second.reader < machine_.Readers().size()
                         ? machine_.Readers()[found->second.reader].get()
                         : nullptr;
    if (reader == nullptr) {
      outcome.adapterStatus = aspi_adapter_status::kSelectionTimeout;
      return outcome;
    }
    const bool out = srb[kFlags] == kFlagsOut;
    std::vector<std::uint8_t> phase(length);
    if (out) std::copy(data, data + length, phase.begin());
    const CommandResult result =
        reader->ExecuteCdb(CdbPath::kAspi, found->second.lun, srb + kCdb, srb[kCdbLen],
                           out ? DataDirection::kOut : DataDirection::kIn, phase.data(), length);
    if (result.violation) machine_.Violation("ASPI " + reader->Violations().back());
    outcome.deviceMicros = result.deviceMicros;
    switch (result.outcome) {
      case CommandOutcome::kGood:
        outcome.status = aspi_status::kComplete;
        if (!out) outcome.dataIn.assign(phase.begin(), phase.begin() + result.transferred);
        break;
      case CommandOutcome::kCheckCondition:
        outcome.targetStatus = kScsiCheckCondition;
        break;
      case CommandOutcome::kTransportFailure:
        outcome.adapterStatus = aspi_adapter_status::kUnexpectedBusFree;
        break;
      case CommandOutcome::kHang:
        outcome.adapterStatus = aspi_adapter_status::kTimeout;
        break;
    }
    return outcome;
  }

  // The reader's answer reaches the caller's block and buffer, and the
  // posting routine is called.
  void Complete(std::uint8_t* srb, const Outcome& outcome) {
    auto* data = static_cast<std::uint8_t*>(platform::FromAddress32(bytes::GetLe32(srb + kBufPointer)));
    std::copy(outcome.dataIn.begin(), outcome.dataIn.end(), data);
    if (outcome.targetStatus == kScsiCheckCondition) {
      srb[kSenseArea] = kFixedSense;
      srb[kSenseArea + 2] = kIllegalRequest;
      srb[kSenseArea + 7] = kSenseAdditionalLength;
    }
    srb[kHaStat] = outcome.adapterStatus;
    srb[kTargStat] = outcome.targetStatus;
    srb[kStatus] = outcome.status;
    if (machine_.TracesCalls()) {
      machine_.Record({{"call", "ASPI completion"},
                       {"adapter", srb[kHaId]},
                       {"target", srb[kTarget]},
                       {"status", outcome.status},
                       {"haStat", outcome.adapterStatus},
                       {"targStat", outcome.targetStatus},
                       {"thread", ThreadNumber()}});
    }
    // Last: the routine releases the block, and the caller may go on at once.
    platform::RoutineFromAddress32<PostRoutine>(bytes::GetLe32(srb + kPostProc))(srb);
  }

  Machine& machine_;
  const AspiConfig config_;
  std::uint64_t sent_ = 0;
  std::mutex mutex_;                  // guards what follows
  std::condition_variable work_;      // the completion thread waits on it
  std::condition_variable progress_;  // the sleeping caller waits on it
  std::deque<Request> queue_;
  std::uint64_t completed_ = 0;
  std::atomic<std::uint64_t> changes_{0};  // counts the changes above, for the watch in Await
  bool reportingWait_ = false;             // the front end has heard of the waiting request
  bool stopping_ = false;
  std::thread worker_;
};

std::map<const platform::KernelServices*, const Machine*>& StandIns() {
  static std::map<const platform::KernelServices*, const Machine*> standIns;
  return standIns;
}

AspiLibrary* Installed() {
  // A session recorder may sit between the tool and the machine.
  platform::KernelServices* kernel = &platform::Kernel();
  if (auto* recorder = dynamic_cast<platform::RecordingKernel*>(kernel); recorder != nullptr)
    kernel = &recorder->Inner();
  const auto* machine = dynamic_cast<const Machine*>(kernel);
  std::lock_guard guard(librariesLock);
  if (const auto standIn = StandIns().find(kernel); machine == nullptr && standIn != StandIns().end())
    machine = standIn->second;
  const auto found = Libraries().find(machine);
  return found != Libraries().end() ? found->second : nullptr;
}

DWORD GetAspi32SupportInfo() {
  AspiLibrary* library = Installed();
  return library != nullptr ? library->SupportInfo() : 0;
}

DWORD SendAspi32Command(void* srb) {
  AspiLibrary* library = Installed();
  return library != nullptr ? library->Send(srb) : aspi_status::kInvalidSrb;
}

bool Fail(std::string& error, const std::string& path, const std::string& what) {
  error = path + ": " + what;
  return false;
}

bool ReadNumber(const json& value, const std::string& path, std::uint64_t max, std::uint64_t& out,
                std::string& error) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
    return Fail(error, path, "expected a number 0.." + std::to_string(max));
  out = value.get<std::uint64_t>();
  return true;
}

bool ReadTarget(const json& entry, const std::string& path, Machine& machine, AspiConfig& config,
                std::string& error) {
  if (!entry.is_object()) return Fail(error, path, "expected an object");
  std::uint64_t adapter = 0, target = 0, reader = 0, lun = 0;
  for (const auto& [key, value] : entry.items()) {
    const std::string at = path + "." + key;
    bool ok = true;
    if (key == "adapter") {
      ok = ReadNumber(value, at, 255, adapter, error);
    } else if (key == "target") {
      ok = ReadNumber(value, at, kTargetsPerAdapter - 1, target, error);
    } else if (key == "reader") {
      ok = ReadNumber(value, at, 255, reader, error);
    } else if (key == "slot") {
      ok = ReadNumber(value, at, 4, lun, error);
    } else {
      ok = Fail(error, at, "unknown field");
    }
    if (!ok) return false;
  }
  const auto& readers = machine.Readers();
  if (reader >= readers.size()) return Fail(error, path + ".reader", "the world has no such reader");
  if (lun >= readers[reader]->SlotCount()) return Fail(error, path + ".slot", "the reader has no such slot");
  if (!config.targets.emplace(std::make_pair(adapter, target), Slot{reader, static_cast<unsigned>(lun)})
           .second)
    return Fail(error, path, "the adapter and target are taken twice");
  return true;
}

bool ReadConfig(const json& section, Machine& machine, AspiConfig& config, std::string& error) {
  bool adaptersGiven = false;
  bool targetsGiven = false;
  for (const auto& [key, value] : section.items()) {
    const std::string at = "aspi." + key;
    std::uint64_t number = 0;
    bool ok = true;
    if (key == "exports") {
      if (!value.is_array()) return Fail(error, at, "expected an array of entry point names");
      config.supportInfo = config.sendCommand = false;
      for (const json& name : value) {
        if (name == "GetASPI32SupportInfo") {
          config.supportInfo = true;
        } else if (name == "SendASPI32Command") {
          config.sendCommand = true;
        } else {
          return Fail(error, at, "expected \"GetASPI32SupportInfo\" and/or \"SendASPI32Command\"");
        }
      }
    } else if (key == "adapters") {
      ok = ReadNumber(value, at, 255, number, error);
      config.adapters = static_cast<std::uint8_t>(number);
      adaptersGiven = true;
    } else if (key == "support_status") {
      ok = ReadNumber(value, at, 255, number, error);
      config.supportStatus = static_cast<std::uint8_t>(number);
    } else if (key == "delay_us") {
      ok = ReadNumber(value, at, 10000000, config.delayMicros, error);
    } else if (key == "refuse") {
      if (!value.is_array()) return Fail(error, at, "expected an array of request numbers");
      for (std::size_t i = 0; i < value.size() && ok; ++i) {
        ok = ReadNumber(value[i], at + "[" + std::to_string(i) + "]", UINT32_MAX, number, error);
        config.refused.insert(number);
      }
    } else if (key == "targets") {
      if (!value.is_array()) return Fail(error, at, "expected an array");
      targetsGiven = true;
      for (std::size_t i = 0; i < value.size() && ok; ++i)
        ok = ReadTarget(value[i], at + "[" + std::to_string(i) + "]", machine, config, error);
    } else {
      ok = Fail(error, at, "unknown field");
    }
    if (!ok) return false;
  }
  if (!targetsGiven) {
    // Every slot of every reader, in order, on the next target: eight to an adapter.
    unsigned next = 0;
    for (std::size_t i = 0; i < machine.Readers().size(); ++i)
      for (unsigned k = 0; k < machine.Readers()[i]->SlotCount(); ++k, ++next)
        config.targets[{next / kTargetsPerAdapter, next % kTargetsPerAdapter}] = Slot{i, k};
  }
  if (!adaptersGiven && !config.targets.empty())
    config.adapters = static_cast<std::uint8_t>(config.targets.rbegin()->first.first + 1);
  return true;
}

}  // namespace

void AspiKernelStandsFor(const platform::KernelServices* standIn, const Machine* machine) {
  std::lock_guard guard(librariesLock);
  if (machine == nullptr) {
    StandIns().erase(standIn);
  } else {
    StandIns()[standIn] = machine;
  }
}

bool InstallAspi(Machine& machine, const json& world, std::string& error) {
  const DWORD version = machine.GetVersion();
  // Windows ME brings the library with it.
  bool present = IsWindowsMe(version);
  json section = json::object();
  if (world.contains("aspi")) {
    const json& given = world["aspi"];
    if (given.is_boolean()) {
      present = given.get<bool>();
    } else if (given.is_object()) {
      present = true;
      section = given;
    } else {
      return Fail(error, "aspi", "expected true, false or an object");
    }
  }
  if (!present) return true;
  AspiConfig config;
  if (!ReadConfig(section, machine, config, error)) return false;
  Library library;
  if (config.supportInfo)
    library.exports["GetASPI32SupportInfo"] = reinterpret_cast<FARPROC>(&GetAspi32SupportInfo);
  if (config.sendCommand)
    library.exports["SendASPI32Command"] = reinterpret_cast<FARPROC>(&SendAspi32Command);
  machine.AddLibrary("WNASPI32.DLL", std::move(library));
  // The machine owns the library through its sleep listener.
  auto instance = std::make_shared<AspiLibrary>(machine, std::move(config));
  machine.OnSleep([instance] { instance->Slept(); });
  return true;
}

std::size_t AspiLibraryCount() {
  std::lock_guard guard(librariesLock);
  return Libraries().size();
}

}  // namespace sim
