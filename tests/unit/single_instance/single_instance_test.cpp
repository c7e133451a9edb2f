#include "single_instance/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fake/fake_host.h"
#include "single_instance/forwarded_start.h"
#include "single_instance/posix/forwarding_listener.h"
#include "single_instance/posix/instance_lock.h"
#include "single_instance/posix/unix_socket.h"
#include "single_instance/record_frame.h"
#include "socket_peer.h"
#include "temp_dir.h"

namespace corvan::single_instance {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using host::fake::FakeHost;
using testing::SocketPeer;
using testing::TempDir;

constexpr auto generous_limit = 60s;
constexpr std::string_view identifier = "test.corvan.windows";

struct Received {
  std::vector<std::string> args;
  std::string working_directory;
};

// One test's running instance and what its forwarding callback received.
class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceOptions options(std::chrono::milliseconds listener_wait = 2000ms) const {
    return SingleInstanceOptions{.identifier = std::string(identifier),
                                 .directory = dir_.path(),
                                 .listener_wait = listener_wait,
                                 .reply_limit = 30s};
  }
  std::filesystem::path socket_path() const { return dir_ / (std::string(identifier) + "-siw"); }

  SingleInstance start_first() {
    SingleInstance first = SingleInstance::start_up(options(), "/first", std::vector<std::string>{"corvan"});
    EXPECT_EQ(first.role(), StartRole::first);
    first.start_forwarding(host_, [this](std::span<const std::string> args, std::string_view directory) {
      received_.push_back(Received{{args.begin(), args.end()}, std::string(directory)});
    });
    EXPECT_TRUE(first.forwarding());
    return first;
  }

  std::future<StartRole> start_second(std::string directory, std::vector<std::string> args,
                                      std::chrono::milliseconds listener_wait = 2000ms) {
    return std::async(std::launch::async, [this, directory, args, listener_wait] {
      return SingleInstance::start_up(options(listener_wait), directory, args).role();
    });
  }

  // Runs the fake main loop until the condition holds (or the generous limit passes).
  template <class Condition>
  bool run_loop_until(Condition condition) {
    const auto give_up = std::chrono::steady_clock::now() + generous_limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      host_.wait_and_run_posted(20ms);
    }
    return true;
  }

  template <class T>
  bool run_loop_until_ready(std::future<T>& future) {
    return run_loop_until([&] { return future.wait_for(0s) == std::future_status::ready; });
  }

  TempDir dir_;
  FakeHost host_;
  std::vector<Received> received_;
};

TEST_F(SingleInstanceTest, FirstStartTakesTheLockAndListens) {
  SingleInstance first = start_first();
  EXPECT_TRUE(std::filesystem::exists(socket_path()));
  EXPECT_TRUE(std::filesystem::exists(dir_ / (std::string(identifier) + "-sim")));
}

TEST_F(SingleInstanceTest, SecondStartWaitsUntilItsStartHasBeenHandled) {
  SingleInstance first = start_first();
  auto second = start_second("/somewhere", {"/opt/corvan", "corvan://auth/callback?code=x&state=y"});

  // Once the record waits in the main loop's queue, the second start still has no answer.
  const auto give_up = std::chrono::steady_clock::now() + generous_limit;
  while (host_.pending_posts() == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(host_.pending_posts(), 1u);
  EXPECT_NE(second.wait_for(100ms), std::future_status::ready)
      << "the second start ended before being handled";
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].working_directory, "/somewhere");
  EXPECT_EQ(received_[0].args,
            (std::vector<std::string>{"/opt/corvan", "corvan://auth/callback?code=x&state=y"}));
}

TEST_F(SingleInstanceTest, SecondStartWithoutArgumentsForwardsTheProgramPath) {
  SingleInstance first = start_first();
  auto second = start_second("/w", {"/opt/corvan"});
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, std::vector<std::string>{"/opt/corvan"});
}

TEST_F(SingleInstanceTest, FiftyStartsAtOnceAreEachHandledOnce) {
  SingleInstance first = start_first();
  constexpr int starts = 50;
  std::vector<std::future<StartRole>> seconds;
  for (int index = 0; index < starts; ++index) {
    seconds.push_back(start_second("/w", {"corvan", "corvan://auth/callback?n=" + std::to_string(index)}));
  }
  for (auto& second : seconds) {
    ASSERT_TRUE(run_loop_until_ready(second));
    EXPECT_EQ(second.get(), StartRole::forwarded);
  }
  std::multiset<std::string> links;
  for (const Received& received : received_) {
    ASSERT_EQ(received.args.size(), 2u);
    links.insert(received.args[1]);
  }
  ASSERT_EQ(links.size(), static_cast<std::size_t>(starts));
  for (int index = 0; index < starts; ++index) {
    EXPECT_EQ(links.count("corvan://auth/callback?n=" + std::to_string(index)), 1u) << index;
  }
}

TEST_F(SingleInstanceTest, StartsArrivingWhileTheFirstInstanceIsStillStartingAreHandedOver) {
  // The first instance has taken the lock but serves nothing yet (it is still loading the program).
  SingleInstance first = SingleInstance::start_up(options(), "/first", std::vector<std::string>{"corvan"});
  ASSERT_EQ(first.role(), StartRole::first);
  EXPECT_TRUE(std::filesystem::exists(socket_path())) << "the socket is bound together with the lock";
  // Later starts that do not wait for a listener at all still hand over: the kernel queues them.
  std::vector<std::future<StartRole>> seconds;
  for (int index = 0; index < 10; ++index) {
    seconds.push_back(start_second("/w", {"corvan", "early-" + std::to_string(index)}, 0ms));
  }
  // They wait for their answer instead of running on their own.
  for (auto& second : seconds) {
    EXPECT_NE(second.wait_for(100ms), std::future_status::ready) << "a start ended before it was handled";
  }
  first.start_forwarding(host_, [this](std::span<const std::string> args, std::string_view directory) {
    received_.push_back(Received{{args.begin(), args.end()}, std::string(directory)});
  });
  std::multiset<std::string> links;
  for (auto& second : seconds) {
    ASSERT_TRUE(run_loop_until_ready(second));
    EXPECT_EQ(second.get(), StartRole::forwarded);
  }
  for (const Received& received : received_) links.insert(received.args.at(1));
  ASSERT_EQ(links.size(), 10u);
  for (int index = 0; index < 10; ++index) EXPECT_EQ(links.count("early-" + std::to_string(index)), 1u);
}

TEST_F(SingleInstanceTest, LockTakenButNobodyListeningRunsOnItsOwn) {
  // A holder of the lock without a socket, as an instance that has just stopped listening at its exit.
  auto lock = InstanceLock::try_acquire(dir_ / (std::string(identifier) + "-sim"));
  ASSERT_TRUE(lock && *lock);
  const SingleInstance second =
      SingleInstance::start_up(options(50ms), "/w", std::vector<std::string>{"corvan"});
  EXPECT_EQ(second.role(), StartRole::standalone);
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
}

TEST_F(SingleInstanceTest, DetachedClaimKeepsLockAndQueuedStartsUntilAdopted) {
  SingleInstance first = SingleInstance::start_up(options(), "/first", std::vector<std::string>{"corvan"});
  ASSERT_EQ(first.role(), StartRole::first);
  const DetachedClaim detached = first.detach();
  EXPECT_FALSE(first.holds_lock());
  ASSERT_GE(detached.lock_fd, 0);
  ASSERT_GE(detached.socket_fd, 0);
  first.release();  // holds nothing any more: the detached lock and socket stay

  auto second = start_second("/w", {"corvan", "queued"}, 0ms);
  auto taken = InstanceLock::try_acquire(dir_ / (std::string(identifier) + "-sim"));
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken) << "the detached claim still holds the lock";

  SingleInstance adopted = SingleInstance::adopt(detached, options());
  EXPECT_EQ(adopted.role(), StartRole::first);
  EXPECT_TRUE(adopted.holds_lock());
  adopted.start_forwarding(host_, [this](std::span<const std::string> args, std::string_view directory) {
    received_.push_back(Received{{args.begin(), args.end()}, std::string(directory)});
  });
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"corvan", "queued"}));
}

TEST_F(SingleInstanceTest, ReclaimAfterReleaseMakesThisTheOneInstanceAgain) {
  SingleInstance first = start_first();
  first.release();
  ASSERT_TRUE(first.reclaim().has_value());
  EXPECT_TRUE(first.holds_lock());
  EXPECT_TRUE(first.forwarding());
  auto second = start_second("/w", {"corvan", "after-reclaim"}, 0ms);
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"corvan", "after-reclaim"}));
}

TEST_F(SingleInstanceTest, ReclaimFailsWhenAnotherStartBecameTheFirstMeanwhile) {
  SingleInstance first = start_first();
  first.release();
  SingleInstance other = SingleInstance::start_up(options(), "/w", std::vector<std::string>{"corvan"});
  ASSERT_EQ(other.role(), StartRole::first);
  EXPECT_FALSE(first.reclaim().has_value());
  EXPECT_FALSE(first.holds_lock());
  EXPECT_FALSE(first.forwarding());
  EXPECT_TRUE(std::filesystem::exists(socket_path())) << "the other instance's socket stays";
}

TEST_F(SingleInstanceTest, KilledFirstInstanceLeavesNothingThatBlocksTheNextStart) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SingleInstance killed = SingleInstance::start_up(options(), "/k", std::vector<std::string>{"corvan"});
    if (killed.role() != StartRole::first) ::_exit(1);
    ::pause();  // until killed, lock and socket held
    ::_exit(2);
  }
  const auto give_up = std::chrono::steady_clock::now() + generous_limit;
  while (!std::filesystem::exists(socket_path()) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(std::filesystem::exists(socket_path())) << "the killed instance's socket file stays behind";

  SingleInstance next = start_first();
  EXPECT_TRUE(next.holds_lock());
  auto second = start_second("/w", {"corvan", "after-kill"}, 0ms);
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"corvan", "after-kill"}));
}

TEST_F(SingleInstanceTest, UnansweredStartStillEnds) {
  auto lock = InstanceLock::try_acquire(dir_ / (std::string(identifier) + "-sim"));
  ASSERT_TRUE(lock && *lock);
  // A listener that takes the record and closes the connection without answering, like an instance
  // that ends at that moment.
  auto listener = ForwardingListener::start(socket_path(), [](ReceivedRecord, PendingReply) {});
  ASSERT_TRUE(listener.has_value());
  const SingleInstance second = SingleInstance::start_up(options(), "/w", std::vector<std::string>{"corvan"});
  EXPECT_EQ(second.role(), StartRole::forwarded);
}

TEST_F(SingleInstanceTest, ReleaseRemovesTheSocketAndLetsTheNextStartBeFirst) {
  SingleInstance first = start_first();
  first.release();
  EXPECT_FALSE(std::filesystem::exists(socket_path()));
  EXPECT_FALSE(first.forwarding());
  first.release();  // a second release changes nothing

  SingleInstance next = SingleInstance::start_up(options(), "/w", std::vector<std::string>{"corvan"});
  EXPECT_EQ(next.role(), StartRole::first);
}

TEST_F(SingleInstanceTest, UnusableDirectoryRunsOnItsOwn) {
  SingleInstanceOptions broken = options();
  broken.directory = dir_ / "missing";
  const SingleInstance instance = SingleInstance::start_up(broken, "/w", std::vector<std::string>{"corvan"});
  EXPECT_EQ(instance.role(), StartRole::standalone);
}

TEST_F(SingleInstanceTest, RecordWithAnotherTagIsAnsweredWithoutActing) {
  SingleInstance first = start_first();
  SocketPeer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  ASSERT_TRUE(peer.send(*encode_record(1543, "/w|corvan\0"s)));
  std::optional<std::uint8_t> answer;
  auto reader = std::async(std::launch::async, [&] { return peer.answer(); });
  ASSERT_TRUE(run_loop_until_ready(reader));
  answer = reader.get();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, static_cast<std::uint8_t>(RecordReply::handled));
  EXPECT_TRUE(received_.empty());
}

TEST_F(SingleInstanceTest, OversizedRecordIsRefusedAndListeningGoesOn) {
  SingleInstance first = start_first();
  {
    SocketPeer peer(socket_path());
    ASSERT_TRUE(peer.connected());
    const auto header =
        encode_record_header({.tag = forwarded_start_tag, .byte_count = max_record_data_size + 1});
    ASSERT_TRUE(peer.send(std::string(header.begin(), header.end())));
    const auto answer = peer.answer();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, static_cast<std::uint8_t>(RecordReply::refused));
  }
  auto second = start_second("/w", {"corvan", "after"});
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].args, (std::vector<std::string>{"corvan", "after"}));
}

TEST_F(SingleInstanceTest, RecordOfTheLargestAcceptedSizeIsHandled) {
  SingleInstance first = start_first();
  const std::string data = std::string(max_record_data_size - 1, 'd') + "|";
  SocketPeer peer(socket_path());
  ASSERT_TRUE(peer.connected());
  auto exchange = std::async(std::launch::async, [&] {
    return peer.send(*encode_record(forwarded_start_tag, data)) ? peer.answer() : std::nullopt;
  });
  ASSERT_TRUE(run_loop_until_ready(exchange));
  EXPECT_EQ(exchange.get(), std::optional<std::uint8_t>(static_cast<std::uint8_t>(RecordReply::handled)));
  ASSERT_EQ(received_.size(), 1u);
  EXPECT_EQ(received_[0].working_directory.size(), max_record_data_size - 1);
  EXPECT_EQ(received_[0].args, std::vector<std::string>{""});
}

TEST_F(SingleInstanceTest, MalformedAndBrokenRecordsNeverStopTheInstance) {
  SingleInstance first = start_first();
  std::mt19937 random(1542);
  for (int round = 0; round < 200; ++round) {
    SocketPeer peer(socket_path());
    ASSERT_TRUE(peer.connected());
    const std::uint32_t claimed = random() % 64;
    std::string bytes;
    switch (round % 4) {
      case 0:  // a truncated header
        bytes = std::string(random() % 8, '\x06');
        break;
      case 1:  // fewer bytes than the count claims
        bytes = *encode_record(forwarded_start_tag, std::string(claimed, 'x'));
        bytes.resize(8 + claimed / 2);
        break;
      default: {  // random content of the claimed size
        std::string data(claimed, '\0');
        for (char& byte : data) byte = static_cast<char>(random());
        bytes =
            *encode_record(round % 3 == 0 ? static_cast<std::uint32_t>(random()) : forwarded_start_tag, data);
      }
    }
    peer.send(bytes);
    peer.finish_sending();
  }
  auto second = start_second("/w", {"corvan", "still-there"});
  ASSERT_TRUE(run_loop_until_ready(second));
  EXPECT_EQ(second.get(), StartRole::forwarded);
  ASSERT_FALSE(received_.empty());
  EXPECT_EQ(received_.back().args, (std::vector<std::string>{"corvan", "still-there"}));
}

TEST(ForwardingListenerPeers, PeerOfAnotherUserIsTurnedAwayUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // reachable by the other user, so only the peer check stands
  const auto socket = dir / "id-siw";
  std::atomic<int> records{0};
  auto listener = ForwardingListener::start(socket, [&](ReceivedRecord, PendingReply reply) {
    ++records;
    reply.send(RecordReply::handled);
  });
  ASSERT_TRUE(listener.has_value());
  ::chmod(socket.c_str(), 0666);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    SocketPeer peer(socket);
    if (!peer.connected()) ::_exit(2);
    peer.send(*encode_record(forwarded_start_tag, "/w|corvan\0"s));
    ::_exit(peer.answer().has_value() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: could not connect, 3: could not change user";
  EXPECT_EQ(records.load(), 0);

  // The listener goes on serving this user's peers.
  SocketPeer own(socket);
  ASSERT_TRUE(own.connected());
  ASSERT_TRUE(own.send(*encode_record(forwarded_start_tag, "/w|corvan\0"s)));
  EXPECT_EQ(own.answer(), std::optional<std::uint8_t>(static_cast<std::uint8_t>(RecordReply::handled)));
  EXPECT_EQ(records.load(), 1);
}

TEST(ForwardingListenerPeers, StopEndsAWaitForASlowPeer) {
  TempDir dir;
  const auto socket = dir / "id-siw";
  auto listener = ForwardingListener::start(socket, [](ReceivedRecord, PendingReply) {});
  ASSERT_TRUE(listener.has_value());
  SocketPeer slow(socket);
  ASSERT_TRUE(slow.connected());
  ASSERT_TRUE(slow.send("\x06\x06"));  // part of a header, then nothing
  (*listener)->stop();
  EXPECT_FALSE(std::filesystem::exists(socket));
  EXPECT_FALSE(slow.answer().has_value());
}

}  // namespace
}  // namespace corvan::single_instance
