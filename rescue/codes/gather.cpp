// SPDX-License-Identifier: AGPL-3.0-or-later
// The strings a font shows in content, as codes with layout breaks.

#include "engine_input/pdf_syntax.h"
#include "rescue/codes/codes.h"

#include <cstdlib>
#include <string>

namespace kavero::codes {
namespace {

using input::npos;

// A TJ adjustment (thousandths of an em) that moves right by more than this
// is a gap between words, not kerning.
constexpr double kWordGap = 250.0;

// Gives -1 for any other character, so StringBytes skips white space and stray marks inside a hex
// string instead of failing.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of a string token "(...)" or "<...>".
std::string StringBytes(std::string_view token)
{
    std::string out;
    if (token.empty()) return out;
    // Hex string: digits pair into bytes and an odd final digit is padded with zero, so "<41 4>"
    // gives 0x41 then 0x40.
    if (token.front() == '<') {
        int high = -1;
        for (std::size_t i = 1; i < token.size() && token[i] != '>'; ++i) {
            const int v = HexValue(token[i]);
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        if (high >= 0) out.push_back(static_cast<char>(high * 16));
        return out;
    }
    // Literal: the outer parentheses dropped, escapes read.
    const std::size_t end = token.size() >= 2 && token.back() == ')' ? token.size() - 1 : token.size();
    // Index 0 is the opening parenthesis; `end` stops before a closing one when present, so an
    // unterminated literal is read to the token's end.
    for (std::size_t i = 1; i < end; ++i) {
        char c = token[i];
        // A bare CR and a CR LF pair both become one '\n'.
        if (c == '\r') {
            // A line end in a string reads as one newline.
            if (i + 1 < end && token[i + 1] == '\n') ++i;
            out.push_back('\n');
            continue;
        }
        // A backslash that is the last byte before `end` has nothing to escape and is kept as
        // itself.
        if (c != '\\' || i + 1 >= end) {
            out.push_back(c);
            continue;
        }
        c = token[++i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        // A backslash before a line end continues the string on the next line, so nothing is
        // added.
        case '\r':
            if (i + 1 < end && token[i + 1] == '\n') ++i;
            break;
        case '\n': break;
        default:
            // Up to three octal digits: "\101" gives 'A'; "\400" overflows a byte and the mask
            // makes it 0.
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2 && i + 1 < end && token[i + 1] >= '0' && token[i + 1] <= '7'; ++k)
                    v = v * 8 + (token[++i] - '0');
                out.push_back(static_cast<char>(v & 0xFF));
            } else {
                out.push_back(c);
            }
        }
    }
    return out;
}

// Tells numbers from operators in content and TJ adjustments from strings inside an array.
bool IsNumberStart(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Walks the content token by token, keeping operands until an operator arrives; Tf, q and Q track
// which font is selected, and show operators append codes only while that font is the one asked
// for.
class Gatherer {
public:
    Gatherer(std::string_view font, ShownText& into, const CodesLimits& limits)
        : font_(font), into_(into), limits_(limits)
    {
    }

    void Run(std::string_view content)
    {
        // Separates this stream's text from codes an earlier call left in `into`; on an empty list
        // no break is added.
        Break();
        std::size_t pos = 0;
        // Once full, the rest of the stream is not read, so `dropped` counts only the rest of the
        // string or array that crossed the limit.
        while (pos < content.size() && !Full()) {
            pos = input::SkipWhite(content, pos);
            if (pos >= content.size()) break;
            const char c = content[pos];
            // A closer or brace ends nothing held here, so the pending operands are thrown away
            // rather than given to the next operator.
            if (c == ')' || c == '>' || c == ']' || c == '}' || c == '{') {
                ++pos;  // a stray closer or a PostScript brace: not a value
                operands_.clear();
                continue;
            }
            const std::size_t end = input::ValueEnd(content, pos, 8);
            if (end == npos) break;  // a value cut by the end of the stream
            // Guards against a token that would not advance `pos` and loop forever.
            if (end <= pos) {
                ++pos;
                continue;
            }
            const std::string_view token = content.substr(pos, end - pos);
            pos = end;
            // In PDF, names, strings and arrays start with delimiters and numbers with a sign,
            // digit or dot, so a regular character that is none of these, and not a keyword,
            // begins an operator.
            if (input::IsRegular(static_cast<unsigned char>(c)) && !IsNumberStart(c) && token != "true" &&
                token != "false" && token != "null") {
                // Inline image data is raw bytes that could look like operators, so it is skipped
                // up to its end marker.
                if (token == "ID") {
                    pos = SkipInlineImage(content, pos);
                } else {
                    Operator(token);
                }
                operands_.clear();
                continue;
            }
            // The oldest operand is dropped so the last ones stay, which are the ones every show
            // and Tf reads.
            if (operands_.size() >= limits_.maxOperands) operands_.erase(operands_.begin());
            operands_.push_back(token);
        }
    }

private:
    bool Full() const { return into_.codes.size() >= limits_.maxCodesPerFont; }

    void Break()
    {
        // Never adds a leading break or two breaks in a row.
        if (!into_.codes.empty() && into_.codes.back() != kBreak) into_.codes.push_back(kBreak);
    }

    void Show(std::string_view token)
    {
        // Only string operands carry codes; a number or name in that place is ignored.
        if (!active_ || token.empty() || (token.front() != '(' && token.front() != '<')) return;
        const std::string bytes = StringBytes(token);
        // Any codeBytes other than 2 is read as one byte per code.
        const std::size_t width = into_.codeBytes == 2 ? 2 : 1;
        // In two-byte mode a final odd byte is dropped: three bytes give one code.
        for (std::size_t i = 0; i + width <= bytes.size(); i += width) {
            std::uint32_t code = static_cast<unsigned char>(bytes[i]);
            // Big-endian: bytes 0x00 0x24 give code 0x0024.
            if (width == 2) code = code << 8 | static_cast<unsigned char>(bytes[i + 1]);
            if (Full()) {
                ++into_.dropped;
                continue;
            }
            into_.codes.push_back(code);
        }
    }

    void ShowArray(std::string_view array)
    {
        if (!active_ || array.size() < 2 || array.front() != '[') return;
        std::size_t pos = 1, elements = 0;
        // Numbers count as elements too, so an array of millions of adjustments stops at the
        // limit.
        while (pos < array.size() && elements++ < limits_.maxArrayElements) {
            pos = input::SkipWhite(array, pos);
            if (pos >= array.size() || array[pos] == ']') break;
            const std::size_t end = input::ValueEnd(array, pos, 4);
            if (end == npos || end <= pos) break;
            const std::string_view element = array.substr(pos, end - pos);
            if (IsNumberStart(element.front())) {
                const double v = std::strtod(std::string(element).c_str(), nullptr);
                // A TJ number is subtracted from the position, so a negative one moves right: -300
                // is a word gap and breaks, -100 is kerning and does not.
                if (v < -kWordGap) Break();
            } else {
                Show(element);
            }
            pos = end;
        }
    }

    void Operator(std::string_view op)
    {
        const std::size_t n = operands_.size();
        if (op == "Tf") {
            // Tf takes a name then a size; the name is second from the end.
            if (n >= 2 && !operands_[n - 2].empty() && operands_[n - 2].front() == '/') {
                current_ = std::string(operands_[n - 2].substr(1));
                // Selecting our font again also breaks, because a new Tf starts a new run.
                active_ = current_ == font_;
                Break();  // another font's text, or a new run of ours
            }
        } else if (op == "q") {
            // Only the font is saved; saves past the depth limit are counted so each later Q still
            // pairs with its own q.
            if (stack_.size() < limits_.maxStateDepth) {
                stack_.push_back(current_);
            } else {
                ++unsavedDepth_;
            }
        } else if (op == "Q") {
            // A Q first undoes the saves that were only counted, then restores a saved font.
            if (unsavedDepth_ > 0) {
                --unsavedDepth_;
            } else if (!stack_.empty()) {
                current_ = stack_.back();
                stack_.pop_back();
                active_ = current_ == font_;
            }
        } else if (op == "BT" || op == "Td" || op == "TD" || op == "T*" || op == "Tm") {
            Break();
        } else if (op == "Tj") {
            if (n >= 1) Show(operands_[n - 1]);
        } else if (op == "'" || op == "\"") {
            // ' and " move to the next line before showing, hence the break first; " also takes
            // two spacing numbers, and its string is the last operand.
            Break();
            if (n >= 1) Show(operands_[n - 1]);
        } else if (op == "TJ") {
            if (n >= 1) ShowArray(operands_[n - 1]);
        }
    }

    // After "ID": the image's bytes up to "EI" between white space.
    static std::size_t SkipInlineImage(std::string_view content, std::size_t pos)
    {
        // "EI" counts only between white space (or at the end), since the image bytes may hold
        // those two letters.
        for (std::size_t at = content.find("EI", pos); at != npos; at = content.find("EI", at + 1)) {
            const bool before = at > 0 && input::IsWhite(static_cast<unsigned char>(content[at - 1]));
            const bool after = at + 2 >= content.size() || input::IsWhite(static_cast<unsigned char>(content[at + 2]));
            if (before && after) return at + 2;
        }
        // Without an end marker the rest of the content is image data and is skipped.
        return content.size();
    }

    // font_ and limits_ are views and references the caller owns; they must outlive the Gatherer.
    std::string_view font_;
    ShownText& into_;
    const CodesLimits& limits_;
    std::vector<std::string_view> operands_;
    std::vector<std::string> stack_;
    std::size_t unsavedDepth_ = 0;
    std::string current_;
    bool active_ = false;
};

}  // namespace

void GatherShownText(std::string_view content, std::string_view fontName, ShownText& into, const CodesLimits& limits)
{
    // Each call uses a fresh Gatherer, so the selected font and the q stack do not carry over
    // between streams, while codes keep appending to `into`.
    Gatherer(fontName, into, limits).Run(content);
}

}  // namespace kavero::codes
