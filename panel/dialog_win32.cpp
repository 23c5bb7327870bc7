#include "panel/dialog_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "settings/os_failure_win32.h"

namespace tavo {
namespace {

// The innermost modal loop of this layer; each loop knows the one it runs
// inside. The panel and the About box run on the control thread only, so
// one pointer serves. (Not thread-local: per-thread storage is given back
// as a thread ends, and the control thread ends after it has let go of this
// library.)
Dialog* gInnermostLoop = nullptr;

// How long a new modal dialog may wait for an idle moment before it shows.
constexpr DWORD kShowAtLatestMs = 100;

// The class of dialog windows, message boxes included.
bool IsDialogWindow(HWND window) {
  char name[16] = {};
  return GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, "#32770") == 0;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

} // namespace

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

  outerLoop_ = gInnermostLoop;
  gInnermostLoop = this;
  bool shownOnce = false;
  const DWORD created = GetTickCount();
  // The window is asked to show itself once, unless it has been shown
  // already (and perhaps hidden again) by then.
  auto showOnce = [&] {
    shownOnce = true;
    if (!everShown_)
      ShowWindow(hWnd_, SW_SHOWNORMAL);
  };
  MSG message;
  while (!ended_) {
    // At the first idle moment, or at the latest after kShowAtLatestMs: on
    // a busy machine the cycle's timer and the repaints it causes can keep
    // the queue from ever running empty, and the dialog would never show.
    if (!shownOnce && GetTickCount() - created >= kShowAtLatestMs) {
      showOnce();
      continue;
    }
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (!shownOnce) {
        showOnce();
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

  gInnermostLoop = outerLoop_;
  outerLoop_ = nullptr;
  if (ownerWasEnabled) {
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
  DestroyWindow(hWnd_);
  hWnd_ = nullptr;
  shownText_.clear();
  return endCode_;
}

void Dialog::EndNestedModalLoops() {
  std::vector<HWND> ours;
  for (Dialog* inner = gInnermostLoop; inner && inner != this; inner = inner->outerLoop_) {
    ours.push_back(inner->hwnd());
    inner->EndDialog(IDCANCEL);
  }
  // Message boxes run the system's own dialog loop.
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    if (window == hWnd_ || std::find(ours.begin(), ours.end(), window) != ours.end() ||
        !IsDialogWindow(window))
      continue;
    if (!::EndDialog(window, IDCANCEL))
      RecordOsFailure("EndDialog");
  }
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
  const bool changed = Send(id, TBM_GETRANGEMIN) != minimum || Send(id, TBM_GETRANGEMAX) != maximum;
  Send(id, TBM_SETRANGEMIN, FALSE, minimum);
  Send(id, TBM_SETRANGEMAX, TRUE, maximum);
  // Wine's trackbar places its thumb anew only when the position moves: a
  // new range that leaves the position as it is keeps the thumb's old place
  // (the left end, after the first range), where it is drawn and, once the
  // position moves, left behind as a ghost. A WM_SIZE makes it place the
  // channel and the thumb anew, as Windows does on a range change.
  if (changed) {
    RECT client{};
    HWND slider = GetDlgItem(hWnd_, id);
    GetClientRect(slider, &client);
    SendMessageA(slider, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  }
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
