/*
 * Empties the table along with the information block and activity log, then passes back unchanged
 * the result of the chosen transport's scan; both drive-letter transports share one scan, which
 * receives the kind.
 */
#include "discovery/discover.h"

#include <optional>

#include "devicelink/transport_select.h"
#include "discovery/device_table.h"

int DiscoverDevices(bool showAspiMessage) {
  ClearDeviceTable();
  const std::optional<TransportKind> kind = SelectTransport();
  if (!kind) return kScanNothing;
  switch (*kind) {
    case TransportKind::PortDriver:
      return ScanPortDriver();
    case TransportKind::Usb20PortDriver:
      return ScanUsb20PortDriver();
    case TransportKind::Aspi:
      return ScanAspi(showAspiMessage);
    case TransportKind::OwnDriverNt:
    case TransportKind::PassThrough:
      break;
  }
  return ScanDriveLetters(*kind);
}
