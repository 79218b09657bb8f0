#include "platform/headless/recorder.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace headless {
namespace {

// Text that does not begin with a number, or a number too large for int, gives 0, because
// from_chars then leaves the value alone. Anything after the digits is ignored: 12x gives 12.
int ToNumber(std::string_view s) {
  int value = 0;
  std::from_chars(s.data(), s.data() + s.size(), value);
  return value;
}

// Printable ASCII that JSON takes as it stands.
bool Plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

void AppendEscaped(std::string& out, unsigned char byte) {
  switch (byte) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (byte < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", byte);
        out += buf;
      } else {
        // The byte's own code point, written as UTF-8.
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
      }
  }
}

}  // namespace

// Runs of plain characters are copied whole: the log's text, some kilobytes,
// is written out at each change of it.
std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = at;
    while (end < text.size() && Plain(static_cast<unsigned char>(text[end]))) ++end;
    out.append(text, at, end - at);
    // The increment steps over the escaped byte, so the next plain run starts after it. When the
    // text ends in a plain run there is nothing to escape.
    if (end < text.size()) AppendEscaped(out, static_cast<unsigned char>(text[end++]));
    at = end;
  }
  out += '"';
  return out;
}

Recorder::Recorder(std::ostream* out) : out_(out) {}

void Recorder::Emit(std::string line) {
  if (out_ == nullptr) {
    events_.push_back(std::move(line));
    return;
  }
  *out_ << line << '\n';
  // Flushed at each line, so an event has left the stream's buffer before the next action is
  // played.
  out_->flush();
}

void Recorder::Started(std::string_view build) {
  Emit("{\"event\":\"start\",\"build\":" + JsonString(build) + "}");
}

void Recorder::Created(ui::CDialog&) {}
void Recorder::ControlAdded(ui::CDialog&, int) {}

void Recorder::Shown(ui::CDialog& dialog, bool visible) {
  Emit(std::string("{\"event\":\"") + (visible ? "show" : "hide") +
       "\",\"dialog\":" + std::to_string(dialog.Id()) + "}");
}

void Recorder::TextChanged(ui::CDialog& dialog, int control) {
  Emit("{\"event\":\"text\",\"dialog\":" + std::to_string(dialog.Id()) + ",\"control\":" +
       std::to_string(control) + ",\"text\":" + JsonString(dialog.GetDlgItemText(control)) + "}");
}

void Recorder::RowsChanged(ui::CDialog& dialog, int control) {
  // The id must name a control of this dialog, as the result is used unchecked; the library looks
  // the control up before it reports a change.
  const ui::ControlState* c = dialog.Control(control);
  std::string rows = "[";
  for (std::size_t i = 0; i < c->rows.size(); ++i) rows += (i ? "," : "") + JsonString(c->rows[i]);
  rows += "]";
  // The selection is written as the row's text, not its index, and as null when there is none.
  std::string selected =
      c->selected >= 0 ? JsonString(c->rows[static_cast<std::size_t>(c->selected)]) : std::string("null");
  Emit("{\"event\":\"rows\",\"dialog\":" + std::to_string(dialog.Id()) +
       ",\"control\":" + std::to_string(control) + ",\"rows\":" + rows + ",\"selected\":" + selected + "}");
}

void Recorder::CheckChanged(ui::CDialog& dialog, int control) {
  Emit("{\"event\":\"check\",\"dialog\":" + std::to_string(dialog.Id()) +
       ",\"control\":" + std::to_string(control) +
       ",\"checked\":" + (dialog.IsDlgButtonChecked(control) ? "true" : "false") + "}");
}

void Recorder::ProgressChanged(ui::CDialog& dialog, int control) {
  const ui::ControlState* c = dialog.Control(control);
  Emit("{\"event\":\"progress\",\"dialog\":" + std::to_string(dialog.Id()) +
       ",\"low\":" + std::to_string(c->low) + ",\"high\":" + std::to_string(c->high) +
       ",\"position\":" + std::to_string(c->position) + "}");
}

void Recorder::Play(ui::CDialog& dialog, const Action& action) {
  // Written before the action is played, so its line comes ahead of the events it causes and
  // appears even when it has no effect.
  Emit("{\"event\":\"action\",\"line\":" + std::to_string(action.line) +
       ",\"text\":" + JsonString(action.text) + "}");
  // The arguments are indexed without a check: a click must carry one and a select two.
  if (action.verb == "click") {
    dialog.OperatorClick(ToNumber(action.args[0]));
  } else if (action.verb == "select") {
    int id = ToNumber(action.args[0]);
    const ui::ControlState* c = dialog.Control(id);
    if (c == nullptr) return;
    // Rows are matched by their exact text; among equal rows the first is chosen.
    auto found = std::find(c->rows.begin(), c->rows.end(), action.args[1]);
    // A row that is not there cannot be chosen; the operator sees nothing happen.
    if (found == c->rows.end()) return;
    dialog.OperatorSelect(id, static_cast<int>(found - c->rows.begin()));
  } else if (action.verb == "escape") {
    dialog.OperatorEscape();
  } else {
    // A verb that is not registered does nothing beyond the line written above.
    auto verb = verbs_.find(action.verb);
    if (verb != verbs_.end()) verb->second(action);
  }
}

void Recorder::RunModal(ui::CDialog& dialog) {
  while (!dialog.HasEnded()) {
    Action action;
    if (next_ < actions_.size()) {
      // The position moves on before the action is played: a handler may open another modal
      // dialog, whose own RunModal then continues with the following action.
      action = actions_[next_++];
    } else if (!source_ || !source_(action)) {
      // With no action left the dialog gets one Escape, and the loop stops even if its OnCancel
      // does not end it; otherwise a script that is too short would never finish.
      dialog.OperatorEscape();
      break;
    }
    Play(dialog, action);
  }
}

void Recorder::Ended(ui::CDialog& dialog, int result) {
  // Results other than IDOK are all written as cancel.
  Emit("{\"event\":\"end\",\"dialog\":" + std::to_string(dialog.Id()) +
       ",\"result\":" + (result == ui::IDOK ? "\"ok\"" : "\"cancel\"") + "}");
}

void Recorder::Destroyed(ui::CDialog& dialog) {
  Emit("{\"event\":\"destroy\",\"dialog\":" + std::to_string(dialog.Id()) + "}");
}

void Recorder::MessageBox(ui::CDialog* owner, std::string_view caption, std::string_view text,
                          ui::Icon icon) {
  const char* iconName = "none";
  switch (icon) {
    case ui::Icon::Exclamation:
      iconName = "exclamation";
      break;
    case ui::Icon::Stop:
      iconName = "stop";
      break;
    case ui::Icon::Information:
      iconName = "information";
      break;
    case ui::Icon::None:
      break;
  }
  Emit(std::string("{\"event\":\"msgbox\",\"owner\":") + (owner != nullptr ? "\"dialog\"" : "\"app\"") +
       ",\"caption\":" + JsonString(caption) + ",\"icon\":\"" + iconName + "\",\"text\":" + JsonString(text) +
       "}");
}

void Recorder::StandardOutput(std::string_view text) {
  Emit("{\"event\":\"stdout\",\"text\":" + JsonString(text) + "}");
}

}  // namespace headless
