#include "single_instance/focus_main_window.h"

namespace corvan::single_instance {

void focus_main_window(host::Host& host) {
  host::Window* window = host.find_window(main_window_label);
  if (window == nullptr) return;
  // The results are dropped on purpose: a window that cannot be restored may still be shown, and one
  // that cannot be shown may still take the focus.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace corvan::single_instance
