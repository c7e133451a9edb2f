// The document-start scripts and the command channel of a WebView2 webview.
//
// WebView2 injects document-start scripts into every frame of a page, so each runs behind the
// main-frame guard (main_frame_script.h): the command entry point first, then the webview's own
// scripts in their order. They are added one after the other (each addition completes
// asynchronously) and the first document loads only once all are in place.
//
// Calls arrive as web messages. Only the top document reaches WebMessageReceived (a frame's messages go
// to the frame's own event), and a message counts when its source is on the origin of the document
// shown now (host_webview.h); the call then runs from the loop after the runtime's handler has
// returned. The access check and the handler are those of every host, with the sending document's
// address as the page's; the answer goes back with the call's id.
#include <cstdio>
#include <utility>

#include "platform/common/command_message.h"
#include "platform/common/main_frame_script.h"
#include "platform/system/win32/wide_text.h"
#include "platform/win32/host_webview.h"
#include "platform/win32/host_window.h"
#include "platform/win32/page_scripts.h"
#include "platform/win32/win32_host.h"

namespace corvan::host::win32 {

void Win32Webview::add_document_start_scripts() {
  main_frame_scripts_.clear();
  main_frame_scripts_.push_back(main_frame_only(invoke_entry_script()));
  for (const std::string& script : options().document_start_scripts)
    main_frame_scripts_.push_back(main_frame_only(script));
  add_script(0);
}

void Win32Webview::add_script(std::size_t index) {
  if (closed_) return;
  if (index == main_frame_scripts_.size()) {
    scripts_added();
    return;
  }
  auto added = ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::make(
      IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
      [weak = weak_from_this(), index](HRESULT result, LPCWSTR) -> HRESULT {
        auto self = weak.lock();
        if (!self || self->closed_) return S_OK;
        if (FAILED(result)) {
          self->give_up(Error{webview2_error_text("cannot add the page's document-start scripts", result)});
          return S_OK;
        }
        self->add_script(index + 1);
        return S_OK;
      });
  const std::wstring script = system::wide_of(main_frame_scripts_[index]);
  if (const HRESULT result = webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
      FAILED(result)) {
    give_up(Error{webview2_error_text("cannot add the page's document-start scripts", result)});
  }
}

void Win32Webview::scripts_added() {
  main_frame_scripts_.clear();
  navigated_ = true;
  navigate(first_url_);
  run_queued_scripts();
}

Result<void> Win32Webview::install_command_channel() {
  return subscribe(&ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
                   IID_ICoreWebView2WebMessageReceivedEventHandler, &Win32Webview::on_web_message,
                   "web messages");
}

void Win32Webview::on_web_message(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* arguments) {
  if (arguments == nullptr) return;
  LPWSTR source_text = nullptr;
  if (FAILED(arguments->get_Source(&source_text))) return;
  const std::string source = take_co_text(source_text);
  // A message from a document of another origin than the one shown (one since replaced) never
  // reaches a command.
  if (!is_from_shown_origin(source, document_url())) return;
  LPWSTR message_text = nullptr;
  if (FAILED(arguments->TryGetWebMessageAsString(&message_text))) return;  // the entry point posts text
  auto message = parse_command_message(take_co_text(message_text));
  if (!message) return;  // without a call id there is no one to answer
  // The command runs from the loop once this handler has returned: a command may show UI, start a
  // program or end the process, none of which may happen inside the runtime's event handler (a nested
  // message loop there stalls the runtime).
  host_.post([weak = weak_from_this(), message = std::move(*message), source] {
    if (auto self = weak.lock(); self && !self->closed_) self->run_posted_command(message, source);
  });
}

void Win32Webview::run_posted_command(const CommandMessage& message, const std::string& source) {
  if (!message.request) {
    answer(message.id, std::unexpected(message.request.error()));
    return;
  }
  answer(message.id, run_command(message.request->command, message.request->args, source));
}

void Win32Webview::answer(std::uint64_t id, const Result<nlohmann::json>& result) {
  if (closed_ || !webview_) return;  // the handler ended the window
  const std::wstring reply = system::wide_of(command_reply(id, result));
  webview_->PostWebMessageAsJson(reply.c_str());
}

}  // namespace corvan::host::win32
