/*
 * Drives the window's taskbar button as a progress bar through an ITaskbarList3 made on
 * construction and released on destruction. Show sends the system only what changed since the last
 * progress it showed.
 */
#include "app/win32/taskbar_button.h"

#include <shobjidl.h>

TaskbarButton::TaskbarButton(HWND window) : window_(window) {
    const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Only a successful start is balanced by CoUninitialize in the destructor. A failed start,
    // such as a thread already in another apartment, is left as it was.
    comStarted_ = SUCCEEDED(started);
    void* list = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_ITaskbarList3, &list))) {
        list_ = static_cast<ITaskbarList3*>(list);
        // A list that fails HrInit is dropped, so Show then does nothing.
        if (FAILED(list_->HrInit())) {
            list_->Release();
            list_ = nullptr;
        }
    }
}

TaskbarButton::~TaskbarButton() {
    if (list_) list_->Release();
    if (comStarted_) CoUninitialize();
}

void TaskbarButton::Show(const TaskbarProgress& progress) {
    if (!list_ || progress == shown_) return;
    using State = TaskbarProgress::State;
    switch (progress.state) {
        case State::kNone:
            list_->SetProgressState(window_, TBPF_NOPROGRESS);
            break;
        case State::kIndeterminate:
            list_->SetProgressState(window_, TBPF_INDETERMINATE);
            break;
        case State::kNormal:
            // The state is set only on entering kNormal; later steps only move the value.
            if (shown_.state != State::kNormal) list_->SetProgressState(window_, TBPF_NORMAL);
            list_->SetProgressValue(window_, progress.done, progress.total);
            break;
    }
    shown_ = progress;
}
