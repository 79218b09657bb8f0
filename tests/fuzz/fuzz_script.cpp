// Fuzzes the operator-script reader with the launcher's own extra verb.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/recorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<headless::Action> actions;
  std::string error;
  static_cast<void>(headless::ParseScript(std::string_view(reinterpret_cast<const char*>(data), size),
                                          {"replug"}, actions, error));
  return 0;
}
