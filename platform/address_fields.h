// The address fields of a request block: the 32-bit fields that carry the
// address of a buffer or routine the system converted for this request.
//
// A request is built just before the kernel call that sends it, so the
// conversions since the previous kernel call are the request's own; a field
// is found by its value at a 4-byte boundary of the block, the first such
// place for each conversion. The session recorder and the replay find the
// same fields this way, so they can keep and compare the bytes behind them
// while the address values themselves differ between runs and builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/address32.h"

namespace platform {

struct AddressField {
  std::size_t at = 0;  // offset of the field in the block
  std::uint8_t* buffer = nullptr;
  std::size_t length = 0;  // what the callee may reach through it
  bool routine = false;
};

// Watches the conversions while it lives; one at a time per process. The
// system converts on the thread that makes the kernel calls, and Take runs
// there too: each thread's conversions are its own (a gang press's readers
// call from threads of their own).
class AddressWatch {
 public:
  AddressWatch();
  ~AddressWatch();
  AddressWatch(const AddressWatch&) = delete;
  AddressWatch& operator=(const AddressWatch&) = delete;

  // The fields of the block among the conversions since the last Take, in
  // block order; the conversions are forgotten. A null block forgets them.
  std::vector<AddressField> Take(const void* block, std::size_t length);

 private:
  static void Observe(const Conversion& conversion);
};

}  // namespace platform
