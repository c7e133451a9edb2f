// The facility registry: the fixed slot order, and initialisation, setup and exit in that order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "lib/facility.h"

namespace corvan::app {
namespace {

// What a facility was asked to do, in the order of the calls across all facilities.
using Journal = std::vector<std::string>;

struct Behaviour {
  Result<StartDecision> initialise = StartDecision::proceed;
  Result<void> setup = {};
  std::vector<std::string> scripts = {};
};

class RecordingFacility final : public Facility {
 public:
  RecordingFacility(FacilitySlot slot, Journal& journal, Behaviour behaviour = {})
      : slot_(slot), journal_(journal), behaviour_(std::move(behaviour)) {}

  FacilitySlot slot() const override { return slot_; }
  Result<StartDecision> initialise(Application&) override {
    journal_.push_back("initialise " + std::string(to_string(slot_)));
    return behaviour_.initialise;
  }
  std::vector<std::string> page_scripts() const override { return behaviour_.scripts; }
  Result<void> setup(Application&) override {
    journal_.push_back("setup " + std::string(to_string(slot_)));
    return behaviour_.setup;
  }
  void exit(Application&) override { journal_.push_back("exit " + std::string(to_string(slot_))); }
  void resume(Application&) override { journal_.push_back("resume " + std::string(to_string(slot_))); }

 private:
  FacilitySlot slot_;
  Journal& journal_;
  Behaviour behaviour_;
};

TEST(FacilityRegistry, AcceptsTheSlotsInTheirFixedOrderWithGaps) {
  Journal journal;
  FacilityRegistry registry;
  ASSERT_TRUE(registry.add(std::make_unique<RecordingFacility>(FacilitySlot::single_instance, journal)));
  ASSERT_TRUE(registry.add(std::make_unique<RecordingFacility>(FacilitySlot::link_opener, journal)));
  ASSERT_TRUE(registry.add(std::make_unique<RecordingFacility>(FacilitySlot::self_update, journal)));
  EXPECT_EQ(registry.slots(),
            (std::vector<FacilitySlot>{FacilitySlot::single_instance, FacilitySlot::link_opener,
                                       FacilitySlot::self_update}));
}

struct OutOfOrderCase {
  FacilitySlot first;
  FacilitySlot second;
  std::string message;
};

class FacilityRegistryOrder : public testing::TestWithParam<OutOfOrderCase> {};

TEST_P(FacilityRegistryOrder, RefusesASlotThatIsNotAfterTheLastOne) {
  Journal journal;
  FacilityRegistry registry;
  ASSERT_TRUE(registry.add(std::make_unique<RecordingFacility>(GetParam().first, journal)));
  auto added = registry.add(std::make_unique<RecordingFacility>(GetParam().second, journal));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, GetParam().message);
  EXPECT_EQ(registry.slots(), std::vector<FacilitySlot>{GetParam().first});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FacilityRegistryOrder,
    testing::Values(
        OutOfOrderCase{FacilitySlot::window_state, FacilitySlot::deep_links,
                       "the deep links facility cannot be registered after the window state facility"},
        OutOfOrderCase{FacilitySlot::link_opener, FacilitySlot::link_opener,
                       "the link opener facility cannot be registered after the link opener facility"},
        OutOfOrderCase{FacilitySlot::self_update, FacilitySlot::single_instance,
                       "the single instance facility cannot be registered after the self-update facility"}));

TEST(FacilityRegistry, RefusesAnEmptyFacility) {
  FacilityRegistry registry;
  EXPECT_FALSE(registry.add(nullptr));
  EXPECT_TRUE(registry.facilities().empty());
}

class FacilityRegistryRun : public testing::Test {
 protected:
  void add(FacilitySlot slot, Behaviour behaviour = {}) {
    ASSERT_TRUE(registry_.add(std::make_unique<RecordingFacility>(slot, journal_, std::move(behaviour))));
  }

  Application& app() { return application_.app; }

  testing_support::FakeApplication application_;
  Journal journal_;
  FacilityRegistry registry_;
};

TEST_F(FacilityRegistryRun, InitialisesAndSetsUpInRegistrationOrderAndExitsInReverse) {
  add(FacilitySlot::single_instance);
  add(FacilitySlot::deep_links);
  add(FacilitySlot::window_state);
  auto decision = registry_.initialise_all(app());
  ASSERT_TRUE(decision);
  EXPECT_EQ(*decision, StartDecision::proceed);
  ASSERT_TRUE(registry_.setup_all(app()));
  registry_.exit_all(app());
  registry_.resume_all(app());
  // The window state is saved before the single instance is released; a failed installer launch
  // takes the instance back first.
  EXPECT_EQ(journal_,
            (Journal{"initialise single instance", "initialise deep links", "initialise window state",
                     "setup single instance", "setup deep links", "setup window state", "exit window state",
                     "exit deep links", "exit single instance", "resume single instance", "resume deep links",
                     "resume window state"}));
}

TEST_F(FacilityRegistryRun, AHandOverEndsTheStartBeforeLaterFacilitiesWork) {
  add(FacilitySlot::single_instance, {.initialise = StartDecision::end_process});
  add(FacilitySlot::deep_links);
  auto decision = registry_.initialise_all(app());
  ASSERT_TRUE(decision);
  EXPECT_EQ(*decision, StartDecision::end_process);
  EXPECT_EQ(journal_, Journal{"initialise single instance"});
}

TEST_F(FacilityRegistryRun, AFailedInitialisationNamesTheFacilityAndStops) {
  add(FacilitySlot::deep_links);
  add(FacilitySlot::window_state, {.initialise = fail("the state file is unreadable")});
  add(FacilitySlot::self_update);
  auto decision = registry_.initialise_all(app());
  ASSERT_FALSE(decision);
  EXPECT_EQ(decision.error().message, "the window state facility: the state file is unreadable");
  EXPECT_EQ(journal_, (Journal{"initialise deep links", "initialise window state"}));
}

TEST_F(FacilityRegistryRun, AFailedSetupNamesTheFacilityAndStops) {
  add(FacilitySlot::deep_links, {.setup = fail("cannot register the scheme")});
  add(FacilitySlot::self_update);
  auto done = registry_.setup_all(app());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "the deep links facility: cannot register the scheme");
  EXPECT_EQ(journal_, Journal{"setup deep links"});
}

TEST_F(FacilityRegistryRun, GathersPageScriptsInFacilityOrder) {
  add(FacilitySlot::single_instance);
  add(FacilitySlot::link_opener, {.scripts = {"a();", "b();"}});
  add(FacilitySlot::window_state, {.scripts = {"c();"}});
  EXPECT_EQ(registry_.page_scripts(), (std::vector<std::string>{"a();", "b();", "c();"}));
}

}  // namespace
}  // namespace corvan::app
