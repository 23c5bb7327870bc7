// A small dialog layer: a window made from a dialog template, a modal loop
// on the calling thread, and dispatch of messages to the derived class.
// It serves the control panel and its About box.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace tavo {

class Dialog {
public:
  Dialog(HINSTANCE instance, int templateId) : instance_(instance), templateId_(templateId) {}
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the window (not yet visible) owned by owner, which is disabled
  // meanwhile, and runs the modal loop until EndDialog. The window is shown
  // the first time the loop has nothing to do. Returns the end code, or -1
  // when the window could not be created.
  INT_PTR DoModal(HWND owner = nullptr);

  HWND hwnd() const { return hWnd_; }

  // Ends every modal loop that runs on this thread inside this dialog's own:
  // dialogs of this layer and the system's message boxes, which answer as
  // cancelled.
  void EndNestedModalLoops();

protected:
  // The derived class's message handling; true when handled, with result
  // the value the message returns.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  virtual BOOL OnInitDialog() { return TRUE; }
  // Binds member objects to controls; run at start and by OnOK.
  virtual void DoDataExchange() {}
  // Given each message of the loop before dispatch; true consumes it.
  virtual bool PreTranslateMessage(MSG& message);
  // Re-runs the control binding and ends with IDOK.
  void OnOK();
  void EndDialog(INT_PTR code);

  // Helpers over the controls.
  void SetText(int id, const char* text);
  // Sets a control's text only when it differs from what this call set last:
  // every text change repaints, which costs more than the comparison.
  void UpdateText(int id, const std::string& text);
  void SetRange(int id, int minimum, int maximum);
  void SetPos(int id, int position);
  int GetPos(int id);
  void Check(int id, bool checked);
  bool IsChecked(int id);
  LRESULT Send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

private:
  static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HINSTANCE instance_;
  int templateId_;
  HWND hWnd_ = nullptr;
  bool ended_ = false;
  Dialog* outerLoop_ = nullptr; // the modal loop this one runs inside, on this thread
  bool everShown_ = false;      // the window has been visible since it was created
  std::map<int, std::string> shownText_;
  INT_PTR endCode_ = 0;
};

} // namespace tavo
