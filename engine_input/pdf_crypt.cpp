// SPDX-License-Identifier: AGPL-3.0-or-later
#include "engine_input/pdf_crypt.h"

#include "engine_input/crypto_primitives.h"
#include "engine_input/pdf_syntax.h"

#include <cstring>

namespace kavero::input {

namespace {

// The bytes every password is padded with (an empty one is all padding).
constexpr std::string_view kPadding(
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
    32);

// Strings of the /Encrypt dictionary (/O, /U, /OE, /UE, /Perms) are 16 to
// 48 bytes; one longer than this is not such a value but damage, and is
// refused rather than hashed.
constexpr std::size_t kMaxEncryptStringBytes = 1024;

// RC4 file keys of the older revisions: 40 to 128 bits in steps of 8.
constexpr std::int64_t kMinKeyBits = 40;
// A /Length of 40 gives 5 key bytes and a /Length of 128 gives 16.
constexpr std::int64_t kMaxRc4KeyBits = 128;

// The dictionary nests its crypt filters two levels deep; deeper is damage.
constexpr int kMaxEncryptNesting = 8;

// The revision 6 hash ends after round 64 once its last byte is at most
// round - 32, which holds by round 32 + 255 at the latest; the bound only
// states that.
constexpr int kMaxHashRounds = 64 + 256;

using Method = SecurityHandler::Method;

// The revision 6 hash of a password with a salt (and, for the owner
// password, the /U string; empty here).
std::string HashR6(std::string_view password, std::string_view salt, std::string_view userKey)
{
    // The first K is SHA-256 of password, salt and userKey, in that order.
    std::string k = crypto::Sha256(std::string(password) + std::string(salt) + std::string(userKey));
    for (int round = 0; round < kMaxHashRounds; ++round) {
        std::string block = std::string(password) + k + std::string(userKey);
        std::string k1;
        // The block is repeated 64 times and then encrypted as one CBC message. Its length is a
        // multiple of 16 whenever the password length is, because K is 32, 48 or 64 bytes.
        k1.reserve(block.size() * 64);
        for (int i = 0; i < 64; ++i) k1 += block;
        // The first 16 bytes of K are the AES-128 key and the next 16 are the IV.
        const crypto::Aes aes(std::string_view(k).substr(0, 16));
        const std::string e = aes.EncryptCbc(std::string_view(k).substr(16, 16), k1);
        unsigned sum = 0;
        // The first 16 encrypted bytes, summed as unsigned values, choose the next hash. For
        // example, a sum of 300 gives 300 % 3 = 0, so SHA-256 is used.
        for (int i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>(e[i]);
        switch (sum % 3) {
        case 0: k = crypto::Sha256(e); break;
        case 1: k = crypto::Sha384(e); break;
        default: k = crypto::Sha512(e); break;
        }
        // `round` counts from zero, so round + 1 is the number of rounds done. After 64 rounds
        // (round 63) the loop stops if the last byte is at most 32.
        if (round >= 63 && static_cast<std::uint8_t>(e.back()) <= round + 1 - 32) break;
    }
    // Only the first 32 bytes are kept, even when K came from SHA-384 or SHA-512.
    return k.substr(0, 32);
}

// A direct value of the dictionary; a reference where a string or number
// stands is not followed (no writer puts one there).
struct EncryptEntries {
    // Borrowed from the caller, which must outlive the helper, as must `why`.
    const Dictionary& dict;
    // Each failing check writes its reason here, so Open can return nullopt without building a
    // message of its own.
    std::string& why;

    bool IsReference(std::string_view key) const
    {
        const auto value = dict.Find(key);
        // True only when the value reads as an "N G R" reference.
        return value && ReadReference(*value);
    }
    std::optional<std::int64_t> Integer(std::string_view key) const
    {
        const auto value = dict.Find(key);
        return value ? ReadInteger(*value) : std::nullopt;
    }
    // The string `key`, at least `minBytes` long; a reason otherwise.
    std::optional<std::string> String(std::string_view key, std::size_t minBytes) const
    {
        const auto value = dict.Find(key);
        if (!value) {
            why = "its /Encrypt dictionary has no /" + std::string(key);
            return std::nullopt;
        }
        auto bytes = StringBytes(*value);
        if (!bytes) {
            why = "the /" + std::string(key) + " of its /Encrypt dictionary is not a string";
            return std::nullopt;
        }
        // A string that is too short or too long is refused; the message reports its actual
        // length.
        if (bytes->size() < minBytes || bytes->size() > kMaxEncryptStringBytes) {
            why = "the /" + std::string(key) + " of its /Encrypt dictionary is " + std::to_string(bytes->size()) +
                  " bytes long, not " + std::to_string(minBytes);
            return std::nullopt;
        }
        return bytes;
    }
};

std::string LittleEndian(std::uint64_t value, int bytes)
{
    std::string out(static_cast<std::size_t>(bytes), '\0');
    // Only the low `bytes` bytes are kept, lowest first. For example, value 0x01020304 with 3
    // bytes gives 04 03 02.
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<char>(value >> (8 * i));
    return out;
}

// The method of the crypt filter named by /StmF or /StrF (a /V 4 or 5
// dictionary). nullopt, with a reason, when it cannot be used.
std::optional<Method> FilterMethod(const Dictionary& dict, std::string_view key, std::int64_t version, std::string& why)
{
    const auto nameValue = dict.Find(key);
    // A missing /StmF or /StrF, like /Identity, leaves that kind of data unencrypted.
    if (!nameValue || IsName(nameValue, "Identity")) return Method::kIdentity;
    const std::size_t p = SkipWhite(*nameValue, 0);
    if (p >= nameValue->size() || (*nameValue)[p] != '/') {
        why = "its /" + std::string(key) + " is not a name";
        return std::nullopt;
    }
    // The name is taken without its slash. It is looked up as a key of /CF, which must be a direct
    // dictionary.
    const std::string_view name = nameValue->substr(p + 1, ValueEnd(*nameValue, p, 1) - p - 1);
    const auto cfValue = dict.Find("CF");
    const auto filters = cfValue ? ParseDictionary(*cfValue, SkipWhite(*cfValue, 0), kMaxEncryptNesting)
                                 : std::nullopt;
    const auto filterValue = filters ? filters->Find(name) : std::nullopt;
    const auto filter = filterValue ? ParseDictionary(*filterValue, SkipWhite(*filterValue, 0), kMaxEncryptNesting)
                                    : std::nullopt;
    if (!filter) {
        why = "its crypt filter /" + std::string(name) + " is not described in /CF";
        return std::nullopt;
    }
    const auto cfm = filter->Find("CFM");
    Method method;
    // A filter with no /CFM, or with /None, encrypts nothing.
    if (!cfm || IsName(cfm, "None"))
        method = Method::kIdentity;
    else if (IsName(cfm, "V2"))
        method = Method::kRC4;
    else if (IsName(cfm, "AESV2"))
        method = Method::kAESV2;
    else if (IsName(cfm, "AESV3"))
        method = Method::kAESV3;
    else {
        why = "its crypt filter uses the method " + std::string(*cfm) + ", which is not known";
        return std::nullopt;
    }
    // AES-256 takes the 32-byte key of /V 5; RC4 and AES-128 the shorter one of /V 4.
    if ((method == Method::kAESV3) != (version == 5) && method != Method::kIdentity) {
        why = "its crypt filter's method does not go with /V " + std::to_string(version);
        return std::nullopt;
    }
    return method;
}

}  // namespace

std::optional<SecurityHandler> SecurityHandler::Open(std::string_view encryptDict, std::string_view firstId,
                                                     std::string& why)
{
    why.clear();
    std::size_t at = SkipWhite(encryptDict, 0);
    // The "N G obj" header is optional, so both the whole object text and a bare dictionary are
    // read.
    if (const auto header = ReadObjectHeader(encryptDict, at)) at = SkipWhite(encryptDict, header->body);
    const auto dict = ParseDictionary(encryptDict, at, kMaxEncryptNesting);
    if (!dict) {
        why = "its /Encrypt dictionary cannot be read";
        return std::nullopt;
    }
    const EncryptEntries entries{*dict, why};
    // These entries must be direct. Open never follows a reference, so one is refused with its key
    // named.
    for (const std::string_view key : {"V", "R", "P", "O", "U", "Length", "OE", "UE", "CF"}) {
        if (entries.IsReference(key)) {
            why = "the /" + std::string(key) + " of its /Encrypt dictionary is a reference to another object";
            return std::nullopt;
        }
    }
    const auto filter = dict->Find("Filter");
    if (!IsName(filter, "Standard")) {
        why = filter ? "it is encrypted by the security handler " + std::string(*filter) + ", not the standard one"
                     : "its /Encrypt dictionary names no security handler";
        return std::nullopt;
    }
    // A missing or non-integer /V reads as 0 and is refused.
    const std::int64_t version = entries.Integer("V").value_or(0);
    if (version != 1 && version != 2 && version != 4 && version != 5) {
        why = "its encryption version /V " + std::to_string(version) + " is not one readers know";
        return std::nullopt;
    }
    const auto revision = entries.Integer("R");
    if (!revision || *revision < 2 || *revision > 6) {
        why = revision ? "its encryption revision /R " + std::to_string(*revision) + " is not one readers know"
                       : "its /Encrypt dictionary has no revision /R";
        return std::nullopt;
    }
    // /V 5 goes only with /R 5 or 6, and /R 5 or 6 only with /V 5.
    if ((version == 5) != (*revision >= 5)) {
        why = "its encryption version and revision do not go together";
        return std::nullopt;
    }
    const auto permissions = entries.Integer("P");
    if (!permissions) {
        why = "its /Encrypt dictionary has no permissions /P";
        return std::nullopt;
    }

    SecurityHandler handler;
    if (const auto flag = dict->Find("EncryptMetadata")) {
        const std::size_t p = SkipWhite(*flag, 0);
        // When the key is present, only a value starting with "false" turns metadata encryption
        // off; any other value turns it on.
        handler.m_encryptMetadata = flag->substr(p, 5) != "false";
    }
    if (version >= 4) {
        const auto streams = FilterMethod(*dict, "StmF", version, why);
        // /StrF is read only when /StmF succeeded, so `why` keeps the first failure.
        const auto strings = streams ? FilterMethod(*dict, "StrF", version, why) : std::nullopt;
        if (!streams || !strings) return std::nullopt;
        handler.m_streamMethod = *streams;
        handler.m_stringMethod = *strings;
    } else {
        // /V 1 and 2 have no crypt filters: streams and strings both use RC4.
        handler.m_streamMethod = handler.m_stringMethod = Method::kRC4;
    }

    if (*revision >= 5) {
        const auto user = entries.String("U", 48);
        const auto userKey = user ? entries.String("UE", 32) : std::nullopt;
        if (!userKey) return std::nullopt;
        // /U holds a 32-byte hash, then an 8-byte validation salt at offset 32, then an 8-byte key
        // salt at offset 40.
        const std::string_view validationSalt = std::string_view(*user).substr(32, 8);
        const std::string_view keySalt = std::string_view(*user).substr(40, 8);
        const bool r6 = *revision == 6;
        // Only the empty user password is tried. Revision 6 uses the iterated hash and revision 5
        // a single SHA-256 of the salt.
        const std::string check = r6 ? HashR6("", validationSalt, "") : crypto::Sha256(validationSalt);
        if (check != std::string_view(*user).substr(0, 32)) {
            why = "it needs a user password: it does not open with the empty one";
            return std::nullopt;
        }
        const std::string intermediate = r6 ? HashR6("", keySalt, "") : crypto::Sha256(keySalt);
        // The 32-byte file key is the first 32 bytes of /UE, decrypted by AES-256 CBC under the
        // intermediate hash with an all-zero IV.
        handler.m_fileKey = crypto::Aes(intermediate).DecryptCbc(std::string(16, '\0'), userKey->substr(0, 32));
        return handler;
    }

    // Revisions 2 to 4: an RC4 (or, with /V 4, AES-128) key from MD5.
    std::int64_t keyBits = 40;
    if (version == 4) {
        keyBits = 128;
    } else if (version == 2) {
        const auto length = dict->Find("Length");
        // A missing /Length means 40 bits, and an unreadable one becomes -1 so the range check
        // refuses it.
        keyBits = length ? ReadInteger(*length).value_or(-1) : 40;
        if (keyBits < kMinKeyBits || keyBits > kMaxRc4KeyBits || keyBits % 8 != 0) {
            why = "its key length /Length " + std::string(length ? *length : "") + " is not one readers know";
            return std::nullopt;
        }
    }
    // Revision 2 always uses a 5-byte key, whatever /Length says.
    const std::size_t keyBytes = *revision == 2 ? 5 : static_cast<std::size_t>(keyBits / 8);
    const auto owner = entries.String("O", 32);
    const auto user = owner ? entries.String("U", 32) : std::nullopt;
    if (!user) return std::nullopt;

    // The empty user password is all padding, so the padding alone stands for it.
    std::string input(kPadding);
    input += owner->substr(0, 32);
    // /P is written as four little-endian bytes of its 32-bit form. For example, -4 becomes FC FF
    // FF FF.
    input += LittleEndian(static_cast<std::uint32_t>(*permissions), 4);
    input += firstId;
    // With unencrypted metadata, revision 4 and later add four 0xFF bytes to the hash input.
    if (*revision >= 4 && !handler.m_encryptMetadata) input += "\xFF\xFF\xFF\xFF";
    std::string key = crypto::Md5(input);
    if (*revision >= 3)
        for (int i = 0; i < 50; ++i) key = crypto::Md5(std::string_view(key).substr(0, keyBytes));
    key.resize(keyBytes);

    bool opens;
    if (*revision == 2) {
        // Revision 2 encrypts the padding with the key and compares all 32 bytes of /U.
        opens = crypto::Rc4(key, kPadding) == std::string_view(*user).substr(0, 32);
    } else {
        // Revisions 3 and later encrypt the MD5 of the padding and the first ID with the key.
        std::string check = crypto::Rc4(key, crypto::Md5(std::string(kPadding) + std::string(firstId)));
        for (int i = 1; i <= 19; ++i) {
            std::string roundKey = key;
            // Each of the 19 further passes uses the key with every byte XORed with the pass
            // number.
            for (char& c : roundKey) c = static_cast<char>(c ^ i);
            check = crypto::Rc4(roundKey, check);
        }
        // Only the first 16 bytes of /U are compared; the rest of /U is not checked.
        opens = check == std::string_view(*user).substr(0, 16);
    }
    if (!opens) {
        why = "it needs a user password: it does not open with the empty one";
        return std::nullopt;
    }
    handler.m_fileKey = std::move(key);
    return handler;
}

std::string SecurityHandler::ObjectKey(Method method, std::int64_t number, std::int64_t generation) const
{
    // AES-256 uses the file key itself for every object.
    if (method == Method::kAESV3) return m_fileKey;
    std::string input = m_fileKey;
    // The low 3 bytes of the object number and the low 2 bytes of the generation are appended. For
    // example, object 12 generation 0 adds 0C 00 00 00 00.
    input += LittleEndian(static_cast<std::uint64_t>(number), 3);
    input += LittleEndian(static_cast<std::uint64_t>(generation), 2);
    // AES-128 object keys get four more bytes of input than RC4 keys, so the two methods derive
    // different keys for the same object.
    if (method == Method::kAESV2) input += "sAlT";
    std::string key = crypto::Md5(input);
    // The key is n + 5 bytes, at most 16. A 5-byte file key gives 10 bytes; a 16-byte key gives
    // 16.
    key.resize(std::min<std::size_t>(m_fileKey.size() + 5, 16));
    return key;
}

Decrypted SecurityHandler::Decrypt(Method method, std::int64_t number, std::int64_t generation,
                                   std::string_view data) const
{
    if (method == Method::kIdentity) return {std::string(data), true};
    const std::string key = ObjectKey(method, number, generation);
    if (method == Method::kRC4) return {crypto::Rc4(key, data), true};
    // AES: a 16-byte IV, then CBC blocks whose last one ends in its padding.
    if (data.size() < 16) return {std::string(), data.empty()};
    const std::string_view body = data.substr(16);
    Decrypted result{crypto::Aes(key).DecryptCbc(data.substr(0, 16), body), true};
    // Any bytes decrypted are kept, but they are marked intact only when the body is whole blocks
    // and the PKCS#7 padding removes cleanly.
    result.intact = body.size() % 16 == 0 && crypto::UnpadPkcs7(result.bytes);
    return result;
}

std::string SecurityHandler::Encrypt(Method method, std::int64_t number, std::int64_t generation,
                                     std::string_view data) const
{
    if (method == Method::kIdentity) return std::string(data);
    const std::string key = ObjectKey(method, number, generation);
    if (method == Method::kRC4) return crypto::Rc4(key, data);
    // The IV comes from a hash of the key, the object and the data, not from
    // a random source, so that outputs are reproducible. CBC asks of its IV
    // that it is not reused for different data under one key and that it
    // cannot be foreseen by whoever chooses the data: both hold, since the
    // hash covers the object and the data (distinct pieces get distinct
    // IVs) and the secret key (nobody without it can compute one). The same
    // data in the same object gives the same bytes, which tells only that
    // they are the same, as any reproducible output must.
    std::string seed = "kavero iv";
    // The key, the object number and generation as 8 bytes each, and the data all go into the IV
    // hash.
    seed += key;
    seed += LittleEndian(static_cast<std::uint64_t>(number), 8);
    seed += LittleEndian(static_cast<std::uint64_t>(generation), 8);
    seed += data;
    const std::string iv = crypto::Sha256(seed).substr(0, 16);
    // The IV is sent first, which is the layout Decrypt expects: 16 bytes of IV, then the padded
    // CBC blocks.
    return iv + crypto::Aes(key).EncryptCbc(iv, crypto::PadPkcs7(data));
}

Decrypted SecurityHandler::DecryptStream(std::int64_t number, std::int64_t generation, std::string_view data) const
{
    return Decrypt(m_streamMethod, number, generation, data);
}

Decrypted SecurityHandler::DecryptString(std::int64_t number, std::int64_t generation, std::string_view bytes) const
{
    return Decrypt(m_stringMethod, number, generation, bytes);
}

std::string SecurityHandler::EncryptStream(std::int64_t number, std::int64_t generation, std::string_view data) const
{
    return Encrypt(m_streamMethod, number, generation, data);
}

std::string SecurityHandler::EncryptString(std::int64_t number, std::int64_t generation, std::string_view bytes) const
{
    return Encrypt(m_stringMethod, number, generation, bytes);
}

std::string SecurityHandler::ChangeStringsIn(std::string_view text, std::int64_t number, std::int64_t generation,
                                             bool encrypt) const
{
    // With no string encryption the text comes back unchanged.
    if (m_stringMethod == Method::kIdentity) return std::string(text);
    std::string out;
    // Strings come back in hex, which doubles their size; the reserve allows for some of that
    // growth.
    out.reserve(text.size() + text.size() / 2);
    std::size_t at = 0;
    // Each step moves past one token (or white space), so the walk ends.
    while (at < text.size()) {
        const std::size_t token = SkipWhite(text, at);
        out.append(text.substr(at, token - at));
        if (token >= text.size()) break;
        const char c = text[token];
        std::size_t end;
        // A '(' starts a literal string, and a '<' not followed by a second '<' starts a hex
        // string.
        if (c == '(' || (c == '<' && text.substr(token, 2) != "<<")) {
            end = c == '(' ? LiteralStringEnd(text, token) : text.find('>', token);
            if (end == npos) {
                out.append(text.substr(token));
                break;
            }
            // find() gives the index of '>', so it is moved one past to include it.
            if (c == '<') ++end;
            const auto bytes = StringBytes(text.substr(token, end - token));
            if (bytes) {
                // Strings are written back as hex strings whichever way they are changed, so a
                // literal string leaves in hex form.
                out += HexString(encrypt ? EncryptString(number, generation, *bytes)
                                         : DecryptString(number, generation, *bytes).bytes);
            } else {
                // A string that cannot be read is copied unchanged.
                out.append(text.substr(token, end - token));
            }
        } else if (c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == ')') {
            // "<<" and ">>" pass through as two bytes; every other delimiter passes as one.
            end = token + (text.substr(token, 2) == "<<" || text.substr(token, 2) == ">>" ? 2 : 1);
            out.append(text.substr(token, end - token));
        } else {
            end = token + 1;  // a name's slash, then its regular bytes
            while (end < text.size() && IsRegular(static_cast<unsigned char>(text[end]))) ++end;
            const std::string_view word = text.substr(token, end - token);
            // After the "stream" keyword everything is copied unchanged, so raw stream bytes are
            // never treated as strings.
            if (word == "stream") {
                out.append(text.substr(token));
                break;
            }
            out.append(word);
        }
        at = end;
    }
    return out;
}

std::string SecurityHandler::DecryptStringsIn(std::string_view text, std::int64_t number,
                                              std::int64_t generation) const
{
    return ChangeStringsIn(text, number, generation, false);
}

std::string SecurityHandler::EncryptStringsIn(std::string_view text, std::int64_t number,
                                              std::int64_t generation) const
{
    return ChangeStringsIn(text, number, generation, true);
}

bool SecurityHandler::StreamIsEncrypted(std::string_view streamDict) const
{
    if (m_streamMethod == Method::kIdentity) return false;
    // A dictionary that cannot be read is treated as encrypted.
    const auto dict = ParseDictionary(streamDict, SkipWhite(streamDict, 0));
    if (!dict) return true;
    const auto type = dict->Find("Type");
    // Cross-reference streams are never encrypted.
    if (IsName(type, "XRef")) return false;
    if (IsName(type, "Metadata") && !m_encryptMetadata) return false;
    // A stream with its own crypt filter first: without a /Name in its
    // parameters that filter is the identity one.
    if (const auto filters = dict->Find("Filter")) {
        std::size_t p = SkipWhite(*filters, 0);
        // With an array of filters, only the first one is examined.
        if (p < filters->size() && (*filters)[p] == '[') p = SkipWhite(*filters, p + 1);
        const std::size_t end = ValueEnd(*filters, p, 1);
        if (end != npos && IsName(filters->substr(p, end - p), "Crypt")) {
            // Its parameters: a dictionary, or the first of an array of them.
            std::string_view parms = dict->Find("DecodeParms").value_or("");
            std::size_t q = SkipWhite(parms, 0);
            // As with /Filter, only the first entry of a /DecodeParms array is read.
            if (q < parms.size() && parms[q] == '[') q = SkipWhite(parms, q + 1);
            const auto own = ParseDictionary(parms, q, kMaxEncryptNesting);
            const auto name = own ? own->Find("Name") : std::nullopt;
            // A stream with its own Crypt filter counts as encrypted only when that filter names
            // something other than /Identity.
            return name && !IsName(name, "Identity");
        }
    }
    return true;
}

std::string SecurityHandler::MethodName() const
{
    switch (m_streamMethod) {
    // The key size is reported in bits. For example, a 5-byte key gives "RC4 40-bit".
    case Method::kRC4: return "RC4 " + std::to_string(m_fileKey.size() * 8) + "-bit";
    case Method::kAESV2: return "AES-128";
    case Method::kAESV3: return "AES-256";
    case Method::kIdentity: break;
    }
    return "no encryption of streams";
}

std::optional<std::string> StringBytes(std::string_view value)
{
    const std::size_t begin = SkipWhite(value, 0);
    if (begin >= value.size()) return std::nullopt;
    std::string out;
    if (value[begin] == '(') {
        const std::size_t end = LiteralStringEnd(value, begin);
        if (end == npos) return std::nullopt;
        // LiteralStringEnd points one past the closing ')', so both parentheses are left out.
        const std::string_view s = value.substr(begin + 1, end - begin - 2);
        for (std::size_t i = 0; i < s.size(); ++i) {
            char c = s[i];
            if (c == '\r') {
                // An end of line in a string reads as one line feed.
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                out += '\n';
                continue;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash at the very end adds nothing.
            if (++i >= s.size()) break;
            c = s[i];
            switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            // A backslash before an end of line continues the line, so nothing is added.
            case '\r':
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (c >= '0' && c <= '7') {
                    int code = 0;
                    std::size_t digits = 0;
                    // At most three octal digits are read. `& 0xff` keeps the byte in range, so
                    // "\777" (511) becomes 255.
                    while (digits < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7') {
                        code = code * 8 + (s[i] - '0');
                        ++i, ++digits;
                    }
                    // Steps back one, so the for loop's ++i lands on the first character after the
                    // digits.
                    --i;
                    out += static_cast<char>(code & 0xff);
                } else {
                    out += c;  // \( \) \\ and an unknown escape: the character itself
                }
            }
        }
        return out;
    }
    // A '<' followed by a second '<' starts a dictionary, not a hex string.
    if (value[begin] != '<' || (begin + 1 < value.size() && value[begin + 1] == '<')) return std::nullopt;
    int high = -1;
    for (std::size_t i = begin + 1; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (c == '>') {
            // An odd digit count is padded with a zero digit. For example, "<A>" gives the byte
            // 0xA0.
            if (high >= 0) out += static_cast<char>(high << 4);  // an odd digit count ends in 0
            return out;
        }
        if (IsWhite(c)) continue;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (high < 0) {
            high = digit;
        } else {
            out += static_cast<char>((high << 4) | digit);
            high = -1;
        }
    }
    // A hex string with no closing '>' is refused.
    return std::nullopt;
}

std::string HexString(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2 + 2);
    out += '<';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Each byte becomes two uppercase digits; 0x0F becomes "0F".
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    out += '>';
    return out;
}

std::optional<std::string> FirstIdBytes(std::string_view idValue)
{
    const std::size_t open = SkipWhite(idValue, 0);
    if (open >= idValue.size() || idValue[open] != '[') return std::nullopt;
    const std::size_t first = SkipWhite(idValue, open + 1);
    // Only the first element of the /ID array is read; whatever follows it is ignored.
    const std::size_t end = ValueEnd(idValue, first, 1);
    if (end == npos) return std::nullopt;
    return StringBytes(idValue.substr(first, end - first));
}

}  // namespace kavero::input
