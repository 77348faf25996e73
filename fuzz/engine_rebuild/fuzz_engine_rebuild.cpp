// SPDX-License-Identifier: AGPL-3.0-or-later
// libFuzzer target: RebuildPdfFile on arbitrary bytes.
//
// Run: fuzz_engine_rebuild -dict=fuzz/engine_rebuild/pdf.dict NEW_DIR fuzz/engine_rebuild/corpus
// (libFuzzer adds what it finds to the first folder; keep the seeds apart).
//
// Besides the sanitizers' checks it traps when a run reports success without
// a complete file, reports failure without a reason, or gives different
// bytes when repeated on the same engine.

#include "engine_rebuild/rebuild_engine.h"
#include "platform/run_state.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

fs::path g_folder;

void RemoveWorkFolder()
{
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

// A folder of this process's own, removed when the fuzzer exits.
fs::path WorkFolder()
{
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    g_folder = base / ("kavero-fuzz-rebuild-" + std::to_string(getpid()));
    fs::create_directories(g_folder);
    std::atexit(RemoveWorkFolder);
    return g_folder;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Complete(const std::string& file)
{
    return file.rfind("%PDF-1.4\r", 0) == 0 && file.size() >= 6 && file.compare(file.size() - 6, 6, "%%EOF\r") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const fs::path folder = WorkFolder();
    const fs::path input = folder / "in.pdf";
    const fs::path first = folder / "first.pdf";
    const fs::path second = folder / "second.pdf";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::error_code ec;
    fs::remove(first, ec);
    fs::remove(second, ec);

    kavero::RunState().m_nProcessRunning.store(1);
    kavero::CPDFRebuildRecCls engine;
    const bool ok = engine.RebuildPdfFile(input, first);
    if (ok != engine.LastError().empty()) __builtin_trap();
    if (ok) {
        const std::string written = ReadAll(first);
        if (!Complete(written)) __builtin_trap();
        if (!engine.RebuildPdfFile(input, second) || ReadAll(second) != written) __builtin_trap();
    }
    kavero::RunState().m_nProcessRunning.store(0);
    return 0;
}
