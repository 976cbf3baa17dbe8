// The window's button on the taskbar as a progress bar (ITaskbarList3).
// Where the system offers no taskbar list (an older system, a bare Wine
// desktop), Show does nothing: progress on the button is a nicety. For the
// thread that made the window.
#pragma once

#include <windows.h>

#include "app/core/taskbar_progress.h"

struct ITaskbarList3;

class TaskbarButton {
  public:
    explicit TaskbarButton(HWND window);
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // Shows `progress`, when it differs from what is shown.
    void Show(const TaskbarProgress& progress);

  private:
    HWND window_;
    bool comStarted_ = false;
    ITaskbarList3* list_ = nullptr;
    TaskbarProgress shown_;
};
