// SPDX-License-Identifier: AGPL-3.0-or-later
// The child-process layer under the drawing workers, with /bin/sh as the
// child: what the child inherits (its channel, no other descriptor of
// ours, the address-space limit), a program that cannot run, and Kill
// ending a child that never answers.

#include "platform/child_process.h"
#include "platform/self_path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace kavero {
namespace {

namespace fs = std::filesystem;
using Wait = CChildProcess::Wait;

// Runs a shell command in a child and returns what it wrote to the channel
// (descriptor 3) before it ended.
std::string RunShell(const std::string& command, const ChildProcessLimits& limits = {})
{
    CChildProcess child;
    std::string error;
    EXPECT_TRUE(child.Start("/bin/sh", {"sh", "-c", command}, limits, error)) << error;
    std::string out;
    char c = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (child.Receive(&c, 1, deadline, {}) == Wait::Done) out += c;
    child.Finish(std::chrono::seconds(10));
    return out;
}

TEST(ChildProcessTest, ChildSeesItsChannelAndNoOtherDescriptorOfOurs)
{
    // A descriptor of ours without close-on-exec, as a library might leave,
    // high enough that the shell's own cannot take its number.
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    const int leaky = ::fcntl(null, F_DUPFD, 200);
    ::close(null);
    ASSERT_GE(leaky, 200);
    const std::string fds = RunShell("for f in /proc/self/fd/*; do echo ${f##*/}; done >&3");
    ::close(leaky);
    // 0, 1, 2, the channel 3, and the descriptor the shell's glob reads the
    // folder with (not ours: it is above every one we had when it started).
    EXPECT_NE(fds.find("3\n"), std::string::npos) << fds;
    EXPECT_EQ(fds.find("\n" + std::to_string(leaky) + "\n"), std::string::npos) << fds;
    EXPECT_EQ(RunShell("read line; echo \"[$line]\" >&3"), "[]\n") << "standard input reads /dev/null";
}

TEST(ChildProcessTest, AddressSpaceLimitIsSetInTheChildOnly)
{
    ChildProcessLimits limits;
    limits.m_nAddressSpaceBytes = std::uint64_t{3} << 30;
    EXPECT_EQ(RunShell("ulimit -v >&3", limits), std::to_string((std::uint64_t{3} << 30) / 1024) + "\n");
    EXPECT_EQ(RunShell("ulimit -v >&3"), "unlimited\n") << "no limit asked, none set";
}

TEST(ChildProcessTest, ProgramThatCannotRunIsAFailureWithItsReason)
{
    CChildProcess child;
    std::string error;
    EXPECT_FALSE(child.Start("/nonexistent/kavero/worker", {"worker"}, {}, error));
    EXPECT_NE(error.find("/nonexistent/kavero/worker"), std::string::npos) << error;
    EXPECT_FALSE(child.IsStarted());
    EXPECT_FALSE(child.Send("x", 1));
}

TEST(ChildProcessTest, KillEndsASilentChildAndSaysHow)
{
    CChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start("/bin/sh", {"sh", "-c", "exec sleep 1000"}, {}, error)) << error;
    const long pid = child.Pid();
    char c = 0;
    // The deadline passes first, then a stop: neither waits for the child.
    EXPECT_EQ(child.Receive(&c, 1, std::chrono::steady_clock::now() + std::chrono::milliseconds(50), {}),
              Wait::TimedOut);
    EXPECT_EQ(child.Receive(&c, 1, std::chrono::steady_clock::now() + std::chrono::hours(1), [] { return false; }),
              Wait::Stopped);
    EXPECT_NE(child.Kill().find("signal 9"), std::string::npos);
    EXPECT_FALSE(child.IsStarted());
    EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "reaped, no zombie left";
}

TEST(ChildProcessTest, ChildThatEndsClosesTheChannel)
{
    CChildProcess child;
    std::string error;
    ASSERT_TRUE(child.Start("/bin/sh", {"sh", "-c", "printf ab >&3; exit 7"}, {}, error)) << error;
    char buffer[4] = {};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    EXPECT_EQ(child.Receive(buffer, 2, deadline, {}), Wait::Done);
    EXPECT_EQ(std::string(buffer, 2), "ab");
    EXPECT_EQ(child.Receive(buffer, 1, deadline, {}), Wait::Closed);
    EXPECT_EQ(child.Kill(), "exited with status 7");
}

TEST(SelfPathTest, NamesThisTestProgram)
{
    const fs::path self = SelfExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(self.is_absolute());
    EXPECT_EQ(self.filename(), "test_jobs");
}

}  // namespace
}  // namespace kavero
