// Fuzzes the DEVICE.TXT reader and its report: each input becomes the
// DEVICE.TXT of a working directory of its own, is loaded with every key and
// then reported. Message boxes go to a headless recorder; the file is read
// through a simulated machine.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/config_report.h"
#include "config/device_file.h"
#include "platform/dialog.h"
#include "platform/headless/recorder.h"
#include "sim/machine.h"

namespace {

headless::Recorder& Setup() {
  static headless::Recorder recorder;
  // The file goes through the kernel services, as on Windows.
  static sim::Machine machine;
  static const bool ready = [] {
    static char dir[] = "/tmp/fuzz_device_file_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    ui::InstallBackend(&recorder);
    platform::InstallKernel(&machine);
    return true;
  }();
  static_cast<void>(ready);
  return recorder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  headless::Recorder& recorder = Setup();
  std::FILE* file = std::fopen("DEVICE.TXT", "wb");
  if (file == nullptr) std::abort();
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  LoadUpdateConfig();
  static_cast<void>(BuildUpdateConfigReport());
  recorder.ClearEvents();
  return 0;
}
