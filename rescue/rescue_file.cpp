// SPDX-License-Identifier: AGPL-3.0-or-later
#include "rescue/rescue.h"

#include <cstdio>
#include <fstream>
#include <system_error>

namespace kavero::rescue {

namespace {

bool ReadWhole(const std::filesystem::path& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), size)) || size == 0;
}

}  // namespace

bool RescueFile(const std::filesystem::path& output, const std::filesystem::path& source, bool apply,
                PageAccount& account, std::string& error, const std::atomic<int>* running)
{
    account = PageAccount{};
    std::string out, in;
    try {
        if (!ReadWhole(output, out)) {
            error = "the repaired file could not be read for the rescue";
            return false;
        }
        // Without the source, what the output holds is still rescued.
        if (!ReadWhole(source, in)) in.clear();
    } catch (const std::bad_alloc&) {
        error = "there was not enough memory to read the files for the rescue";
        return false;
    }
    RescuePlan plan = PlanRescue(out, in, apply, RescueLimits{}, running);
    account = std::move(plan.account);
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
    std::filesystem::resize_file(output, out.size(), ec);
    error = "the rescued pages could not be written to the repaired file";
    return false;
}

}  // namespace kavero::rescue
