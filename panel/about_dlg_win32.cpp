/*
 * Shows the About box and ends it with the id of the button that closed it.
 */
#include "panel/about_dlg_win32.h"

#include "plugin/plugin_world_win32.h"
#include "resources/resource_ids.h"

CAboutDlg::CAboutDlg() : tavo::Dialog(tavo::PluginInstance(), IDD_ABOUTBOX) {}

bool CAboutDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
  // Enter and Escape arrive here too, as IDOK and IDCANCEL.
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(LOWORD(wParam));
    return true;
  }
  if (message == WM_CLOSE) {
    EndDialog(IDCANCEL);
    return true;
  }
  return false;
}
