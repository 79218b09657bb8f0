// The headless backend: plays an operator script against the main dialog and
// records what the operator would see as JSON Lines.
//
// Script: one action per line, '#' starts a comment, blank lines are skipped.
//   click ID          press push button ID, or flip check box ID and notify
//   select ID TEXT    choose the row TEXT of combo box ID and notify
//   escape            end the main dialog as Escape does
// Hosts may add actions of their own (the launcher adds "replug"). When the
// script is exhausted the modal dialog ends as by Escape. Every message box
// is answered with OK at once.
//
// Transcript events, one JSON object per line, in the order they happen:
//   {"event":"start","build":..}            the build that made it, first of all
//   {"event":"action","line":N,"text":..}   a script action, before it is played
//   {"event":"msgbox","owner":"app"|"dialog","caption":..,"icon":..,"text":..}
//   {"event":"text","dialog":ID,"control":ID,"text":..}
//   {"event":"rows","dialog":ID,"control":ID,"rows":[..],"selected":TEXT|null}
//   {"event":"check","dialog":ID,"control":ID,"checked":true|false}
//   {"event":"progress","dialog":ID,"low":N,"high":N,"position":N}
//   {"event":"show"|"hide"|"destroy","dialog":ID}
//   {"event":"end","dialog":ID,"result":"ok"|"cancel"}
//   {"event":"stdout","text":..}
// Texts are 8-bit: each byte becomes the code point of the same value.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/script.h"

namespace headless {

// A JSON string literal of 8-bit text.
std::string JsonString(std::string_view text);

class Recorder : public ui::Backend {
 public:
  // With out, writes each event there as it happens and keeps none, so that
  // a session of any length takes the same memory; without, keeps every
  // event in Events() for a test to read.
  explicit Recorder(std::ostream* out = nullptr);

  void SetScript(std::vector<Action> actions) {
    actions_ = std::move(actions);
    next_ = 0;
    source_ = nullptr;
  }
  // The actions from `source` one at a time as they are played, so that a
  // script of any length takes the same memory; it gives false once none
  // is left. Replaces a script set before.
  using ScriptSource = std::function<bool(Action& action)>;
  void SetScriptSource(ScriptSource source) {
    actions_.clear();
    next_ = 0;
    source_ = std::move(source);
  }
  // A host action: called with the action when the script reaches it.
  void AddVerb(const std::string& verb, std::function<void(const Action&)> run) {
    verbs_[verb] = std::move(run);
  }

  const std::vector<std::string>& Events() const { return events_; }
  void ClearEvents() { events_.clear(); }

  // The first event: the build's version, so that a transcript says which
  // build it comes from.
  void Started(std::string_view build);

  void Created(ui::CDialog& dialog) override;
  void ControlAdded(ui::CDialog& dialog, int control) override;
  void Shown(ui::CDialog& dialog, bool visible) override;
  void TextChanged(ui::CDialog& dialog, int control) override;
  void RowsChanged(ui::CDialog& dialog, int control) override;
  void CheckChanged(ui::CDialog& dialog, int control) override;
  void ProgressChanged(ui::CDialog& dialog, int control) override;
  void RunModal(ui::CDialog& dialog) override;
  void Ended(ui::CDialog& dialog, int result) override;
  void Destroyed(ui::CDialog& dialog) override;
  void MessageBox(ui::CDialog* owner, std::string_view caption, std::string_view text,
                  ui::Icon icon) override;
  void StandardOutput(std::string_view text) override;

 private:
  void Emit(std::string line);
  void Play(ui::CDialog& dialog, const Action& action);

  std::ostream* out_;
  std::vector<std::string> events_;
  std::vector<Action> actions_;
  std::size_t next_ = 0;
  ScriptSource source_;
  std::map<std::string, std::function<void(const Action&)>> verbs_;
};

}  // namespace headless
