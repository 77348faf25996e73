// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The standard security handler of PDF, for files that open with the empty
// user password: most encrypted files are of that kind (they restrict
// printing or copying only), and their streams and strings must be
// decrypted before they can be decoded, and what is added to such a file
// must be encrypted the file's own way or readers reject it.
//
// Contract:
// - Open() reads the /Encrypt dictionary and the first string of the
//   trailer's /ID, computes the file key with the empty user password and
//   checks it against /U. A file it cannot open (another handler, a
//   method it does not know, a user password that is not empty, a damaged
//   dictionary) gives nullopt and a reason for the notes; never a crash.
// - After that every call is a pure function of (object number, generation,
//   bytes): safe to call from several threads on one const handler.
// - Encryption is deterministic: the same object and bytes always give the
//   same output, so the program's outputs are reproducible.
// - Which bytes are encrypted is the caller's business, with helpers:
//   strings and stream data of indirect objects are; the /Encrypt
//   dictionary's own strings, cross-reference streams, and (when
//   EncryptsMetadata() is false) metadata streams are not; see
//   StreamIsEncrypted(). Strings inside a content stream or an object
//   stream are not encrypted on their own: the stream holding them is,
//   as one stream, and the objects an object stream holds have plain
//   strings.
// - The key of RC4 and AES-128 data depends on the object's number and
//   generation: an object written again under its own number keeps its
//   bytes only with its own generation; one given another number has its
//   strings and stream data decrypted and encrypted again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavero::input {

// What decryption gives: the bytes, and whether the data was whole. AES data
// whose length is not a whole number of blocks (a file cut inside it) or
// whose padding is wrong still gives the blocks that decrypt, with intact
// false, so that a cut stream can be salvaged as far as it goes.
struct Decrypted {
    std::string bytes;
    bool intact = true;
};

class SecurityHandler {
public:
    // `encryptDict` is the /Encrypt dictionary ("<< ... >>", or its object
    // "N G obj << ... >>"); `firstId` the bytes of the first string of the
    // trailer's /ID (FirstIdBytes() reads them), empty when the file has
    // none. On failure `why` says why, in a sentence for the notes.
    static std::optional<SecurityHandler> Open(std::string_view encryptDict, std::string_view firstId,
                                               std::string& why);

    // Stream data and string bytes (already unescaped: StringBytes()) of the
    // object `number` `generation`. Identity crypt filters pass the bytes
    // through.
    Decrypted DecryptStream(std::int64_t number, std::int64_t generation, std::string_view data) const;
    Decrypted DecryptString(std::int64_t number, std::int64_t generation, std::string_view bytes) const;
    std::string EncryptStream(std::int64_t number, std::int64_t generation, std::string_view data) const;
    std::string EncryptString(std::int64_t number, std::int64_t generation, std::string_view bytes) const;

    // An object's text (its value, or "N G obj ... endobj" without stream
    // data) with every string in it decrypted, or encrypted, for the object
    // `number` `generation`, each written as a hex string; the rest of the
    // text is kept byte for byte. An object that moves to another number
    // takes EncryptStringsIn(DecryptStringsIn(text, old...), new...): its
    // strings' key depends on the number (except with AES-256). Text from
    // the keyword "stream" on is kept as it is, as is a string that does
    // not close.
    std::string DecryptStringsIn(std::string_view text, std::int64_t number, std::int64_t generation) const;
    std::string EncryptStringsIn(std::string_view text, std::int64_t number, std::int64_t generation) const;

    // Whether the data of a stream with this dictionary ("<< ... >>") is
    // encrypted: not a /Type /XRef stream, not /Type /Metadata when the
    // file leaves metadata plain, not one whose /Filter starts with /Crypt
    // (its own crypt filter, the identity one in practice).
    bool StreamIsEncrypted(std::string_view streamDict) const;

    bool EncryptsMetadata() const { return m_encryptMetadata; }
    // "RC4 40-bit", "RC4 128-bit", "AES-128", "AES-256" (of the streams),
    // for the notes.
    std::string MethodName() const;

    enum class Method { kIdentity, kRC4, kAESV2, kAESV3 };
    Method StreamMethod() const { return m_streamMethod; }
    Method StringMethod() const { return m_stringMethod; }

private:
    SecurityHandler() = default;
    std::string ObjectKey(Method method, std::int64_t number, std::int64_t generation) const;
    Decrypted Decrypt(Method method, std::int64_t number, std::int64_t generation, std::string_view data) const;
    std::string Encrypt(Method method, std::int64_t number, std::int64_t generation, std::string_view data) const;
    std::string ChangeStringsIn(std::string_view text, std::int64_t number, std::int64_t generation,
                                bool encrypt) const;

    std::string m_fileKey;
    Method m_streamMethod = Method::kIdentity;
    Method m_stringMethod = Method::kIdentity;
    bool m_encryptMetadata = true;
};

// The bytes of a string value: a literal "(...)" with its escapes, or a hex
// "<...>"; nullopt for any other value or one that does not close.
std::optional<std::string> StringBytes(std::string_view value);

// A string value that holds `bytes` exactly, as a hex string "<...>" (safe
// for any bytes, and what an encrypted string is best written as).
std::string HexString(std::string_view bytes);

// The bytes of the first string of an /ID value "[<...> <...>]"; nullopt
// when it holds none.
std::optional<std::string> FirstIdBytes(std::string_view idValue);

}  // namespace kavero::input
