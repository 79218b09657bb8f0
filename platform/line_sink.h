// Where the session recorder's lines go: a stream on Linux, a file written
// with the kernel's own calls on Windows, whose program carries no stream
// library (it would import the runtime's wide and locale functions).
#pragma once

#include <string>

namespace platform {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line, without its line end; on its way to the file when this returns.
  virtual void WriteLine(const std::string& line) = 0;
};

}  // namespace platform
