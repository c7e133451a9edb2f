// The whole start, run and end of the program on the fake host: order of the steps, exit statuses and
// the fatal messages.
#include "lib/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"

namespace corvan::app {
namespace {

using host::fake::FakeHost;
using testing_support::compiled_manifest;
using testing_support::default_origin;

// Notes what happens to it, with the state of the host at that moment.
class JournalFacility final : public Facility {
 public:
  JournalFacility(FacilitySlot slot, std::vector<std::string>& journal, Result<StartDecision> on_initialise)
      : slot_(slot), journal_(journal), on_initialise_(std::move(on_initialise)) {}
  FacilitySlot slot() const override { return slot_; }
  Result<StartDecision> initialise(Application& app) override {
    journal_.push_back("initialise " + std::string(to_string(slot_)) + ", args " +
                       std::to_string(app.args().size()));
    return on_initialise_;
  }
  Result<void> setup(Application& app) override {
    journal_.push_back(
        "setup " + std::string(to_string(slot_)) +
        (app.host().find_window("main") != nullptr ? " after the main window" : " without a window"));
    return {};
  }
  void exit(Application&) override { journal_.push_back("exit " + std::string(to_string(slot_))); }

 private:
  FacilitySlot slot_;
  std::vector<std::string>& journal_;
  Result<StartDecision> on_initialise_;
};

class Startup : public testing::Test {
 protected:
  Startup() {
    services_.build_manifest = [this]() -> Result<manifest::ApplicationManifest> {
      journal_.push_back("manifest");
      manifest_thread_ = pthread_self();
      return compiled_manifest();
    };
    services_.create_host = [this]() -> Result<std::unique_ptr<host::Host>> {
      journal_.push_back("host");
      auto host = std::make_unique<FakeHost>();
      host_ = host.get();
      if (close_main_window_when_running_) {
        // The first task of the loop: the user closes the window the setup hook made.
        host->post([host = host.get()] {
          if (auto* window = host->window("main")) window->user_close();
        });
      }
      return host;
    };
    services_.web_origin = testing_support::web_origin_for(default_origin());
    services_.updater_services = testing_support::kept_updater(runtime_);
    services_.register_facilities = [this](FacilityRegistry& registry) -> Result<void> {
      journal_.push_back("register");
      for (auto& [slot, decision] : facilities_) {
        if (auto added = registry.add(std::make_unique<JournalFacility>(slot, journal_, decision)); !added)
          return added;
      }
      return {};
    };
  }

  int run(std::vector<std::string> args = {}) {
    return run_corvan(std::move(args), services_, errors_, running_);
  }

  std::vector<std::string> journal_;
  std::vector<std::pair<FacilitySlot, Result<StartDecision>>> facilities_;
  bool close_main_window_when_running_ = true;
  StartupServices services_;
  std::ostringstream errors_;
  RunningApplication running_;
  std::shared_ptr<testing_support::KeptRuntime> runtime_ = std::make_shared<testing_support::KeptRuntime>();
  FakeHost* host_ = nullptr;
  pthread_t manifest_thread_{};
};

TEST_F(Startup, RunsTheStepsInOrderAndEndsWithZeroWhenTheWindowCloses) {
  facilities_ = {{FacilitySlot::single_instance, StartDecision::proceed},
                 {FacilitySlot::deep_links, StartDecision::proceed}};
  EXPECT_EQ(run({"corvan://auth/callback"}), 0);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(journal_,
            (std::vector<std::string>{
                "register", "manifest", "host", "initialise single instance, args 1",
                "initialise deep links, args 1", "setup single instance after the main window",
                "setup deep links after the main window", "exit deep links", "exit single instance"}));
  ASSERT_NE(host_, nullptr);
  EXPECT_TRUE(host_->exited());
  ASSERT_EQ(host_->all_windows().size(), 1u);
  EXPECT_TRUE(host_->all_windows().front()->destroyed());
  // The update schedule was started and its first check is still waiting: the end does not wait for it.
  EXPECT_EQ(runtime_->delays(), std::vector<std::chrono::steady_clock::duration>{std::chrono::seconds(8)});
}

TEST_F(Startup, BuildsTheManifestOnAnotherThreadWithAnEightMebibyteStack) {
  std::size_t stack_size = 0;
  services_.build_manifest = [&]() -> Result<manifest::ApplicationManifest> {
    manifest_thread_ = pthread_self();
#ifdef __GLIBC__
    // The running thread's own attributes: a glibc extension (Windows' threads library has none).
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stack_size);
      pthread_attr_destroy(&attributes);
    }
#endif
    return compiled_manifest();
  };
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(pthread_equal(manifest_thread_, pthread_self()));
#ifdef __GLIBC__
  EXPECT_GE(stack_size, 8u * 1024u * 1024u);
#else
  (void)stack_size;
#endif
}

TEST_F(Startup, AManifestThatCannotBeBuiltEndsWith101) {
  services_.build_manifest = []() -> Result<manifest::ApplicationManifest> {
    return fail("version 1.x does not parse");
  };
  EXPECT_EQ(run(), 101);
  EXPECT_EQ(errors_.str(), "failed to build the generated application context: version 1.x does not parse\n");
  EXPECT_EQ(host_, nullptr);
}

TEST_F(Startup, AManifestThreadThatCannotBeCreatedIsFatal) {
  services_.manifest_stack_size = std::numeric_limits<std::size_t>::max() / 2 + 1 - (1u << 20);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str().rfind("unable to create thread with ", 0), 0u) << errors_.str();
  EXPECT_EQ(journal_, std::vector<std::string>{"register"});
  EXPECT_EQ(host_, nullptr);
}

TEST_F(Startup, AHostThatCannotStartIsFatal) {
  services_.create_host = []() -> Result<std::unique_ptr<host::Host>> {
    return fail("cannot open a display");
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str(), "error while running Corvan: cannot open a display\n");
}

TEST_F(Startup, AFacilityThatFailsToInitialiseIsFatalBeforeTheLoopRuns) {
  facilities_ = {{FacilitySlot::deep_links, StartDecision::proceed},
                 {FacilitySlot::window_state, fail("the state file is unreadable")},
                 {FacilitySlot::self_update, StartDecision::proceed}};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str(),
            "error while running Corvan: the window state facility: the state file is unreadable\n");
  EXPECT_EQ(journal_,
            (std::vector<std::string>{"register", "manifest", "host", "initialise deep links, args 0",
                                      "initialise window state, args 0"}));
  ASSERT_NE(host_, nullptr);
  EXPECT_FALSE(host_->setup_ran());
  EXPECT_TRUE(host_->all_windows().empty());
}

TEST_F(Startup, AHandOverToARunningInstanceEndsWithZeroBeforeAnythingElse) {
  facilities_ = {{FacilitySlot::single_instance, StartDecision::end_process},
                 {FacilitySlot::deep_links, StartDecision::proceed}};
  EXPECT_EQ(run({"corvan://auth/callback?code=x"}), 0);
  EXPECT_EQ(errors_.str(), "");
  EXPECT_EQ(journal_,
            (std::vector<std::string>{"register", "manifest", "host", "initialise single instance, args 1"}));
  EXPECT_FALSE(host_->setup_ran());
  EXPECT_TRUE(host_->all_windows().empty());
}

TEST_F(Startup, AFacilityRegisteredOutOfOrderIsFatal) {
  facilities_ = {{FacilitySlot::window_state, StartDecision::proceed},
                 {FacilitySlot::deep_links, StartDecision::proceed}};
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str(),
            "error while running Corvan: the deep links facility cannot be registered after the window state "
            "facility\n");
  EXPECT_EQ(journal_, std::vector<std::string>{"register"});
}

TEST_F(Startup, AMainWindowThatCannotBeCreatedFailsTheSetupHook) {
  close_main_window_when_running_ = false;
  services_.create_host = [this]() -> Result<std::unique_ptr<host::Host>> {
    auto host = std::make_unique<FakeHost>();
    host->fail_create_window("no webview runtime");
    host_ = host.get();
    return host;
  };
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str(),
            "error while running Corvan: the setup hook failed: cannot create the main window: no webview "
            "runtime\n");
}

TEST_F(Startup, AWebBaseThatDoesNotParseStopsTheProcessInTheSetupHook) {
  close_main_window_when_running_ = false;
  services_.web_origin = testing_support::web_origin_for("http://");
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(errors_.str().rfind("error while running Corvan: the setup hook failed: "
                                "CORVAN_WEB_BASE must be an absolute URL: ",
                                0),
            0u)
      << errors_.str();
  ASSERT_NE(host_, nullptr);
  EXPECT_TRUE(host_->all_windows().empty());
}

TEST_F(Startup, LeavesTheApplicationToTheProcessWhenTheLoopHasEnded) {
  EXPECT_EQ(run(), 0);
  ASSERT_TRUE(running_.host);
  ASSERT_TRUE(running_.app);
  EXPECT_EQ(&running_.app->host(), running_.host.get());
}

TEST(ProgramFacilities, AreRegisteredInTheirFixedOrder) {
  FacilityRegistry registry;
  ASSERT_TRUE(register_facilities(registry));
  EXPECT_EQ(registry.slots(),
            (std::vector<FacilitySlot>{FacilitySlot::single_instance, FacilitySlot::deep_links,
                                       FacilitySlot::link_opener, FacilitySlot::window_state,
                                       FacilitySlot::self_update}));
}

}  // namespace
}  // namespace corvan::app
