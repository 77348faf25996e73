// SPDX-License-Identifier: AGPL-3.0-or-later
// Content whose compressed data fails part way keeps its whole operators.

#include "engine_input/stream_decode.h"
#include "rescue/damaged_content.h"
#include "rescue/deflate.h"

#include <gtest/gtest.h>

namespace kavero::test {
namespace {

std::string Content()
{
    std::string content;
    for (int i = 0; i < 400; ++i)
        content += "BT /F1 " + std::to_string(8 + i % 5) + " Tf 72 " + std::to_string(700 - i) + " Td (Line " +
                   std::to_string(i * 7919 % 1000) + ") Tj ET\n";
    return content;
}

TEST(DamagedContentTest, KeepsTheWholeOperatorsBeforeTheFailure)
{
    const std::string content = Content();
    const std::string packed = *rescue::Deflate(content);
    const auto dict = input::ParseDictionary("<< /Filter /FlateDecode >>", 0);
    ASSERT_TRUE(dict);

    EXPECT_FALSE(rescue::WholeOperatorsBeforeDamage(*dict, packed, 1 << 24, 64)) << "whole data is not damaged";
    EXPECT_FALSE(rescue::WholeOperatorsBeforeDamage(*dict, "\x78\x9C\xFF\xFF\xFF", 1 << 24, 64))
        << "nothing inflated";

    // A byte changed where the inflater fails soon after it (most changed
    // bytes show only in the checksum at the end: the first one that fails
    // early is taken), and data cut short.
    std::string flipped;
    for (std::size_t at = packed.size() / 3; at < packed.size() && flipped.empty(); ++at) {
        std::string candidate = packed;
        candidate[at] = static_cast<char>(candidate[at] ^ 0x5A);
        const auto decoded = input::DecodeStream(*dict, candidate, 1 << 24);
        if (!decoded.complete && decoded.bytes.size() < content.size() / 2 + content.size() / 4) flipped = candidate;
    }
    ASSERT_FALSE(flipped.empty());
    for (const std::string& damaged : {flipped, packed.substr(0, packed.size() / 2)}) {
        const auto kept = rescue::WholeOperatorsBeforeDamage(*dict, damaged, 1 << 24, 64);
        ASSERT_TRUE(kept);
        EXPECT_GT(kept->size(), content.size() / 4);
        EXPECT_LT(kept->size(), content.size());
        // It ends after an operator, and the text up to there is the
        // content's own where nothing before the damage changed.
        const std::size_t last = kept->find_last_not_of(" \n");
        ASSERT_NE(last, std::string::npos);
        EXPECT_TRUE(kept->compare(last - 1, 2, "ET") == 0 || kept->compare(last - 1, 2, "Tj") == 0 ||
                    kept->compare(last - 1, 2, "Tf") == 0 || kept->compare(last - 1, 2, "Td") == 0)
            << kept->substr(kept->size() - 40);
        EXPECT_EQ(content.compare(0, packed.size() / 4, *kept, 0, packed.size() / 4), 0);
    }
}

}  // namespace
}  // namespace kavero::test
