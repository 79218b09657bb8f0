// The recorder's lines on Windows: appended to a file with WriteFile, each
// line reaching the system before the call it records returns.
#pragma once

#include "platform/kernel.h"
#include "platform/line_sink.h"

namespace win32 {

class FileSink final : public platform::LineSink {
 public:
  // A new, empty file; Opened() tells whether it could be made.
  explicit FileSink(const char* path);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool Opened() const { return file_ != platform::INVALID_HANDLE_VALUE; }
  void WriteLine(const std::string& line) override;

 private:
  platform::HANDLE file_;
};

}  // namespace win32
