/*
 * Sets or clears a window's taskbar overlay icon through a taskbar-list object made for the single
 * call.
 */
#include "platform/win32/taskbar_overlay.h"

#include <shobjidl.h>

#include <memory>

#include "platform/win32/error_text.h"

namespace corvan::host::win32 {

namespace {

struct ReleaseTaskbarList {
  void operator()(ITaskbarList3* list) const noexcept { list->Release(); }
};

}  // namespace

Result<void> set_taskbar_overlay(HWND window, HICON icon) {
  ITaskbarList3* raw = nullptr;
  HRESULT result = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&raw));
  // A success code with a null pointer also fails, reporting that code.
  if (FAILED(result) || raw == nullptr) return fail("no taskbar list: " + hresult_text(result));
  // Owned from here on, so each return below releases the object exactly once.
  const std::unique_ptr<ITaskbarList3, ReleaseTaskbarList> list(raw);
  // HrInit must succeed before any other method of the taskbar list is used.
  result = list->HrInit();
  if (FAILED(result)) return fail("the taskbar list did not start: " + hresult_text(result));
  result = list->SetOverlayIcon(window, icon, nullptr);
  if (FAILED(result)) return fail("the taskbar refused the overlay icon: " + hresult_text(result));
  return {};
}

}  // namespace corvan::host::win32
