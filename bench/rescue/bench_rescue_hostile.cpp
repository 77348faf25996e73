// SPDX-License-Identifier: AGPL-3.0-or-later
// The rescue's promise of linear work, on hostile files: a page whose font
// dictionary names tens of thousands of lost fonts (each looked up among as
// many source headers), and a page whose /Contents names one stream tens of
// thousands of times. Each row gives the rescue's time (the best of R runs,
// 5 unless told) and the time per entry: linear work keeps the time per
// entry flat as the entries grow fourfold.
//
//   bench_rescue_hostile [--runs R] [--write DIR]
//
// --write DIR also writes each case as DIR/NAME.pdf (the damaged source: the
// engine's file cut before its table), to time the whole program on it.

#include "rescue/rescue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace kavero;

// Objects by number, then a classic table and trailer, as the engines write.
std::string EngineFile(const std::map<long, std::string>& objects)
{
    std::string file = "%PDF-1.4\n";
    std::map<long, std::size_t> offsets;
    long size = 1;
    for (const auto& [number, value] : objects) {
        offsets[number] = file.size();
        file += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
        size = std::max(size, number + 1);
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(size) + "\n";
    for (long n = 0; n < size; ++n) {
        char line[32];
        const auto it = offsets.find(n);
        if (it != offsets.end())
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", it->second);
        else
            std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
            "\n%%EOF\n";
    return file;
}

std::string Stream(const std::string& data)
{
    return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

struct Case {
    std::string name;
    std::size_t entries;
    std::string output, source;
};

// A page naming `n` fonts, every one lost; the source holds the start of
// each font's object (what a cut left), so that each is looked up among n
// headers.
Case LostFonts(std::size_t n)
{
    std::string fonts, content = "BT";
    for (std::size_t i = 0; i < n; ++i) {
        fonts += " /F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R";
        if (i < 2000) content += " /F" + std::to_string(i) + " 9 Tf (a) Tj";
    }
    content += " ET";
    const std::string output = EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font <<" + fonts +
                " >> >> /Contents 4 0 R >>"},
        {4, Stream(content)},
    });
    std::string source = output.substr(0, output.rfind("xref\n"));
    for (std::size_t i = 0; i < n; ++i)
        source += std::to_string(10 + i) + " 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold /Enc\n";
    return {"lost fonts " + std::to_string(n), n, output, source};
}

// A page whose /Contents names one stream `n` times, the stream selecting
// more font names than a page keeps, with a lost font.
Case RepeatedContents(std::size_t n)
{
    std::string contents = "[";
    for (std::size_t i = 0; i < n; ++i) contents += "4 0 R ";
    contents += "]";
    std::string content;
    for (int i = 0; i < 1100; ++i) content += "BT /F" + std::to_string(i) + " 9 Tf 1 1 Td (w) Tj ET\n";
    const std::string output = EngineFile({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F0 5 0 R >> >> "
            "/Contents " + contents + " >>"},
        {4, Stream(content)},
    });
    return {"/Contents [4 0 R x " + std::to_string(n) + "]", n, output, output.substr(0, output.rfind("xref\n"))};
}

double Seconds(const Case& c)
{
    const auto start = std::chrono::steady_clock::now();
    const rescue::RescuePlan plan = rescue::PlanRescue(c.output, c.source, true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (plan.update.empty()) std::fprintf(stderr, "%s: no update\n", c.name.c_str());
    return seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    std::filesystem::path write;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc) write = argv[++i];
        else {
            std::fprintf(stderr, "usage: bench_rescue_hostile [--runs R] [--write DIR]\n");
            return 2;
        }
    }
    const Case cases[] = {LostFonts(40000), LostFonts(160000), RepeatedContents(6000), RepeatedContents(24000)};
    std::printf("%-28s %10s %10s %12s %14s\n", "hostile file", "entries", "KB", "rescue s", "us per entry");
    for (const Case& c : cases) {
        double best = 1e9;
        for (int r = 0; r < runs; ++r) best = std::min(best, Seconds(c));
        std::printf("%-28s %10zu %10zu %12.3f %14.3f\n", c.name.c_str(), c.entries, c.source.size() / 1024, best,
                    best * 1e6 / static_cast<double>(c.entries));
        if (!write.empty()) {
            std::string file = c.name;
            for (char& ch : file)
                if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '-';
            std::ofstream(write / (file + ".pdf"), std::ios::binary) << c.source;
        }
    }
    return 0;
}
