#include "tests/support/ui_fixture.h"

#include "app/main_window.h"

namespace testsupport {
namespace {

// Just enough of a main dialog to own boxes and show the log.
ui::DialogTemplate MainTemplate() {
  ui::DialogTemplate t;
  t.id = 102;
  t.caption = "updater test";
  t.width = 200;
  t.height = 100;
  t.controls = {
      {kDeviceNameControl, ui::ControlKind::StaticText, "", {5, 5, 190, 10}, 0},
      {kLogControl, ui::ControlKind::StaticText, "", {5, 20, 190, 75}, 0},
  };
  return t;
}

}  // namespace

UiFixture::UiFixture() : mainDialog_(MainTemplate()) {
  ui::InstallBackend(&recorder_);
  app_.SetAppName(kTestAppName);
  app_.m_pMainWnd = &mainDialog_;
}

UiFixture::~UiFixture() {
  // A test may have created the window; it goes while the backend is there.
  mainDialog_.DestroyWindow();
  app_.m_pMainWnd = nullptr;
  ui::InstallBackend(nullptr);
}

}  // namespace testsupport
