#include "devicelink/transport_select.h"

#include "devicelink/transports.h"

std::optional<TransportKind> SelectTransport() {
  switch (OsKind) {
    case kOsWin98:
      // On Windows 98 the maker's port driver always serves; the checkbox
      // changes nothing, only which of its two drivers is chosen.
      return Usb20DriverSelected != 0 ? TransportKind::Usb20PortDriver : TransportKind::PortDriver;
    case kOsWinMe:
      // On ME a chosen own driver, the USB 2.0 one included, is spoken to as
      // the port driver.
      return SelfDriverSelected != 0 ? TransportKind::PortDriver : TransportKind::Aspi;
    case kOsWin2000:
      return SelfDriverSelected != 0 ? TransportKind::OwnDriverNt : TransportKind::PassThrough;
    case kOsWinXp:
      return TransportKind::PassThrough;
    default:
      return std::nullopt;
  }
}

DeviceLink& LinkOf(TransportKind kind) {
  switch (kind) {
    case TransportKind::PortDriver:
      return PortDriverLink();
    case TransportKind::Usb20PortDriver:
      return Usb20PortDriverLink();
    case TransportKind::Aspi:
      return AspiLink();
    case TransportKind::OwnDriverNt:
      return OwnDriverNtLink();
    case TransportKind::PassThrough:
      break;
  }
  return PassThroughLink();
}

DeviceLink* CurrentLink() {
  const std::optional<TransportKind> kind = SelectTransport();
  return kind ? &LinkOf(*kind) : nullptr;
}

int OpenDriver() {
  DeviceLink* link = CurrentLink();
  return link != nullptr ? link->OpenDriver() : 1;
}

void CloseDriver() {
  if (DeviceLink* link = CurrentLink()) link->CloseDriver();
}
