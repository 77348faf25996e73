// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// SHA-256 of a file, for --resume --hash: a file that kept its size and
// time but not its bytes is repaired again. Standard library only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::cli {

class Sha256 {
public:
    Sha256();
    void Add(const void* data, std::size_t size);
    // The digest in lower-case hex; the object is spent after this.
    std::string HexDigest();

private:
    void Block(const unsigned char* block);
    std::uint32_t m_state[8];
    unsigned char m_buffer[64];
    std::size_t m_buffered = 0;
    std::uint64_t m_length = 0;
};

std::string Sha256Hex(std::string_view bytes);
// Nothing when the file cannot be read.
std::optional<std::string> Sha256OfFile(const std::filesystem::path& file);

}  // namespace kavero::cli
