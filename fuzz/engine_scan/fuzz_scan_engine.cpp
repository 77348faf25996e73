// SPDX-License-Identifier: AGPL-3.0-or-later
// Feeds arbitrary bytes through scan, two repairs and the salvage writer, as
// the preview job does; every write stays inside a private folder.

#include "engine_scan/scan_engine.h"
#include "platform/run_state.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {
std::filesystem::path Folder()
{
    static const std::filesystem::path folder = [] {
        auto p = std::filesystem::temp_directory_path() / ("kavero-fuzz-scan-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto in = Folder() / "in.pdf";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    kavero::RunState().m_nProcessRunning = 1;
    kavero::COrvelAdvanceModeRecCls engine;
    if (engine.ScanPdfFile(in)) {
        engine.RepairPdfFile(Folder() / "r1.pdf", in);
        engine.RepairPdfFile(Folder() / "r2.pdf", in);
    }
    engine.SalvagePdfFile(Folder() / "s.pdf", in);
    return 0;
}
