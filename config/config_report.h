// The report of what the next update will use: the Windows kind and driver,
// the image files, and every value DEVICE.TXT configured.
#pragma once

#include <string>

// The whole report text, from UpdateConfig and the operator settings.
std::string BuildUpdateConfigReport();

// Shows the report in the main dialog's report box; returns when the
// operator has closed it.
void ShowUpdateConfigReport();
