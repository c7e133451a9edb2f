#include "platform/fake/fake_webview.h"

#include <utility>

#include "platform/fake/fake_host.h"
#include "platform/fake/fake_window.h"

namespace corvan::host::fake {

FakeWebview::FakeWebview(FakeHost& host, FakeWindow& window, WebviewOptions options)
    : WebviewCore(host, window, std::move(options)), background_(WebviewCore::options().background) {}

Result<std::string> FakeWebview::url() const {
  if (url_failure_) return fail(*url_failure_);
  return WebviewCore::url();
}

void FakeWebview::evaluate_script(std::string_view script) {
  evaluated_scripts_.emplace_back(script);
}

Result<void> FakeWebview::set_background_color(Rgba color) {
  background_calls_.push_back(color);
  if (background_failure_) return fail(*background_failure_);
  background_ = color;
  return {};
}

void FakeWebview::clear_calls() {
  evaluated_scripts_.clear();
  background_calls_.clear();
  navigations_asked_.clear();
  engine_requests_.clear();
}

bool FakeWebview::start_navigation(std::string_view url) {
  navigations_asked_.emplace_back(url);
  if (!judge_navigation(url)) {
    navigation_refused(url);
    return false;
  }
  loading_url_ = std::string(url);
  load_started(++navigation_ids_);
  return true;
}

bool FakeWebview::redirect(std::string_view url) {
  if (!load_open()) return false;
  navigations_asked_.emplace_back(url);
  if (!judge_navigation(url)) {
    navigation_refused(url);
    loading_url_.reset();
    load_ended(navigation_ids_, LoadEnd::kept, url);
    return false;
  }
  loading_url_ = std::string(url);
  return true;
}

void FakeWebview::commit() {
  if (!loading_url_) return;
  document_committed(*std::exchange(loading_url_, std::nullopt));
}

void FakeWebview::finish_load() {
  if (!load_open()) return;
  const std::string target = loading_url_.value_or(document_url());
  commit();
  load_ended(navigation_ids_, LoadEnd::completed, target);
}

void FakeWebview::end_load(LoadEnd end) {
  if (!load_open()) return;
  const std::string target = std::exchange(loading_url_, std::nullopt).value_or(document_url());
  load_ended(navigation_ids_, end, target);
}

bool FakeWebview::navigate(std::string_view url) {
  if (!start_navigation(url)) return false;
  finish_load();
  return true;
}

Result<nlohmann::json> FakeWebview::invoke(std::string_view command, nlohmann::json args) {
  // The page's own address, as the engine knows it (a failure injected with fail_url is what the code
  // under test sees when it asks for the URL).
  auto page = WebviewCore::url();
  if (!page) return fail("Command " + std::string(command) + " refused: no document is shown");
  return run_command(std::string(command), std::move(args), std::move(*page));
}

void FakeWebview::request_new_window(std::string_view url, bool user_initiated, bool from_top_document) {
  new_window_requested(url, user_initiated, from_top_document);
}

// What the policy asks of the engine is only recorded: a test plays the navigation that would follow.
void FakeWebview::load_url(const std::string& url) {
  engine_requests_.push_back("load " + url);
}

void FakeWebview::reload_document() {
  engine_requests_.push_back("reload");
}

void FakeWebview::start_over(const std::string& url) {
  engine_requests_.push_back("start over " + url);
}

}  // namespace corvan::host::fake
