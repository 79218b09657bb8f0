// The progress bar: range, step, and the wrap past the upper end.
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/headless/recorder.h"

namespace {

TEST(Progress, StepItWrapsPastTheUpperEndAndRecordsEachChange) {
  headless::Recorder recorder;
  ui::InstallBackend(&recorder);
  ui::DialogTemplate t;
  t.id = 131;
  {
    ui::CDialog dialog(t);
    dialog.Create();
    ui::CProgressCtrl bar;
    bar.Create(dialog, {1, 1, 10, 2}, 333);
    bar.SetRange(0, 15);
    bar.SetPos(0);
    const int steps[] = {5, 5, 2, 7};
    std::vector<int> positions;
    for (int s : steps) {
      bar.SetStep(s);
      bar.StepIt();
      positions.push_back(bar.GetPos());
    }
    // 5, 10, 12, then 19 is past 15 and starts again from the low end.
    EXPECT_EQ(positions, (std::vector<int>{5, 10, 12, 4}));
    EXPECT_EQ(recorder.Events().back(),
              R"({"event":"progress","dialog":131,"low":0,"high":15,"position":4})");
    dialog.DestroyWindow();
    EXPECT_EQ(recorder.Events().back(), R"({"event":"destroy","dialog":131})");
  }
  ui::InstallBackend(nullptr);
}

}  // namespace
