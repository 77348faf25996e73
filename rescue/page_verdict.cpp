// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/page_verdict.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace kavero::rescue {

namespace {

std::string Count(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The filters of a stream dictionary's /Filter, in order (names without
// their slash): one name or an array of them.
std::vector<std::string_view> Filters(const input::Dictionary& dict)
{
    std::vector<std::string_view> names;
    const std::string_view value = dict.Find("Filter").value_or("");
    for (std::size_t p = 0; p < value.size() && names.size() < 8;) {
        p = input::SkipWhite(value, p);
        if (p >= value.size() || value[p] != '/') {
            ++p;
            continue;
        }
        std::size_t e = p + 1;
        while (e < value.size() && input::IsRegular(static_cast<unsigned char>(value[e]))) ++e;
        names.push_back(value.substr(p + 1, e - p - 1));
        p = e;
    }
    return names;
}

// Inflates to the end without keeping what comes out: whether the data
// ends its deflate stream and its Adler-32 checksum holds. Nothing when the
// budget ends first.
std::optional<bool> Inflates(std::string_view data, std::uint64_t& budget)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return std::nullopt;
    std::array<unsigned char, 1 << 15> scratch{};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // Stream data the engines wrote stays below 4 GiB (32-bit offsets).
    zs.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), 0xFFFFFFFFu));
    std::optional<bool> result;
    while (!result) {
        if (budget == 0) break;
        zs.next_out = scratch.data();
        zs.avail_out = static_cast<uInt>(scratch.size());
        const int status = inflate(&zs, Z_NO_FLUSH);
        const std::uint64_t produced = scratch.size() - zs.avail_out;
        budget -= std::min(budget, produced);
        if (status == Z_STREAM_END) result = true;
        else if (status != Z_OK) result = false;  // a data error, a wrong checksum, or data cut short
    }
    inflateEnd(&zs);
    return result;
}

}  // namespace

PageVerdict JudgePage(int page, const PageFacts& facts)
{
    PageVerdict verdict;
    verdict.page = page;
    if (facts.unchecked) {
        verdict.Add(PageKind::Unchecked);
        return verdict;
    }
    if (facts.fromOrphanContent) verdict.Add(PageKind::FromOrphanContent);
    if (facts.contentPresent == 0) {
        verdict.Add(PageKind::WithoutContent);
        // A page that never had content is blank as it should be.
        verdict.complete = !facts.namesContent && !facts.fromOrphanContent;
        return verdict;
    }
    if (facts.contentPresent < facts.contentStreams || facts.contentCut || facts.contentBroken)
        verdict.Add(PageKind::DamagedContent);
    if (facts.substituteFonts) verdict.Add(PageKind::SubstituteFonts);
    if (facts.lostResources) verdict.Add(PageKind::LostResources);
    if (facts.decipheredFonts) verdict.Add(PageKind::DecipheredFonts);
    if (facts.textLost) verdict.Add(PageKind::TextLost);
    verdict.complete = verdict.kinds == 0;
    return verdict;
}

PageAccount AccountOf(std::vector<PageVerdict> verdicts)
{
    PageAccount account;
    account.written = static_cast<int>(verdicts.size());
    for (const PageVerdict& v : verdicts) {
        account.complete += v.complete;
        account.substituteFonts += v.Has(PageKind::SubstituteFonts);
        account.fromOrphanContent += v.Has(PageKind::FromOrphanContent);
        account.withoutContent += v.Has(PageKind::WithoutContent);
        account.lostResources += v.Has(PageKind::LostResources);
        account.damagedContent += v.Has(PageKind::DamagedContent);
        account.unchecked += v.Has(PageKind::Unchecked);
        account.decipheredFonts += v.Has(PageKind::DecipheredFonts);
        account.textLost += v.Has(PageKind::TextLost);
    }
    account.pages = std::move(verdicts);
    return account;
}

bool StreamDecodes(const input::Dictionary& dict, std::string_view data, std::uint64_t& budget)
{
    const std::vector<std::string_view> filters = Filters(dict);
    if (filters.empty()) return true;
    const std::string_view first = filters.front();
    if (first == "FlateDecode" || first == "Fl") {
        // Data after a second filter is not looked at: inflating whole is
        // what can be told.
        return Inflates(data, budget).value_or(true);
    }
    if (filters.size() == 1 && (first == "DCTDecode" || first == "DCT")) {
        // A JPEG ends with its end-of-image marker (FF D9), white space
        // after it aside.
        std::size_t end = data.size();
        while (end > 0 && input::IsWhite(static_cast<unsigned char>(data[end - 1]))) --end;
        return end >= 4 && static_cast<unsigned char>(data[0]) == 0xFF && static_cast<unsigned char>(data[1]) == 0xD8 &&
               static_cast<unsigned char>(data[end - 2]) == 0xFF && static_cast<unsigned char>(data[end - 1]) == 0xD9;
    }
    return true;
}

std::string PageAccount::Summary() const
{
    std::string text = Count(written, "page", "pages") + ": " + std::to_string(complete) + " complete";
    if (substituteFonts > 0) text += ", " + std::to_string(substituteFonts) + " with substitute fonts";
    if (decipheredFonts > 0) text += ", " + std::to_string(decipheredFonts) + " with deciphered fonts";
    if (textLost > 0) text += ", " + std::to_string(textLost) + " with unreadable text";
    if (fromOrphanContent > 0) text += ", " + std::to_string(fromOrphanContent) + " from orphan content";
    if (withoutContent > 0) text += ", " + std::to_string(withoutContent) + " without content";
    if (damagedContent > 0) text += ", " + std::to_string(damagedContent) + " with damaged content";
    if (lostResources > 0) text += ", " + std::to_string(lostResources) + " with lost images or fonts";
    if (unchecked > 0) text += ", " + std::to_string(unchecked) + " not checked";
    if (sourcePages) text += " (the source had " + std::to_string(*sourcePages) + ")";
    return text;
}

const char* PageAccount::Status() const
{
    if (written <= 0) return "failed";
    return Complete() ? "recovered" : "partial";
}

}  // namespace kavero::rescue
