// Fuzzes the production record's reader: any bytes are read without a
// crash, and read in pieces (cut where the input's first byte says) they
// give the same rows and the same refusal as read at once, so that where
// a chunk of the file ends never changes what the guard knows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "production/record_reader.h"

namespace {

struct Reading {
  std::vector<std::string> rows;
  std::string problem;
};

Reading Read(std::string_view bytes, std::size_t piece) {
  Reading reading;
  RecordReader reader("HISTORY.CSV", [&reading](const RecordRow& row) {
    reading.rows.push_back(std::to_string(row.line) + std::to_string(static_cast<int>(row.kind)) +
                           std::to_string(row.serialRead) + std::to_string(row.serialGiven) +
                           std::to_string(row.serial) + row.outcome + row.date + std::to_string(row.counted) +
                           std::to_string(row.pass) + std::to_string(row.fail));
  });
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(bytes.substr(at, piece));
  reader.Finish();
  reading.problem = reader.Problem() + reader.LineEnd() + std::to_string(reader.HeaderRefused());
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Reading whole = Read(bytes, bytes.size() + 1);
  const Reading pieces = Read(bytes, piece);
  if (whole.rows != pieces.rows || whole.problem != pieces.problem) std::abort();
  return 0;
}
