// The operator message boxes, one function per kind. Every box is modal and
// has only an OK button; the caller waits until the operator presses it.
#pragma once

#include <string>
#include <string_view>

// Refusal: application box, the application name as caption, exclamation
// icon. Not logged.
void ShowRefusal(std::string_view text);

// Failure of a run or a sequence: application box, stop icon. The caller
// appends the same text to the ActivityLog where its flow says so.
void ShowFailure(std::string_view text);

// The text of the first failure box since ClearNotedFailure, empty when
// none: what an update run ended with, for the reports beyond the boxes.
const std::string& NotedFailure();
void ClearNotedFailure();

// Notice: application box, information icon.
void ShowNotice(std::string_view text);

// Dialog error: owned by the main dialog, caption "Message Dialog", stop icon.
void ShowDialogError(std::string_view text);

// Report: owned by the main dialog, caption "User ISP Update Data Dialog", no icon.
void ShowReport(std::string_view text);
