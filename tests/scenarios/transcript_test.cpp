// The transcript reads in order: the build that made it first, then each
// script action before what it caused, so two identical reports (the
// start-up GetInfo's and a scripted one) are told apart by the action
// between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/build_version.h"
#include "tests/scenarios/session.h"

namespace {

constexpr const char* kWorld = R"({
  "windows": "xp", "date": "2024-11-23",
  "readers": [{
    "slots": 3, "letters": ["E:", "F:", "G:"],
    "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
    "hw_revision": "68 11 41"
  }]
})";

TEST(Transcript, EachActionStandsBeforeWhatItCaused) {
  scenario::Session session(kWorld);
  ASSERT_EQ(session.Run("# look, arm, program\nclick 5\n  click 1031\n\nclick 3\n"), 0) << session.Errors();
  // Texts of the area 1021 by the order they first appeared in: "area 0" is
  // the device report, "area 1" the program run's log.
  std::vector<std::string> texts;
  std::vector<std::string> seen;
  for (const nlohmann::json& e : session.Events()) {
    if (e["event"] == "start") {
      seen.push_back("start " + e["build"].get<std::string>());
    } else if (e["event"] == "action") {
      seen.push_back("action " + std::to_string(e["line"].get<int>()) + ": " + e["text"].get<std::string>());
    } else if (e["event"] == "msgbox") {
      seen.push_back("box " + e["caption"].get<std::string>());
    } else if (e["event"] == "text" && e["dialog"] == 102 && e["control"] == 1021) {
      auto found = std::find(texts.begin(), texts.end(), e["text"].get<std::string>());
      if (found == texts.end()) found = texts.insert(texts.end(), e["text"].get<std::string>());
      seen.push_back("area " + std::to_string(found - texts.begin()));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      std::string("start ") + BuildVersion(), "box User ISP Update Data Dialog", "area 0",
                      "action 2: click 5", "area 0", "action 3: click 1031", "action 5: click 3", "area 1"}));
}

}  // namespace
