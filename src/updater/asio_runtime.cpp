#include "updater/asio_runtime.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <utility>

namespace corvan::updater {
namespace {

// A task that throws must not take the pool thread (and with it the process) down; the coordinator's
// own tasks catch their failures, so this only guards against a fault elsewhere.
void run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception&) {
  } catch (...) {
  }
}

}  // namespace

struct AsioRuntime::Pool {
  explicit Pool(std::size_t thread_count) : threads(thread_count) {}
  asio::thread_pool threads;
};

AsioRuntime::AsioRuntime(std::size_t threads) : threads_(threads == 0 ? 1 : threads) {}

AsioRuntime::~AsioRuntime() {
  if (!pool_) return;
  pool_->threads.stop();
  pool_->threads.join();
}

AsioRuntime::Pool& AsioRuntime::pool() {
  std::call_once(started_, [this] { pool_ = std::make_unique<Pool>(threads_); });
  return *pool_;
}

void AsioRuntime::post(std::function<void()> task) {
  asio::post(pool().threads, [task = std::move(task)] { run_guarded(task); });
}

void AsioRuntime::post_after(std::chrono::steady_clock::duration delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(pool().threads.get_executor(), delay);
  // The handler keeps the timer alive until it has fired.
  timer->async_wait([timer, task = std::move(task)](const asio::error_code& error) {
    if (!error) run_guarded(task);
  });
}

}  // namespace corvan::updater
