// SPDX-License-Identifier: AGPL-3.0-or-later
#include "draw_worker.h"

#include "pdflib/image_writers.h"
#include "platform/self_path.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace kavero {

namespace fs = std::filesystem;

namespace {

// The first bytes a worker writes. The parent accepts the worker only when both the magic and the
// version match its own constants, so a program speaking another protocol is refused instead of
// misread.
struct HelloWire {
    std::uint32_t m_nMagic;
    std::uint32_t m_nVersion;
};

// Fixed header sent as raw bytes, followed by exactly m_nPathBytes bytes of path. Both ends share
// this definition, and the parent always sends m_nReserved as 0.
struct RequestWire {
    std::uint32_t m_nKind;
    std::int32_t m_nNumber;
    std::int32_t m_nBox;
    std::uint32_t m_nFlags;
    std::uint64_t m_nA;
    std::uint64_t m_nB;
    std::uint32_t m_nPathBytes;
    std::uint32_t m_nReserved;
};

// What w and h mean depends on the request: object and page counts for Open, the object count for
// Images, pixel size for Page and Image. m_nPayloadBytes is the exact number of bytes that follow
// the header.
struct ReplyWire {
    std::uint32_t m_nMagic;
    std::uint32_t m_nStatus;
    std::int32_t m_nW;
    std::int32_t m_nH;
    std::uint64_t m_nPayloadBytes;
};

// Bits of an Open request's m_nFlags that carry the parent's trace and error output switches into
// the worker.
constexpr std::uint32_t kFlagTrace = 1;
constexpr std::uint32_t kFlagErrors = 2;

// A worker ended by the destructor gets this long to leave by itself after
// its channel closed (it only closes its document).
constexpr std::chrono::milliseconds kWorkerFinishGrace{2000};

// --- the worker's side: blocking reads and writes on the channel ---

int ReadFull(int fd, void* data, std::size_t size)
{
    // As the callers use it: 0 when the channel closed before any byte, negative on error, 1 when
    // all size bytes arrived.
    return ReceiveAllOnChannel(fd, data, size);
}

bool WriteFull(int fd, const void* data, std::size_t size)
{
    return SendOnChannel(fd, data, size);
}

// The header always goes out first. The payload is written only when it is non-null and non-empty,
// and a null payload is announced as 0 bytes.
bool SendReply(int fd, DrawReplyStatus status, int w, int h, const std::vector<unsigned char>* payload)
{
    ReplyWire reply{kDrawWorkerMagic, static_cast<std::uint32_t>(status), w, h, payload ? payload->size() : 0};
    if (!WriteFull(fd, &reply, sizeof reply)) return false;
    return !payload || payload->empty() || WriteFull(fd, payload->data(), payload->size());
}

// Serves one request on the worker's document; the reply goes out here.
bool Serve(int fd, const DrawRequest& request, std::unique_ptr<CPDFMgmtcls>& document)
{
    // Starts as Failed, so any case that breaks early (no open document, a box of 0 or less)
    // replies Failed.
    DrawReplyStatus status = DrawReplyStatus::Failed;
    CRgbRaster raster;
    std::vector<unsigned char> images;
    int w = 0, h = 0;
    try {
        switch (request.m_kind) {
        case DrawRequestKind::Open: {
            // The console switches are applied on every Open, taken from the parent's flags.
            SetPdfLibTraceOutput((request.m_nFlags & kFlagTrace) != 0);
            SetPdfLibErrorOutput((request.m_nFlags & kFlagErrors) != 0);
            CPDFMgmtcls::Limits limits;
            // A 0 in a or b keeps the default of Limits for that field.
            if (request.m_nA > 0) limits.nMemoryBudget = static_cast<std::size_t>(request.m_nA);
            if (request.m_nB > 0) limits.nStoreBytes = static_cast<std::size_t>(request.m_nB);
            // The old document is released before the new context is made, so a worker holds at
            // most one. After a failed open there is no document, and later item requests reply
            // Failed.
            document.reset();
            document = std::make_unique<CPDFMgmtcls>(limits);
            if (document->open_document(fs::path(request.m_strPath))) {
                status = DrawReplyStatus::Ok;
                // For Open, the counts travel in the w and h fields of the reply.
                w = document->ObjectCount();
                h = document->PageCount();
            } else {
                document.reset();
            }
            break;
        }
        case DrawRequestKind::Page:
            // Without a document or with a non-positive box, the library is never called.
            if (!document || request.m_nBox <= 0) break;
            // Only the library's not-a-page error becomes Skipped; any other drawing failure stays
            // Failed.
            if (document->render_page_fit(request.m_nNumber, request.m_nBox, raster))
                status = DrawReplyStatus::Ok;
            else if (document->m_nError == kPdfLibNotAPage)
                status = DrawReplyStatus::Skipped;
            break;
        case DrawRequestKind::Image:
            if (!document || request.m_nBox <= 0) break;
            // The image test comes first, so an object that is no image is Skipped rather than
            // Failed.
            if (!document->is_image_object(request.m_nNumber))
                status = DrawReplyStatus::Skipped;
            else if (document->extract_image_fit(request.m_nNumber, request.m_nBox, raster))
                status = DrawReplyStatus::Ok;
            break;
        case DrawRequestKind::Extract: {
            if (!document) break;
            if (!document->is_image_object(request.m_nNumber)) {
                status = DrawReplyStatus::Skipped;
                break;
            }
            const fs::path target(request.m_strPath);
            std::error_code ec;
            // The error is ignored, since a missing file is fine. This runs only after the object
            // is known to be an image, so a Skipped request leaves an existing file alone.
            fs::remove(target, ec);
            if (document->extract_image(request.m_nNumber, target)) status = DrawReplyStatus::Ok;
            break;
        }
        case DrawRequestKind::Images: {
            if (!document) break;
            const int objects = document->ObjectCount();
            // One byte per object; std::max keeps a negative count from becoming a huge size.
            images.assign(static_cast<std::size_t>(std::max(objects, 0)), 0);
            for (int d = 0; d < objects; ++d) images[static_cast<std::size_t>(d)] = document->is_image_object(d) ? 1 : 0;
            status = DrawReplyStatus::Ok;
            w = objects;
            break;
        }
        }
    } catch (...) {
        // Memory of our own code ran out (the raster's copy): this item
        // fails, the worker goes on.
        status = DrawReplyStatus::Failed;
    }
    // An Ok drawing is turned into Failed when the raster is empty or its buffer disagrees with
    // Bytes(). The header therefore never announces a size the payload does not have.
    const bool drawing = request.m_kind == DrawRequestKind::Page || request.m_kind == DrawRequestKind::Image;
    if (status == DrawReplyStatus::Ok && drawing) {
        if (raster.Bytes() == 0 || raster.rgb.size() != raster.Bytes()) {
            status = DrawReplyStatus::Failed;
        } else {
            w = raster.w;
            h = raster.h;
        }
    }
    const std::vector<unsigned char>* payload = nullptr;
    // Only Ok replies carry a payload: the flag bytes for Images, the pixels otherwise. For Open
    // and Extract the raster stays empty, so only the header is sent.
    if (status == DrawReplyStatus::Ok) payload = request.m_kind == DrawRequestKind::Images ? &images : &raster.rgb;
    return SendReply(fd, status, w, h, payload);
}

// --- the process-wide worker program ---

struct WorkerProgram {
    // Guards program and args. They are set once from main or by a test, and read by any thread
    // that builds settings.
    std::mutex mutex;
    fs::path program;
    std::vector<std::string> args;
};

WorkerProgram& Program()
{
    // Function-local static: built on first use, and its initialisation is thread-safe.
    static WorkerProgram program;
    return program;
}

std::string Seconds(std::chrono::milliseconds limit)
{
    char text[32];
    // Three significant digits, for example 2000 ms gives "2 s" and 1500 ms gives "1.5 s".
    std::snprintf(text, sizeof text, "%.3g s", static_cast<double>(limit.count()) / 1000.0);
    return text;
}

}  // namespace

int RunDrawWorker(int channelFd, const DrawWorkerHooks& hooks)
{
    const HelloWire hello{kDrawWorkerMagic, kDrawWorkerProtocol};
    // The hello precedes any request. If it cannot be written, the worker exits with 2.
    if (!WriteFull(channelFd, &hello, sizeof hello)) return 2;
    std::unique_ptr<CPDFMgmtcls> document;
    for (;;) {
        RequestWire wire{};
        const int got = ReadFull(channelFd, &wire, sizeof wire);
        // 0 comes only when the channel closes at the start of a header, that is, between
        // requests.
        if (got == 0) return 0;  // the parent closed the channel: done
        if (got < 0) return 2;
        // A kind outside 1..5 or a path longer than kDrawWorkerMaxPath ends the worker with 2,
        // without a reply.
        if (wire.m_nKind < 1 || wire.m_nKind > 5 || wire.m_nPathBytes > kDrawWorkerMaxPath) return 2;
        DrawRequest request;
        request.m_kind = static_cast<DrawRequestKind>(wire.m_nKind);
        request.m_nNumber = wire.m_nNumber;
        request.m_nBox = wire.m_nBox;
        request.m_nFlags = wire.m_nFlags;
        request.m_nA = wire.m_nA;
        request.m_nB = wire.m_nB;
        request.m_strPath.resize(wire.m_nPathBytes);
        // The path is read only when announced, and a short read ends the worker.
        if (wire.m_nPathBytes > 0 && ReadFull(channelFd, request.m_strPath.data(), wire.m_nPathBytes) != 1) return 2;
        // A hook returning true has consumed the request, and the loop reads the next header.
        if (hooks.m_beforeRequest && hooks.m_beforeRequest(request, channelFd)) continue;
        // Serve returns false only when the reply could not be written.
        if (!Serve(channelFd, request, document)) return 1;  // the parent is gone
    }
}

std::optional<int> RunDrawWorkerIfAsked(int argc, char** argv)
{
    // Only exactly one argument equal to the switch makes a worker; any other command line runs
    // the normal program.
    if (argc == 2 && std::strcmp(argv[1], kDrawWorkerSwitch) == 0) {
        // Drawing is background work: on the same cores the wizard's GUI
        // thread goes first, so scrolling stays smooth while pages are drawn.
        LowerOwnPriority(kWorkerNiceness);
        return RunDrawWorker(kChildChannelFd);
    }
    // When the own path is unknown (empty), the process-wide program stays as it was. If it is
    // still empty, Open returns NoWorker.
    const fs::path self = SelfExecutablePath();
    if (!self.empty()) SetDrawWorkerProgram(self);
    return std::nullopt;
}

void SetDrawWorkerProgram(const fs::path& program, std::vector<std::string> args)
{
    // Program and arguments are replaced together under the lock, so DefaultDrawWorkerSettings
    // never copies a mixed pair.
    WorkerProgram& p = Program();
    std::lock_guard lock(p.mutex);
    p.program = program;
    p.args = std::move(args);
}

std::uint64_t DefaultWorkerAddressSpace(std::size_t budget)
{
    // 0 means no limit for the worker.
    if (!kWorkerAddressSpaceLimited) return 0;
    return static_cast<std::uint64_t>(budget) + kWorkerAddressSpaceHeadroom;
}

DrawWorkerSettings DefaultDrawWorkerSettings(const CPDFMgmtcls::Limits& limits)
{
    DrawWorkerSettings settings;
    {
        // Only the program and arguments are copied under the lock; the rest comes from limits.
        WorkerProgram& p = Program();
        std::lock_guard lock(p.mutex);
        settings.m_strProgram = p.program;
        settings.m_args = p.args;
    }
    settings.m_library = limits;
    settings.m_nAddressSpace = DefaultWorkerAddressSpace(limits.nMemoryBudget);
    return settings;
}

void NoteDrawingInProcess(const std::string& why)
{
    // exchange makes only the first call in the process print, even across threads; later reasons
    // are dropped.
    static std::atomic<bool> noted{false};
    if (!noted.exchange(true)) std::fprintf(stderr, "kavero-pdf-recovery: drawing in this process: %s\n", why.c_str());
}

// --- the parent's side ---

CDrawWorkerClient::CDrawWorkerClient(DrawWorkerSettings settings) : m_settings(std::move(settings)) {}

// A stopped run, or a keep-going callback now answering false, kills at once. Otherwise the worker
// gets kWorkerFinishGrace to exit by itself once its channel is closed.
CDrawWorkerClient::~CDrawWorkerClient()
{
    // A stopped run ends its workers at once, idle ones too.
    if (m_bStopped || !KeepGoing())
        m_child.Kill();
    else
        m_child.Finish(kWorkerFinishGrace);
}

// All per-document state is reset first, so one client can be reused for the next PDF.
CDrawWorkerClient::OpenResult CDrawWorkerClient::Open(const fs::path& pdf, std::string& why)
{
    m_strPdf = pdf;
    m_nObjects = m_nPages = 0;
    m_nLostInARow = 0;
    m_bGaveUp = false;
    m_bStopped = false;
    m_images.clear();
    m_bImagesAsked = m_bImagesKnown = false;
    why.clear();
    // With no program, nothing is tried.
    if (m_settings.m_strProgram.empty()) {
        why = "no drawing worker program";
        return OpenResult::NoWorker;
    }
    // A start that failed because the run was stopped reports NotOpened, not NoWorker, so the
    // caller does not go on drawing in process after Stop.
    if (!Start(why)) return m_bStopped ? OpenResult::NotOpened : OpenResult::NoWorker;
    return OpenInWorker(why) ? OpenResult::Opened : OpenResult::NotOpened;
}

bool CDrawWorkerClient::Start(std::string& why)
{
    // argv[0] is the program path, followed by the configured arguments (by default the worker
    // switch).
    std::vector<std::string> args{m_settings.m_strProgram.string()};
    args.insert(args.end(), m_settings.m_args.begin(), m_settings.m_args.end());
    ChildProcessLimits limits;
    limits.m_nAddressSpaceBytes = m_settings.m_nAddressSpace;
    if (!m_child.Start(m_settings.m_strProgram, args, limits, why)) return false;
    HelloWire hello{};
    // The hello wait is bounded by the open time limit.
    const auto deadline = std::chrono::steady_clock::now() + m_settings.m_openTimeLimit;
    const CChildProcess::Wait wait = m_child.Receive(&hello, sizeof hello, deadline, m_keepGoing);
    if (wait == CChildProcess::Wait::Done && hello.m_nMagic == kDrawWorkerMagic &&
        hello.m_nVersion == kDrawWorkerProtocol) {
        // A fresh worker has drawn nothing, which restarts the renewal count.
        m_nDrawnByWorker = 0;
        return true;
    }
    // Kill returns a description of how the child ended; it goes into why when the hello never
    // came.
    m_bStopped = wait == CChildProcess::Wait::Stopped;
    const std::string how = m_child.Kill();
    // A worker that answered with the wrong magic or version gets a different message from one
    // that never answered.
    if (wait == CChildProcess::Wait::Done)
        why = m_settings.m_strProgram.string() + " is no drawing worker of this version";
    else
        why = m_settings.m_strProgram.string() + " did not start as a drawing worker (" + how + ")";
    return false;
}

bool CDrawWorkerClient::OpenInWorker(std::string& why)
{
    // Sends the parent's current console switches and library limits. On Ok, Ask stores the
    // worker's object and page counts.
    DrawRequest request;
    request.m_kind = DrawRequestKind::Open;
    request.m_nFlags = (PdfLibTraceOutput() ? kFlagTrace : 0) | (PdfLibErrorOutput() ? kFlagErrors : 0);
    request.m_nA = m_settings.m_library.nMemoryBudget;
    request.m_nB = m_settings.m_library.nStoreBytes;
    request.m_strPath = m_strPdf.string();
    const Outcome outcome = Ask(request, nullptr, nullptr, "opening " + m_strPdf.string() + " failed");
    if (outcome == Outcome::Ok) return true;
    // Ask never fills why, so only this generic reason is given. A lost worker has already logged
    // its own line through Lose.
    if (why.empty()) why = "the drawing worker could not open " + m_strPdf.string();
    return false;
}

// Logs one line per lost item. When kWorkerLostInARowLimit losses in a row are reached, m_bGaveUp
// is set and announced once; from then on Ask fails every request until the next Open.
void CDrawWorkerClient::Lose(const std::string& what, const std::string& how)
{
    std::fprintf(stderr, "kavero-pdf-recovery: %s: the drawing worker %s\n", what.c_str(), how.c_str());
    if (++m_nLostInARow >= kWorkerLostInARowLimit && !m_bGaveUp) {
        m_bGaveUp = true;
        std::fprintf(stderr, "kavero-pdf-recovery: %d items in a row lost; no more drawing workers for %s\n",
                     m_nLostInARow, m_strPdf.string().c_str());
    }
}

CDrawWorkerClient::Outcome CDrawWorkerClient::Ask(const DrawRequest& request, CRgbRaster* raster,
                                                  std::vector<unsigned char>* bytes, const std::string& what)
{
    // After giving up or a stop, requests fail without touching any worker.
    if (m_bGaveUp || m_bStopped) return Outcome::Failed;
    const bool opening = request.m_kind == DrawRequestKind::Open;
    // Only Page and Image count toward renewal. Once m_nItemsBeforeRenewal (when above 0) items
    // are drawn, the worker is finished, and the check below starts a new one.
    const bool drawingItem = request.m_kind == DrawRequestKind::Page || request.m_kind == DrawRequestKind::Image;
    // What the library keeps from item to item goes with its worker.
    if (drawingItem && m_child.IsStarted() && m_settings.m_nItemsBeforeRenewal > 0 &&
        m_nDrawnByWorker >= m_settings.m_nItemsBeforeRenewal)
        m_child.Finish(kWorkerFinishGrace);
    // A restarted worker must open the document again, unless this request is the Open itself. A
    // start that failed because of Stop is not logged.
    if (!m_child.IsStarted()) {
        // A fresh worker after a lost item: it opens the document again.
        std::string why;
        if (!Start(why)) {
            if (!m_bStopped) Lose(what, "could not be started again: " + why);
            return Outcome::Lost;
        }
        // When OpenInWorker lost the worker, Ask has already killed and logged it. Only a worker
        // still running that refused the document is killed and logged here.
        if (!opening && !OpenInWorker(why)) {
            if (m_child.IsStarted()) {
                m_child.Kill();
                Lose(what, "could not open the document again");
            }
            return Outcome::Lost;
        }
    }
    // Fails before anything is sent: the worker would reject such a path and exit.
    if (request.m_strPath.size() > kDrawWorkerMaxPath) return Outcome::Failed;
    const RequestWire wire{static_cast<std::uint32_t>(request.m_kind),
                           request.m_nNumber,
                           request.m_nBox,
                           request.m_nFlags,
                           request.m_nA,
                           request.m_nB,
                           static_cast<std::uint32_t>(request.m_strPath.size()),
                           0};
    // Opening and listing the images go over the whole document.
    const bool whole = opening || request.m_kind == DrawRequestKind::Images;
    // Open and Images get the open time limit, every other kind the item limit. One deadline
    // covers the header and the payload receive.
    const auto limit = whole ? m_settings.m_openTimeLimit : m_settings.m_itemTimeLimit;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A stop kills without a log line and marks the client stopped. Any other failure kills and
    // logs, naming the time limit when the reply was late.
    auto lost = [&](CChildProcess::Wait wait) {
        if (wait == CChildProcess::Wait::Stopped) {
            m_bStopped = true;
            m_child.Kill();
            return Outcome::Lost;
        }
        const std::string how = m_child.Kill();
        if (wait == CChildProcess::Wait::TimedOut)
            Lose(what, "took longer than " + Seconds(limit) + " and was ended");
        else
            Lose(what, how);
        return Outcome::Lost;
    };
    // A failed send is handled like a closed channel.
    if (!m_child.Send(&wire, sizeof wire) ||
        (!request.m_strPath.empty() && !m_child.Send(request.m_strPath.data(), request.m_strPath.size())))
        return lost(CChildProcess::Wait::Closed);

    ReplyWire reply{};
    CChildProcess::Wait wait = m_child.Receive(&reply, sizeof reply, deadline, m_keepGoing);
    if (wait != CChildProcess::Wait::Done) return lost(wait);

    // What the worker says is checked against our own bounds first.
    auto broken = [&](const char* why) {
        m_child.Kill();
        Lose(what, std::string("sent a broken reply (") + why + ")");
        return Outcome::Lost;
    };
    // Status values above Failed (2), or a wrong magic, are broken.
    if (reply.m_nMagic != kDrawWorkerMagic || reply.m_nStatus > static_cast<std::uint32_t>(DrawReplyStatus::Failed))
        return broken("unknown status");
    const auto status = static_cast<DrawReplyStatus>(reply.m_nStatus);
    const bool wantsRaster = request.m_kind == DrawRequestKind::Page || request.m_kind == DrawRequestKind::Image;
    const bool wantsImages = request.m_kind == DrawRequestKind::Images;
    // A payload is allowed only on an Ok reply to Page, Image or Images; for example, an Ok Open
    // announcing bytes is broken.
    if (status != DrawReplyStatus::Ok || !(wantsRaster || wantsImages)) {
        if (reply.m_nPayloadBytes != 0) return broken("unexpected payload");
    }
    if (status == DrawReplyStatus::Ok && wantsImages) {
        // The list must hold exactly as many bytes as the object count learned at Open.
        if (reply.m_nW != m_nObjects || reply.m_nPayloadBytes != static_cast<std::uint64_t>(m_nObjects))
            return broken("image list does not match the object count");
        std::vector<unsigned char> received(static_cast<std::size_t>(m_nObjects));
        // With zero objects there is nothing to receive.
        if (!received.empty()) {
            wait = m_child.Receive(received.data(), received.size(), deadline, m_keepGoing);
            if (wait != CChildProcess::Wait::Done) return lost(wait);
        }
        if (bytes) *bytes = std::move(received);
    }
    if (status == DrawReplyStatus::Ok && opening) {
        // Negative counts are rejected before they are stored.
        if (reply.m_nW < 0 || reply.m_nH < 0) return broken("negative counts");
        m_nObjects = reply.m_nW;
        m_nPages = reply.m_nH;
    }
    if (status == DrawReplyStatus::Ok && wantsRaster) {
        // Both factors are at most 2^31-1, so the 64-bit product cannot overflow.
        const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(reply.m_nW, 0)) *
                                     static_cast<std::uint64_t>(std::max(reply.m_nH, 0));
        // Example: w=200 and h=150 give 30000 pixels; 90000 bytes mean RGB, 120000 mean RGBA, and
        // any other size is broken.
        if (reply.m_nW <= 0 || reply.m_nH <= 0 || pixels > m_settings.m_library.nMaxPixmapPixels)
            return broken("raster size out of bounds");
        // RGB, or RGBA for a picture with alpha: the size tells which.
        if (reply.m_nPayloadBytes != pixels * 3 && reply.m_nPayloadBytes != pixels * 4)
            return broken("raster bytes do not match its size");
        CRgbRaster received;
        received.w = reply.m_nW;
        received.h = reply.m_nH;
        received.n = reply.m_nPayloadBytes == pixels * 4 ? 4 : 3;
        received.rgb.resize(static_cast<std::size_t>(reply.m_nPayloadBytes));
        wait = m_child.Receive(received.rgb.data(), received.rgb.size(), deadline, m_keepGoing);
        if (wait != CChildProcess::Wait::Done) return lost(wait);
        // The caller's raster is written only after every byte arrived, so on Lost it is left
        // untouched.
        if (raster) *raster = std::move(received);
    }
    // An item answered; a worker that only opened the document again after
    // a lost item has not shown it can draw yet.
    if (!opening) m_nLostInARow = 0;
    // Counted for Skipped and Failed replies too, since the worker still worked on the item.
    if (drawingItem) ++m_nDrawnByWorker;
    switch (status) {
    case DrawReplyStatus::Ok:
        return Outcome::Ok;
    case DrawReplyStatus::Skipped:
        return Outcome::Skipped;
    case DrawReplyStatus::Failed:
        break;
    }
    return Outcome::Failed;
}

namespace {

// Path, flags, a and b stay empty or zero, as items do not use them.
DrawRequest ItemRequest(DrawRequestKind kind, int number, int box)
{
    DrawRequest request;
    request.m_kind = kind;
    request.m_nNumber = number;
    request.m_nBox = box;
    return request;
}

}  // namespace

// Pages are numbered from 1.
CDrawWorkerClient::Outcome CDrawWorkerClient::DrawPage(int pageNumber, int box, CRgbRaster& out)
{
    return Ask(ItemRequest(DrawRequestKind::Page, pageNumber, box), &out, nullptr,
               "page " + std::to_string(pageNumber) + " of " + m_strPdf.string() + " not drawn");
}

CDrawWorkerClient::Outcome CDrawWorkerClient::DrawImage(int objectNumber, int box, CRgbRaster& out)
{
    return Ask(ItemRequest(DrawRequestKind::Image, objectNumber, box), &out, nullptr,
               "image object " + std::to_string(objectNumber) + " of " + m_strPdf.string() + " not drawn");
}

CDrawWorkerClient::Outcome CDrawWorkerClient::ExtractImage(int objectNumber, const fs::path& target)
{
    DrawRequest request = ItemRequest(DrawRequestKind::Extract, objectNumber, 0);
    // A target path longer than kDrawWorkerMaxPath makes Ask return Failed.
    request.m_strPath = target.string();
    return Ask(request, nullptr, nullptr,
               "image object " + std::to_string(objectNumber) + " of " + m_strPdf.string() + " not extracted");
}

std::optional<bool> CDrawWorkerClient::IsImageObject(int objectNumber)
{
    // Asked once per Open. A failed list is remembered, and every later call returns nothing until
    // the next Open.
    if (!m_bImagesAsked) {
        m_bImagesAsked = true;
        DrawRequest request;
        request.m_kind = DrawRequestKind::Images;
        m_bImagesKnown = Ask(request, nullptr, &m_images, "listing the images of " + m_strPdf.string() + " failed") ==
                         Outcome::Ok;
    }
    if (!m_bImagesKnown) return std::nullopt;
    // Numbers outside the list are not images.
    return objectNumber >= 0 && static_cast<std::size_t>(objectNumber) < m_images.size() &&
           m_images[static_cast<std::size_t>(objectNumber)] != 0;
}

}  // namespace kavero
