// SPDX-License-Identifier: AGPL-3.0-or-later
// kavero_docs: writes the manual page and the bash completion from the
// program's usage tables, at build time.
// Usage: kavero_docs man VERSION DATE OUT.1 | kavero_docs bash-completion OUT

#include "cli/usage.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

bool WriteFile(const char* path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) std::fprintf(stderr, "kavero_docs: cannot write %s\n", path);
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "man" && argc == 5) return WriteFile(argv[4], kavero::cli::FormatManPage(argv[2], argv[3])) ? 0 : 1;
    if (what == "bash-completion" && argc == 3)
        return WriteFile(argv[2], kavero::cli::FormatBashCompletion()) ? 0 : 1;
    std::fprintf(stderr, "usage: kavero_docs man VERSION DATE OUT.1 | kavero_docs bash-completion OUT\n");
    return 2;
}
