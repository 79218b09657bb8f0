// The main dialog: the operator's settings, the device report and the
// buttons that start the commands.
#pragma once

#include "app/control_ids.h"
#include "platform/dialog.h"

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
