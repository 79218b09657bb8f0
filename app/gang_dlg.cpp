#include "app/gang_dlg.h"

#include <memory>

#include "app/templates.h"
#include "platform/dialog.h"

namespace {

class CGangDlg final : public ui::CDialog {
 public:
  CGangDlg() : CDialog(GangDialogTemplate()) { Create(); }
  ~CGangDlg() override { DestroyWindow(); }

  void Show(const GangBoard& board) {
    for (int row = 0; row < kGangListRows; ++row) {
      const std::size_t index = static_cast<std::size_t>(row);
      std::string text = index < board.tiles.size() ? GangRowText(board.tiles[index]) : std::string();
      // Only what changed goes to the window: a press sends many events.
      if (text != shown_[index]) {
        SetDlgItemText(kGangFirstRowControl + row, text);
        shown_[index] = std::move(text);
      }
    }
    SetDlgItemText(kGangCountControl, GangCountLine(board));
  }

 private:
  std::string shown_[kGangListRows];
};

std::unique_ptr<CGangDlg> current;
std::uint32_t currentPress = 0;

}  // namespace

std::string GangRowText(const GangTile& tile) {
  std::string row = "[" + std::to_string(tile.reader) + "] " + tile.letters;
  row.resize(row.size() < 10 ? 10 : row.size() + 1, ' ');
  row += TileStateWord(tile.state);
  switch (tile.state) {
    case TileState::kPass:
      return row + "  " + tile.serial;
    case TileState::kFail:
      return row + "  " + tile.reason;
    case TileState::kProgramming:
    case TileState::kVerifying:
      return row + " " + std::to_string(tile.progress * 100 / kGangProgressHigh) + "%";
    case TileState::kWaiting:
      break;
  }
  return row;
}

void ShowGangList(const GangBoard& board) {
  if (board.tiles.empty()) return;
  if (!current || board.press != currentPress) {
    current.reset();
    current = std::make_unique<CGangDlg>();
    currentPress = board.press;
    current->ShowWindow(true);
  }
  current->Show(board);
}

void EndGangList() {
  current.reset();
  currentPress = 0;
}
