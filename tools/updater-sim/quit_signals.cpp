#include "tools/updater-sim/quit_signals.h"

#include <csignal>

namespace launcher {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

volatile std::sig_atomic_t inCommand = 0;
volatile std::sig_atomic_t deferred = 0;
struct sigaction previous[kSignalCount];

void Arrived(int signal) {
  if (inCommand != 0) {
    deferred = signal;
    return;
  }
  // The disposition installed before this front end's: the terminal
  // library's clean-up, or the default end.
  for (int i = 0; i < kSignalCount; ++i)
    if (kSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
  raise(signal);
}

}  // namespace

QuitSignals::QuitSignals() {
  inCommand = 0;
  deferred = 0;
  struct sigaction action {};
  action.sa_handler = Arrived;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals() {
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
}

void QuitSignals::CommandStarts() {
  inCommand = 1;
}

bool QuitSignals::CommandEnds() {
  inCommand = 0;
  return deferred != 0;
}

bool QuitSignals::Deferred() const {
  return deferred != 0;
}

}  // namespace launcher
