// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Drawing workers: children of our own program in which the PDF library
// draws the preview's thumbnails and decodes the images "Save Extracted
// Images" writes. A crash, an out-of-memory or an endless loop in the
// library then costs the child and one page or image, never the wizard or
// the command line.
//
// Lifetime and threading
//  - The parent starts a worker (`kavero-pdf-recovery --draw-worker`) with
//    an address-space limit, one per drawing thread. Each worker opens one
//    document once and serves requests one at a time until its channel
//    closes; then it exits with 0.
//  - The parent waits at most a time limit for each reply. A worker that
//    ends, sends what the protocol does not allow, or is late is killed
//    (SIGKILL) and reaped; its item fails (it is not tried again) and the
//    next item starts a fresh worker, until kWorkerLostInARowLimit items in
//    a row were lost (see pdflib/worker_limits.h for the bounds).
//  - Stop kills the worker at once; nothing waits for the library to finish.
//  - Where no worker can be started at all (no program, exec fails, the
//    program does not greet in this protocol), the caller draws in its own
//    process, with one line on stderr.
//
// Protocol (version kDrawWorkerProtocol) on the child's descriptor 3, a
// two-way byte stream; fixed-size headers in the machine's byte order
// (both ends run on the same machine, from the same build).
//  - Worker, once at start: Hello {magic, version}.
//  - Parent: Request {kind, number, box, flags, a, b, pathBytes} + path.
//      Open:    path = document; a = memory budget, b = store bytes;
//               flags = the wrapper's console switches (trace, errors).
//      Page:    draw page `number` (from 1) to fit box x box.
//      Image:   draw image object `number` to fit box x box.
//      Extract: decode image object `number` into the file at path (an
//               earlier file there is removed first, for an image only).
//      Images:  which objects are images, all at once (one round trip
//               instead of one per object).
//  - Worker: Reply {magic, status, w, h, payloadBytes} + payload.
//      Open ok: w = objects, h = pages; no payload.
//      Page / Image ok: w x h pixels, no padding: RGB, 3 bytes each, or
//               for a picture with alpha RGBA, 4 bytes each, the colours
//               premultiplied (the payload's size tells which).
//      Images ok: w = objects; w bytes, 1 for an image object, else 0.
//      Skipped: a page-tree kid that is no page, an object that is no image.
//  The parent checks every field against its bounds (the raster against the
//  pixmap limit) and treats anything else as a lost worker.
// Nothing else travels on the channel: the library's error lines go to the
// worker's stderr (ours), the "extracting image" trace to its stdout (ours).

#include "pdflib/pdf_mgmt.h"
#include "pdflib/worker_limits.h"
#include "platform/child_process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavero {

// The hidden switch that makes our program a drawing worker. Never in
// --help, the manual page or the completion.
inline constexpr const char* kDrawWorkerSwitch = "--draw-worker";

inline constexpr std::uint32_t kDrawWorkerMagic = 0x5744524Bu;  // "KRDW"
inline constexpr std::uint32_t kDrawWorkerProtocol = 2;
// Longest path a request may carry.
inline constexpr std::uint32_t kDrawWorkerMaxPath = 1u << 16;

enum class DrawRequestKind : std::uint32_t { Open = 1, Page = 2, Image = 3, Extract = 4, Images = 5 };
enum class DrawReplyStatus : std::uint32_t { Ok = 0, Skipped = 1, Failed = 2 };

// A request as the worker received it (for DrawWorkerHooks).
struct DrawRequest {
    DrawRequestKind m_kind = DrawRequestKind::Open;
    int m_nNumber = 0;
    int m_nBox = 0;
    std::uint32_t m_nFlags = 0;
    std::uint64_t m_nA = 0;
    std::uint64_t m_nB = 0;
    std::string m_strPath;
};

// Test builds only: the worker of the tests (tests/jobs) fails on purpose.
struct DrawWorkerHooks {
    // Called before each request is served; true when the hook answered it
    // itself (or wrote something else on the channel).
    std::function<bool(const DrawRequest& request, int channelFd)> m_beforeRequest;
};

// Serves requests on channelFd until it closes. Returns the exit status: 0
// when the channel closed between requests, 2 on a broken request.
int RunDrawWorker(int channelFd = kChildChannelFd, const DrawWorkerHooks& hooks = {});

// The hidden switch, handled first thing in main(): when argv asks for a
// worker, serves as one and returns its exit status. Otherwise returns
// nothing and makes this program the default worker program (see
// SetDrawWorkerProgram), since it serves the switch.
std::optional<int> RunDrawWorkerIfAsked(int argc, char** argv);

// How to start workers and what to allow them.
struct DrawWorkerSettings {
    std::filesystem::path m_strProgram;  // empty: no worker, draw in this process
    std::vector<std::string> m_args;     // after argv[0]
    std::chrono::milliseconds m_itemTimeLimit = kWorkerItemTimeLimit;
    std::chrono::milliseconds m_openTimeLimit = kWorkerOpenTimeLimit;
    CPDFMgmtcls::Limits m_library;  // the worker's library context
    // The worker's address-space limit; 0 for none. See
    // DefaultWorkerAddressSpace().
    std::uint64_t m_nAddressSpace = 0;
};

// budget + kWorkerAddressSpaceHeadroom, or 0 where the address space cannot
// be limited (AddressSanitizer).
std::uint64_t DefaultWorkerAddressSpace(std::size_t budget);

// The process-wide worker program: RunDrawWorkerIfAsked sets it to our own
// executable; a test sets its own worker. Thread-safe.
void SetDrawWorkerProgram(const std::filesystem::path& program, std::vector<std::string> args = {kDrawWorkerSwitch});
// The default settings for a library context with `limits`: the
// process-wide program, the limits of pdflib/worker_limits.h.
DrawWorkerSettings DefaultDrawWorkerSettings(const CPDFMgmtcls::Limits& limits);

// One line on stderr, once per process, when drawing falls back to this
// process: why.
void NoteDrawingInProcess(const std::string& why);

// The parent's end of one worker for one document: starts it, restarts it
// after a lost item, and checks what it sends. Used by one thread at a time.
class CDrawWorkerClient {
public:
    explicit CDrawWorkerClient(DrawWorkerSettings settings);
    ~CDrawWorkerClient();
    CDrawWorkerClient(const CDrawWorkerClient&) = delete;
    CDrawWorkerClient& operator=(const CDrawWorkerClient&) = delete;

    // Asked while waiting for a reply; false stops the wait and kills the
    // worker (Stop).
    void SetKeepGoing(std::function<bool()> keepGoing) { m_keepGoing = std::move(keepGoing); }

    enum class OpenResult {
        Opened,
        NotOpened,  // the worker could not open the document (or was lost doing it)
        NoWorker,   // no worker could be started: the caller draws in process
    };
    OpenResult Open(const std::filesystem::path& pdf, std::string& why);
    int ObjectCount() const { return m_nObjects; }
    int PageCount() const { return m_nPages; }

    enum class Outcome { Ok, Skipped, Failed, Lost };
    // Lost: the worker crashed, ran out of memory, was late or said
    // something the protocol does not allow (one line on stderr), or the
    // run was stopped. The next call starts a new worker.
    Outcome DrawPage(int pageNumber, int box, CRgbRaster& out);
    Outcome DrawImage(int objectNumber, int box, CRgbRaster& out);
    Outcome ExtractImage(int objectNumber, const std::filesystem::path& target);
    // Whether object objectNumber is an image, from one Images request
    // made on first use; nothing when the worker could not tell (then each
    // object is asked on its own).
    std::optional<bool> IsImageObject(int objectNumber);

    // The pid of the running worker, 0 when none (for tests).
    long WorkerPid() const { return m_child.Pid(); }

private:
    bool Start(std::string& why);
    bool OpenInWorker(std::string& why);
    Outcome Ask(const DrawRequest& request, CRgbRaster* raster, std::vector<unsigned char>* bytes,
                const std::string& what);
    void Lose(const std::string& what, const std::string& how);
    bool KeepGoing() const { return !m_keepGoing || m_keepGoing(); }

    DrawWorkerSettings m_settings;
    std::function<bool()> m_keepGoing;
    CChildProcess m_child;
    std::filesystem::path m_strPdf;
    int m_nObjects = 0;
    int m_nPages = 0;
    int m_nLostInARow = 0;
    std::vector<unsigned char> m_images;  // per object: 1 when an image
    bool m_bImagesAsked = false;
    bool m_bImagesKnown = false;
    bool m_bGaveUp = false;
    bool m_bStopped = false;
};

}  // namespace kavero
