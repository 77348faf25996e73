// SPDX-License-Identifier: AGPL-3.0-or-later
#include "cli/batch_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <unordered_map>

namespace kavero::cli {

namespace {

// The length of the valid UTF-8 sequence at text[i], 0 when there is none
// (overlong forms, surrogates and code points past U+10FFFF included).
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    // Reads byte k of the sequence as unsigned, so the comparisons with 0x80 and above work
    // whatever the signedness of char. The caller guarantees i is inside the text, and the later
    // bytes are read only after the length check below.
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = b(0);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    // A byte below 0x80 is a whole character. The bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the
    // else branch: continuation bytes cannot start a sequence, and C0 or C1 could only start an
    // overlong two-byte form.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid, so JsonQuote escapes its lead
    // byte alone and goes on from the next byte.
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        // Each following byte must have the form 10xxxxxx. Its six low bits are shifted into the
        // code point, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // Overlong and out-of-range forms fail here. E0 80 80 decodes to 0, which is below 0x800, and
    // F4 90 80 80 decodes to 0x110000, which is past the last code point.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

// Encodes cp in 1 to 4 bytes chosen by range, for example U+00E9 as C3 A9. The parser passes only
// values up to 0x10FFFF here.
void AppendUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A JSON value, as much of it as the report needs: strings, numbers,
// objects (members in order), arrays; true, false and null.
struct Json {
    // number is set for every Number. integer and whole are set only when the text had no '.',
    // exponent or inner sign and strtoll could hold it.
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    double number = 0;
    bool integer = false;
    std::int64_t whole = 0;
    std::string text;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;

    // A linear scan that returns the first member of that name. With a duplicated name the later
    // ones are never found, and a missing name gives nullptr.
    const Json* Find(std::string_view key) const
    {
        for (const auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
};

// A recursive-descent reader over one report line. m_pos only moves forward, and the Json tree is
// built in place by the member functions that Document starts.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // The whole text must be one value plus trailing spaces, so a line like {} x fails with "text
    // after the object".
    bool Document(Json& value)
    {
        if (!Value(value, 0)) return false;
        Space();
        if (m_pos != m_text.size()) return Fail("text after the object");
        return true;
    }
    const std::string& Error() const { return m_error; }

private:
    // Keeps only the first message, with the 1-based byte where parsing stood. It always returns
    // false, so callers can write return Fail(...).
    bool Fail(const std::string& why)
    {
        if (m_error.empty()) m_error = why + " at byte " + std::to_string(m_pos + 1);
        return false;
    }
    // '\n' is not skipped because ReadReport has already removed it from the line. '\r' is skipped
    // so a line from a CRLF file ends cleanly.
    void Space()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    bool Literal(std::string_view word)
    {
        // substr shortens at the end of the text, so a cut word such as "tru" fails here instead
        // of reading past the end.
        if (m_text.substr(m_pos, word.size()) != word) return Fail("unknown word");
        m_pos += word.size();
        return true;
    }

    bool Value(Json& value, int depth)
    {
        // Bounds the recursion. The root has depth 0 and each object or array adds one, so a value
        // more than kMaxDepth levels in fails before any further call.
        if (depth > ReportLimits::kMaxDepth) return Fail("nested too deep");
        Space();
        if (m_pos >= m_text.size()) return Fail("the line ends early");
        const char c = m_text[m_pos];
        if (c == '{') return Object(value, depth);
        if (c == '[') return Array(value, depth);
        if (c == '"') {
            value.kind = Json::Kind::String;
            return String(value.text);
        }
        if (c == 't') {
            value.kind = Json::Kind::Bool;
            return Literal("true");
        }
        if (c == 'f') {
            value.kind = Json::Kind::Bool;
            return Literal("false");
        }
        if (c == 'n') {
            value.kind = Json::Kind::Null;
            return Literal("null");
        }
        // Any other character is tried as a number. Number reports "a value was expected" when no
        // digit follows.
        return Number(value);
    }

    bool Object(Json& value, int depth)
    {
        value.kind = Json::Kind::Object;
        ++m_pos;
        Space();
        // An empty object is handled before the loop, because the loop requires a name.
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            Space();
            // A name must follow each ',', so a trailing comma as in {"a":1,} fails here.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') return Fail(m_pos >= m_text.size() ? "the line ends early" : "a name was expected");
            std::string name;
            if (!String(name)) return false;
            Space();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':') return Fail(m_pos >= m_text.size() ? "the line ends early" : "':' was expected");
            ++m_pos;
            Json member;
            if (!Value(member, depth + 1)) return false;
            // Members keep their order of appearance, and duplicate names are all stored.
            value.members.emplace_back(std::move(name), std::move(member));
            Space();
            if (m_pos >= m_text.size()) return Fail("the line ends early");
            if (m_text[m_pos] == '}') {
                ++m_pos;
                return true;
            }
            if (m_text[m_pos] != ',') return Fail("',' or '}' was expected");
            ++m_pos;
        }
    }

    bool Array(Json& value, int depth)
    {
        value.kind = Json::Kind::Array;
        ++m_pos;
        Space();
        // [] is handled here. In [1,] the value after the comma starts with ']', which Number
        // rejects.
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            Json item;
            if (!Value(item, depth + 1)) return false;
            value.items.push_back(std::move(item));
            Space();
            if (m_pos >= m_text.size()) return Fail("the line ends early");
            if (m_text[m_pos] == ']') {
                ++m_pos;
                return true;
            }
            if (m_text[m_pos] != ',') return Fail("',' or ']' was expected");
            ++m_pos;
        }
    }

    // Reads exactly four hex digits of either case into out, so "00e9" gives 0xE9. m_pos ends past
    // them.
    bool Hex4(std::uint32_t& out)
    {
        if (m_pos + 4 > m_text.size()) return Fail("the line ends early");
        out = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = m_text[m_pos++];
            out <<= 4;
            if (h >= '0' && h <= '9') out |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') out |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') out |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return Fail("a bad \\u escape");
        }
        return true;
    }

    bool String(std::string& out)
    {
        // The caller has checked that m_pos is at the quote. Raw bytes, including ones that are
        // not UTF-8, are copied unchanged below.
        ++m_pos;  // the opening quote
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"') return true;
            // Unescaped control characters are not allowed in a JSON string.
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size()) break;
            const char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t cp = 0;
                if (!Hex4(cp)) return false;
                if (cp >= 0xDC80 && cp <= 0xDCFF) {
                    out += static_cast<char>(cp - 0xDC00);  // a stray byte of the name
                } else if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (m_text.substr(m_pos, 2) != "\\u") return Fail("a lone surrogate");
                    m_pos += 2;
                    if (!Hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return Fail("a lone surrogate");
                    AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return Fail("a lone surrogate");
                } else {
                    AppendUtf8(out, cp);
                }
                break;
            }
            default:
                return Fail("a bad escape");
            }
        }
        // Reached when the text ends before the closing quote, also right after a backslash.
        return Fail("the line ends inside a string");
    }

    // Scans a loose run of digits, '.', 'e', 'E' and signs, then lets strtod decide whether the
    // whole run is one number.
    bool Number(Json& value)
    {
        const std::size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-') ++m_pos;
        bool digits = false, fraction = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c >= '0' && c <= '9') {
                digits = true;
            } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-') {
                // Any '.', exponent or sign after the first character marks the number as not
                // whole. "1e3" gives 1000 with integer false, so fields that need a whole number
                // ignore it.
                fraction = true;
            } else {
                break;
            }
            ++m_pos;
        }
        if (!digits) return Fail(m_pos >= m_text.size() ? "the line ends early" : "a value was expected");
        const std::string number(m_text.substr(start, m_pos - start));
        value.kind = Json::Kind::Number;
        char* end = nullptr;
        value.number = std::strtod(number.c_str(), &end);
        // strtod must consume the whole run. "1-2" scans as one run, strtod stops at '-', and the
        // number fails. An overflow such as 1e999 gives infinity and fails too.
        if (end != number.c_str() + number.size() || !std::isfinite(value.number)) return Fail("a bad number");
        if (!fraction) {
            // errno is cleared first because strtoll only sets it. 9223372036854775808 sets
            // ERANGE, so integer stays false while number holds the double.
            errno = 0;
            const long long whole = std::strtoll(number.c_str(), &end, 10);
            value.integer = errno == 0;
            value.whole = whole;
        }
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_error;
};

int Rank(const ReportLine& line)
{
    // The merge preference: a recovered or partial line that names an output ranks 3, exists 2 and
    // failed 1. Anything else, including recovered without an output, ranks 0.
    if (line.output && (line.status == "recovered" || line.status == "partial")) return 3;
    if (line.status == "exists") return 2;
    if (line.status == "failed") return 1;
    return 0;
}

}  // namespace

std::string JsonQuote(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t n = Utf8Length(text, i);
            if (n == 0) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\udc%02x", c);
                out += escape;
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    return out + "\"";
}

bool ParseReportLine(std::string_view text, ReportLine& line, std::string& error)
{
    // The line is reset first, so a false return leaves nothing from a line parsed earlier.
    line = ReportLine();
    Json root;
    Parser parser(text);
    if (!parser.Document(root)) {
        error = parser.Error();
        return false;
    }
    if (root.kind != Json::Kind::Object) {
        error = "not a JSON object";
        return false;
    }
    const Json* input = root.Find("input");
    const Json* status = root.Find("status");
    // input must be a non-empty string. status may be any string, even an empty one, and unknown
    // statuses are counted as other by SumReport.
    if (!input || input->kind != Json::Kind::String || input->text.empty()) {
        error = "no \"input\" name";
        return false;
    }
    if (!status || status->kind != Json::Kind::String) {
        error = "no \"status\"";
        return false;
    }
    // The whole line is kept unchanged in text.
    line.text = std::string(text);
    line.input = input->text;
    line.status = status->text;
    if (const Json* output = root.Find("output"); output && output->kind == Json::Kind::String)
        line.output = output->text;
    if (const Json* existing = root.Find("existing"); existing && existing->kind == Json::Kind::String)
        line.existing = existing->text;
    // size comes only from whole numbers of 0 or more. -1 or 12.5 leave it unset, and a line
    // without size never matches in LineMeansDone unless compared by hash.
    if (const Json* size = root.Find("size"); size && size->integer && size->whole >= 0)
        line.size = static_cast<std::uint64_t>(size->whole);
    if (const Json* mtime = root.Find("mtime_ns"); mtime && mtime->integer) line.mtimeNs = mtime->whole;
    if (const Json* hash = root.Find("sha256"); hash && hash->kind == Json::Kind::String) line.sha256 = hash->text;
    if (const Json* seconds = root.Find("seconds"); seconds && seconds->kind == Json::Kind::Number && seconds->number >= 0)
        line.seconds = seconds->number;
    // Only whole-number members count, and a repeated name is summed, so "written":3 then
    // "written":2 gives 5. Optional fields of the wrong type are skipped without an error.
    if (const Json* pages = root.Find("pages"); pages && pages->kind == Json::Kind::Object) {
        for (const auto& [name, value] : pages->members)
            if (value.integer) line.pages[name] += value.whole;
    }
    return true;
}

bool ReadReport(std::istream& in, std::vector<ReportLine>& lines,
                const std::function<void(std::uint64_t, const std::string&)>& onBadLine, std::string& error)
{
    // Lines are appended to lines, which is not cleared. number counts every line, blank and bad
    // ones included, so the numbers given to onBadLine match the file.
    std::string text;
    std::uint64_t number = 0;
    for (;;) {
        text.clear();
        // By hand rather than getline: a "line" of gigabytes must stop at
        // the limit, not fill the memory.
        bool any = false, ended = false;
        // Reads one character at a time. When the first read of a line already hits end of file,
        // any stays false and reading stops.
        for (int c; (c = in.get()) != std::char_traits<char>::eof();) {
            any = true;
            if (c == '\n') {
                ended = true;
                break;
            }
            // The limit is checked before appending, so a line of exactly kMaxLineBytes bytes
            // passes, one more byte fails, and the whole report is rejected.
            if (text.size() >= ReportLimits::kMaxLineBytes) {
                error = "line " + std::to_string(number + 1) + " is longer than " +
                        std::to_string(ReportLimits::kMaxLineBytes) + " bytes";
                return false;
            }
            text += static_cast<char>(c);
        }
        if (!any) break;
        // The counter grows before the blank-line check, so blank lines count toward kMaxLines as
        // well.
        if (++number > ReportLimits::kMaxLines) {
            error = "more than " + std::to_string(ReportLimits::kMaxLines) + " lines";
            return false;
        }
        // A lone "\r" is an empty line of a CRLF file.
        if (text.empty() || text == "\r") continue;
        ReportLine line;
        std::string why;
        if (!ParseReportLine(text, line, why)) {
            // The last line of a killed run may be cut: said, not fatal.
            if (!ended) why = "cut short (" + why + ")";
            if (onBadLine) onBadLine(number, why);
            continue;
        }
        lines.push_back(std::move(line));
        // A good last line without a newline ends reading, because the stream is already at its
        // end.
        if (!ended) break;
    }
    // Only bad() is an error. End of file sets eofbit and failbit, which is the normal way the
    // loop ends.
    if (in.bad()) {
        error = "it could not be read";
        return false;
    }
    return true;
}

std::vector<const ReportLine*> MergeReportLines(const std::vector<ReportLine>& lines)
{
    // The keys are views into the input strings of lines, and merged holds pointers to its
    // elements. lines must therefore stay unchanged and alive while the result is used.
    std::unordered_map<std::string_view, std::size_t> slot;  // input -> index in merged
    std::vector<const ReportLine*> merged;
    for (const ReportLine& line : lines) {
        const auto [it, inserted] = slot.emplace(line.input, merged.size());
        if (inserted) {
            merged.push_back(&line);
            continue;
        }
        const ReportLine*& kept = merged[it->second];
        // With >= the later of two equal ranks wins. Recovered then failed keeps recovered (3
        // against 1), while failed then failed keeps the second line.
        if (Rank(line) >= Rank(*kept)) kept = &line;
    }
    return merged;
}

ReportTotals SumReport(const std::vector<const ReportLine*>& lines)
{
    ReportTotals totals;
    for (const ReportLine* line : lines) {
        // Every merged line counts once in files, and its status picks exactly one of the five
        // counters.
        ++totals.files;
        if (line->status == "recovered") ++totals.recovered;
        else if (line->status == "partial") ++totals.partial;
        else if (line->status == "failed") ++totals.failed;
        else if (line->status == "exists") ++totals.exists;
        else ++totals.other;
        for (const auto& [name, count] : line->pages) totals.pages[name] += count;
        // Seconds are summed per file, so with parallel workers the total can exceed the
        // wall-clock time.
        totals.seconds += line->seconds;
    }
    return totals;
}

std::string FormatTotals(const ReportTotals& t)
{
    std::string out;
    auto add = [&](const std::string& name, const std::string& value) { out += name + ": " + value + "\n"; };
    add("files", std::to_string(t.files));
    add("recovered", std::to_string(t.recovered));
    add("partial", std::to_string(t.partial));
    add("failed", std::to_string(t.failed));
    // exists and other are printed only when they are nonzero, while the first four counts always
    // appear.
    if (t.exists > 0) add("not written, the output's name was taken", std::to_string(t.exists));
    if (t.other > 0) add("other status", std::to_string(t.other));
    // The report's own order of the page kinds first, then any others.
    static const char* const kKnown[] = {"written",         "complete",       "substitute_fonts", "from_orphan_content",
                                         "without_content", "lost_resources", "damaged_content",  "unchecked",
                                         "deciphered_fonts", "text_lost"};
    // The known kinds are printed in this fixed order when they are present. The loop below then
    // adds the remaining kinds in the map's alphabetical order.
    for (const char* name : kKnown)
        if (auto it = t.pages.find(name); it != t.pages.end()) add(std::string("pages ") + name, std::to_string(it->second));
    for (const auto& [name, count] : t.pages) {
        if (std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return name == k; }) !=
            std::end(kKnown))
            continue;
        add("pages " + name, std::to_string(count));
    }
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", t.seconds);
    add("seconds spent on the files", seconds);
    // The rate divides files by summed per-file work time, so it is per worker: 10 files in 4.0 s
    // of work gives 2.50. The guard avoids a division by zero.
    if (t.seconds > 0 && t.files > 0) {
        std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(t.files) / t.seconds);
        add("files per second of one worker", seconds);
    }
    return out;
}

bool LineMeansDone(const ReportLine& line, const FileIdentity& now, bool byHash,
                   const std::function<bool(const std::string&)>& outputExists)
{
    if (byHash) {
        if (line.sha256.empty() || line.sha256 != now.sha256) return false;
    } else if (!line.size || !line.mtimeNs || *line.size != now.size || *line.mtimeNs != now.mtimeNs) {
        return false;
    }
    // A deleted output, or a line with no output name, means the input runs again.
    if (line.status == "recovered" || line.status == "partial") return line.output && outputExists(*line.output);
    if (line.status == "exists") return line.existing && outputExists(*line.existing);
    // Any status other than these four gives false.
    return line.status == "failed";
}

void ResumeIndex::Add(const ReportLine& line)
{
    // Only what LineMeansDone looks at: a million lines must fit.
    ReportLine kept;
    // Copies field by field, leaving out text, seconds and pages. All lines of one input are kept
    // in the order they were added.
    kept.input = line.input;
    kept.status = line.status;
    kept.output = line.output;
    kept.existing = line.existing;
    kept.size = line.size;
    kept.mtimeNs = line.mtimeNs;
    kept.sha256 = line.sha256;
    // operator[] creates the input's empty list on its first line.
    m_lines[line.input].push_back(std::move(kept));
}

bool ResumeIndex::Done(const std::string& input, const FileIdentity& now, bool byHash,
                       const std::function<bool(const std::string&)>& outputExists) const
{
    const auto it = m_lines.find(input);
    // An input no report line named is never done.
    if (it == m_lines.end()) return false;
    // Any one line is enough. A failed line with the same size and time makes the input done even
    // when another line's output is gone.
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const ReportLine& line) { return LineMeansDone(line, now, byHash, outputExists); });
}

}  // namespace kavero::cli
