#pragma once
// A fresh folder per test, removed with everything in it afterwards.

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace kavero::testpdf {

class TempDir {
public:
    TempDir() {
        static std::atomic<int> s_nCounter{0};
        m_path = std::filesystem::temp_directory_path() /
                 ("kavero_pdflib_" + std::to_string(::getpid()) + "_" + std::to_string(s_nCounter++));
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace kavero::testpdf
