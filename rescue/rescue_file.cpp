// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/rescue.h"
#include "rescue/whole_file.h"

#include "platform/file.h"
#include "platform/input_buffer.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace kavero::rescue {

namespace {

// The file mapped (or read) as the engines hold their input: no copy of a
// large file, and a file that shrinks while it is read gives zeros, not a
// crash.
bool Load(const std::filesystem::path& path, InputBuffer& buffer)
{
    try {
        CFile file;
        if (!file.Open(path, CFile::Mode::Read)) return false;
        const std::uint64_t length = file.GetLength();
        return buffer.Load(file, length, length);
    } catch (...) {
        return false;
    }
}

}  // namespace

std::optional<bool> SourceFileLostNothing(const std::filesystem::path& source, const std::atomic<int>* running)
{
    try {
        InputBuffer in;
        if (!Load(source, in) || !in.get()) return std::nullopt;
        const bool whole = SourceLostNothing(std::string_view(in.get(), in.Length()), running);
        if (in.FileChanged()) return std::nullopt;
        return whole;
    } catch (...) {
        return std::nullopt;
    }
}

bool RescueFile(const std::filesystem::path& output, const std::filesystem::path& source, bool apply,
                PageAccount& account, std::string& error, const std::atomic<int>* running,
                std::optional<bool> sourceLostNothing)
{
    account = PageAccount{};
    // A source known to have lost nothing is not read at all when the output
    // holds every object it names, and the output only through a buffer.
    if (sourceLostNothing == true) {
        if (const std::optional<int> pages = PagesOfAWholeOutput(output)) {
            account.written = account.complete = *pages;
            return true;
        }
    }
    InputBuffer out, in;
    if (!Load(output, out)) {
        error = "the repaired file could not be read for the rescue";
        return false;
    }
    const std::uint64_t outLength = out.Length();
    const std::string_view outBytes(out.get() ? out.get() : "", outLength);
    // Without the source, what the output holds is still rescued.
    if (!Load(source, in)) in.Reset();
    RescuePlan plan = PlanRescue(outBytes, std::string_view(in.get() ? in.get() : "", in.Length()), apply,
                                 RescueLimits{}, running, !sourceLostNothing.has_value());
    account = std::move(plan.account);
    if (in.FileChanged()) account.notes.push_back("the source changed while it was read");
    out.Reset();
    in.Reset();
    if (plan.update.empty()) return true;

    // Appended in place; a write that fails is taken back, so the file is
    // never left with half an update.
    std::error_code ec;
    {
        std::ofstream file(output, std::ios::binary | std::ios::app);
        if (file) file.write(plan.update.data(), static_cast<std::streamsize>(plan.update.size()));
        if (file) file.flush();
        if (file) return true;
    }
    std::filesystem::resize_file(output, outLength, ec);
    error = "the rescued pages could not be written to the repaired file";
    return false;
}

}  // namespace kavero::rescue
