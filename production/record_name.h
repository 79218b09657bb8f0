// Whether the History_file that DEVICE.TXT names can take the production
// record: the record is appended to, so a name that is one of the tool's own
// files would write CSV text into a firmware image, the counter or the
// configuration, and a name that is empty or too long would turn the record
// off in silence. Both are configuration errors the operator is told of.
#pragma once

#include "production/step_result.h"

// Done for a usable name (or no History_file at all); otherwise the stop
// text that says what is wrong with it.
StepResult CheckRecordName();
