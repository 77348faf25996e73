// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// A fresh folder per test, removed with everything in it afterwards, and the
// two file helpers every test folder needs.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace kavero::test {

// Each instance makes its own uniquely named folder under the system temporary directory and
// removes it when destroyed, so a test's files never outlive it.
class TempDir {
public:
    TempDir()
    {
        // Shared by every instance and atomic, so two folders made in one process never get the
        // same suffix, even from different threads.
        static std::atomic<unsigned> counter{0};
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        // Mixing the clock with a random device keeps separate test processes from drawing the
        // same names.
        std::mt19937_64 random(static_cast<std::uint64_t>(stamp) ^ std::random_device{}());
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_path = std::filesystem::temp_directory_path() /
                     ("kavero-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
            std::error_code ec;
            // create_directory returns false when the name already exists, so a clash just moves
            // on to the next attempt; after 100 clashes the constructor throws.
            if (std::filesystem::create_directory(m_path, ec)) return;
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempDir()
    {
        // Error-code overloads keep the destructor from throwing.
        std::error_code ec;
        // A test may have taken the write permission away to provoke an error.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    // Copies would both remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string rather than an error.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kavero::test
