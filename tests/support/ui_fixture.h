// The tool as a test sees it: an application object with its name, a main
// window made from a small template, and the headless recorder installed as
// the dialog backend. Message boxes owned by the main dialog are recorded
// with owner "dialog", the application's own with the application name as
// caption.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/headless/recorder.h"

namespace testsupport {

inline constexpr const char* kTestAppName = "updater";

// Only one may exist at a time: the dialog library has one application.
class UiFixture {
 public:
  UiFixture();
  ~UiFixture();
  UiFixture(const UiFixture&) = delete;
  UiFixture& operator=(const UiFixture&) = delete;

  headless::Recorder& Recorder() { return recorder_; }
  const std::vector<std::string>& Events() const { return recorder_.Events(); }
  ui::CWinApp& App() { return app_; }
  ui::CDialog& MainDialog() { return mainDialog_; }

 private:
  class TestApp : public ui::CWinApp {
   public:
    bool InitInstance() override { return false; }
  };

  headless::Recorder recorder_;
  TestApp app_;
  ui::CDialog mainDialog_;
};

}  // namespace testsupport
