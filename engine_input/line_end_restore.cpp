// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/line_end_restore.h"

#include "engine_input/find_bytes.h"
#include "engine_input/jpeg_scan.h"
#include "engine_input/pdf_syntax.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>

namespace kavero::input {

const char* ConversionName(LineEndConversion conversion)
{
    switch (conversion) {
    case LineEndConversion::kLfToCrLf: return "LF to CR LF";
    case LineEndConversion::kCrLfToLf: return "CR LF to LF";
    case LineEndConversion::kNone: break;
    }
    return "none";
}

LineEndConversion FileLineEnds::Suspected() const
{
    if (!loneLf && structuralCrLf > 0 && structuralLf == 0) return LineEndConversion::kLfToCrLf;
    if (!crLf && structuralLf > 0 && structuralCrLf == 0) return LineEndConversion::kCrLfToLf;
    return LineEndConversion::kNone;
}

namespace {

// Whether the file holds a lone LF and a CR LF pair; stops once it has seen
// both.
void ScanLineEnds(std::string_view file, bool& loneLf, bool& crLf)
{
    loneLf = crLf = false;
    const char* d = file.data();
    const std::size_t n = file.size();
    std::size_t at = 0;
    while (at < n && !(loneLf && crLf)) {
        const void* hit = std::memchr(d + at, '\n', n - at);
        if (!hit) break;
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - d);
        if (lf > 0 && d[lf - 1] == '\r') crLf = true;
        else loneLf = true;
        at = lf + 1;
    }
}

}  // namespace

bool MayBeLineEndConverted(std::string_view file)
{
    bool loneLf = false, crLf = false;
    ScanLineEnds(file, loneLf, crLf);
    return !(loneLf && crLf);
}

FileLineEnds ReadFileLineEnds(std::string_view file, const LineEndLimits& limits)
{
    FileLineEnds view;
    ScanLineEnds(file, view.loneLf, view.crLf);
    std::size_t sampled = 0;
    for (const std::string_view keyword : {std::string_view("endobj"), std::string_view("endstream")}) {
        for (std::size_t at = FindBytes(file, keyword); at != npos && sampled < limits.maxSampledLineEnds;
             at = FindBytes(file, keyword, at + keyword.size())) {
            const std::size_t after = at + keyword.size();
            if (file.compare(after, 2, "\r\n") == 0) ++view.structuralCrLf, ++sampled;
            else if (after < file.size() && file[after] == '\n') ++view.structuralLf, ++sampled;
        }
    }
    return view;
}

FirstFilter ReadFirstFilter(std::optional<std::string_view> value)
{
    if (!value) return FirstFilter::kNone;
    std::string_view v = *value;
    std::size_t p = SkipWhite(v, 0);
    if (p < v.size() && v[p] == '[') {
        p = SkipWhite(v, p + 1);
        if (p >= v.size() || v[p] == ']') return FirstFilter::kNone;
    }
    const std::size_t end = ValueEnd(v, p, 1);
    if (end == npos) return FirstFilter::kOther;
    const std::optional<std::string_view> name = v.substr(p, end - p);
    if (IsName(name, "FlateDecode") || IsName(name, "Fl")) return FirstFilter::kFlate;
    if (IsName(name, "DCTDecode") || IsName(name, "DCT")) return FirstFilter::kDct;
    return FirstFilter::kOther;
}

namespace {

// Inflates zlib data fed in pieces, only to see whether it holds; the
// output is counted, not kept. Copies are the search's decision points: the
// z_stream lives on the heap because zlib's state points back at it.
class FlateCheck {
public:
    explicit FlateCheck(std::uint64_t maxOutput) : m_zs(std::make_unique<z_stream>()), m_maxOutput(maxOutput)
    {
        *m_zs = z_stream{};
        m_ok = m_live = inflateInit(m_zs.get()) == Z_OK;
    }
    FlateCheck(const FlateCheck& other)
        : m_zs(std::make_unique<z_stream>()), m_maxOutput(other.m_maxOutput), m_output(other.m_output),
          m_ended(other.m_ended)
    {
        *m_zs = z_stream{};
        m_ok = m_live = other.m_live && inflateCopy(m_zs.get(), other.m_zs.get()) == Z_OK;
        m_ok = m_ok && other.m_ok;
    }
    FlateCheck(FlateCheck&& other) noexcept = default;
    FlateCheck& operator=(const FlateCheck&) = delete;
    FlateCheck& operator=(FlateCheck&&) = delete;
    ~FlateCheck()
    {
        if (m_zs && m_live) inflateEnd(m_zs.get());
    }

    bool Ended() const { return m_ended; }
    bool Whole() const { return m_ok && m_ended; }
    std::uint64_t Output() const { return m_output; }

    // Feeds bytes; false once the data is found wrong. `consumed` says how
    // far into them the inflater read (all of them when it did not fail).
    bool Feed(const char* bytes, std::size_t size, std::size_t& consumed)
    {
        consumed = 0;
        if (!m_ok) return false;
        if (m_ended) {  // bytes after the compressed data do not count
            consumed = size;
            return true;
        }
        thread_local unsigned char scratch[1 << 15];
        while (consumed < size && m_ok && !m_ended) {
            const std::size_t piece = std::min<std::size_t>(size - consumed, 1u << 30);
            m_zs->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes + consumed));
            m_zs->avail_in = static_cast<uInt>(piece);
            while (true) {
                m_zs->next_out = scratch;
                m_zs->avail_out = sizeof scratch;
                const int status = inflate(m_zs.get(), Z_NO_FLUSH);
                m_output += sizeof scratch - m_zs->avail_out;
                if (status == Z_STREAM_END) {
                    m_ended = true;
                    break;
                }
                if (status == Z_BUF_ERROR) break;  // wants more input
                if (status != Z_OK || m_output > m_maxOutput) {
                    m_ok = false;
                    break;
                }
                if (m_zs->avail_in == 0 && m_zs->avail_out != 0) break;
            }
            consumed += piece - m_zs->avail_in;
            if (m_ended) consumed = size;
        }
        return m_ok;
    }

private:
    std::unique_ptr<z_stream> m_zs;
    std::uint64_t m_maxOutput = 0;
    std::uint64_t m_output = 0;
    bool m_ok = false;
    bool m_live = false;
    bool m_ended = false;
};

// A candidate line end: the LF at `lf`. Before an LF -> CR LF conversion is
// undone, a CR stands at lf - 1 in the data as found.
struct Candidate {
    std::uint32_t lf;
};

// Which candidate LFs have a CR before them in the restored data: a search
// over those choices, checked by the inflater. The common choice is a lone
// LF; `rareCount` (when known) is how many must be CR LF.
//
// A wrong choice shifts the compressed bits by a byte. Huffman codes find
// their step again within a few symbols, so the inflater rarely fails soon
// after it: most wrong choices show only in the checksum at the end, some
// (early in the data, or in a block's header) as an error near them. So the
// search runs the common choices to the first failure, then tries the rare
// choice at each free decision point before it, nearest first: a try that
// inflates whole ends the search; one that fails further on is kept when
// errors guide (the best of the nearest `lookback` points), and the search
// goes on from there. Decision points are kept as copies of the inflater,
// thinned to `kCheckpoints` over the path, and replayed from the nearest.
class FlateSearch {
public:
    FlateSearch(std::string_view data, const std::vector<std::uint32_t>& lfs, bool crFound,
                std::optional<std::size_t> rareCount, const LineEndLimits& limits, std::size_t& tries,
                std::uint64_t& work, std::uint64_t workBudget)
        : m_data(data), m_lfs(lfs), m_crFound(crFound), m_rareCount(rareCount), m_limits(limits), m_tries(tries),
          m_work(work), m_workBudget(workBudget)
    {
    }

    // The restored data, or nullopt when no choice within the bounds holds.
    std::optional<std::string> Solve(std::string& reason)
    {
        const std::uint64_t maxOutput = std::max<std::uint64_t>(m_data.size(), 1024) * m_limits.maxInflatedRatio;
        Path path;
        Outcome outcome = Run(State{FlateCheck(maxOutput), 0, 0}, path);
        if (outcome.whole) return Build(path.rare);
        // A wrong choice may also carry the inflater further on: when the
        // search from the best runs finds nothing, each decision point of
        // the first run is tried alone.
        const Path root = path;
        std::vector<std::uint32_t> triedAtRoot;
        std::size_t reached = outcome.reached;
        bool atRoot = true;
        while (!outcome.bounded) {
            std::optional<std::size_t> best;  // the decision point whose run failed furthest on
            std::size_t bestReached = reached;
            std::size_t tried = 0;
            for (auto point = path.free.rbegin(); point != path.free.rend(); ++point, ++tried) {
                if (best && tried >= m_limits.lookback) break;
                if (m_tries >= m_limits.maxTries || m_work > m_workBudget) {
                    outcome.bounded = true;
                    break;
                }
                if (atRoot) triedAtRoot.push_back(*point);
                outcome = TryAlone(path, *point);
                if (outcome.whole) return Build(m_found);
                if (outcome.bounded) break;
                if (outcome.reached > bestReached) {
                    bestReached = outcome.reached;
                    best = *point;
                }
            }
            if (outcome.bounded) break;
            if (!best) break;
            // The search goes on from the best run, again with checkpoints.
            std::optional<State> state = StateAt(path, *best);
            if (!state) break;
            Path next;
            next.rare.assign(path.rare.begin(), path.rare.begin() + static_cast<std::ptrdiff_t>(state->rare));
            Decide(*state, true, next.rare);
            outcome = Run(std::move(*state), next);
            if (outcome.whole) return Build(next.rare);
            reached = outcome.reached;
            path = std::move(next);
            atRoot = false;
        }
        if (!outcome.bounded) {
            std::sort(triedAtRoot.begin(), triedAtRoot.end());
            for (auto point = root.free.rbegin(); point != root.free.rend(); ++point) {
                if (std::binary_search(triedAtRoot.begin(), triedAtRoot.end(), *point)) continue;
                if (m_tries >= m_limits.maxTries || m_work > m_workBudget) {
                    outcome.bounded = true;
                    break;
                }
                outcome = TryAlone(root, *point);
                if (outcome.whole) return Build(m_found);
                if (outcome.bounded) break;
            }
            if (!outcome.bounded) {
                reason = "no choice of its line ends inflates";
                return std::nullopt;
            }
        }
        reason = "the search for its line ends reached its bound";
        return std::nullopt;
    }

private:
    static constexpr std::size_t kCheckpoints = 128;

    struct State {
        FlateCheck check;
        std::size_t next;     // the next candidate to decide
        std::size_t rare;     // rare choices taken so far
        std::size_t pos = 0;  // the next byte of the data to feed
    };
    // One run's choices: the candidates given a CR (ascending), the free
    // decision points it passed, and copies of the inflater at some of them.
    struct Path {
        std::vector<std::uint32_t> rare;
        std::vector<std::uint32_t> free;
        std::vector<State> checkpoints;
        std::size_t stride = 1;
        std::size_t sinceCheckpoint = 0;
    };
    struct Outcome {
        bool whole = false;
        bool bounded = false;
        std::size_t reached = 0;
    };

    // Where the bytes before candidate k end: at its CR when the data as
    // found has one.
    std::size_t Before(std::size_t k) const { return m_lfs[k] - (m_crFound ? 1 : 0); }

    bool Feed(State& state, std::size_t end, std::size_t& reached)
    {
        std::size_t consumed = 0;
        const std::size_t size = end > state.pos ? end - state.pos : 0;
        const std::uint64_t before = state.check.Output();
        const bool ok = state.check.Feed(m_data.data() + state.pos, size, consumed);
        m_work += consumed + (state.check.Output() - before) / 8;
        reached = state.pos + consumed;
        state.pos = std::max(state.pos, end);
        return ok;
    }

    // Takes the choice for the candidate `state` stands at.
    bool Decide(State& state, bool rare, std::vector<std::uint32_t>& chosen)
    {
        const std::size_t k = state.next++;
        if (rare) {
            chosen.push_back(static_cast<std::uint32_t>(k));
            ++state.rare;
        }
        state.pos = rare && m_crFound ? Before(k) : m_lfs[k];
        if (rare && !m_crFound) {
            std::size_t consumed = 0;
            if (!state.check.Feed("\r", 1, consumed)) return false;
        }
        return true;
    }

    // The run of `path` with the rare choice at its free decision point
    // `point`, without checkpoints (copies of the inflater are most of a
    // run's cost); its choices in m_found.
    Outcome TryAlone(const Path& path, std::size_t point)
    {
        std::optional<State> state = StateAt(path, point);
        if (!state) return {};
        Path next;
        next.rare.assign(path.rare.begin(), path.rare.begin() + static_cast<std::ptrdiff_t>(state->rare));
        if (!Decide(*state, true, next.rare)) {
            ++m_tries;
            return {};
        }
        const Outcome outcome = Run(std::move(*state), next, false);
        if (outcome.whole) m_found = std::move(next.rare);
        return outcome;
    }

    // The state of `path` at its free decision point `point`, replayed from
    // the nearest checkpoint before it.
    std::optional<State> StateAt(const Path& path, std::size_t point)
    {
        auto it = std::upper_bound(path.checkpoints.begin(), path.checkpoints.end(), point,
                                   [](std::size_t at, const State& s) { return at < s.next; });
        if (it == path.checkpoints.begin()) return std::nullopt;
        State state(*std::prev(it));
        std::vector<std::uint32_t> ignored;
        while (state.next < point) {
            std::size_t reached = 0;
            if (!Feed(state, Before(state.next), reached)) return std::nullopt;
            const bool rare = state.rare < path.rare.size() && path.rare[state.rare] == state.next;
            if (!Decide(state, rare, ignored)) return std::nullopt;
        }
        std::size_t reached = 0;
        if (!Feed(state, Before(point), reached)) return std::nullopt;
        return state;
    }

    void Keep(Path& path, const State& state)
    {
        path.free.push_back(static_cast<std::uint32_t>(state.next));
        if (path.sinceCheckpoint++ % path.stride != 0) return;
        path.checkpoints.push_back(state);
        if (path.checkpoints.size() <= kCheckpoints) return;
        // Thin to every other one, and keep fewer from here on.
        std::vector<State> kept;
        kept.reserve(path.checkpoints.size() / 2 + 1);
        for (std::size_t i = 0; i < path.checkpoints.size(); i += 2) kept.push_back(std::move(path.checkpoints[i]));
        path.checkpoints = std::move(kept);
        path.stride *= 2;
        path.sinceCheckpoint = 1;
    }

    Outcome Run(State state, Path& path, bool checkpoints = true)
    {
        ++m_tries;
        Outcome outcome;
        const std::size_t n = m_lfs.size();
        while (true) {
            if (m_work > m_workBudget) {
                outcome.bounded = true;
                return outcome;
            }
            const std::size_t end = state.next < n ? Before(state.next) : m_data.size();
            if (!Feed(state, end, outcome.reached)) return outcome;
            if (state.next == n) {
                outcome.whole = state.check.Whole() && (!m_rareCount || state.rare == *m_rareCount);
                if (!outcome.whole) outcome.reached = m_data.size();
                return outcome;
            }
            const std::size_t remaining = n - state.next;
            bool rare = false;
            bool free = !state.check.Ended();
            if (m_rareCount) {
                const std::size_t need = *m_rareCount - state.rare;
                if (need > remaining) return outcome;
                rare = need == remaining;
                free = free && !rare && need > 0;
            }
            if (free) {
                if (checkpoints) Keep(path, state);
                else path.free.push_back(static_cast<std::uint32_t>(state.next));
            }
            if (!Decide(state, rare, path.rare)) {
                outcome.reached = state.pos;
                return outcome;
            }
        }
    }

    std::string Build(const std::vector<std::uint32_t>& rare) const
    {
        std::string out;
        out.reserve(m_data.size() + rare.size());
        std::size_t pos = 0;
        std::size_t r = 0;
        for (std::size_t k = 0; k < m_lfs.size(); ++k) {
            out.append(m_data.substr(pos, Before(k) - pos));
            if (r < rare.size() && rare[r] == k) {
                out += '\r';
                ++r;
            }
            pos = m_lfs[k];
        }
        out.append(m_data.substr(pos));
        return out;
    }

    std::string_view m_data;
    const std::vector<std::uint32_t>& m_lfs;
    bool m_crFound;
    std::optional<std::size_t> m_rareCount;
    const LineEndLimits& m_limits;
    std::size_t& m_tries;
    std::uint64_t& m_work;
    std::uint64_t m_workBudget;
    std::vector<std::uint32_t> m_found;  // the choices of the run that inflated whole
};

// One reading of where the data lies in the region between "stream" and
// "endstream", with the count of line ends it implies.
struct Extent {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<std::uint32_t> lfs;  // candidates, relative to begin
    std::optional<std::size_t> rare;  // how many keep (or get) a CR; nullopt when the length is lost
};

// Every candidate LF within [begin, end): after an LF -> CR LF conversion,
// those with a CR before them; after CR LF -> LF, all.
bool Candidates(std::string_view data, bool crFound, std::size_t max, std::vector<std::uint32_t>& lfs)
{
    const char* d = data.data();
    std::size_t at = 0;
    while (at < data.size()) {
        const void* hit = std::memchr(d + at, '\n', data.size() - at);
        if (!hit) break;
        const auto lf = static_cast<std::size_t>(static_cast<const char*>(hit) - d);
        if (!crFound || (lf > 0 && d[lf - 1] == '\r')) {
            if (lfs.size() >= max) return false;
            lfs.push_back(static_cast<std::uint32_t>(lf));
        }
        at = lf + 1;
    }
    return true;
}

// The data with every candidate converted back the common way: the CR
// dropped (LF -> CR LF) or given (CR LF -> LF).
std::string ConvertAll(std::string_view data, const std::vector<std::uint32_t>& lfs, bool crFound)
{
    std::string out;
    out.reserve(data.size() + (crFound ? 0 : lfs.size()));
    std::size_t pos = 0;
    for (const std::uint32_t lf : lfs) {
        out.append(data.substr(pos, lf - (crFound ? 1 : 0) - pos));
        if (!crFound) out += '\r';
        pos = lf;
    }
    out.append(data.substr(pos));
    return out;
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

RestoredStream RestoreLineEnds(std::string_view region, std::optional<std::int64_t> length, FirstFilter filter,
                               LineEndConversion conversion, const LineEndLimits& limits)
{
    RestoredStream result;
    if (conversion == LineEndConversion::kNone) {
        result.reason = "the file shows no line-end conversion";
        return result;
    }
    if (region.size() > 0xFFFFFFF0u) {
        result.reason = "its data is too large to search";
        return result;
    }
    const bool crFound = conversion == LineEndConversion::kLfToCrLf;
    if (length && *length < 0) length.reset();
    const bool known = length.has_value();
    const std::int64_t stated = length.value_or(0);
    if (!known && filter != FirstFilter::kFlate) {
        result.reason = "its /Length is lost and its filter cannot say which line ends to convert";
        return result;
    }

    // Where the data may begin and end: the line ends after "stream" and
    // before "endstream" belong to the syntax, but which bytes they were
    // before the conversion is not known.
    std::vector<std::size_t> begins, ends;
    for (const std::string_view lead : {"\r\n", "\n", "\r", "\r\r\n"})
        if (region.substr(0, lead.size()) == lead) begins.push_back(lead.size());
    if (begins.empty()) begins.push_back(0);
    ends.push_back(region.size());
    for (const std::string_view tail : {"\r\n", "\n", "\r", "\r\r\n"})
        if (EndsWith(region, tail)) ends.push_back(region.size() - tail.size());
    std::sort(begins.begin(), begins.end());
    begins.erase(std::unique(begins.begin(), begins.end()), begins.end());

    std::vector<Extent> extents;
    for (const std::size_t b : begins) {
        for (const std::size_t e : ends) {
            if (e < b || (!extents.empty() && std::any_of(extents.begin(), extents.end(), [&](const Extent& x) {
                              return x.begin == b && x.end == e;
                          })))
                continue;
            Extent extent{b, e, {}, std::nullopt};
            const std::string_view data = region.substr(b, e - b);
            if (!Candidates(data, crFound, limits.maxCandidates, extent.lfs)) {
                result.reason = "its data holds more line ends than the search considers";
                return result;
            }
            const std::size_t count = extent.lfs.size();
            if (count == 0) continue;
            if (known) {
                const auto size = static_cast<std::int64_t>(data.size());
                const std::int64_t converted = crFound ? size - stated : stated - size;
                if (converted <= 0 || static_cast<std::uint64_t>(converted) > count) continue;
                extent.rare = crFound ? count - static_cast<std::size_t>(converted) : static_cast<std::size_t>(converted);
            }
            extents.push_back(std::move(extent));
        }
    }
    if (extents.empty()) {
        result.reason = "its /Length disagrees with its data for another reason than converted line ends";
        return result;
    }
    // The reading that takes the longest line ends as syntax comes first:
    // writers put one after "stream" and one before "endstream".
    std::stable_sort(extents.begin(), extents.end(),
                     [](const Extent& a, const Extent& b) { return a.end - a.begin < b.end - b.begin; });

    if (filter == FirstFilter::kFlate) {
        const std::uint64_t maxOutput = std::max<std::uint64_t>(region.size(), 1024) * limits.maxInflatedRatio;
        std::uint64_t work = 0;
        const std::uint64_t budget = limits.workRatio * region.size() + limits.workConstant;
        for (const std::size_t b : begins) {
            FlateCheck asFound(maxOutput);
            std::size_t consumed = 0;
            asFound.Feed(region.data() + b, region.size() - b, consumed);
            work += consumed;
            if (asFound.Whole()) {
                result.reason = "its data already inflates";
                return result;
            }
        }
        std::string lastReason;
        for (const Extent& extent : extents) {
            if (result.tries >= limits.maxTries || work > budget) {
                lastReason = "the search for its line ends reached its bound";
                break;
            }
            FlateSearch search(region.substr(extent.begin, extent.end - extent.begin), extent.lfs, crFound,
                               extent.rare, limits, result.tries, work, budget);
            auto restored = search.Solve(lastReason);
            result.work = work;
            if (restored) {
                result.restored = true;
                result.converted = extent.lfs.size();
                result.bytes = std::move(*restored);
                return result;
            }
        }
        result.work = work;
        result.reason = lastReason.empty() ? "no choice of its line ends inflates" : lastReason;
        return result;
    }

    // Other data: only readings with one choice (every candidate converted)
    // count, and they must agree.
    std::optional<std::string> only;
    bool ambiguous = false;
    bool several = false;
    for (const Extent& extent : extents) {
        if (extent.rare.value_or(1) != (crFound ? 0 : extent.lfs.size())) {
            ambiguous = true;
            continue;
        }
        std::string restored = ConvertAll(region.substr(extent.begin, extent.end - extent.begin), extent.lfs, crFound);
        ++result.tries;
        result.work += restored.size();
        if (filter == FirstFilter::kDct && !ScanJpeg(restored).whole) continue;
        if (only && *only != restored) several = true;
        if (!only) {
            only = std::move(restored);
            result.converted = extent.lfs.size();
        }
    }
    if (only && !several) {
        result.restored = true;
        result.bytes = std::move(*only);
        return result;
    }
    result.converted = 0;
    result.reason = several ? "its line ends may be converted back in more than one way"
                    : ambiguous ? "which of its line ends to convert back cannot be told"
                                : "its data does not decode as a JPEG with its line ends converted back";
    return result;
}

namespace {

// The integer an object "N G obj 123 endobj" holds.
std::optional<std::int64_t> IntegerObject(std::string_view file, const ClassicObject& object)
{
    if (object.hasDict || object.isStream || object.end <= object.begin || object.end - object.begin > 256)
        return std::nullopt;
    const std::string_view text = file.substr(object.begin, object.end - object.begin);
    const auto header = ReadObjectHeader(text);
    if (!header) return std::nullopt;
    const std::size_t at = SkipWhite(text, header->body);
    const std::size_t end = ValueEnd(text, at, 1);
    if (end == npos) return std::nullopt;
    return ReadInteger(text.substr(at, end - at));
}

}  // namespace

LineEndPlan PlanLineEndRestore(std::string_view file, const LineEndLimits& limits, const InputLimits& inputLimits)
{
    LineEndPlan plan;
    if (!MayBeLineEndConverted(file)) return plan;
    plan.conversion = ReadFileLineEnds(file, limits).Suspected();
    if (plan.conversion == LineEndConversion::kNone) return plan;

    const std::vector<ClassicObject> objects = FindClassicObjects(file, inputLimits);
    // Only the last definition of a number is restored: appended after the
    // file, an earlier one would take the place of a later update.
    std::unordered_map<std::int64_t, std::size_t> last;
    last.reserve(objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) last[objects[i].number] = i;

    // A bound on the whole file's work, beside each stream's.
    std::uint64_t fileBudget = limits.workRatio * file.size() + 4 * limits.workConstant;
    std::vector<std::pair<std::string, std::size_t>> leftAlone;  // why, and how many
    bool bounded = false;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const ClassicObject& object = objects[i];
        if (!object.isStream || last[object.number] != i) continue;
        const std::string_view head = file.substr(0, static_cast<std::size_t>(object.dataBegin));
        const auto dict = ParseDictionary(head, static_cast<std::size_t>(object.dictBegin), inputLimits.maxNesting);
        if (!dict) continue;
        const std::size_t keyword = SkipWhite(head, dict->end);
        if (file.compare(keyword, 6, "stream") != 0) continue;
        const std::size_t regionBegin = keyword + 6;
        const std::string_view body = file.substr(regionBegin, static_cast<std::size_t>(object.end) - regionBegin);
        const std::size_t endstream = RFindBytes(body, "endstream");
        if (endstream == npos) continue;  // cut short: the rescue's business
        const std::string_view region = body.substr(0, endstream);

        const auto lengthValue = dict->Find("Length");
        std::optional<std::int64_t> length;
        if (lengthValue) {
            length = ReadInteger(*lengthValue);
            if (!length)
                if (const auto number = ReadReference(*lengthValue)) {
                    const auto it = last.find(*number);
                    if (it != last.end()) length = IntegerObject(file, objects[it->second]);
                }
        }
        // A /Length that agrees with the data: only white space stands
        // between its end and "endstream". Most streams stop here. After
        // CR LF -> LF, a stream that lost one CR seems to agree by taking in
        // the line end before "endstream": such a length is looked at.
        const std::size_t dataAt = static_cast<std::size_t>(object.dataBegin) - regionBegin;
        if (length && *length >= 0 && dataAt + static_cast<std::uint64_t>(*length) <= region.size()) {
            const std::size_t lengthEnd = dataAt + static_cast<std::size_t>(*length);
            std::size_t at = lengthEnd;
            while (at < region.size() && IsWhite(static_cast<unsigned char>(region[at]))) ++at;
            const bool takesLineEnd = plan.conversion == LineEndConversion::kCrLfToLf && !region.empty() &&
                                      region.back() == '\n' && lengthEnd == region.size();
            if (at == region.size() && !takesLineEnd) continue;
        }
        const FirstFilter filter = ReadFirstFilter(dict->Find("Filter"));
        if (!length && filter != FirstFilter::kFlate) continue;
        if (++plan.examined > limits.maxStreams || fileBudget == 0) {
            bounded = true;
            break;
        }
        LineEndLimits streamLimits = limits;
        streamLimits.workRatio = 0;
        streamLimits.workConstant =
            std::min<std::uint64_t>(limits.workRatio * region.size() + limits.workConstant, fileBudget);
        const RestoredStream restored = RestoreLineEnds(region, length, filter, plan.conversion, streamLimits);
        fileBudget -= std::min<std::uint64_t>(fileBudget, restored.work + region.size());
        if (!restored.restored) {
            auto it = std::find_if(leftAlone.begin(), leftAlone.end(),
                                   [&](const auto& entry) { return entry.first == restored.reason; });
            if (it == leftAlone.end()) leftAlone.emplace_back(restored.reason, 1);
            else ++it->second;
            continue;
        }
        // The object again, with its true /Length and its data restored.
        RestoredObject out;
        out.number = object.number;
        out.range = {object.begin, object.end};
        const std::string length_text = std::to_string(restored.bytes.size());
        const std::size_t begin = static_cast<std::size_t>(object.begin);
        if (lengthValue) {
            const auto at = static_cast<std::size_t>(lengthValue->data() - file.data());
            out.text.append(file.substr(begin, at - begin));
            out.text += length_text;
            out.text.append(file.substr(at + lengthValue->size(), regionBegin - at - lengthValue->size()));
        } else {
            out.text.append(file.substr(begin, dict->begin + 2 - begin));
            out.text += "/Length " + length_text + " ";
            out.text.append(file.substr(dict->begin + 2, regionBegin - dict->begin - 2));
        }
        out.text += '\n';
        out.text += restored.bytes;
        out.text += "\nendstream\nendobj\n";
        plan.objects.push_back(std::move(out));
    }
    if (!plan.objects.empty())
        plan.notes.push_back(std::to_string(plan.objects.size()) + (plan.objects.size() == 1 ? " stream" : " streams") +
                             " restored from a line-end conversion (" + ConversionName(plan.conversion) + ")");
    for (const auto& [why, count] : leftAlone)
        plan.notes.push_back(std::to_string(count) + (count == 1 ? " stream" : " streams") +
                             " whose /Length disagrees left as found: " + why);
    if (bounded) plan.notes.push_back("the search for converted line ends stopped at its bound on this file");
    return plan;
}

}  // namespace kavero::input
