// The dialog templates of the tool and its icon.
#pragma once

#include "platform/dialog_template.h"

inline constexpr int IDD_UPDATER_DIALOG = 102;
inline constexpr int IDD_STATUS_DIALOG = 131;
inline constexpr int IDD_GANG_DIALOG = 132;
inline constexpr int IDR_MAINFRAME = 128;

const ui::DialogTemplate& MainDialogTemplate();
const ui::DialogTemplate& StatusDialogTemplate();
const ui::DialogTemplate& GangDialogTemplate();
