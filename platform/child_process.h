// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A child process with one two-way channel to it: the drawing workers run
// the PDF library in children, so that a crash, an out-of-memory or a hang
// there costs the child, never this process.
//
// The child sees the channel as descriptor kChildChannelFd (3); its
// standard input reads /dev/null, its standard output and error are ours
// (the library's error lines reach our stderr, and nothing the child prints
// can end up in the channel). Every other descriptor of ours is closed in
// the child, whatever thread opened it.
//
// Threading: one object is used by one thread at a time; several objects
// may start children at once from different threads.
//
// POSIX only. On Windows Start() fails ("not supported"), and callers draw
// in their own process instead; a CreateProcess branch with an inherited
// pipe would go here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kavero {

inline constexpr int kChildChannelFd = 3;

struct ChildProcessLimits {
    // RLIMIT_AS of the child, set between fork and exec; 0 leaves it alone.
    std::uint64_t m_nAddressSpaceBytes = 0;
};

// Sends all bytes on a channel descriptor (this side's, or the child's
// kChildChannelFd), retrying when interrupted. False when the other end is
// gone: no SIGPIPE.
bool SendOnChannel(int channel, const void* data, std::size_t size);

// Receives exactly size bytes on a channel descriptor, blocking (the
// child's side). 1: all bytes; 0: the channel ended before the first byte;
// -1: it ended within them or failed.
int ReceiveAllOnChannel(int channel, void* data, std::size_t size);

// Lowers this process's scheduling priority by `niceness` steps (a child
// doing background work); failure changes nothing.
void LowerOwnPriority(int niceness);

class CChildProcess {
public:
    CChildProcess() = default;
    ~CChildProcess();  // kills and reaps a child still running
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Starts program with args (args[0] is the child's argv[0]). False, with
    // the reason in error, when no child could be started, the program
    // failing to execute included.
    bool Start(const std::filesystem::path& program, const std::vector<std::string>& args,
               const ChildProcessLimits& limits, std::string& error);

    bool IsStarted() const { return m_nPid > 0; }
    long Pid() const { return m_nPid; }

    // Sends all bytes. False when the child no longer reads (it ended).
    bool Send(const void* data, std::size_t size);

    enum class Wait {
        Done,      // all bytes received
        Closed,    // the child closed the channel or ended
        TimedOut,  // the deadline passed first
        Stopped,   // keepGoing() said no
        Failed,    // the channel failed
    };
    // Receives exactly size bytes before deadline; keepGoing, when given,
    // is asked every kStopPoll while waiting.
    Wait Receive(void* data, std::size_t size, std::chrono::steady_clock::time_point deadline,
                 const std::function<bool()>& keepGoing);

    // Ends the child at once (SIGKILL), reaps it and closes the channel.
    // Returns how it ended (see DescribeEnd), or an empty string when no
    // child was running.
    std::string Kill();
    // Closes the channel, so a child serving it sees its input end, and
    // reaps the child; kills it when it has not ended after grace.
    void Finish(std::chrono::milliseconds grace);

    // How often a waiting Receive asks keepGoing.
    static constexpr std::chrono::milliseconds kStopPoll{20};

private:
    std::string Reap(bool kill);

    long m_nPid = 0;
    int m_nChannel = -1;
};

}  // namespace kavero
