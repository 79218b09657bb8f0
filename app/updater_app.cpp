#include "app/updater_app.h"

#include "app/updater_dlg.h"
#include "production/run_guards.h"

bool CUpdaterApp::InitInstance() {
  CUpdaterDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  dialog.DestroyWindow();
  m_pMainWnd = nullptr;
  CloseSession();
  // No message loop of the application's own: the process ends here.
  return false;
}

int RunUpdaterApp(const char* appName) {
  CUpdaterApp app;
  app.SetAppName(appName);
  return app.Run();
}
