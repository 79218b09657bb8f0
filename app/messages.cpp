/*
 * Shows the operator's message boxes by two routes. Refusals, failures and notices go through
 * AfxMessageBox; dialog errors and reports go through ShowOwned, which looks for the main window
 * at each call. ShowFailure also keeps the first failure text until ClearNotedFailure.
 */
#include "app/messages.h"

#include "app/main_window.h"

namespace {

constexpr const char* kMessageDialogCaption = "Message Dialog";
constexpr const char* kReportCaption = "User ISP Update Data Dialog";

std::string notedFailure;

// The dialog-owned boxes need their owner; before the main window exists the
// application owns them, with the same caption and icon.
void ShowOwned(std::string_view text, std::string_view caption, unsigned style) {
  if (ui::CDialog* main = MainWindow()) {
    main->MessageBox(text, caption, style);
  } else {
    // This tests equality, not a single bit: a stop style combined with another nonzero flag would
    // get no icon.
    ui::CurrentBackend().MessageBox(nullptr, caption, text,
                                    style == ui::MB_ICONSTOP ? ui::Icon::Stop : ui::Icon::None);
  }
}

}  // namespace

void ShowRefusal(std::string_view text) {
  ui::AfxMessageBox(text, ui::MB_OK);
}

const std::string& NotedFailure() {
  return notedFailure;
}

void ClearNotedFailure() {
  notedFailure.clear();
}

void ShowFailure(std::string_view text) {
  // Later failures leave the noted text alone, so it names the first one. It is stored before the
  // modal box opens.
  if (notedFailure.empty()) notedFailure = text;
  ui::AfxMessageBox(text, ui::MB_OK | ui::MB_ICONSTOP);
}

void ShowNotice(std::string_view text) {
  ui::AfxMessageBox(text, ui::MB_OK | ui::MB_ICONINFORMATION);
}

void ShowDialogError(std::string_view text) {
  ShowOwned(text, kMessageDialogCaption, ui::MB_OK | ui::MB_ICONSTOP);
}

void ShowReport(std::string_view text) {
  ShowOwned(text, kReportCaption, ui::MB_OK);
}
