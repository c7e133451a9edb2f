// The bridge state: whether the page shown in the main window has said "ready", and the one sign-in
// callback waiting for such a page.
//
// Threads: every operation may be called from any thread, except accept_auth_callback, which brings the
// main window forward and so belongs to the main thread. The two fields have separate locks and no
// operation ever holds both: the flag's lock is released before the slot's lock is taken.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "bridge/auth_callback.h"
#include "platform/host.h"
#include "url/url.h"

namespace corvan::bridge {

class Shell {
 public:
  // The host receives the page events and is asked for the main window; it must outlive the Shell.
  explicit Shell(host::Host& host) : host_(host) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  bool page_ready() const;
  // "ready" from the page sets the flag; the start of a page load clears it.
  void set_page_ready(bool ready);

  // The page-load handler of the main window's webview. A load that starts makes the page not ready
  // until its new document says "ready", since the document may be replaced meanwhile. A load that
  // ends with a new document changes nothing more; one that ends leaving the shown document in place
  // (a refused redirect hop, a cancelled load, a 204, a download) gives that document back the
  // readiness it had, and a callback held meanwhile is delivered to it.
  void on_page_load(host::PageLoadPhase phase);
  // on_page_load as a handler for WebviewOptions::on_page_load; the Shell must outlive the webview.
  std::function<void(host::PageLoadPhase)> page_load_handler();

  // Intake of a deep link: when it is a valid sign-in callback, it replaces the held one, the main
  // window comes forward and the callback is delivered if the page is ready. Anything else is ignored
  // and changes nothing. Main thread only.
  void accept_auth_callback(const url::Url& url);

  // When the page is ready, takes the held callback out of its slot and raises
  // "corvanhost:auth-callback" with it; otherwise it stays held. Reading the flag and taking the
  // callback are two steps under two locks, so a load starting in between may receive the event in
  // its new document.
  void deliver_auth_callback();

  // The callback held now, for inspection.
  std::optional<AuthCallback> pending_auth_callback() const;

 private:
  host::Host& host_;
  mutable std::mutex page_ready_mutex_;
  bool page_ready_ = false;
  bool ready_before_load_ = false;  // page_ready_ of the shown document when the open load started
  mutable std::mutex pending_mutex_;
  std::optional<AuthCallback> pending_auth_callback_;
};

}  // namespace corvan::bridge
