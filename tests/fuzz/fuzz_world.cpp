// Fuzzes the world reader: each input is the text of a --world file, read
// into a simulated machine as the launcher reads it. Files the world names
// are looked up in a working directory of its own that holds one small image.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/world_text.h"

namespace {

void Setup() {
  static const bool ready = [] {
    static char dir[] = "/tmp/fuzz_world_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
    std::FILE* file = std::fopen("FLASH.BIN", "wb");
    if (file == nullptr) std::abort();
    std::fputs("a small flash image", file);
    std::fclose(file);
    return true;
  }();
  static_cast<void>(ready);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  std::string error;
  static_cast<void>(sim::MachineFromText(std::string(reinterpret_cast<const char*>(data), size), error));
  return 0;
}
