// 32-bit buffer addresses inside request blocks.
//
// The maker's drivers and ASPI take the address of a caller's buffer in a
// 32-bit field, as a 32-bit Windows process has it. On the 32-bit Windows
// build the address is the pointer itself. On a 64-bit host it is a token
// that maps back to the pointer, so the simulated machine can reach the
// caller's buffer exactly where the real driver would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Address32 = std::uint32_t;

// The 32-bit address of a buffer; nullptr gives 0. The same pointer gives the
// same address for as long as it is among the most recently converted ones.
// length is how many bytes the callee may read or write through it: a
// recording of the session keeps those bytes.
Address32 ToAddress32(const void* pointer, std::size_t length);
// A buffer whose length the caller does not name.
inline Address32 ToAddress32(const void* pointer) {
  return ToAddress32(pointer, 0);
}

// The buffer behind an address from ToAddress32; 0 or an unknown address
// gives nullptr.
void* FromAddress32(Address32 address);

// Routines (ASPI completion routines) travel the same way.
Address32 CodeAddress32(const void* routine);
template <typename Function>
Address32 RoutineAddress32(Function* routine) {
  return CodeAddress32(reinterpret_cast<const void*>(routine));
}
template <typename Function>
Function* RoutineFromAddress32(Address32 address) {
  return reinterpret_cast<Function*>(FromAddress32(address));
}

// Each conversion as it is made, on the converting thread: the session
// recorder finds the address fields of the next request this way. nullptr
// stops the observation.
struct Conversion {
  Address32 address = 0;
  const void* pointer = nullptr;
  std::size_t length = 0;
  bool routine = false;
};
using ConversionObserver = void (*)(const Conversion& conversion);
void ObserveConversions(ConversionObserver observer);

}  // namespace platform
