// Page events raised from worker threads while the main thread loads pages, receives "ready" and takes
// sign-in callbacks, and another thread delivers the held callback. Run under the thread sanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/page_event.h"
#include "bridge_fixture.h"

namespace corvan::bridge::testing {
namespace {

using nlohmann::json;

constexpr int kWorkers = 3;
constexpr int kEventsPerWorker = 400;
constexpr int kMinRounds = 150;

std::string code_for_round(int round) {
  char text[32];
  std::snprintf(text, sizeof text, "code-%08d-xxxx", round);
  return text;
}

// The detail of a recorded event script, when it is an event of that name.
std::optional<json> detail_of(const std::string& script, std::string_view name) {
  const std::string prefix = "window.dispatchEvent(new CustomEvent(\"" + std::string(name) + "\", { detail: ";
  const std::string suffix = " }));";
  if (!script.starts_with(prefix) || !script.ends_with(suffix)) return std::nullopt;
  return json_from(
      std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - suffix.size()));
}

class ShellThreads : public BridgeTest {};

TEST_F(ShellThreads, EventsAreNeitherLostNorDuplicated) {
  // Every post reads the flag on the posting thread. Delivery posts while it holds the slot's lock, so
  // this records "slot, then flag" as a lock order; under the thread sanitizer any path of the Shell
  // that took the slot's lock while holding the flag's would then be reported as a lock-order inversion.
  host.set_post_observer([&] { (void)shell.page_ready(); });
  std::atomic<int> workers_done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int worker = 0; worker < kWorkers; ++worker) {
    threads.emplace_back([&, worker] {
      for (int seq = 0; seq < kEventsPerWorker; ++seq) {
        emit_page_event(host, app_update_event, json{{"worker", worker}, {"seq", seq}});
        if (seq % 32 == 0) std::this_thread::yield();
      }
      workers_done.fetch_add(1);
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      shell.deliver_auth_callback();
      std::this_thread::yield();
    }
  });

  // The main thread: callbacks arrive, pages load and say "ready", the loop runs posted tasks.
  std::vector<std::string> accepted;
  int round = 0;
  const std::string state = valid_value('s');
  for (; round < kMinRounds || workers_done.load() < kWorkers; ++round) {
    accepted.push_back(code_for_round(round));
    shell.accept_auth_callback(parse_url(callback_link(accepted.back(), state)));
    if (round % 3 == 0) {
      ASSERT_TRUE(webview->navigate(kAppPage));
    }
    if (round % 2 == 0) {
      ASSERT_TRUE(send("ready"));
    }
    host.run_posted();
  }
  stop.store(true);
  for (auto& thread : threads) thread.join();
  host.run_until_idle();

  std::map<int, std::vector<int>> sequences;
  std::vector<std::string> delivered;
  for (const std::string& script : webview->evaluated_scripts()) {
    if (const auto update = detail_of(script, app_update_event)) {
      sequences[update->at("worker").get<int>()].push_back(update->at("seq").get<int>());
    } else if (const auto callback = detail_of(script, auth_callback_event)) {
      EXPECT_EQ(callback->at("state"), state);
      delivered.push_back(callback->at("code").get<std::string>());
    } else {
      ADD_FAILURE() << "unexpected script " << script;
    }
  }
  // Every worker's events arrived exactly once, in the order each worker raised them.
  ASSERT_EQ(sequences.size(), static_cast<std::size_t>(kWorkers));
  for (const auto& [worker, seqs] : sequences) {
    ASSERT_EQ(seqs.size(), static_cast<std::size_t>(kEventsPerWorker)) << "worker " << worker;
    for (int i = 0; i < kEventsPerWorker; ++i)
      ASSERT_EQ(seqs[static_cast<std::size_t>(i)], i) << "worker " << worker;
  }
  // Callbacks: each delivered at most once, in the order they were accepted; the one still held, if
  // any, is the last accepted and was not delivered.
  EXPECT_FALSE(delivered.empty());
  EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
  EXPECT_EQ(std::set<std::string>(delivered.begin(), delivered.end()).size(), delivered.size());
  const auto pending = shell.pending_auth_callback();
  if (pending) {
    EXPECT_EQ(pending->code, accepted.back());
    EXPECT_TRUE(std::find(delivered.begin(), delivered.end(), pending->code) == delivered.end());
  } else {
    EXPECT_EQ(delivered.back(), accepted.back());
  }
  EXPECT_EQ(updates.calls.size(), static_cast<std::size_t>((round + 1) / 2));
}

}  // namespace
}  // namespace corvan::bridge::testing
