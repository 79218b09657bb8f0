// A line sink over a standard stream: each line is flushed as it is written.
#pragma once

#include <ostream>

#include "platform/line_sink.h"

namespace platform {

class StreamSink final : public LineSink {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void WriteLine(const std::string& line) override {
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::ostream& out_;
};

}  // namespace platform
