// Whether the image fits the transfer command of the transport that will
// carry it. The paths that frame the command block in the tool (pass-through,
// the USB 2.0 port driver, ASPI) carry the image length in a 16-bit field, so
// a 65536-byte image cannot be described there; the run refuses it before the
// reader is sent into its loader. The maker's port driver and Windows 2000
// driver take the length in 32 bits and frame the command themselves.
#pragma once

#include <cstdint>

#include "devicelink/settings.h"
#include "production/step_result.h"

StepResult CheckTransferLength(TransportKind member, std::uint32_t length);
