// The main dialog: the operator's settings, the device report and the
// buttons that start the commands.
#pragma once

#include "platform/dialog.h"

// Control ids of the main dialog that the handlers use.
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

class CUpdaterDlg : public ui::CDialog {
 public:
  CUpdaterDlg();

  bool OnInitDialog() override;

 private:
  void OnClose();
  void OnSelfDriverToggle();
  void OnDriverSelectChange();
  void OnDeviceSelectChange();
};

// Fills the driver list (combo 1027) and its label for the Windows kind and
// the self-driver setting; the combo is not emptied here.
void FillDriverList(ui::CDialog& dialog);
