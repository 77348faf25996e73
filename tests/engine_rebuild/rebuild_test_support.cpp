// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rebuild_test_support.h"

#include "platform/crt.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

namespace kavero::test {

// Only WM_JOB_PROGRESS with lParam 0 is recorded, and it answers 1. Any other message is only
// counted and answered with 0. The callback runs after the wParam is stored, so it sees a count
// that includes the current message.
std::intptr_t RecordingTarget::SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    if (message != WM_JOB_PROGRESS || lParam != 0) {
        ++m_nOtherMessages;
        return 0;
    }
    m_vecWParams.push_back(wParam);
    if (m_onMessage) m_onMessage(wParam);
    return 1;
}

// For example, Obj(6, "<< >>", "\n") gives "6 0 obj\n<< >>\nendobj\n".
std::string Obj(int number, std::string_view body, std::string_view eol)
{
    std::string text = FormatInt(number);
    text += " 0 obj";
    text += eol;
    text += body;
    text += eol;
    text += "endobj";
    text += eol;
    return text;
}

// Builds a /Pages node whose lines end in CR. Each kid adds a trailing space before " ]", so kids
// {3, 4} give "/Kids [ 3 0 R 4 0 R  ] ". A negative parent leaves out /Parent.
std::string NodeText(int number, const std::vector<int>& kids, int count, int parent)
{
    std::string text = FormatInt(number) + " 0 obj\r<< \r/Type /Pages \r/Kids [ ";
    for (const int kid : kids) text += FormatInt(kid) + " 0 R ";
    text += " ] \r/Count " + FormatInt(count) + " \r";
    if (parent >= 0) text += "/Parent " + FormatInt(parent) + " 0 R \r";
    text += ">> \rendobj\r";
    return text;
}

namespace {

// Reads a decimal number at pos (no sign); advances pos.
bool ReadNumber(std::string_view text, std::size_t& pos, std::int64_t& value)
{
    const std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
    // When no digit is found, pos is unchanged and the result is false.
    return pos > start;
}

bool Expect(std::string_view text, std::size_t& pos, std::string_view what)
{
    // The match must be exact, byte for byte. On a mismatch pos stays where it was.
    if (text.substr(pos, what.size()) != what) return false;
    pos += what.size();
    return true;
}

}  // namespace

// Takes the last "trailer\r<<\r", then the last "xref\r" before it. Between them come subsection
// headers "first count \r", each followed by count entries of 20 bytes. Entries are keyed by
// object number, so a repeated number keeps its later entry. /Size and the startxref offset are
// read from the trailer text. On any failure, the test fails and the table read so far is
// returned.
XrefTable ParseXref(std::string_view file)
{
    XrefTable table;
    const std::size_t trailer = file.rfind("trailer\r<<\r");
    const std::size_t xref = file.rfind("xref\r", trailer);
    if (trailer == std::string_view::npos || xref == std::string_view::npos) {
        ADD_FAILURE() << "no cross-reference table or trailer";
        return table;
    }
    table.nXrefOffset = static_cast<std::int64_t>(xref);
    table.strTrailer = std::string(file.substr(trailer));

    // Adding 5 skips "xref\r".
    std::size_t pos = xref + 5;
    while (pos < trailer) {
        XrefTable::Subsection sub;
        if (!ReadNumber(file, pos, sub.nFirst) || !Expect(file, pos, " ") || !ReadNumber(file, pos, sub.nCount) ||
            !Expect(file, pos, " \r")) {
            ADD_FAILURE() << "bad subsection header at " << pos;
            return table;
        }
        table.subsections.push_back(sub);
        for (std::int64_t i = 0; i < sub.nCount; ++i) {
            // Each entry must fit, whole, before the trailer starts.
            if (pos + 20 > trailer) {
                ADD_FAILURE() << "subsection runs into the trailer";
                return table;
            }
            table.entries[sub.nFirst + i] = std::string(file.substr(pos, 20));
            pos += 20;
        }
    }

    std::size_t at = table.strTrailer.find("/Size ");
    if (at != std::string::npos) {
        at += 6;
        ReadNumber(table.strTrailer, at, table.nSize);
    }
    at = table.strTrailer.find("startxref\r");
    if (at != std::string::npos) {
        at += 10;
        ReadNumber(table.strTrailer, at, table.nStartXref);
    }
    return table;
}

// Checks that startxref points at "xref" and that /Size is one more than the highest entry. The
// first subsection must start at object 0, whose entry must be the head of the free list, and the
// file must end in "%%EOF\r". Each in-use entry must point inside the file at its object's header,
// right after an LF, as EmitObject writes it. A free entry of generation 0 marks a placeholder,
// whose header is followed by "\n<<RAW DATA>>" (13 bytes). Any other entry must be a copy of entry
// 0.
void ExpectConsistentXref(std::string_view file, bool exactHeaders)
{
    const XrefTable table = ParseXref(file);
    ASSERT_FALSE(table.entries.empty());
    EXPECT_EQ(table.nStartXref, table.nXrefOffset);
    EXPECT_EQ(table.nSize, table.entries.rbegin()->first + 1);
    ASSERT_FALSE(table.subsections.empty());
    EXPECT_EQ(table.subsections.front().nFirst, 0);
    EXPECT_EQ(table.entries.begin()->second, "0000000000 65535 f \r");
    EXPECT_TRUE(file.size() >= 6 && file.substr(file.size() - 6) == "%%EOF\r");

    for (const auto& [number, entry] : table.entries) {
        if (number == 0) continue;
        ASSERT_EQ(entry.size(), 20u);
        const std::string header = std::to_string(number) + " 0 obj";
        const std::int64_t offset = std::stoll(entry.substr(0, 10));
        const std::string_view kind = std::string_view(entry).substr(10);
        if (kind == " 00000 n \r") {
            ASSERT_LT(static_cast<std::size_t>(offset), file.size());
            if (exactHeaders) {
                EXPECT_EQ(file.substr(static_cast<std::size_t>(offset), header.size()), header) << "entry " << number;
            } else {
                // An object is kept from the start of its header line, and
                // its number is what that line converts to.
                const std::string_view text = file.substr(static_cast<std::size_t>(offset));
                // Only the text before the first space is converted.
                EXPECT_EQ(CrtAtoi(text.substr(0, text.find(' '))), number) << "entry " << number;
            }
            EXPECT_EQ(file[static_cast<std::size_t>(offset) - 1], '\n') << "entry " << number;
        } else if (kind == " 00000 f \r") {
            EXPECT_EQ(file.substr(static_cast<std::size_t>(offset), header.size() + 13), header + "\n<<RAW DATA>>")
                << "placeholder " << number;
        } else {
            EXPECT_EQ(entry, "0000000000 65535 f \r") << "entry " << number;
        }
    }
}

}  // namespace kavero::test
