// CAboutDlg: the About box of the panel's system menu.
#pragma once

#include "panel/dialog_win32.h"

class CAboutDlg : public tavo::Dialog {
public:
  CAboutDlg();

protected:
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};
