// One running instance: the second start hands over its arguments and working folder; bad hand-overs
// are ignored.

#include "shell/platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>

namespace app::shell::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks that the first SingleInstance on a folder becomes Primary and that a later one becomes
// Secondary after handing over its arguments and working folder through a Unix socket there. The
// primary calls acquire and then listen; the second only calls acquire, and its message comes out
// in the listener's callback. Raw sockets add malformed and half-sent messages to the same socket.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("vv-si-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name()) / "app.id";
    // The folder is removed with its parent and not created again, so acquire has to make both
    // levels itself.
    fs::remove_all(folder.parent_path());
  }
  void TearDown() override { fs::remove_all(folder.parent_path()); }
  fs::path folder;
};

TEST_F(SingleInstanceTest, SecondStartHandsOverAndFolderIsPrivate) {
  SingleInstance first(folder);
  ASSERT_EQ(first.acquire({{"vv"}, "/"}).value(), SingleInstance::Role::Primary);
  std::promise<HandOver> received;
  first.listen([&](HandOver message) { received.set_value(std::move(message)); });

  struct stat info{};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits; what is left must be access for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  SingleInstance second(folder);
  auto role = second.acquire({{"vv", "vortaviewer://open?url=https%3A%2F%2Fa%2Fm.json"}, "/home/u"});
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::Secondary);
  // The promise keeps its value, so it does not matter if the message arrived before this line.
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  auto message = future.get();
  EXPECT_EQ(message.args, (std::vector<std::string>{"vv", "vortaviewer://open?url=https%3A%2F%2Fa%2Fm.json"}));
  EXPECT_EQ(message.cwd, "/home/u");
}

TEST_F(SingleInstanceTest, MalformedAndOversizedHandOversAreIgnored) {
  SingleInstance first(folder);
  ASSERT_EQ(first.acquire({{"vv"}, "/"}).value(), SingleInstance::Role::Primary);
  std::atomic<int> delivered{0};
  first.listen([&](HandOver) { ++delivered; });
  // A message is a four-byte length, lowest byte first, followed by that many bytes of JSON.
  auto send_raw = [&](const std::string& bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path has a small fixed size, 108 bytes on Linux, so the temporary folder's path must
    // stay short. Copying one byte less leaves the final zero of the cleared struct in place.
    std::strncpy(address.sun_path, (folder / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    char ack = 0;
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // recv gives 0 when the instance closes the connection and -1 when the 2 s run out; both mean
    // that no acknowledgement byte came.
    EXPECT_LE(::recv(fd, &ack, 1, 0), 0) << "no acknowledgement for a bad message";
    ::close(fd);
  };
  std::string not_json = "nope";
  // The explicit length 4 is needed because the literal holds zero bytes, at which the string
  // would otherwise end.
  send_raw(std::string("\x04\0\0\0", 4) + not_json);
  // Valid JSON of the right length, but without args and cwd.
  send_raw(std::string("\x02\0\0\0", 4) + "{}");
  // The prefix announces 2147483647 bytes and only one follows.
  send_raw(std::string("\xff\xff\xff\x7f", 4) + "{");
  EXPECT_EQ(delivered.load(), 0);
  // One argument that is not a string refuses the whole hand-over; it is not just left out.
  EXPECT_EQ(decode_hand_over(R"({"args":["vv",1],"cwd":"/"})"), std::nullopt);
  ASSERT_TRUE(decode_hand_over(R"({"args":["vv"],"cwd":"/"})"));
}

TEST_F(SingleInstanceTest, HandsOverWhileOtherConnectionsHangHalfSent) {
  SingleInstance first(folder);
  ASSERT_EQ(first.acquire({{"vv"}, "/"}).value(), SingleInstance::Role::Primary);
  std::promise<HandOver> received;
  first.listen([&](HandOver message) { received.set_value(std::move(message)); });
  // More hanging peers than the instance serves at once: half a length prefix, half a message.
  std::vector<int> hanging;
  for (int i = 0; i < 40; ++i) {
    // Non-blocking, so a full connection queue makes connect fail at once instead of stalling the
    // test.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder / "instance.sock").c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Odd peers send one byte of the prefix; even ones send a whole prefix announcing 64 bytes and
    // then only six of them.
    const std::string part = i % 2 ? std::string("\x40", 1) : std::string("\x40\0\0\0{\"args\"", 10);
    ::send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    hanging.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  SingleInstance second(folder);
  auto role = second.acquire({{"vv", "second"}, "/"});
  ASSERT_TRUE(role) << role.error();
  EXPECT_EQ(*role, SingleInstance::Role::Secondary);
  auto future = received.get_future();
  ASSERT_EQ(future.wait_for(3s), std::future_status::ready) << "the hand-over waited behind hanging peers";
  EXPECT_EQ(future.get().args, (std::vector<std::string>{"vv", "second"}));
  RecordProperty("hand_over_ms", int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start).count()));
  // The peers stay connected until the hand-over is checked; closing them earlier would free the
  // places they are meant to occupy.
  for (int fd : hanging) ::close(fd);
}

}  // namespace
}  // namespace app::shell::platform
