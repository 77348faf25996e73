// SPDX-License-Identifier: AGPL-3.0-or-later
// The drawing worker of the tests: the program's own worker loop, plus
// faults made on purpose, which the shipped program does not have.
//
//   KAVERO_TEST_DRAW_FAULT = fault[,fault...]   fault = what:kind[:number]
//     what    crash    SIGSEGV, as a wild pointer in the library would
//             abort    abort(), as a failed assertion would
//             hang     sleeps forever, as an endless loop would
//             oom      allocates until the address-space limit stops it;
//                      serves normally when there is no such limit, so a
//                      test expecting the item to be lost fails
//             exit     leaves with status 0 in the middle of the request
//             garbage  answers with bytes that are no reply
//             liar     answers with a raster of 2^20 x 2^20 pixels
//             print    writes to stdout and stderr, then serves normally
//     kind    open, page, image, extract or images (the request)
//     number  page or object number; none or "*" for any
//   KAVERO_TEST_DRAW_FAULT_MARK = file to which a line is added each time a
//     fault is made (before it is made), so a test knows it happened.

#include "jobs/draw_worker.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using kavero::DrawRequest;
using kavero::DrawRequestKind;

struct Fault {
    std::string what;
    std::string kind;
    int number = -1;  // -1: any
};

std::vector<Fault> ParseFaults(const char* text)
{
    std::vector<Fault> faults;
    if (!text) return faults;
    std::string all(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t end = std::min(all.find(',', start), all.size());
        const std::string one = all.substr(start, end - start);
        start = end + 1;
        if (one.empty()) continue;
        Fault fault;
        const std::size_t a = one.find(':');
        if (a == std::string::npos) continue;
        fault.what = one.substr(0, a);
        const std::size_t b = one.find(':', a + 1);
        fault.kind = one.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        if (b != std::string::npos && one.substr(b + 1) != "*") fault.number = std::atoi(one.c_str() + b + 1);
        faults.push_back(fault);
    }
    return faults;
}

const char* KindName(DrawRequestKind kind)
{
    switch (kind) {
    case DrawRequestKind::Open: return "open";
    case DrawRequestKind::Page: return "page";
    case DrawRequestKind::Image: return "image";
    case DrawRequestKind::Extract: return "extract";
    case DrawRequestKind::Images: return "images";
    }
    return "";
}

void Mark(const Fault& fault, const DrawRequest& request)
{
    const char* path = std::getenv("KAVERO_TEST_DRAW_FAULT_MARK");
    if (!path || !*path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s:%s:%d\n", fault.what.c_str(), fault.kind.c_str(), request.m_nNumber);
        std::fclose(f);
    }
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the request was answered here.
bool MakeFault(const Fault& fault, const DrawRequest& request, int channelFd)
{
    Mark(fault, request);
    if (fault.what == "crash") {
        std::signal(SIGSEGV, SIG_DFL);  // past AddressSanitizer's report
        std::raise(SIGSEGV);
    } else if (fault.what == "abort") {
        std::abort();
    } else if (fault.what == "hang") {
        for (;;) ::pause();
    } else if (fault.what == "oom") {
        rlimit limit{};
        if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return false;
        // Untouched blocks: the address space runs out, not the machine's
        // memory. The failure leaves the worker as an uncaught bad_alloc.
        static std::vector<void*> hoard;
        for (;;) {
            void* block = std::malloc(std::size_t{64} << 20);
            if (!block) throw std::bad_alloc();
            hoard.push_back(block);
        }
    } else if (fault.what == "exit") {
        ::_exit(0);
    } else if (fault.what == "garbage") {
        const char junk[24] = "this is no reply at all";
        WriteAll(channelFd, junk, sizeof junk);
        return true;
    } else if (fault.what == "liar") {
        struct {
            std::uint32_t magic, status;
            std::int32_t w, h;
            std::uint64_t payload;
        } reply{kavero::kDrawWorkerMagic, 0, 1 << 20, 1 << 20, std::uint64_t{3} << 40};
        WriteAll(channelFd, &reply, sizeof reply);
        return true;
    } else if (fault.what == "print") {
        std::printf("noise on the worker's stdout\n");
        std::fflush(stdout);
        std::fprintf(stderr, "noise on the worker's stderr\n");
        return false;
    }
    return false;
}

}  // namespace

int main()
{
    const std::vector<Fault> faults = ParseFaults(std::getenv("KAVERO_TEST_DRAW_FAULT"));
    kavero::DrawWorkerHooks hooks;
    hooks.m_beforeRequest = [&faults](const DrawRequest& request, int channelFd) {
        for (const Fault& fault : faults) {
            if (fault.kind != KindName(request.m_kind)) continue;
            if (fault.number >= 0 && fault.number != request.m_nNumber) continue;
            return MakeFault(fault, request, channelFd);
        }
        return false;
    };
    return kavero::RunDrawWorker(kavero::kChildChannelFd, hooks);
}
