// The lifecycle every host (fake, gtk, win32) owes the shell, as one typed GoogleTest suite over a host
// factory. Each host's test program instantiates it with its own factory:
//
//   struct MyHostFactory { static std::unique_ptr<corvan::host::Host> make(); };
//   INSTANTIATE_TYPED_TEST_SUITE_P(MyHost, HostContract, testing::Types<MyHostFactory>);
//
// Only platform/host.h is used, so a case that fails on one host and passes on another shows a
// divergence of the hosts, not of their tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "support/try.h"

namespace corvan::host::contract {

template <typename Factory>
class HostContract : public testing::Test {
 protected:
  void SetUp() override {
    host_ = Factory::make();
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override { host_.reset(); }

  Host& host() { return *host_; }
  void destroy_host() { host_.reset(); }

  static WindowOptions window(std::string label) {
    return WindowOptions{.label = std::move(label), .title = "Corvan contract", .inner_size = {320, 240}};
  }

  std::unique_ptr<Host> host_;
};

TYPED_TEST_SUITE_P(HostContract);

// The setup hook runs once the loop runs, before tasks that were posted before run(); the tasks then
// run in the order posted.
TYPED_TEST_P(HostContract, SetupRunsFirstThenTasksPostedBeforeRunInOrder) {
  std::vector<std::string> log;
  this->host().post([&] { log.push_back("task 1"); });
  this->host().post([&] { log.push_back("task 2"); });
  this->host().post([&] { this->host().quit(); });
  const auto ran = this->host().run([&](Host&) -> Result<void> {
    log.push_back("setup");
    return {};
  });
  ASSERT_TRUE(ran) << ran.error().message;
  EXPECT_EQ(log, (std::vector<std::string>{"setup", "task 1", "task 2"}));
}

TYPED_TEST_P(HostContract, TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder) {
  const auto main_thread = std::this_thread::get_id();
  constexpr int count = 500;
  std::vector<int> ran;
  bool all_on_main = true;
  std::thread poster;
  const auto result = this->host().run([&](Host& host) -> Result<void> {
    poster = std::thread([&host, &ran, &all_on_main, main_thread] {
      for (int index = 0; index < count; ++index) {
        host.post([&ran, &all_on_main, main_thread, index] {
          all_on_main = all_on_main && std::this_thread::get_id() == main_thread;
          ran.push_back(index);
        });
      }
      host.post([&host] { host.quit(); });
    });
    return {};
  });
  poster.join();
  ASSERT_TRUE(result) << result.error().message;
  ASSERT_EQ(ran.size(), static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) EXPECT_EQ(ran[static_cast<std::size_t>(index)], index);
  EXPECT_TRUE(all_on_main);
}

// quit(): the exit handlers run in the order added while the windows still exist, then the windows are
// destroyed without a close request, and the loop ends. A task posted after that never runs, and a
// second quit changes nothing.
TYPED_TEST_P(HostContract, QuitRunsTheExitHandlersWhileWindowsExistThenDestroysThem) {
  std::vector<std::string> log;
  Host& host = this->host();
  host.add_exit_handler([&] {
    log.push_back(std::string("first exit, window ") + (host.find_window("main") ? "present" : "gone"));
  });
  host.add_exit_handler([&] { log.push_back("second exit"); });
  const auto result = host.run([&](Host& running) -> Result<void> {
    auto window = TRY(running.create_window(this->window("main")));
    (window)->add_event_handler([&](Window&, const WindowEvent& event) {
      if (std::holds_alternative<WindowCloseRequested>(event)) log.push_back("close requested");
    });
    running.post([&] {
      log.push_back("task");
      running.quit();
      running.quit();
      running.post([&] { log.push_back("late task"); });
    });
    return {};
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(log, (std::vector<std::string>{"task", "first exit, window present", "second exit"}));
  EXPECT_EQ(host.find_window("main"), nullptr);
  this->destroy_host();
  EXPECT_EQ(log.size(), 3u) << "a task posted after the loop ended ran";
}

// Closing the last window: its close request, then the exit event (the window is gone by then), then
// the loop ends. Closing one of two windows ends nothing. Window::close may act later, as the user's
// close button does: each step here waits for the one before.
TYPED_TEST_P(HostContract, ClosingTheLastWindowRequestsCloseThenExitsTheLoop) {
  std::vector<std::string> log;
  Host& host = this->host();
  host.add_exit_handler(
      [&] { log.push_back(host.find_window("main") == nullptr ? "exit, no window" : "exit, window left"); });
  const auto result = host.run([&](Host& running) -> Result<void> {
    for (const char* label : {"main", "other"}) {
      auto window = TRY(running.create_window(this->window(label)));
      (window)->add_event_handler(
          [&log, &running, label = std::string(label)](Window&, const WindowEvent& event) {
            if (!std::holds_alternative<WindowCloseRequested>(event)) return;
            log.push_back("close requested " + label);
            if (label == "other") {
              running.post([&running, &log] {
                log.push_back(running.find_window("other") == nullptr ? "other gone" : "other still there");
                running.find_window("main")->close();
              });
            }
          });
    }
    running.post([&running] { running.find_window("other")->close(); });
    return {};
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(log, (std::vector<std::string>{"close requested other", "other gone", "close requested main",
                                           "exit, no window"}));
}

TYPED_TEST_P(HostContract, AFailingSetupEndsTheLoopWithItsErrorWithoutTheExitEvent) {
  bool exited = false;
  this->host().add_exit_handler([&] { exited = true; });
  const auto result = this->host().run([&](Host& running) -> Result<void> {
    EXPECT_TRUE(running.create_window(this->window("main")));
    return fail("setup refused");
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "setup refused");
  EXPECT_FALSE(exited);
  EXPECT_EQ(this->host().find_window("main"), nullptr);
}

// A quit asked for before the loop runs is not lost: the next run ends at once, with the exit event and
// without running the setup hook (the program was told to end before it showed anything).
TYPED_TEST_P(HostContract, QuitBeforeRunEndsTheNextRunAtOnce) {
  int exits = 0;
  bool setup_ran = false;
  this->host().add_exit_handler([&] { ++exits; });
  this->host().quit();
  EXPECT_EQ(exits, 0) << "the exit event comes from the loop, not from quit() outside it";
  const auto result = this->host().run([&](Host& running) -> Result<void> {
    setup_ran = true;
    running.quit();  // a host that lost the quit would otherwise run on forever
    return {};
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(exits, 1);
}

// A loop that has ended can run again: the setup hook and the exit event come once per run.
TYPED_TEST_P(HostContract, RunsAgainAfterEnding) {
  int setups = 0, exits = 0;
  this->host().add_exit_handler([&] { ++exits; });
  for (int round = 0; round < 2; ++round) {
    const auto result = this->host().run([&](Host& running) -> Result<void> {
      ++setups;
      running.quit();
      return {};
    });
    ASSERT_TRUE(result) << result.error().message;
  }
  EXPECT_EQ(setups, 2);
  EXPECT_EQ(exits, 2);
}

TYPED_TEST_P(HostContract, WindowLabelsAreUniqueAndCreatedHandlersAreTold) {
  std::vector<std::string> created;
  this->host().add_window_created_handler([&](Window& window) { created.push_back(window.label()); });
  const auto result = this->host().run([&](Host& running) -> Result<void> {
    auto main = running.create_window(this->window("main"));
    EXPECT_TRUE(main);
    if (main) {
      EXPECT_EQ(running.find_window("main"), *main);
    }
    EXPECT_FALSE(running.create_window(this->window("main"))) << "a label in use";
    EXPECT_FALSE(running.create_window(this->window(""))) << "no label";
    EXPECT_EQ(running.find_window("absent"), nullptr);
    running.quit();
    return {};
  });
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(created, std::vector<std::string>{"main"});
}

TYPED_TEST_P(HostContract, LocalContentUrlsJoinTheOriginAndThePath) {
  const LocalContentOrigin origin = this->host().local_content_origin();
  ASSERT_NE(origin.scheme.empty(), origin.host.empty()) << "exactly one of scheme and host";
  const std::string root = this->host().local_content_url("/");
  ASSERT_TRUE(root.ends_with("/"));
  if (!origin.scheme.empty()) {
    EXPECT_TRUE(root.starts_with(origin.scheme + "://")) << root;
  } else {
    EXPECT_NE(root.find("://" + origin.host + "/"), std::string::npos) << root;
  }
  EXPECT_EQ(this->host().local_content_url("/index.html"), root + "index.html");
  EXPECT_EQ(this->host().local_content_url("index.html"), root + "index.html");
  EXPECT_EQ(this->host().local_content_url(""), root);
}

REGISTER_TYPED_TEST_SUITE_P(HostContract, SetupRunsFirstThenTasksPostedBeforeRunInOrder,
                            TasksPostedFromAnotherThreadRunOnTheMainThreadInOrder,
                            QuitRunsTheExitHandlersWhileWindowsExistThenDestroysThem,
                            ClosingTheLastWindowRequestsCloseThenExitsTheLoop,
                            AFailingSetupEndsTheLoopWithItsErrorWithoutTheExitEvent,
                            QuitBeforeRunEndsTheNextRunAtOnce, RunsAgainAfterEnding,
                            WindowLabelsAreUniqueAndCreatedHandlersAreTold,
                            LocalContentUrlsJoinTheOriginAndThePath);

}  // namespace corvan::host::contract
