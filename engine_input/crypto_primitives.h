// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The hashes and ciphers PDF's standard security handler is built from,
// written from their public descriptions (RFC 1321, FIPS 180-4, FIPS 197,
// SP 800-38A, and RC4 as PDF specifies it) with the standard library only.
// They serve to read and extend files, not to keep secrets: no constant-time
// care is taken, and RC4 and MD5 are broken for new designs.
//
// Bytes travel as std::string (the input layer's currency); digests are
// returned as raw bytes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavero::input::crypto {

std::string Md5(std::string_view data);      // 16 bytes
std::string Sha256(std::string_view data);   // 32 bytes
std::string Sha384(std::string_view data);   // 48 bytes
std::string Sha512(std::string_view data);   // 64 bytes

// RC4 with a key of 1 to 256 bytes (an empty key gives the data back);
// encryption and decryption are the same operation.
std::string Rc4(std::string_view key, std::string_view data);

// AES with a 16-byte (AES-128) or 32-byte (AES-256) key. Construction with
// another key length leaves the cipher invalid; its operations then return
// empty results.
class Aes {
public:
    using Block = std::array<std::uint8_t, 16>;

    explicit Aes(std::string_view key);
    bool Valid() const { return m_rounds != 0; }

    // One block in ECB mode, in place.
    void EncryptBlock(Block& block) const;
    void DecryptBlock(Block& block) const;

    // CBC over whole blocks, no padding: `data`'s size must be a multiple
    // of 16 (a trailing partial block is dropped). `iv` is 16 bytes.
    std::string EncryptCbc(std::string_view iv, std::string_view data) const;
    std::string DecryptCbc(std::string_view iv, std::string_view data) const;

private:
    std::array<std::uint32_t, 60> m_enc{};  // round keys: 4 words a round, 15 rounds at most
    std::array<std::uint32_t, 60> m_dec{};  // the same for the inverse cipher
    int m_rounds = 0;
};

// PKCS#5 / PKCS#7 padding to a multiple of 16 (1 to 16 bytes added), and its
// removal: false, with the data left as it is, when the last block's padding
// is not valid.
std::string PadPkcs7(std::string_view data);
bool UnpadPkcs7(std::string& data);

}  // namespace kavero::input::crypto
