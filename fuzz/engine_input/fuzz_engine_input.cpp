// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: the input layer on arbitrary bytes, as both engines use
// it: the plan (object streams decoded, duplicates settled, a trailer from a
// cross-reference stream), its application to the bytes, and the page-tree
// helpers on every object found.
//
// Run: fuzz_engine_input -dict=fuzz/engine_input/pdf.dict NEW_DIR fuzz/engine_input/corpus
//
// Besides the sanitizers' checks it traps when the plan breaks its own
// promises: hidden ranges outside the file or out of order, more added than
// the bound allows; or when the security handler refuses a dictionary
// without a reason, or does not give back what it encrypted.

#include "engine_input/input_plan.h"
#include "engine_input/page_attributes.h"
#include "engine_input/pdf_crypt.h"
#include "engine_input/pdf_syntax.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

namespace {

// Dictionaries qpdf wrote for a file with the empty user password and this
// /ID: handlers that open, for the input to be decrypted and encrypted by
// (a fuzzed dictionary almost never passes the password check).
constexpr std::string_view kId = "\x31\x41\x59\x26\x53\x58\x97\x93\x23\x84\x62\x64\x33\x83\x27\x95";
constexpr std::string_view kAes128 =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 /Length 16 >> >> /Filter /Standard /Length 128"
    " /O <566fa873ee33c797cd3b904fdadf814afa34df9a38f6ed41b984e2c6da2aa6f5> /P -4 /R 4 /StmF /StdCF /StrF /StdCF"
    " /U <e21cc3d13b0faa9934db7d20f11e333e0122456a91bae5134273a6db134c87c4> /V 4 >>";
constexpr std::string_view kAes256 =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard /Length 256"
    " /P -4 /R 6 /StmF /StdCF /StrF /StdCF"
    " /U <3a2e213df8b9e1d07979bf3749af6c042f7638c073056133fc7f5a01093d931bb6cd85778f750221d6e814a4527eaff4>"
    " /UE <302a290ffda6b1b1e4f213451a857f27c210c5916d7092b1f03880bfd235ba41> /V 5 >>";

void FuzzSecurityHandler(std::string_view file)
{
    using kavero::input::SecurityHandler;
    // The file's own /Encrypt dictionary and /ID, as the rescue would read them.
    std::string why;
    const std::size_t idAt = file.find("/ID");
    const auto id = idAt == std::string_view::npos ? std::nullopt : kavero::input::FirstIdBytes(file.substr(idAt + 3));
    const std::size_t encrypt = file.find("/Encrypt");
    const std::size_t open = encrypt == std::string_view::npos ? encrypt : file.find("<<", encrypt);
    if (open != std::string_view::npos) {
        const auto handler = SecurityHandler::Open(file.substr(open), id.value_or(std::string()), why);
        if (!handler && why.empty()) std::abort();
    }
    static const auto handlers = [] {
        std::string reason;
        std::vector<SecurityHandler> opened;
        for (const std::string_view dict : {kAes128, kAes256})
            if (auto handler = SecurityHandler::Open(dict, kId, reason)) opened.push_back(*handler);
        return opened;
    }();
    if (handlers.size() != 2) std::abort();
    for (const SecurityHandler& handler : handlers) {
        const auto decrypted = handler.DecryptStream(7, 0, file);
        if (decrypted.bytes.size() > file.size()) std::abort();
        if (handler.DecryptString(7, 0, handler.EncryptString(7, 0, file)).bytes != file) std::abort();
        handler.StreamIsEncrypted(file);
        handler.DecryptStringsIn(handler.EncryptStringsIn(file, 7, 0), 7, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    kavero::input::InputLimits limits;
    const kavero::input::InputPlan plan = kavero::input::PlanInput(file, limits);

    std::uint64_t previous = 0;
    for (const kavero::input::ByteRange& range : plan.hidden) {
        if (range.begin < previous || range.end < range.begin || range.end > size) std::abort();
        previous = range.end;
    }
    if (plan.appended.size() > limits.maxExpansionRatio * size + 64) std::abort();
    if (!plan.active && (!plan.hidden.empty() || !plan.appended.empty())) std::abort();

    std::string view(file);
    view.resize(size + plan.appended.size());
    kavero::input::ApplyPlan(view.data(), size, plan);

    // The page-tree helpers over the objects the engines would see.
    const auto objects = kavero::input::FindClassicObjects(view, limits);
    std::unordered_map<std::int64_t, std::string_view> byNumber;
    std::vector<std::int64_t> roots;
    for (const auto& object : objects) {
        const std::string_view text = std::string_view(view).substr(object.begin, object.end - object.begin);
        byNumber[object.number] = text;
        roots.push_back(object.number);
    }
    const auto lookup = [&byNumber](std::int64_t number) -> std::string_view {
        const auto it = byNumber.find(number);
        return it == byNumber.end() ? std::string_view() : it->second;
    };
    for (const auto& [number, text] : byNumber) {
        const auto mended = kavero::input::WithInheritedAttributes(text, lookup, limits);
        if (mended && mended->size() <= text.size()) std::abort();
    }
    kavero::input::PagesInTreeOrder(roots, lookup, limits);

    FuzzSecurityHandler(file);
    return 0;
}
