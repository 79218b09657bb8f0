#include "tools/updater-sim/launcher.h"

namespace launcher {

// A reader as it comes from the factory: its INQUIRY identity is the one
// samples/DEVICE.TXT names as identity A, and after an update it carries
// identity B. Its controller takes the 0xFC type-4 sample image FC4.BIN,
// whose descriptor area starts at 0x200.
const char* DemoWorld() {
  return R"({
  "windows": "xp",
  "date": "today",
  "real_time": true,
  "readers": [
    {
      "slots": 3,
      "letters": ["E:", "F:", "G:"],
      "inquiry": {"vendor": "Generic", "product": "USB Card Reader", "revision": "1.00"},
      "usb": {"manufacturer": "Generic", "product": "Card Reader", "serial": "000000000001",
              "vid": "0x1234", "pid": "0x5678"},
      "hw_revision": "68 11 41",
      "descriptor_base": "0x0200",
      "device_time": {"usb": "full", "command_latency_us": 2000}
    }
  ]
})";
}

}  // namespace launcher
