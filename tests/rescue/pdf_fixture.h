// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// Small files as an engine writes them: objects, then a classic
// cross-reference table and a trailer naming the catalog.

#include <cstdio>
#include <map>
#include <string>

namespace kavero::test {

// Objects by number (their value text, a stream with its data included);
// the catalog is object 1. Numbers missing from the map are free.
inline std::string EngineFile(const std::map<int, std::string>& objects)
{
    std::string file = "%PDF-1.4\n";
    std::map<int, std::size_t> offsets;
    int size = 1;
    for (const auto& [number, value] : objects) {
        offsets[number] = file.size();
        file += std::to_string(number) + " 0 obj\n" + value + "\nendobj\n";
        size = std::max(size, number + 1);
    }
    const std::size_t xref = file.size();
    file += "xref\n0 " + std::to_string(size) + "\n";
    for (int n = 0; n < size; ++n) {
        char line[32];
        if (offsets.count(n))
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[n]);
        else
            std::snprintf(line, sizeof line, "%010d %05d f \n", 0, n == 0 ? 65535 : 0);
        file += line;
    }
    file += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
            "\n%%EOF\n";
    return file;
}

// An unfiltered stream object's text.
inline std::string Stream(const std::string& data, const std::string& extra = "")
{
    return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

}  // namespace kavero::test
