// SIGINT, SIGTERM and SIGHUP in the terminal front end (Ctrl-C, kill, a
// closed terminal window): one that arrives while a command runs is deferred
// until the command returns, so that an update is never cut off between
// the reader taking its serial and the counter's save; outside a command
// it goes to the disposition installed before (the terminal library's
// clean-up, or the default end).
#pragma once

namespace launcher {

// Installed for its lifetime; one at a time.
class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // Around each input the dialog handles, which may run a command.
  void CommandStarts();
  // True when a signal came since CommandStarts: the tool is to end now.
  bool CommandEnds();
  // Whether a signal is deferred until the command returns.
  bool Deferred() const;
};

}  // namespace launcher
