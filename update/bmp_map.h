// The bitmap map: 640 opaque bytes that the 6823 firmware of type 6 carries
// inside its scrambled payload.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/update_config.h"
#include "production/step_result.h"
#include "update/string_address.h"

inline constexpr std::size_t kBmpMapSize = 640;
using BmpMap = std::array<std::uint8_t, kBmpMapSize>;

// Whether this run uses a bitmap map at all: controller 6823, a MapOffset
// from its string-address file and BmpMapActive. (Whether the image then
// takes it depends on its family.)
bool BmpMapWanted(const StringAddressRecord& record, const UpdateConfigType& config,
                  std::string_view controllerCode);

// Reads UpdateConfig.BmpMapFile, which must hold exactly 640 bytes, into
// `map`. On failure `map` is untouched and the result holds the text.
StepResult LoadBmpMap(BmpMap& map);
