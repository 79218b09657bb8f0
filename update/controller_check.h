// The check that the loaded image's family fits the attached controller:
// fifteen rows, tried in order; the first whose condition holds and whose
// requirement fails refuses the image.
#pragma once

#include <cstdint>
#include <string>

#include "production/step_result.h"

// `hwRevision` are the selected reader's three hardware-revision bytes (the
// third is the revision letter), `hardwareCode` their text, whose first four
// characters are the controller code. The result holds the box text on
// failure; the run shows it without logging it.
StepResult CheckImageForController(const std::uint8_t hwRevision[3], const std::string& hardwareCode);
