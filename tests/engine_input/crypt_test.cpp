// SPDX-License-Identifier: AGPL-3.0-or-later
// The hashes and ciphers against their standard test vectors, and the
// security handler against files qpdf encrypts: it must read what qpdf
// wrote, and what it writes into such a file must read in qpdf, poppler and
// the handler alike.

#include "engine_input/crypto_primitives.h"
#include "engine_input/pdf_crypt.h"
#include "engine_input/pdf_syntax.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kavero::test {
namespace {

using input::npos;
namespace crypto = input::crypto;

// Writes each byte as two lowercase hex digits, high nibble first, so byte 0xA5 becomes "a5"; the
// cast to unsigned char keeps bytes above 0x7f from shifting to a negative index into kDigits.
std::string Hex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

// Reads the text two digits at a time, so "0a0b" gives the bytes 0x0a and 0x0b; the i + 1 bound
// drops a trailing odd digit, and std::stoi throws on a pair that starts with no hex digit, so
// only well-formed vectors are passed in.
std::string Unhex(std::string_view hex)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// --- The primitives ---------------------------------------------------------

TEST(CryptoPrimitivesTest, HashesMatchTheStandardVectors)
{
    using Hash = std::function<std::string(std::string_view)>;
    // at() on this map throws for a name not listed here, so a misspelt hash in a case fails the
    // test instead of being skipped.
    const std::map<std::string, Hash> hashes = {
        {"MD5", crypto::Md5}, {"SHA-256", crypto::Sha256}, {"SHA-384", crypto::Sha384}, {"SHA-512", crypto::Sha512}};
    // These 56 bytes leave no room for SHA-256's 8-byte length field in one 64-byte block, so its
    // padding spills into a second block.
    const std::string twoBlocks256 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // At 112 bytes this spills into a second 128-byte block for SHA-384 and SHA-512, whose length
    // field takes 16 bytes; the 111- and 112-byte runs of 'a' below sit on that same edge.
    const std::string twoBlocks512 = "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
                                     "qrlmnopqrsmnopqrstnopqrstu";
    struct Case {
        const char* hash;
        std::string input;
        const char* digest;
    } cases[] = {
        // RFC 1321, appendix A.5.
        {"MD5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"MD5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        // Lengths around the padding's edges: 55 bytes fit one block with the length, 56 do not.
        {"MD5", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
        {"MD5", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
        {"MD5", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
        {"MD5", std::string(1000000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
        // FIPS 180-4's examples (as published with it).
        {"SHA-256", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"SHA-256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA-256", twoBlocks256, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA-256", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"SHA-256", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"SHA-256", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"SHA-384", "",
         "38b060a751ac96384cd9327eb1b1e36a21fdb71114be07434c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b"},
        {"SHA-384", "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"SHA-384", twoBlocks512,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"SHA-384", std::string(111, 'a'),
         "3c37955051cb5c3026f94d551d5b5e2ac38d572ae4e07172085fed81f8466b8f90dc23a8ffcdea0b8d8e58e8fdacc80a"},
        {"SHA-384", std::string(112, 'a'),
         "187d4e07cb306103c69967bf544d0dfbe9042577599c73c330abc0cb64c61236d5ed565ee19119d8c31779a38f791fcd"},
        {"SHA-512", "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"SHA-512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"SHA-512", twoBlocks512,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {"SHA-512", std::string(128, 'a'),
         "b73d1929aa615934e61a871596b3f3b33359f42b8175602e89f7e06e5f658a24"
         "3667807ed300314b95cacdd579f3e33abdfbe351909519a846d465c59582f321"},
        {"SHA-512", std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        // The trace names the hash and the input's length instead of printing inputs of up to a
        // million bytes.
        SCOPED_TRACE(std::string(c.hash) + " of " + std::to_string(c.input.size()) + " bytes");
        EXPECT_EQ(Hex(hashes.at(c.hash)(c.input)), c.digest);
    }
}

TEST(CryptoPrimitivesTest, Rc4MatchesKnownVectors)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // RC4 is its own inverse, so the same call that turns the plaintext into the cipher must
        // turn the unhexed cipher back into the plaintext.
        EXPECT_EQ(Hex(crypto::Rc4(c.key, c.plain)), c.cipher);
        EXPECT_EQ(crypto::Rc4(c.key, Unhex(c.cipher)), c.plain);
    }
    // RFC 6229: the keystream of the 40-bit key 0102030405 (PDF's shortest).
    EXPECT_EQ(Hex(crypto::Rc4(Unhex("0102030405"), std::string(16, '\0'))), "b2396305f03dc027ccc3524a0a1118a8");
}

TEST(CryptoPrimitivesTest, AesMatchesFips197AndSp800_38a)
{
    // FIPS 197, appendix C: one block under each key size.
    struct Block {
        const char* key;
        const char* cipher;
    } blocks[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const Block& b : blocks) {
        SCOPED_TRACE(b.key);
        const crypto::Aes aes(Unhex(b.key));
        // ASSERT ends this case at a refused key before the block operations run on it.
        ASSERT_TRUE(aes.Valid());
        crypto::Aes::Block block;
        const std::string plain = Unhex("00112233445566778899aabbccddeeff");
        // The plaintext is exactly 16 bytes, so the copy fills the whole Block and writes nothing
        // past it.
        std::copy(plain.begin(), plain.end(), block.begin());
        aes.EncryptBlock(block);
        // Encryption works in place, so block now holds the ciphertext; its storage is viewed as
        // 16 chars for Hex.
        EXPECT_EQ(Hex(std::string_view(reinterpret_cast<const char*>(block.data()), 16)), b.cipher);
        // Decrypting the same Block in place must give back the plaintext, which checks the
        // inverse cipher under each key size.
        aes.DecryptBlock(block);
        EXPECT_EQ(std::string(block.begin(), block.end()), plain);
    }

    // SP 800-38A, F.2.1 to F.2.6: four blocks in CBC mode.
    const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
    // Four whole 16-byte blocks; the expected ciphertexts are 64 bytes as well, so EncryptCbc adds
    // no padding and DecryptCbc strips none, leaving padding to PadPkcs7 and UnpadPkcs7.
    const std::string plain = Unhex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Chain {
        const char* key;
        const char* cipher;
    } chains[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    for (const Chain& c : chains) {
        SCOPED_TRACE(c.key);
        const crypto::Aes aes(Unhex(c.key));
        // Each ciphertext block feeds the next block's XOR, so a wrong IV or wrong chaining shows
        // from the first 16 bytes on.
        EXPECT_EQ(Hex(aes.EncryptCbc(iv, plain)), c.cipher);
        EXPECT_EQ(aes.DecryptCbc(iv, Unhex(c.cipher)), plain);
    }

    // Keys of other lengths make no cipher, and its operations give nothing.
    const crypto::Aes wrong(std::string(24, 'k'));
    // Only the 16- and 32-byte keys above are accepted; 24 bytes, though a standard AES key
    // length, must make an invalid cipher.
    EXPECT_FALSE(wrong.Valid());
    // An invalid cipher returns an empty string instead of ciphertext, so emptiness is how its
    // failure shows.
    EXPECT_TRUE(wrong.EncryptCbc(iv, plain).empty());
}

TEST(CryptoPrimitivesTest, PaddingIsAddedAndCheckedByItsLastBlock)
{
    // Sizes on both sides of a block edge, 15, 16 and 17 bytes, plus empty input.
    for (const std::size_t size : {0u, 1u, 15u, 16u, 17u}) {
        SCOPED_TRACE(size);
        const std::string data(size, 'x');
        std::string padded = crypto::PadPkcs7(data);
        // A pad always adds between 1 and 16 bytes, so sizes round up and whole blocks gain a full
        // block: 0 and 15 become 16, 16 and 17 become 32.
        EXPECT_EQ(padded.size(), (size / 16 + 1) * 16);
        // UnpadPkcs7 strips the padding in place and returns whether it was well formed; the next
        // check wants the original data back.
        EXPECT_TRUE(crypto::UnpadPkcs7(padded));
        EXPECT_EQ(padded, data);
    }
    struct Bad {
        const char* name;
        std::string data;
    } bad[] = {
        {"empty", ""},
        {"not whole blocks", std::string(17, '\x01')},
        {"zero pad byte", std::string(15, 'x') + '\0'},
        {"pad byte above 16", std::string(15, 'x') + '\x11'},
        {"pad bytes that differ", std::string(13, 'x') + "\x02\x03\x03"},
    };
    // Not const, since UnpadPkcs7 works on its argument in place; each bad input must be refused
    // and left exactly as it was.
    for (Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string before = b.data;
        EXPECT_FALSE(crypto::UnpadPkcs7(b.data));
        EXPECT_EQ(b.data, before);
    }
}

// --- Strings as PDF writes them ---------------------------------------------

TEST(PdfCryptTest, StringValuesReadAsTheirBytes)
{
    // bytes is nullopt where the value is no string or cannot be read as one, and otherwise holds
    // the decoded bytes.
    struct Case {
        const char* name;
        std::string value;
        std::optional<std::string> bytes;
    } cases[] = {
        {"plain literal", "(abc)", "abc"},
        {"nested parentheses and escapes", "(a(b)\\)\\\\\\n)", "a(b))\\\n"},
        {"octal escapes of one to three digits", "(\\0\\12\\101\\1234)", std::string("\0\n" "AS4", 5)},
        {"escaped line end continues the string", "(ab\\\r\ncd)", "abcd"},
        {"bare CR LF reads as one line feed", "(a\r\nb\rc)", "a\nb\nc"},
        {"hex with blanks and both cases", " <4a 6B>", "Jk"},
        {"hex with an odd digit count", "<414>", "A@"},
        {"empty hex", "<>", ""},
        {"hex with a foreign character", "<41G1>", std::nullopt},
        {"unclosed literal", "(abc", std::nullopt},
        {"a dictionary is no string", "<< /A 1 >>", std::nullopt},
        {"a name is no string", "/Name", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the octal case, \0 gives a NUL, \12 a line feed, \101 'A', and \1234 reads only
        // three digits, 'S', leaving '4' as a plain character; "<414>" reads its odd last digit as
        // 40, giving "A@".
        EXPECT_EQ(input::StringBytes(c.value), c.bytes);
    }
    // The length 7 keeps the leading NUL from ending the string; these bytes, NUL, 0xFF, both
    // parentheses, backslash and angle brackets, come out of HexString as uppercase hex in angle
    // brackets and must read back unchanged.
    const std::string any("\0\xff()\\<>", 7);
    EXPECT_EQ(input::HexString(any), "<00FF28295C3C3E>");
    EXPECT_EQ(input::StringBytes(input::HexString(any)), any);

    // FirstIdBytes takes the first element of an /ID array, hex or literal; a bare string or an
    // empty array gives nothing.
    EXPECT_EQ(input::FirstIdBytes("[<0102> <0304>]"), std::string("\x01\x02"));
    EXPECT_EQ(input::FirstIdBytes("[(ab)(cd)]"), std::string("ab"));
    EXPECT_FALSE(input::FirstIdBytes("<0102>"));
    EXPECT_FALSE(input::FirstIdBytes("[]"));
}

// --- Damaged or foreign dictionaries ------------------------------------------

// A revision 3 dictionary whose /O and /U are of the right size (the key
// check then fails, which is not what these cases are about).
std::string Rc4Dictionary(std::string_view change)
{
    // 64 hex digits make 32 bytes, the length revision 3 takes for /O and /U, so size checks pass
    // and only the password check can fail.
    const std::string o = "/O <" + std::string(64, 'A') + ">";
    const std::string u = "/U <" + std::string(64, 'B') + ">";
    // The change goes last, before the closing >>, so a case can add a key; cases that alter a key
    // already there use replace on the result.
    return "<< /Filter /Standard /V 2 /R 3 /Length 128 /P -4 " + o + " " + u + " " + std::string(change) + " >>";
}

TEST(PdfCryptTest, DictionariesThatCannotBeUsedAreRefusedWithAReason)
{
    struct Case {
        const char* name;
        // The /Encrypt dictionary's own text, as the handler receives it.
        std::string dict;
        const char* reason;  // a part of the reason given
    } cases[] = {
        {"not a dictionary", "<< /Filter /Standard", "cannot be read"},
        {"another security handler", "<< /Filter /Adobe.PubSec /V 4 /R 4 >>", "Adobe.PubSec"},
        {"no handler named", "<< /V 2 /R 3 >>", "names no security handler"},
        {"revision 7", "<< /Filter /Standard /V 5 /R 7 /P -4 >>", "/R 7"},
        {"revision missing", "<< /Filter /Standard /V 2 /P -4 >>", "no revision"},
        {"unpublished version 3", "<< /Filter /Standard /V 3 /R 3 /P -4 >>", "/V 3"},
        {"version and revision apart", "<< /Filter /Standard /V 5 /R 4 /P -4 >>", "do not go together"},
        {"missing /P", "<< /Filter /Standard /V 2 /R 3 /O (x) /U (y) >>", "/P"},
        {"missing /O", "<< /Filter /Standard /V 2 /R 3 /P -4 /U <" + std::string(64, 'B') + "> >>", "no /O"},
        {"/U too short", "<< /Filter /Standard /V 2 /R 3 /P -4 /O <" + std::string(64, 'A') + "> /U <0102> >>",
         "/U of its /Encrypt dictionary is 2 bytes long"},
        {"/O not a string", Rc4Dictionary("").replace(0, 2, "<< /O 12 ") , "/O"},
        {"/U a reference", "<< /Filter /Standard /V 2 /R 3 /P -4 /U 9 0 R >>", "reference"},
        {"huge /Length", Rc4Dictionary("").replace(Rc4Dictionary("").find("/Length 128"), 11, "/Length 99999999999"),
         "/Length 99999999999"},
        {"/Length not in bits", Rc4Dictionary("").replace(Rc4Dictionary("").find("/Length 128"), 11, "/Length 44"),
         "/Length 44"},
        {"/U of revision 6 too short",
         "<< /Filter /Standard /V 5 /R 6 /P -4 /StmF /StdCF /StrF /StdCF"
         " /CF << /StdCF << /CFM /AESV3 >> >> /U <0102> /UE <0304> >>",
         "/U of its /Encrypt dictionary is 2 bytes long, not 48"},
        {"crypt filter not described", "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF >>", "not described in /CF"},
        {"unknown crypt method",
         "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV9 >> >> >>", "/AESV9"},
        {"AES-256 with version 4",
         "<< /Filter /Standard /V 4 /R 4 /P -4 /StmF /StdCF /CF << /StdCF << /CFM /AESV3 >> >> >>", "/V 4"},
        {"an empty user password that does not check", Rc4Dictionary(""), "needs a user password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // Every case uses the same 16-byte file identifier; each dictionary must be refused, and
        // why must say which part is at fault.
        EXPECT_FALSE(input::SecurityHandler::Open(c.dict, "0123456789abcdef", why));
        // Matching only a part of the reason lets the wording around it change; the full reason is
        // printed when it does not match.
        EXPECT_NE(why.find(c.reason), npos) << why;
    }
}

// --- Real files, encrypted by qpdf --------------------------------------------

// Objects of a file as "N G obj" ... "endobj", by number (later ones win).
struct FileObject {
    // Passed with the object number to the handler's per-object calls, so it comes from the "N G
    // obj" header.
    std::int64_t generation = 0;
    std::string dict;    // the object's dictionary
    std::string stream;  // its stream data (by a direct /Length), if any
};

// Scans one line at a time and tries to read an object header at each line's start, so only
// objects whose "N G obj" begins a line are found.
std::map<std::int64_t, FileObject> ObjectsOf(std::string_view file)
{
    std::map<std::int64_t, FileObject> objects;
    for (std::size_t line = 0; line < file.size();) {
        const std::size_t next = file.find('\n', line);
        const auto header = input::ReadObjectHeader(file, line);
        if (header) {
            FileObject object;
            object.generation = header->generation;
            // Whitespace after the header is skipped before the dictionary; an object whose body
            // is not a dictionary is still stored, with dict and stream left empty.
            const std::size_t open = input::SkipWhite(file, header->body);
            if (const auto dict = input::ParseDictionary(file, open)) {
                object.dict = std::string(file.substr(dict->begin, dict->end - dict->begin));
                const std::size_t keyword = input::SkipWhite(file, dict->end);
                const auto length = dict->Find("Length");
                // Stream data is taken only when the "stream" keyword follows the dictionary and
                // its /Length reads as an integer.
                if (file.substr(keyword, 6) == "stream" && length && input::ReadInteger(*length)) {
                    std::size_t data = keyword + 6;
                    // One CR and then one LF are skipped after the keyword, so data after either
                    // "stream\r\n" or "stream\n" starts at its first byte.
                    if (file[data] == '\r') ++data;
                    if (file[data] == '\n') ++data;
                    object.stream = std::string(file.substr(data, static_cast<std::size_t>(*input::ReadInteger(*length))));
                }
            }
            // Assignment, not insert, so an object met again, as an incremental update rewrites
            // it, replaces the earlier entry.
            objects[header->number] = object;
        }
        // A last line without a line feed ends the scan once it has been tried.
        if (next == npos) break;
        line = next + 1;
    }
    return objects;
}

// A one-page file with an uncompressed content stream and a title.
const std::string kContent = "BT /F1 24 Tf 72 700 Td (Hello from the plain file) Tj ET\n";
// Must equal what object 6's escaped literal reads as, since the tests compare decrypted titles
// with it.
const std::string kTitle = "A title (with parentheses)";

// Builds a classic PDF by hand: objects 1 to 6 in order, a cross-reference table of their byte
// offsets, and a trailer naming the catalog and /Info.
std::string PlainPdf()
{
    // Element i becomes object i + 1; the page refers to 4 (content) and 5 (font) and the trailer
    // to 1 and 6, so reordering breaks those references.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(kContent.size()) + " >>\nstream\n" + kContent + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Title (A title \\(with parentheses\\)) >>",
    };
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // Each offset is taken before the "N 0 obj" line is appended, so it points at the header
        // as the xref table needs.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The first entry is object 0, the head of the free list, so the subsection starting at 0
    // counts offsets.size() + 1 entries.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // An entry is 20 characters, for example "0000000009 00000 n \n" for an object at byte 9;
        // the 21st holds snprintf's terminating NUL.
        char entry[21];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    // /Size 7 is one more than the highest object number, 6.
    pdf += "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

struct EncryptedFile {
    std::string bytes;
    std::string trailer;  // the last trailer dictionary
    // Every object ObjectsOf found in the encrypted bytes, keyed by number.
    std::map<std::int64_t, FileObject> objects;
    // The object number of the trailer's /Encrypt reference, or 0 when that does not read, which
    // matches no object.
    std::int64_t encryptNumber = 0;
};

// The plain file encrypted by qpdf with `options` (its --encrypt arguments
// after the two passwords), streams left uncompressed so that the decrypted
// content can be compared with what was written.
EncryptedFile Encrypt(const TempDir& dir, const std::string& userPassword, const std::string& options)
{
    // Each call writes plain.pdf and encrypted.pdf in dir, so a second call on the same dir
    // overwrites the first call's files.
    const auto plain = dir / "plain.pdf";
    const auto encrypted = dir / "encrypted.pdf";
    WriteFile(plain, PlainPdf());
    std::string report;
    // --object-streams=disable keeps each object as its own "N G obj" text for ObjectsOf;
    // --allow-weak-crypto is for the RC4 variants; the owner password is fixed, while the user
    // password and paths go in single quotes for the shell.
    const int status = RunCommand("qpdf --allow-weak-crypto --object-streams=disable --stream-data=uncompress --encrypt '" +
                                      userPassword + "' owner " + options + " -- '" + plain.string() + "' '" +
                                      encrypted.string() + "'",
                                  report);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value; a failure prints qpdf's report.
    EXPECT_EQ(status, 0) << report;
    EncryptedFile file;
    file.bytes = ReadFile(encrypted);
    // rfind picks the last trailer in the file.
    const std::size_t trailer = file.bytes.rfind("trailer");
    const std::size_t open = file.bytes.find("<<", trailer);
    const auto dict = input::ParseDictionary(file.bytes, open);
    if (trailer == npos || !dict) {
        ADD_FAILURE() << "qpdf wrote no trailer";
        return file;
    }
    // Only the dictionary's text is kept, without the keyword and the startxref that follow.
    file.trailer = file.bytes.substr(dict->begin, dict->end - dict->begin);
    // ReadReference gives the object number of an "N G R" value.
    file.encryptNumber = input::ReadReference(dict->Find("Encrypt").value_or("")).value_or(0);
    file.objects = ObjectsOf(file.bytes);
    return file;
}

// PDF's standard key derivation for revisions 2 to 4 mixes in the first /ID string, so the handler
// is opened with it and the /Encrypt dictionary, both found in what Encrypt parsed.
std::optional<input::SecurityHandler> OpenFile(const EncryptedFile& file, std::string& why)
{
    const auto trailer = input::ParseDictionary(file.trailer, 0);
    const auto id = input::FirstIdBytes(trailer->Find("ID").value_or(""));
    const auto encrypt = file.objects.find(file.encryptNumber);
    // A file lacking either gets a reason of its own, telling a test problem apart from a refusal
    // by the handler.
    if (!id || encrypt == file.objects.end()) {
        why = "the test found no /ID or /Encrypt";
        return std::nullopt;
    }
    // Open fills why when it refuses.
    return input::SecurityHandler::Open(encrypt->second.dict, *id, why);
}

// The value of one line of pdfinfo's report ("Title:     A title").
std::string InfoLine(std::string report, const std::string& key)
{
    // A leading line feed lets a key on the report's first line match "\n" + key + ":" like the
    // others.
    report.insert(0, "\n");
    const std::size_t at = report.find("\n" + key + ":");
    if (at == npos) return {};
    // at + key.size() + 2 steps over the line feed, the key and the colon: in "\nTitle:     A
    // title", at is 0, the search starts at 7 and the value at "A".
    const std::size_t value = report.find_first_not_of(' ', at + key.size() + 2);
    // If the value is on the last line with no line feed, find gives npos and substr takes the
    // rest of the report.
    return report.substr(value, report.find('\n', value) - value);
}

// "command -v" fails for a program not on the path, and the && chain makes any one missing fail
// the whole command.
bool HaveTools()
{
    std::string out;
    return RunCommand("command -v qpdf && command -v pdftotext && command -v pdfinfo && command -v mutool", out) == 0;
}

// Pairs qpdf's options for one encryption variant with what the handler must report for it.
struct Method {
    const char* options;  // qpdf's, after the passwords
    const char* name;     // the handler's
    // False only where --cleartext-metadata is given.
    bool metadataEncrypted;
};
// RC4 at 40 and 128 bits, AES-128 with and without encrypted metadata, and AES-256 both as
// revision 5 (--force-R5) and under qpdf's plain 256 option.
const Method kMethods[] = {
    {"40", "RC4 40-bit", true},
    {"128 --use-aes=n", "RC4 128-bit", true},
    {"128 --use-aes=y", "AES-128", true},
    {"128 --use-aes=y --cleartext-metadata", "AES-128", false},
    {"256 --force-R5", "AES-256", true},
    {"256", "AES-256", true},
};

TEST(PdfCryptTest, FilesQpdfEncryptsDecryptToWhatWasWritten)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    for (const Method& method : kMethods) {
        SCOPED_TRACE(method.options);
        TempDir dir;
        // An empty user password, so each handler opens without one.
        const EncryptedFile file = Encrypt(dir, "", method.options);
        std::string why;
        const auto handler = OpenFile(file, why);
        ASSERT_TRUE(handler) << why;
        EXPECT_EQ(handler->MethodName(), method.name);
        EXPECT_EQ(handler->EncryptsMetadata(), method.metadataEncrypted);

        // qpdf renumbers objects: find the content stream and the title by
        // what they decrypt to, and check that the bytes in the file differ.
        bool foundContent = false, foundTitle = false;
        for (const auto& [number, object] : file.objects) {
            // The /Encrypt dictionary is skipped: its strings, such as /O and /U, are not
            // encrypted.
            if (number == file.encryptNumber) continue;
            if (!object.stream.empty()) {
                // Every stream found must count as encrypted; the plain file has no metadata
                // stream that could stay plain.
                EXPECT_TRUE(handler->StreamIsEncrypted(object.dict));
                const input::Decrypted data = handler->DecryptStream(number, object.generation, object.stream);
                // intact must hold for data qpdf wrote whole.
                EXPECT_TRUE(data.intact);
                // Objects are matched by what they decrypt to, since their numbers may change.
                if (data.bytes == kContent) {
                    foundContent = true;
                    // The stored bytes must not show the plaintext, so the stream was encrypted
                    // and not merely copied.
                    EXPECT_EQ(object.stream.find("Hello"), npos);
                }
            }
            // Every object's dictionary is searched, so the title is found whichever number /Info
            // got.
            const auto dict = input::ParseDictionary(object.dict, 0);
            const auto title = dict ? dict->Find("Title") : std::nullopt;
            if (title) {
                const auto bytes = input::StringBytes(*title);
                ASSERT_TRUE(bytes);
                // The stored bytes must differ from the title, or decrypting them would prove
                // nothing.
                EXPECT_NE(*bytes, kTitle);
                const input::Decrypted text = handler->DecryptString(number, object.generation, *bytes);
                EXPECT_TRUE(text.intact);
                EXPECT_EQ(text.bytes, kTitle);
                foundTitle = true;

                // The whole dictionary decrypted, and moved to another number.
                const std::string plain = handler->DecryptStringsIn(object.dict, number, object.generation);
                EXPECT_EQ(plain, "<< /Title " + input::HexString(kTitle) + " >>");
                // Re-encrypted under number + 100, the title must decrypt when given the number it
                // was encrypted under.
                const std::string moved = handler->EncryptStringsIn(plain, number + 100, 0);
                const auto movedDict = input::ParseDictionary(moved, 0);
                ASSERT_TRUE(movedDict);
                const auto movedTitle = input::StringBytes(movedDict->Find("Title").value_or(""));
                ASSERT_TRUE(movedTitle);
                EXPECT_EQ(handler->DecryptString(number + 100, 0, *movedTitle).bytes, kTitle);
            }
        }
        // Both must be found for each variant, or the loop above checked nothing.
        EXPECT_TRUE(foundContent);
        EXPECT_TRUE(foundTitle);
    }
}

// What the rescue does: an incremental update whose new objects are
// encrypted by the handler, with the trailer keeping /Encrypt and /ID. The
// file must then read in qpdf (a strict reader), poppler and MuPDF, new
// stream, new string and old content alike.
TEST(PdfCryptTest, AnUpdateEncryptedByTheHandlerReadsInOtherReaders)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    // Ends with a line feed; qpdf's filtered output below must equal it byte for byte.
    const std::string added = "BT /F1 24 Tf 72 600 Td (Added by the update) Tj ET\n";
    // What pdfinfo must show for the escaped literal written below.
    const std::string newTitle = "Mended (title)";
    for (const Method& method : kMethods) {
        SCOPED_TRACE(method.options);
        TempDir dir;
        const EncryptedFile file = Encrypt(dir, "", method.options);
        std::string why;
        const auto handler = OpenFile(file, why);
        ASSERT_TRUE(handler) << why;
        const auto trailer = input::ParseDictionary(file.trailer, 0);
        ASSERT_TRUE(trailer);

        // The page gets a second content stream; the file a new /Info.
        std::int64_t pageNumber = 0;
        // page starts as a copy of the page object's dictionary text, so offsets within
        // object.dict apply to it.
        std::string page;
        for (const auto& [number, object] : file.objects) {
            const auto dict = input::ParseDictionary(object.dict, 0);
            if (dict && input::IsName(dict->Find("Type"), "Page")) {
                pageNumber = number;
                const auto contents = dict->Find("Contents");
                ASSERT_TRUE(contents);
                page = object.dict;
                // contents is a view into object.dict, so its distance from the start is its
                // offset in the copy; a /Contents of 4 0 R becomes [4 0 R XX 0 R].
                page.replace(contents->data() - object.dict.data(), contents->size(),
                             "[" + std::string(*contents) + " " + "XX 0 R]");
            }
        }
        ASSERT_NE(pageNumber, 0);
        // /Size is one past the highest number in use, so it and the next number are free for the
        // new stream and /Info.
        const std::int64_t size = *input::ReadInteger(*trailer->Find("Size"));
        const std::int64_t streamNumber = size, infoNumber = size + 1;
        // The placeholder is filled only now that the new stream's number is known.
        page.replace(page.find("XX"), 2, std::to_string(streamNumber));
        // Encrypted under the number and generation 0 that its object header below carries.
        const std::string data = handler->EncryptStream(streamNumber, 0, added);
        // Two calls must give the same bytes; the AES variants derive their IV instead of drawing
        // it at random, as a later test checks.
        EXPECT_EQ(handler->EncryptStream(streamNumber, 0, added), data) << "encryption is not reproducible";
        // The new /Info as the rescue would compose it: plain text, its
        // strings encrypted afterwards (a literal with escapes, a hex one).
        const std::string info = handler->EncryptStringsIn(
            "<< /Title (Mended \\(title\\)) /Author <" + Hex("Kavero") + "> >>", infoNumber, 0);

        // The update opens with a line feed so its first object header starts a line even if the
        // file did not end with one.
        std::string update = "\n";
        std::map<std::int64_t, std::size_t> offsets;
        // Offsets are absolute: the old file's length plus what the update holds so far, taken
        // before each object is appended.
        offsets[pageNumber] = file.bytes.size() + update.size();
        update += std::to_string(pageNumber) + " 0 obj\n" + page + "\nendobj\n";
        offsets[streamNumber] = file.bytes.size() + update.size();
        // /Length counts only the encrypted data; the line feed before endstream lies outside it.
        update += std::to_string(streamNumber) + " 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" +
                  data + "\nendstream\nendobj\n";
        offsets[infoNumber] = file.bytes.size() + update.size();
        update += std::to_string(infoNumber) + " 0 obj\n" + info + "\nendobj\n";
        const std::size_t xref = file.bytes.size() + update.size();
        update += "xref\n";
        // The numbers are not contiguous, the page keeping its old one, so each object gets a
        // one-entry subsection "N 1"; the map yields them in ascending order.
        for (const auto& [number, offset] : offsets) {
            char entry[21];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
            update += std::to_string(number) + " 1\n" + entry;
        }
        // The old startxref value becomes /Prev; substr starts just after the 9-letter keyword and
        // stoul skips the line feed before the number.
        const std::size_t previous = std::stoul(file.bytes.substr(file.bytes.rfind("startxref") + 9));
        // /Root, /Encrypt and /ID are copied as written, so readers derive the same key for old
        // and new objects; /Prev chains the new table to the old one.
        update += "trailer\n<< /Size " + std::to_string(infoNumber + 1) + " /Root " +
                  std::string(*trailer->Find("Root")) + " /Info " + std::to_string(infoNumber) + " 0 R /Encrypt " +
                  std::string(*trailer->Find("Encrypt")) + " /ID " + std::string(*trailer->Find("ID")) +
                  " /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        const auto path = dir / "updated.pdf";
        // The update is appended, so every old byte offset stays valid.
        WriteFile(path, file.bytes + update);

        std::string out;
        // qpdf --check exits nonzero when it finds damage, so success means qpdf found none.
        EXPECT_EQ(RunCommand("qpdf --check '" + path.string() + "'", out), 0) << out;
        // --filtered-stream-data prints the stream decrypted and decoded, which must equal added
        // exactly.
        EXPECT_EQ(RunCommand("qpdf --show-object=" + std::to_string(streamNumber) + " --filtered-stream-data '" +
                                 path.string() + "'",
                             out),
                  0);
        EXPECT_EQ(out, added);
        // Both the old content and the new stream must come out as text.
        EXPECT_EQ(RunCommand("pdftotext '" + path.string() + "' -", out), 0) << out;
        EXPECT_NE(out.find("Hello from the plain file"), npos) << out;
        EXPECT_NE(out.find("Added by the update"), npos) << out;
        EXPECT_EQ(RunCommand("mutool draw -q -F txt -o - '" + path.string() + "'", out), 0) << out;
        EXPECT_NE(out.find("Added by the update"), npos) << out;
        // MuPDF's text output must carry no "error" message.
        EXPECT_EQ(out.find("error"), npos) << out;
        EXPECT_EQ(RunCommand("pdfinfo '" + path.string() + "'", out), 0) << out;
        // Both the literal with escaped parentheses and the hex /Author must decrypt and decode to
        // text.
        EXPECT_EQ(InfoLine(out, "Title"), newTitle) << out;
        EXPECT_EQ(InfoLine(out, "Author"), "Kavero") << out;
        // Only the first three characters are compared, since the line may go on after "yes".
        EXPECT_EQ(InfoLine(out, "Encrypted").substr(0, 3), "yes") << out;

        // And the handler reads back what it wrote.
        const auto objects = ObjectsOf(file.bytes + update);
        // Parsed from old file plus update, the rewritten page and new objects replace earlier
        // entries of the same number; the handler must read back the stream it wrote.
        EXPECT_EQ(handler->DecryptStream(streamNumber, 0, objects.at(streamNumber).stream).bytes, added);
    }
}

TEST(PdfCryptTest, AUserPasswordIsToldApartAndRefused)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    for (const Method& method : kMethods) {
        SCOPED_TRACE(method.options);
        TempDir dir;
        // With user password "secret", opening with none must fail for every variant, and the
        // reason must say a password is needed.
        const EncryptedFile file = Encrypt(dir, "secret", method.options);
        std::string why;
        EXPECT_FALSE(OpenFile(file, why));
        EXPECT_NE(why.find("needs a user password"), npos) << why;
    }
}

// --- Encryption and decryption on their own -----------------------------------

TEST(PdfCryptTest, AesOutputIsReproducibleAndCutDataIsSalvaged)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    TempDir dir;
    // "256" gives AES-256 under qpdf's plain 256-bit option.
    const EncryptedFile file = Encrypt(dir, "", "256");
    std::string why;
    const auto handler = OpenFile(file, why);
    ASSERT_TRUE(handler) << why;

    const std::string data(100, 'z');
    // Object 9 need not exist in the file; the handler takes any number.
    const std::string once = handler->EncryptStream(9, 0, data);
    EXPECT_EQ(once.size(), 16u + 112u);  // IV, then 100 bytes padded to whole blocks
    // Same object, generation and data give identical output, IV included.
    EXPECT_EQ(handler->EncryptStream(9, 0, data), once);
    // Other objects and other data take other IVs.
    EXPECT_NE(handler->EncryptStream(10, 0, data).substr(0, 16), once.substr(0, 16));
    // The IV depends on the data as well as the object: one more byte changes it.
    EXPECT_NE(handler->EncryptStream(9, 0, data + "!").substr(0, 16), once.substr(0, 16));

    // A cut inside the data keeps the whole blocks that remain.
    const input::Decrypted cut = handler->DecryptStream(9, 0, std::string_view(once).substr(0, 16 + 64 + 5));
    EXPECT_FALSE(cut.intact);
    EXPECT_EQ(cut.bytes, data.substr(0, 64));
    // Damaged padding: the blocks, marked not intact.
    std::string damaged = once;
    // In CBC a change to the last ciphertext byte garbles only the last plaintext block, so its
    // padding check fails here while the six blocks before it, 96 bytes, still decrypt.
    damaged.back() ^= 0x55;
    const input::Decrypted bad = handler->DecryptStream(9, 0, damaged);
    EXPECT_FALSE(bad.intact);
    EXPECT_EQ(bad.bytes.substr(0, 96), data.substr(0, 96));
    // Shorter than an IV: nothing, and empty data stays empty.
    EXPECT_FALSE(handler->DecryptStream(9, 0, "short").intact);
    // An empty string has no IV yet counts as intact, there being nothing to lose.
    const input::Decrypted empty = handler->DecryptString(9, 0, "");
    EXPECT_TRUE(empty.intact);
    EXPECT_TRUE(empty.bytes.empty());
}

TEST(PdfCryptTest, StringsInAnObjectsTextAreFoundAsAReaderFindsThem)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    TempDir dir;
    std::string why;
    const auto handler = OpenFile(Encrypt(dir, "", "128 --use-aes=y"), why);
    ASSERT_TRUE(handler) << why;
    // Decrypted strings come back in hex form, so the expected texts are built with HexString.
    const auto hex = [](std::string_view bytes) { return input::HexString(bytes); };
    struct Case {
        const char* name;
        std::string plain;     // with plain strings
        std::string expected;  // after encryption and decryption
    } cases[] = {
        {"strings among names, numbers and brackets",
         "7 0 obj\n<< /A (x) /B [<41> 1 0 R (a\\)b)] /C<</D()>> % (comment)\n>>\nendobj",
         "7 0 obj\n<< /A " + hex("x") + " /B [" + hex("A") + " 1 0 R " + hex("a)b") + "] /C<</D" + hex("") +
             ">> % (comment)\n>>\nendobj"},
        {"stream data is left alone", "<< /Length 3 /S (s) >>\nstream\n(x)\nendstream",
         "<< /Length 3 /S " + hex("s") + " >>\nstream\n(x)\nendstream"},
        {"a string that does not close", "<< /A (open", "<< /A (open"},
        {"no strings", "<< /Type /Page /Parent 3 0 R >>", "<< /Type /Page /Parent 3 0 R >>"},
    };
    // The "(comment)" after % in the first case and the "(x)" in the second case's stream data are
    // no strings; the unclosed string in the third is left as it is.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both directions use object 7, generation 0, the number in the first case's header.
        const std::string encrypted = handler->EncryptStringsIn(c.plain, 7, 0);
        EXPECT_EQ(handler->DecryptStringsIn(encrypted, 7, 0), c.expected);
        // Where no string is found, encryption must leave the text unchanged too.
        if (c.expected == c.plain) {
            EXPECT_EQ(encrypted, c.plain);
        } else {
            // The strings were encrypted, with the object's own key.
            EXPECT_NE(encrypted, c.expected);
            // Decrypting under object 8 must not give the plaintext back, so the AES-128 key
            // depends on the object number.
            EXPECT_NE(handler->DecryptStringsIn(encrypted, 8, 0), c.expected);
        }
    }
}

TEST(PdfCryptTest, StreamsThatStayPlainAreKnownByTheirDictionary)
{
    ASSERT_TRUE(HaveTools()) << "qpdf, pdftotext, pdfinfo and mutool are needed to make and read encrypted files";
    // Each dictionary with whether its stream must be encrypted under each of the two handlers.
    struct Case {
        const char* name;
        const char* dict;
        bool encrypted;            // when metadata is encrypted
        bool encryptedClearMeta;   // when it is not
    } cases[] = {
        {"content", "<< /Length 10 /Filter /FlateDecode >>", true, true},
        {"cross-reference stream", "<< /Type /XRef /Size 9 /W [1 2 1] >>", false, false},
        {"metadata", "<< /Type /Metadata /Subtype /XML /Length 5 >>", true, false},
        {"identity crypt filter", "<< /Filter [/Crypt /FlateDecode] /Length 5 >>", false, false},
        {"crypt filter named Identity", "<< /Filter /Crypt /DecodeParms << /Name /Identity >> >>", false, false},
        {"crypt filter named otherwise", "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", true, true},
        {"crypt filter with parameters in an array", "<< /Filter [/Crypt] /DecodeParms [<< /Name /StdCF >>] >>", true,
         true},
        {"crypt filter with parameters without a name", "<< /Filter [/Crypt] /DecodeParms [<< /Names 1 >>] >>", false,
         false},
    };
    // Both files share one directory: Encrypt reads each result into memory before the next call
    // overwrites the files.
    TempDir dir;
    std::string why;
    // AES-128 with metadata encrypted.
    const auto normal = OpenFile(Encrypt(dir, "", "128 --use-aes=y"), why);
    ASSERT_TRUE(normal) << why;
    // The same with --cleartext-metadata, under which only the /Type /Metadata case changes its
    // answer.
    const auto clearMeta = OpenFile(Encrypt(dir, "", "128 --use-aes=y --cleartext-metadata"), why);
    ASSERT_TRUE(clearMeta) << why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // /Type /XRef stays plain under both; a /Crypt filter without /Name, or with /Name
        // /Identity, stays plain, Identity being the default crypt filter name; a named filter
        // such as /StdCF is encrypted, and its parameters may come as an array beside the filter
        // array.
        EXPECT_EQ(normal->StreamIsEncrypted(c.dict), c.encrypted);
        EXPECT_EQ(clearMeta->StreamIsEncrypted(c.dict), c.encryptedClearMeta);
    }
}

}  // namespace
}  // namespace kavero::test
