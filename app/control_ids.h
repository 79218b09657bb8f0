// The main dialog's control ids that its handlers and the commands use.
#pragma once

namespace idc {
inline constexpr int kClose = 8;
inline constexpr int kIsp = 3;
inline constexpr int kVerify = 4;
inline constexpr int kGetInfo = 5;
inline constexpr int kUserIspInfo = 1010;
inline constexpr int kDriverSelect = 1027;
inline constexpr int kDriverLabel = 1028;
inline constexpr int kSelfDriver = 1035;
inline constexpr int kIspEnable = 1031;
inline constexpr int kMsMode = 1032;
inline constexpr int kDeviceSelect = 1030;
}  // namespace idc
