#include "panel/dialog_win32.h"

#include <commctrl.h>

#include "settings/os_failure_win32.h"

namespace tavo {

INT_PTR Dialog::DoModal(HWND owner) {
  ended_ = false;
  everShown_ = false;
  // The owner is disabled first, so that no moment sees both enabled.
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled)
    EnableWindow(owner, FALSE);
  hWnd_ = CreateDialogParamA(instance_, MAKEINTRESOURCEA(templateId_), owner, Procedure,
                             reinterpret_cast<LPARAM>(this));
  if (!hWnd_) {
    RecordOsFailure("CreateDialogParamA");
    if (ownerWasEnabled)
      EnableWindow(owner, TRUE);
    return -1;
  }

  bool shownOnce = false;
  MSG message;
  while (!ended_) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // The first idle moment: the window is asked to show itself, unless
      // it has been shown already (and perhaps hidden again) by then.
      if (!shownOnce) {
        shownOnce = true;
        if (!everShown_)
          ShowWindow(hWnd_, SW_SHOWNORMAL);
        continue;
      }
      WaitMessage();
      continue;
    }
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (PreTranslateMessage(message))
      continue;
    if (!IsDialogMessageA(hWnd_, &message)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  if (ownerWasEnabled) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  DestroyWindow(hWnd_);
  hWnd_ = nullptr;
  shownText_.clear();
  return endCode_;
}

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, LRESULT&) {
  return false;
}

bool Dialog::PreTranslateMessage(MSG&) {
  return false;
}

void Dialog::OnOK() {
  DoDataExchange();
  EndDialog(IDOK);
}

void Dialog::EndDialog(INT_PTR code) {
  endCode_ = code;
  ended_ = true;
  // Wakes the loop if it waits for a message.
  PostMessageA(hWnd_, WM_NULL, 0, 0);
}

INT_PTR CALLBACK Dialog::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
    self->hWnd_ = hwnd;
    self->DoDataExchange();
    return self->OnInitDialog();
  }
  if (!self)
    return FALSE;
  if (message == WM_WINDOWPOSCHANGED &&
      (reinterpret_cast<const WINDOWPOS*>(lParam)->flags & SWP_SHOWWINDOW))
    self->everShown_ = true;
  LRESULT result = 0;
  if (!self->OnMessage(message, wParam, lParam, result))
    return FALSE;
  // Messages whose result is the procedure's own return value.
  switch (message) {
  case WM_CTLCOLORMSGBOX:
  case WM_CTLCOLOREDIT:
  case WM_CTLCOLORLISTBOX:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLORDLG:
  case WM_CTLCOLORSCROLLBAR:
  case WM_CTLCOLORSTATIC:
  case WM_COMPAREITEM:
  case WM_VKEYTOITEM:
  case WM_CHARTOITEM:
  case WM_QUERYDRAGICON:
  case WM_INITDIALOG:
    return static_cast<INT_PTR>(result);
  default:
    SetWindowLongPtrA(hwnd, DWLP_MSGRESULT, result);
    return TRUE;
  }
}

void Dialog::SetText(int id, const char* text) {
  shownText_.erase(id);
  SetDlgItemTextA(hWnd_, id, text);
}

void Dialog::UpdateText(int id, const std::string& text) {
  auto it = shownText_.find(id);
  if (it != shownText_.end() && it->second == text)
    return;
  SetDlgItemTextA(hWnd_, id, text.c_str());
  shownText_[id] = text;
}

void Dialog::SetRange(int id, int minimum, int maximum) {
  Send(id, TBM_SETRANGEMIN, FALSE, minimum);
  Send(id, TBM_SETRANGEMAX, TRUE, maximum);
}

void Dialog::SetPos(int id, int position) {
  Send(id, TBM_SETPOS, TRUE, position);
}

int Dialog::GetPos(int id) {
  return static_cast<int>(Send(id, TBM_GETPOS));
}

void Dialog::Check(int id, bool checked) {
  CheckDlgButton(hWnd_, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

bool Dialog::IsChecked(int id) {
  return IsDlgButtonChecked(hWnd_, id) == BST_CHECKED;
}

LRESULT Dialog::Send(int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendDlgItemMessageA(hWnd_, id, message, wParam, lParam);
}

} // namespace tavo
