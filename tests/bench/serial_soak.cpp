// make soak: 10,000 ISP commands with random reader faults on the five
// transports; fails when a serial is given twice or the counter drifts.
#include "tests/bench/serial_soak.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10000;
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 0) : 1);
  std::string error;
  if (!bench::EnterWorkDirectory(error)) {
    std::fprintf(stderr, "serial_soak: %s\n", error.c_str());
    return 1;
  }
  const std::filesystem::path dir = std::filesystem::current_path();
  const bench::SerialSoakResult result = bench::RunSerialSoak(seed, runs);
  std::filesystem::current_path(dir.parent_path());
  std::filesystem::remove_all(dir);
  std::printf("runs %d, passes %d, stopped %d, counter 0x%x -> 0x%x, seed %u\n", result.runs, result.passes,
              result.stopped, static_cast<unsigned>(result.firstCount),
              static_cast<unsigned>(result.lastCount), static_cast<unsigned>(seed));
  if (!result.problem.empty()) {
    std::fprintf(stderr, "serial_soak: %s\n", result.problem.c_str());
    return 1;
  }
  return 0;
}
