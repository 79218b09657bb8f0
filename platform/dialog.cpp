/*
 * Keeps the state of dialogs and their controls in memory and reports changes to the installed
 * backend. Operator input comes back through the Operator methods, which update the control and
 * pass to Dispatch, where a registered handler or the default OK and Cancel action runs. The
 * backend and the application object are plain file-level pointers that nothing here owns. A
 * backend must be in place before a window is made and stay until it is destroyed, because both
 * steps call it.
 */
#include "platform/dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ui {
namespace {

Backend* installedBackend = nullptr;
CWinApp* theApp = nullptr;

Icon IconOf(unsigned style) {
  // The icon is one value in the masked bits, not a set of flags: 0x30 is the exclamation icon
  // although it contains the 0x10 of the stop icon, so the whole value is compared.
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      return Icon::Stop;
    case MB_ICONEXCLAMATION:
      return Icon::Exclamation;
    case MB_ICONINFORMATION:
      return Icon::Information;
    default:
      return Icon::None;
  }
}

}  // namespace

Backend& CurrentBackend() {
  if (installedBackend == nullptr) {
    // An entry point that shows a window before installing a backend is
    // miswired; there is nobody to tell but standard error.
    std::fputs("no dialog backend installed\n", stderr);
    std::abort();
  }
  return *installedBackend;
}

void InstallBackend(Backend* backend) {
  installedBackend = backend;
}

CWinApp::CWinApp() {
  theApp = this;
}
CWinApp::~CWinApp() {
  // Only the object still registered clears the pointer; an older one going away leaves a newer
  // one in place.
  if (theApp == this) theApp = nullptr;
}

int CWinApp::Run() {
  // The tool's application has no message loop of its own: InitInstance
  // runs the main dialog and returns false.
  InitInstance();
  return 0;
}

CWinApp* AfxGetApp() {
  return theApp;
}
CDialog* AfxGetMainWnd() {
  return theApp != nullptr ? theApp->m_pMainWnd : nullptr;
}

int AfxMessageBox(std::string_view text, unsigned style) {
  // MB_OK is 0, so the default style becomes 0x30 here. CDialog::MessageBox adds no icon of its
  // own.
  if ((style & MB_ICONMASK) == 0) style |= MB_ICONEXCLAMATION;
  std::string caption = theApp != nullptr ? theApp->AppName() : std::string();
  CurrentBackend().MessageBox(nullptr, caption, text, IconOf(style));
  return IDOK;
}

void WriteStandardOutput(std::string_view text) {
  CurrentBackend().StandardOutput(text);
}

CDialog::CDialog(const DialogTemplate& tmpl, CDialog* parent) : tmpl_(tmpl), parent_(parent) {
  for (const ControlTemplate& c : tmpl_.controls) AddControl(c);
}

CDialog::~CDialog() {
  // A derived dialog's part is already gone at this point, so a backend told of the destruction
  // here sees only the base dialog.
  DestroyWindow();
}

ControlState& CDialog::AddControl(ControlTemplate tmpl) {
  ControlState state;
  state.text = tmpl.text;
  state.visible = (tmpl.style & kHidden) == 0;
  state.tmpl = std::move(tmpl);
  // Growing the vector can move the states: a pointer from Control or the reference returned here
  // holds only until the next control is added.
  controls_.push_back(std::move(state));
  return controls_.back();
}

CDialog* CDialog::Owner() const {
  // The main window must not own itself, so it gets nullptr when it has no parent.
  return parent_ != nullptr ? parent_ : (AfxGetMainWnd() != this ? AfxGetMainWnd() : nullptr);
}

void CDialog::MakeWindow() {
  created_ = true;
  ended_ = false;
  CurrentBackend().Created(*this);
}

int CDialog::DoModal() {
  MakeWindow();
  OnInitDialog();
  // OnInitDialog may already have ended the dialog; then it is neither shown nor run and its
  // result is returned at once. The window is not destroyed on return: that waits for
  // DestroyWindow or the destructor.
  if (!ended_) ShowWindow(true);
  if (!ended_) CurrentBackend().RunModal(*this);
  return result_;
}

bool CDialog::Create() {
  MakeWindow();
  OnInitDialog();
  if ((tmpl_.style & kVisible) != 0) ShowWindow(true);
  return true;
}

void CDialog::DestroyWindow() {
  if (!created_) return;
  // Cleared before the backend is told, so a DestroyWindow call made from Destroyed returns at
  // once.
  created_ = false;
  visible_ = false;
  CurrentBackend().Destroyed(*this);
}

void CDialog::EndDialog(int result) {
  // The first result stands; later calls are ignored until MakeWindow clears the flag.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  if (created_) CurrentBackend().Ended(*this, result);
}

void CDialog::ShowWindow(bool visible) {
  if (!created_ || visible_ == visible) return;
  visible_ = visible;
  CurrentBackend().Shown(*this, visible);
}

ControlState* CDialog::Control(int id) {
  // Labels share IDC_STATIC, so that id finds nothing. Where two controls have the same id, the
  // first one added is found.
  for (ControlState& c : controls_)
    if (c.tmpl.id == id && id != IDC_STATIC) return &c;
  return nullptr;
}

const ControlState* CDialog::Control(int id) const {
  return const_cast<CDialog*>(this)->Control(id);
}

void CDialog::SetDlgItemText(int id, std::string_view text) {
  ControlState* c = Control(id);
  if (c == nullptr) return;
  c->text = std::string(text);
  // Before the window exists the text is only stored, with no report to the backend.
  if (created_) CurrentBackend().TextChanged(*this, id);
}

std::string CDialog::GetDlgItemText(int id) const {
  const ControlState* c = Control(id);
  return c != nullptr ? c->text : std::string();
}

bool CDialog::IsDlgButtonChecked(int id) const {
  const ControlState* c = Control(id);
  return c != nullptr && c->checked;
}

void CDialog::CheckDlgButton(int id, bool checked) {
  ControlState* c = Control(id);
  if (c == nullptr || c->checked == checked) return;
  c->checked = checked;
  if (created_) CurrentBackend().CheckChanged(*this, id);
}

void CDialog::ComboResetContent(int id) {
  ControlState* c = Control(id);
  if (c == nullptr) return;
  c->rows.clear();
  c->selected = -1;
  if (created_) CurrentBackend().RowsChanged(*this, id);
}

int CDialog::ComboAddString(int id, std::string_view text) {
  ControlState* c = Control(id);
  if (c == nullptr) return -1;
  // Unsorted combos append. In a sorted one, upper_bound puts an equal text after those already
  // there: adding B to A, B, C gives index 2. The order is by character code, so Z comes before a.
  auto at = c->rows.end();
  if ((c->tmpl.style & kSorted) != 0)
    at = std::upper_bound(c->rows.begin(), c->rows.end(), std::string(text));
  // Taken before the insert, which can invalidate the iterator.
  int index = static_cast<int>(at - c->rows.begin());
  c->rows.insert(at, std::string(text));
  // Keeps the same text selected: with row 1 selected, an insert at 1 moves the selection to 2,
  // while an insert at 2 leaves it. No selection, -1, stays -1.
  if (c->selected >= index) ++c->selected;
  if (created_) CurrentBackend().RowsChanged(*this, id);
  return index;
}

int CDialog::ComboSetCurSel(int id, int index) {
  ControlState* c = Control(id);
  if (c == nullptr) return -1;
  // An index outside the rows clears the selection: with three rows, 3 gives -1. No handler runs
  // for a selection set this way; OperatorSelect is the path that notifies.
  c->selected = (index >= 0 && index < static_cast<int>(c->rows.size())) ? index : -1;
  if (created_) CurrentBackend().RowsChanged(*this, id);
  return c->selected;
}

int CDialog::ComboSelectString(int id, std::string_view text) {
  ControlState* c = Control(id);
  if (c == nullptr) return -1;
  auto found = std::find(c->rows.begin(), c->rows.end(), text);
  if (found == c->rows.end()) return -1;
  return ComboSetCurSel(id, static_cast<int>(found - c->rows.begin()));
}

int CDialog::ComboGetCurSel(int id) const {
  const ControlState* c = Control(id);
  return c != nullptr ? c->selected : -1;
}

std::string CDialog::ComboGetLBText(int id, int index) const {
  const ControlState* c = Control(id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->rows.size())) return std::string();
  return c->rows[static_cast<std::size_t>(index)];
}

Rect CDialog::GetControlRect(int id) const {
  const ControlState* c = Control(id);
  return c != nullptr ? c->tmpl.rect : Rect{};
}

int CDialog::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  CurrentBackend().MessageBox(this, caption, text, IconOf(style));
  return IDOK;
}

void CDialog::OnNotify(int id, Notify code, std::function<void()> handler) {
  map_.push_back(Entry{id, code, std::move(handler)});
}

void CDialog::Dispatch(int id, Notify code) {
  // The first matching entry wins and replaces the default, so a handler registered for IDOK or
  // IDCANCEL has to end the dialog itself if it should close.
  for (const Entry& e : map_) {
    if (e.id == id && e.code == code) {
      e.handler();
      return;
    }
  }
  // The class library's defaults: the OK and Cancel buttons end the dialog.
  if (code == Notify::Clicked && id == IDOK) OnOK();
  if (code == Notify::Clicked && id == IDCANCEL) OnCancel();
}

void CDialog::OperatorClick(int id) {
  ControlState* c = Control(id);
  if (c == nullptr || !c->visible) return;
  if (c->tmpl.kind == ControlKind::CheckBox) {
    // Flipped before Dispatch, so the handler reads the new state.
    c->checked = !c->checked;
    CurrentBackend().CheckChanged(*this, id);
  } else if (c->tmpl.kind != ControlKind::PushButton) {
    return;
  }
  Dispatch(id, Notify::Clicked);
}

void CDialog::OperatorSelect(int id, int index) {
  ControlState* c = Control(id);
  if (c == nullptr || !c->visible || c->tmpl.kind != ControlKind::ComboBox) return;
  if (index < 0 || index >= static_cast<int>(c->rows.size())) return;
  // Unlike ComboSetCurSel, this sends no RowsChanged, as the choice came from the backend.
  // Choosing the row already selected still notifies.
  c->selected = index;
  Dispatch(id, Notify::SelectionChanged);
}

bool CProgressCtrl::Create(CDialog& parent, const Rect& rect, int id) {
  parent_ = &parent;
  id_ = id;
  ControlTemplate t;
  t.id = id;
  t.kind = ControlKind::ProgressBar;
  t.rect = rect;
  // The bar starts hidden and appears on CProgressCtrl::ShowWindow.
  t.style = kHidden;
  parent.AddControl(t);
  if (parent.created_) CurrentBackend().ControlAdded(parent, id);
  return true;
}

// Looks the bar up by id at each call, because a kept pointer could go stale when controls are
// added. Before Create there is no parent and the result is nullptr, which the callers treat as
// nothing to do.
ControlState* CProgressCtrl::State() const {
  return parent_ != nullptr ? parent_->Control(id_) : nullptr;
}

void CProgressCtrl::SetRange(std::uint16_t low, std::uint16_t high) {
  ControlState* c = State();
  if (c == nullptr) return;
  c->low = low;
  c->high = high;
  // std::clamp needs its lower bound no greater than its upper. The max ensures that for a
  // reversed range: low 10 and high 5 put the position at 10.
  c->position = std::clamp(c->position, c->low, std::max(c->low, c->high));
  CurrentBackend().ProgressChanged(*parent_, id_);
}

void CProgressCtrl::SetStep(int step) {
  ControlState* c = State();
  if (c != nullptr) c->step = step;
}

int CProgressCtrl::StepIt() {
  ControlState* c = State();
  if (c == nullptr) return 0;
  int previous = c->position;
  int next = c->position + c->step;
  // Past the upper end the bar starts again from the lower end, carrying
  // the overshoot, as the system progress bar does.
  int span = c->high - c->low;
  // With a range of 0 to 100 and a step of 30, position 90 gives 120 and wraps to 20. Landing
  // exactly on 100 does not wrap.
  if (span > 0 && next > c->high) next = c->low + (next - c->low) % span;
  // A negative step stops at the lower end instead of wrapping.
  if (next < c->low) next = c->low;
  c->position = next;
  CurrentBackend().ProgressChanged(*parent_, id_);
  return previous;
}

int CProgressCtrl::SetPos(int position) {
  ControlState* c = State();
  if (c == nullptr) return 0;
  int previous = c->position;
  // A position outside the range is held at the nearer end, where StepIt would wrap.
  c->position = std::clamp(position, c->low, std::max(c->low, c->high));
  CurrentBackend().ProgressChanged(*parent_, id_);
  return previous;
}

int CProgressCtrl::GetPos() const {
  const ControlState* c = State();
  return c != nullptr ? c->position : 0;
}

void CProgressCtrl::ShowWindow(bool visible) {
  ControlState* c = State();
  if (c == nullptr || c->visible == visible) return;
  c->visible = visible;
  CurrentBackend().ControlShown(*parent_, id_);
}

}  // namespace ui
