// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/content_ops.h"

#include "engine_input/pdf_syntax.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

namespace kavero::rescue {

using input::IsRegular;
using input::IsWhite;

namespace {

constexpr std::array<std::string_view, 73> kOperators{
    "b",  "B",  "b*", "B*", "BDC", "BI", "BMC", "BT", "BX", "c",  "cm", "CS", "cs", "d",  "d0", "d1", "Do", "DP", "EI",
    "EMC", "ET", "EX", "f",  "F",  "f*", "G",  "g",  "gs", "h",  "i",  "ID", "j",  "J",  "K",  "k",  "l",  "m",  "M",
    "MP", "n",  "q",  "Q",  "re", "RG", "rg", "ri", "s",  "S",  "SC", "sc", "SCN", "scn", "sh", "T*", "Tc", "Td", "TD",
    "Tf", "Tj", "TJ", "TL", "Tm", "Tr", "Ts", "Tw", "Tz", "v",  "w",  "W",  "W*", "y",  "'",  "\""};

constexpr std::array<std::string_view, 17> kPaint{"b", "B", "b*", "B*", "f", "F", "f*", "s", "S", "Tj", "TJ", "'",
                                                   "\"", "Do", "sh", "EI", "re"};

bool IsOperator(std::string_view word)
{
    return std::find(kOperators.begin(), kOperators.end(), word) != kOperators.end();
}

bool Paints(std::string_view word)
{
    // "re" only adds a path; it counts with the fill or stroke that follows.
    return word != "re" && std::find(kPaint.begin(), kPaint.end(), word) != kPaint.end();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a hex string's bytes hold a zero at an even place: a two-byte
// code below 256. Simple fonts' text has no code 0.
bool HexHasWideCode(std::string_view digits)
{
    int nibbles = 0, value = 0;
    for (const char c : digits) {
        const int v = HexValue(c);
        if (v < 0) continue;  // white space between digits
        value = value * 16 + v;
        if (++nibbles % 2 == 0) {
            if (value == 0 && nibbles % 4 == 2) return true;
            value = 0;
        }
    }
    return false;
}

// A literal string with a zero byte, raw or as an octal escape of 0.
bool LiteralHasZero(std::string_view body)
{
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\0') return true;
        if (body[i] != '\\') continue;
        std::size_t k = i + 1;
        int value = 0;
        while (k < body.size() && k < i + 4 && body[k] >= '0' && body[k] <= '7') value = value * 8 + (body[k++] - '0');
        if (k > i + 1 && value == 0) return true;
        i = k > i + 1 ? k - 1 : i + 1;
    }
    return false;
}

bool IsNumberWord(std::string_view word)
{
    bool digit = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i];
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if (!(c == '.' || ((c == '-' || c == '+') && i == 0))) {
            return false;
        }
    }
    return digit;
}

// A name joins the list the first time it is met, through a set: content
// may select the same names millions of times.
struct NameList {
    std::vector<std::string>& names;
    std::unordered_set<std::string_view> seen{};

    void AddOnce(std::string_view name, std::size_t maxNames)
    {
        if (name.empty() || names.size() >= maxNames || !seen.insert(name).second) return;
        names.emplace_back(name);
    }
};

}  // namespace

ContentFacts ReadContent(std::string_view text, std::size_t maxNames)
{
    ContentFacts facts;
    NameList fonts{facts.fonts}, xobjects{facts.xobjects}, twoByteFonts{facts.twoByteFonts};
    const std::size_t n = text.size();
    std::string_view lastName;  // the last name operand since the last operator
    std::string_view font;      // the font the last Tf selected
    // The extent: the last numeric operands, the text line start.
    double operands[6] = {};
    int operandCount = 0;
    double lineX = 0, lineY = 0;
    // A `cm` changes the space until the `Q` that ends its `q`: what is
    // painted meanwhile is left out of the extent. One outside any `q`
    // changes it for good, and the extent is unknown.
    int saves = 0;                 // `q` open
    int transformedFrom = -1;      // the saves open at the first `cm` still in force, -1 none
    bool transformedForGood = false, anyPoint = false;
    const auto point = [&](double x, double y) {
        if (transformedFrom >= 0) return;
        if (!anyPoint) {
            facts.minX = facts.maxX = x;
            facts.minY = facts.maxY = y;
            anyPoint = true;
            return;
        }
        facts.minX = std::min(facts.minX, x);
        facts.maxX = std::max(facts.maxX, x);
        facts.minY = std::min(facts.minY, y);
        facts.maxY = std::max(facts.maxY, y);
    };
    const auto operand = [&](int k) { return operandCount >= k ? operands[6 - k] : 0.0; };
    const auto wide = [&] { twoByteFonts.AddOnce(font, maxNames); };
    int depth = 0;              // arrays and dictionaries open
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (IsWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        } else if (c == '(') {
            int nest = 0;
            std::size_t j = i;
            for (; j < n; ++j) {
                if (text[j] == '\\') {
                    ++j;
                } else if (text[j] == '(') {
                    ++nest;
                } else if (text[j] == ')' && --nest == 0) {
                    break;
                }
            }
            if (j >= n) break;  // a string the cut ended
            if (!font.empty() && LiteralHasZero(text.substr(i + 1, j - i - 1))) wide();
            i = j + 1;
        } else if (c == '<' && i + 1 < n && text[i + 1] == '<') {
            ++depth;
            i += 2;
        } else if (c == '>' && i + 1 < n && text[i + 1] == '>') {
            if (depth > 0) --depth;
            i += 2;
        } else if (c == '<') {
            const std::size_t close = text.find('>', i + 1);
            if (close == std::string_view::npos) break;
            if (!font.empty() && HexHasWideCode(text.substr(i + 1, close - i - 1))) wide();
            i = close + 1;
        } else if (c == '[') {
            ++depth;
            ++i;
        } else if (c == ']') {
            if (depth > 0) --depth;
            ++i;
        } else if (c == '/') {
            std::size_t j = i + 1;
            while (j < n && IsRegular(static_cast<unsigned char>(text[j]))) ++j;
            lastName = text.substr(i + 1, j - i - 1);
            i = j;
        } else if (!IsRegular(c)) {
            ++i;  // a stray delimiter
        } else {
            std::size_t j = i;
            while (j < n && IsRegular(static_cast<unsigned char>(text[j]))) ++j;
            const std::string_view word = text.substr(i, j - i);
            i = j;
            if (IsNumberWord(word)) {
                if (depth == 0) {
                    std::copy(operands + 1, operands + 6, operands);
                    double value = 0;
                    // from_chars takes no leading '+'
                    const std::string_view digits = word[0] == '+' ? word.substr(1) : word;
                    std::from_chars(digits.data(), digits.data() + digits.size(), value);
                    operands[5] = value;
                    operandCount = std::min(operandCount + 1, 6);
                }
                continue;
            }
            if (word == "true" || word == "false" || word == "null") continue;
            if (depth > 0 && word != "ID") {
                ++facts.otherWords;  // a word inside an array or dictionary: not an operator
                continue;
            }
            if (!IsOperator(word)) {
                ++facts.otherWords;
                lastName = {};
                operandCount = 0;
                continue;
            }
            ++facts.contentOperators;
            if (Paints(word)) ++facts.paintOperators;
            if (word == "q") ++saves;
            if (word == "Q" && saves > 0 && --saves < transformedFrom) transformedFrom = -1;
            if (word == "cm" && transformedFrom < 0) transformedFrom = saves;
            if (word == "cm" && saves == 0) transformedForGood = true;
            if (word == "BT") lineX = lineY = 0;
            if ((word == "Td" || word == "TD") && operandCount >= 2) lineX += operand(2), lineY += operand(1);
            if (word == "Tm" && operandCount >= 6) lineX = operand(2), lineY = operand(1);
            if (word == "Tj" || word == "TJ" || word == "'" || word == "\"") point(lineX, lineY);
            if ((word == "m" || word == "l") && operandCount >= 2) point(operand(2), operand(1));
            if ((word == "c" && operandCount >= 6) || ((word == "v" || word == "y") && operandCount >= 4))
                point(operand(2), operand(1));
            if (word == "re" && operandCount >= 4) {
                point(operand(4), operand(3));
                point(operand(4) + operand(2), operand(3) + operand(1));
            }
            operandCount = 0;
            if (word == "d0" || word == "d1") facts.glyphDescription = true;
            if (word == "Tf") {
                fonts.AddOnce(lastName, maxNames);
                font = lastName;
            }
            if (word == "Do") xobjects.AddOnce(lastName, maxNames);
            if (word == "ID") {
                // Inline image data: binary up to "EI" between white space.
                depth = 0;
                std::size_t k = i + 1;
                bool found = false;
                while (k + 1 < n) {
                    if (text[k] == 'E' && text[k + 1] == 'I' && IsWhite(static_cast<unsigned char>(text[k - 1])) &&
                        (k + 2 == n || !IsRegular(static_cast<unsigned char>(text[k + 2])))) {
                        found = true;
                        break;
                    }
                    ++k;
                }
                if (!found) break;  // an image the cut ended
                i = k + 2;
                ++facts.contentOperators;
                ++facts.paintOperators;
            }
            lastName = {};
            if (depth == 0) facts.wholeEnd = i;
        }
    }
    facts.placed = anyPoint && !transformedForGood;
    return facts;
}

bool LooksLikePageContent(const ContentFacts& facts)
{
    return facts.contentOperators >= 3 && facts.paintOperators >= 1 && !facts.glyphDescription &&
           facts.otherWords * 4 <= facts.contentOperators;
}

}  // namespace kavero::rescue
