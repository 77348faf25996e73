// SPDX-License-Identifier: AGPL-3.0-or-later
// The PDF syntax reader and the stream decoder of the input layer.

#include "engine_input/pdf_syntax.h"
#include "engine_input/stream_decode.h"
#include "engine_input/stream_length.h"
#include "tests/engine_input/objstm_builder.h"

#include <gtest/gtest.h>

namespace kavero::test {
namespace {

using input::npos;

// Each case gives the offset just past the first value, read from offset 0, where ValueEnd should
// stop. "12 0 R" runs through the R to 6, but "12 0 /Next" is no reference, so its value ends
// after "12" at 2. In the nested dictionary, the ">>" after "%" lies in a comment and closes
// nothing, so the end is 34, just past the last ">>". In the literal string the escaped
// parenthesis does not close it, and the nested pair balances, so the end is 10.
TEST(SyntaxTest, ValueEndsWhereAReaderWouldEndIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t end;  // npos: not closed inside the text
    } cases[] = {
        {"reference", "12 0 R /Next", 6},
        {"number before a name", "12 /Next", 2},
        {"two numbers, not a reference", "12 0 /Next", 2},
        {"name", "/Type/Page", 5},
        {"literal string with nested and escaped parentheses", "(a(b)c\\)d) x", 10},
        {"hex string", "<414243> x", 8},
        {"nested dictionary with a comment", "<< /A << /B 1 >> % >> not here\n >> x", 34},
        {"array of references", "[1 0 R 2 0 R] x", 13},
        {"unterminated string", "(abc", npos},
        {"unterminated dictionary", "<< /A 1", npos},
        {"stray closing bracket", "] x", npos},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases use the same third argument of 8, so only the text differs between them.
        EXPECT_EQ(input::ValueEnd(c.text, 0, 8), c.end);
    }
}

// The dictionary is parsed from offset 5, where "<<" stands after the leading junk. Its end lies
// just past the closing ">>", which leaves " tail". Values come back as their raw text, so
// /MediaBox gives the whole bracketed array.
TEST(SyntaxTest, DictionaryEntriesAndTheirValues)
{
    const std::string text = "junk << /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Empty >> tail";
    const auto dict = input::ParseDictionary(text, 5);
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->begin, 5u);
    EXPECT_EQ(text.substr(dict->end), " tail");
    EXPECT_TRUE(input::IsName(dict->Find("Type"), "Page"));
    EXPECT_EQ(input::ReadReference(*dict->Find("Parent")), 3);
    EXPECT_EQ(*dict->Find("MediaBox"), "[0 0 612 792]");
    // A key with no value before ">>" is found with empty text. Only a key that is not there at
    // all, such as /Resources here, gives nothing.
    ASSERT_TRUE(dict->Find("Empty"));
    EXPECT_TRUE(dict->Find("Empty")->empty());
    EXPECT_FALSE(dict->Find("Resources"));
}

// One hundred nested dictionaries exceed a bound of 64, so the parse fails. They fit within a
// bound of 101, so the same text then parses.
TEST(SyntaxTest, NestingBeyondTheBoundIsMalformed)
{
    std::string deep;
    for (int i = 0; i < 100; ++i) deep += "<< /A ";
    for (int i = 0; i < 100; ++i) deep += ">> ";
    EXPECT_FALSE(input::ParseDictionary(deep, 0, 64));
    EXPECT_TRUE(input::ParseDictionary(deep, 0, 101));
}

TEST(SyntaxTest, NumbersReferencesAndHeaders)
{
    // Surrounding white space and a leading sign are accepted. Two tokens, or twenty digits
    // (beyond the signed 64-bit range), give no value.
    EXPECT_EQ(input::ReadInteger(" +42 "), 42);
    EXPECT_EQ(input::ReadInteger("-7"), -7);
    EXPECT_FALSE(input::ReadInteger("4 2"));
    EXPECT_FALSE(input::ReadInteger("12345678901234567890"));
    // A reference needs the closing R. Two numbers alone are not one.
    EXPECT_FALSE(input::ReadReference("3 0"));
    EXPECT_EQ(input::ReadReference("17 0 R"), 17);

    // The body offset is where text starts after "obj". With two leading spaces, "12", "3" and
    // "obj", that is offset 10, even with no white space before "<<".
    const auto header = input::ReadObjectHeader("  12 3 obj<<>>");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->number, 12);
    EXPECT_EQ(header->generation, 3);
    EXPECT_EQ(header->body, 10u);
    // The keyword must stand alone and the header must begin the text, so "object" and a leading
    // "endobj" both fail.
    EXPECT_FALSE(input::ReadObjectHeader("12 0 object"));
    EXPECT_FALSE(input::ReadObjectHeader("endobj 12 0 obj"));
}

// The text must parse as a dictionary, because the result is dereferenced unchecked.
input::Dictionary Dict(const std::string& text)
{
    static std::vector<std::string> keep;  // the entries point into it
    keep.push_back(text);
    return *input::ParseDictionary(keep.back(), 0);
}

TEST(DecodeTest, FlateWithAndWithoutPredictor)
{
    const std::string plain = "1 0 2 10 << /Type /Catalog >>\n<< /Type /Pages >>\n";
    // The third argument is the most bytes decoding may yield. Here 1 << 20 is far above any of
    // these outputs.
    auto result = input::DecodeStream(Dict("<< /Filter /FlateDecode >>"), Deflate(plain), 1 << 20);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.bytes, plain);

    // PNG "Up" rows of 4 columns: each byte adds the one above.
    const std::string rows = std::string("\x02\x01\x02\x03\x04", 5) + std::string("\x02\x01\x01\x01\x01", 5);
    // The filter may be given as a one-entry array. Each PNG row is one tag byte (2 for Up) and
    // four data bytes. The first row adds zeros, giving 1 2 3 4. The second row adds 1 1 1 1 to
    // that, giving 2 3 4 5. The tag bytes are dropped, leaving 8 bytes.
    result = input::DecodeStream(Dict("<< /Filter [/FlateDecode] /DecodeParms << /Predictor 12 /Columns 4 >> >>"),
                                 Deflate(rows), 1 << 20);
    EXPECT_TRUE(result.complete) << result.problem;
    EXPECT_EQ(result.bytes, std::string("\x01\x02\x03\x04\x02\x03\x04\x05", 8));

    // Without /Filter the data comes back unchanged and counts as complete.
    result = input::DecodeStream(Dict("<< >>"), "raw bytes", 1 << 20);
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.bytes, "raw bytes");
}

TEST(DecodeTest, BoundsAndDamage)
{
    // A bomb: a megabyte of zeros stops at the bound.
    const std::string bomb = Deflate(std::string(1 << 20, '\0'));
    // The output is cut at exactly the 4096-byte bound, marked incomplete, and the problem text
    // names the bound.
    auto result = input::DecodeStream(Dict("<< /Filter /FlateDecode >>"), bomb, 4096);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.bytes.size(), 4096u);
    EXPECT_NE(result.problem.find("bound"), std::string::npos);

    // Data cut short gives what inflated before the cut.
    const std::string plain(5000, 'x');
    // The tail makes the compressed data long enough that cutting it in half surely ends inside
    // the deflate data.
    const std::string packed = Deflate(plain + std::string("tail of the data that differs ") + std::to_string(12345));
    result = input::DecodeStream(Dict("<< /Filter /FlateDecode >>"), packed.substr(0, packed.size() / 2), 1 << 20);
    EXPECT_FALSE(result.complete);
    EXPECT_FALSE(result.problem.empty());

    // An unsupported filter yields no bytes and a problem that names the filter.
    result = input::DecodeStream(Dict("<< /Filter /LZWDecode >>"), "abc", 1 << 20);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_NE(result.problem.find("LZWDecode"), std::string::npos);

    result = input::DecodeStream(Dict("<< /Filter /FlateDecode >>"), "not deflate data at all", 1 << 20);
    EXPECT_FALSE(result.complete);
}

}  // namespace
}  // namespace kavero::test

namespace kavero::input {
namespace {

// MendStreamLength gives nothing when the stated length fits the bytes. Otherwise it gives the
// whole text with /Length rewritten. The mended length counts the bytes from the line end after
// "stream" up to the one line end before "endstream". For "abcdef\n\nendstream" that is 7, since
// the data's own LF stays in. A length of 4 for "abc" counts the line end and is still accepted.
// An indirect length that disagrees is replaced by a direct number. A damaged "endstream" is
// restored only where a direct length ends right at it.
TEST(StreamLengthTest, LengthIsMendedOnlyWhereTheBytesSayOtherwise)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> mended;
    };
    const Case cases[] = {
        {"a length that agrees", "4 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n", std::nullopt},
        {"a length that counts the line end", "4 0 obj\n<< /Length 4 >>\nstream\nabc\nendstream\nendobj\n",
         std::nullopt},
        {"white space before endstream", "4 0 obj\n<< /Length 3 >>\nstream\r\nabc\r\n\r\n  endstream\nendobj\n",
         std::nullopt},
        {"too long a length", "4 0 obj\n<< /Length 300 >>\nstream\nabcdef\nendstream\nendobj\n",
         "4 0 obj\n<< /Length 6 >>\nstream\nabcdef\nendstream\nendobj\n"},
        {"too short a length, CR LF before endstream",
         "4 0 obj\n<< /Filter /FlateDecode /Length 2 >>\r\nstream\r\nabcdef\r\nendstream\r\nendobj\r\n",
         "4 0 obj\n<< /Filter /FlateDecode /Length 6 >>\r\nstream\r\nabcdef\r\nendstream\r\nendobj\r\n"},
        // The data's own last byte is an LF: only the one line end before
        // endstream is left out.
        {"data ending with an LF before the line end of endstream",
         "4 0 obj\n<< /Length 300 >>\nstream\nabcdef\n\nendstream\nendobj\n",
         "4 0 obj\n<< /Length 7 >>\nstream\nabcdef\n\nendstream\nendobj\n"},
        {"data ending with a CR before CR LF", "4 0 obj\n<< /Length 300 >>\nstream\nabcdef\r\r\nendstream\nendobj\n",
         "4 0 obj\n<< /Length 7 >>\nstream\nabcdef\r\r\nendstream\nendobj\n"},
        {"a damaged endstream after a direct length that ends at it",
         "4 0 obj\n<< /Length 6 >>\nstream\nabcdef\nendstrXam\nendobj\n",
         "4 0 obj\n<< /Length 6 >>\nstream\nabcdef\nendstream\nendobj\n"},
        {"a damaged endstream far from where the length ends is left",
         "4 0 obj\n<< /Length 2 >>\nstream\nabcdefghijklmnopqrstuvwxyz0123456789abcdef\nendstrXam\nendobj\n", std::nullopt},
        {"an indirect length that agrees", "4 0 obj\n<< /Length 5 0 R >>\nstream\nabc\nendstream\nendobj\n", std::nullopt},
        {"an indirect length that does not", "4 0 obj\n<< /Length 6 0 R >>\nstream\nabc\nendstream\nendobj\n",
         "4 0 obj\n<< /Length 3 >>\nstream\nabc\nendstream\nendobj\n"},
        {"an indirect length nobody holds", "4 0 obj\n<< /Length 9 0 R >>\nstream\nabc\nendstream\nendobj\n",
         std::nullopt},
        {"no stream", "4 0 obj\n<< /Length 9 >>\nendobj\n", std::nullopt},
        {"no /Length", "4 0 obj\n<< >>\nstream\nabc\nendstream\nendobj\n", std::nullopt},
    };
    // This stands in for looking up the objects that hold indirect lengths. Object 5 holds 3,
    // object 6 holds 100, and any other number is held by nobody.
    const LengthLookup lookup = [](std::int64_t number) -> std::optional<std::int64_t> {
        if (number == 5) return 3;
        if (number == 6) return 100;
        return std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MendStreamLength(c.text, lookup), c.mended);
    }
}

// A dictionary without /Type, such as the third case, still counts as a whole page. A wrong type
// or any break in the dictionary's syntax does not.
TEST(SyntaxTest, APageObjectIsWholeOnlyWhenEveryReaderReadsItAsOnePage)
{
    const struct {
        const char* text;
        bool whole;
    } cases[] = {
        {"3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj", true},
        {"3 0 obj<</Type/Page/Parent 2 0 R>>endobj", true},
        {"3 0 obj\n<< /Parent 2 0 R /Contents 4 0 R >>\nendobj", true},
        // Flipped bytes: a value where a key stands, a dictionary that never
        // closes, another type, a second dictionary where an object lost its
        // end, an opening that is no dictionary.
        {"3 0 obj\n<< /Type /Page /Parent 2 0 R /9e /j R\ny3e /j R >>\nendobj", false},
        {"3 0 obj\n<< /Type /Page /Parent 2 0 R\nendobj", false},
        {"3 0 obj\n<< /Type /Pagf /Parent 2 0 R >>\nendobj", false},
        {"3 0 obj\n<< /Font << /F1 5 0 R >> >>\n<< /Type /Page /Parent 2 0 R >>\nendobj", false},
        {"3 0 obj\n<$ /Type /Page /Parent 2 0 R >>\nendobj", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsWholePageObject(c.text), c.whole) << c.text;
}

}  // namespace
}  // namespace kavero::input
