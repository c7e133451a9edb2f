// The Windows form of the single-instance objects: the named mutex "<identifier>-sim", created with
// initial ownership, marks the running instance; its hidden message window "<identifier>-siw" of class
// "<identifier>-sic" receives forwarded starts as WM_COPYDATA messages (forwarding_window.h). The names
// carry no namespace prefix, so the objects live in the user's session.
#include <windows.h>

#include <utility>

#include "platform/system/win32/wide_text.h"
#include "single_instance/forwarded_start.h"
#include "single_instance/single_instance.h"
#include "single_instance/win32/forwarding_window.h"

namespace corvan::single_instance {
namespace {

struct OwnedMutex {
  HANDLE handle = nullptr;
  bool existed = false;  // the mutex was there before: this handle does not own it
};

OwnedMutex create_owned_mutex(std::string_view identifier) {
  const std::wstring name = system::wide_of(identifier) + std::wstring(mutex_suffix);
  const HANDLE handle = CreateMutexW(nullptr, TRUE, name.c_str());
  return {.handle = handle, .existed = handle != nullptr && GetLastError() == ERROR_ALREADY_EXISTS};
}

}  // namespace

struct SingleInstance::Claim {
  SingleInstanceOptions options;
  HANDLE mutex = nullptr;  // owned by the thread that created it (the main thread)
  std::unique_ptr<ForwardingWindow> window;
  // What start_forwarding was given, kept for reclaim().
  ForwardingCallback callback;

  void open_window() {
    auto created = ForwardingWindow::create(options.identifier);
    // Without the window this instance runs on, receiving no forwarded starts.
    if (!created) return;
    window = std::move(*created);
    if (callback) window->set_callback(callback);
  }
};

Result<SingleInstanceOptions> default_options(std::string_view identifier) {
  return SingleInstanceOptions{.identifier = std::string(identifier)};
}

SingleInstance::SingleInstance(StartRole role, std::unique_ptr<Claim> claim)
    : role_(role), claim_(std::move(claim)) {}

SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;

SingleInstance& SingleInstance::operator=(SingleInstance&& other) noexcept {
  if (this != &other) {
    release();
    role_ = other.role_;
    claim_ = std::move(other.claim_);
  }
  return *this;
}

SingleInstance::~SingleInstance() {
  release();
}

SingleInstance SingleInstance::standalone() {
  return SingleInstance(StartRole::standalone, std::make_unique<Claim>());
}

SingleInstance SingleInstance::start_up(SingleInstanceOptions options, std::string_view working_directory,
                                        std::span<const std::string> args) {
  const OwnedMutex mutex = create_owned_mutex(options.identifier);
  if (mutex.existed) {
    // Only the first instance keeps a handle: one kept here would keep the mutex alive after the
    // running instance has ended.
    CloseHandle(mutex.handle);
    const HWND target = find_forwarding_window(options.identifier);
    // A mutex without a window of a running copy of this program: that instance receives no starts, or
    // another program holds the names; this one runs on its own either way.
    if (target == nullptr) return standalone();
    DWORD owner = 0;
    GetWindowThreadProcessId(target, &owner);
    // The running instance is going to bring its window forward: allow it to take the foreground.
    if (owner != 0) AllowSetForegroundWindow(owner);
    // Handled, refused or unanswered in time: this process ends with status 0 either way.
    (void)send_copy_data(target, forwarded_start_tag, encode_forwarded_start(working_directory, args),
                         options.reply_limit);
    return SingleInstance(StartRole::forwarded, std::make_unique<Claim>());
  }

  // The mutex is new, or could not be created at all: this is the first instance either way.
  auto claim = std::make_unique<Claim>();
  claim->options = std::move(options);
  claim->mutex = mutex.handle;
  claim->open_window();
  return SingleInstance(StartRole::first, std::move(claim));
}

SingleInstance SingleInstance::adopt(const DetachedClaim& detached, SingleInstanceOptions options) {
  auto claim = std::make_unique<Claim>();
  claim->options = std::move(options);
  return SingleInstance(detached.role, std::move(claim));
}

bool SingleInstance::holds_lock() const {
  return claim_ && claim_->mutex != nullptr;
}

bool SingleInstance::forwarding() const {
  return claim_ && claim_->window && claim_->window->has_callback();
}

DetachedClaim SingleInstance::detach() {
  return DetachedClaim{.role = role_};
}

void SingleInstance::start_forwarding(host::Host& /*host*/, ForwardingCallback callback) {
  // The window belongs to this (the main) thread: its messages, and with them the callback, are
  // handled by the event loop that runs here, so nothing needs to be posted to the host.
  if (role_ != StartRole::first || !claim_ || claim_->callback) return;
  claim_->callback = std::move(callback);
  if (claim_->window) claim_->window->set_callback(claim_->callback);
}

void SingleInstance::release() {
  if (!claim_) return;
  if (claim_->mutex != nullptr) {
    ReleaseMutex(claim_->mutex);
    CloseHandle(claim_->mutex);
    claim_->mutex = nullptr;
  }
  claim_->window.reset();
}

Result<void> SingleInstance::reclaim() {
  if (role_ != StartRole::first || !claim_) return fail("this process was not the first instance");
  if (claim_->mutex != nullptr) return {};
  const OwnedMutex mutex = create_owned_mutex(claim_->options.identifier);
  if (mutex.handle == nullptr)
    return fail("cannot create the instance mutex: Windows error " + std::to_string(GetLastError()));
  if (mutex.existed) {
    CloseHandle(mutex.handle);
    return fail("another start holds the instance mutex");
  }
  claim_->mutex = mutex.handle;
  claim_->open_window();
  return {};
}

}  // namespace corvan::single_instance
