#include "platform/kernel.h"

#include <cstdio>
#include <cstdlib>

namespace platform {
namespace {
KernelServices* installed = nullptr;
}

KernelServices& Kernel() {
  if (installed == nullptr) {
    // A process that reaches the kernel before installing one is a wiring
    // fault of its entry point, not a condition the system can report.
    std::fputs("no kernel services installed\n", stderr);
    std::abort();
  }
  return *installed;
}

void InstallKernel(KernelServices* services) {
  installed = services;
}

}  // namespace platform
