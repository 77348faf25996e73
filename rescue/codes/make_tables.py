#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Turns Debian's word lists into the tables the code decider reads.

Run by CMake at build time:
    make_tables.py OUT.cpp CODE=NAME=PATH...
Each language gives a word list (/usr/share/dict/...); a list that is missing
is left out with a note on stderr (the build still succeeds with the others).

Per language it writes
  - letter bigram costs over the full alphabet (space, other, the letters),
  - letter trigram costs over a folded alphabet (accents dropped),
  - a Bloom filter of the shortest words (short words are the common ones; a
    list carries no frequencies),
costs being -log2(p) in sixteenths of a bit, clamped to 255. It also writes
the simple encodings (WinAnsi and MacRoman from Python's codecs, Standard),
the standard Macintosh glyph order, and glyph names for every character
those give, so that a /Differences array can be read.
"""

import math
from collections import Counter
import sys
import unicodedata
import zlib

MAX_WORDS_SET = 120_000     # words per language in the word set
BLOOM_BITS_PER_WORD = 10    # with 7 hashes: about 1% false hits
BLOOM_HASHES = 7
MAX_NGRAM_WORDS = 100_000   # words per language feeding the letter statistics
MIN_LETTER_SHARE = 0.0001   # a letter joins the alphabet above this share in some language
MAX_SYMBOLS = 80
WORD_WEIGHT = 0.55          # how much rarer each further letter makes a word in text
MAX_SET_WORD_LENGTH = 14    # longer words are rare in text and costly in the set

SPACE, OTHER = 0, 1
FOLDED = 28  # space, other, a..z


def read_words(path):
    with open(path, 'rb') as f:
        data = f.read()
    try:
        text = data.decode('utf-8')
    except UnicodeDecodeError:
        text = data.decode('latin-1')
    return text.lower().split()


def fold(ch):
    if ch == ' ':
        return SPACE
    special = {'ß': 's', 'æ': 'a', 'ø': 'o', 'œ': 'o', 'ł': 'l', 'đ': 'd', 'ð': 'd', 'þ': 't', 'ı': 'i'}
    ch = special.get(ch, ch)
    base = unicodedata.normalize('NFD', ch)[0]
    if 'a' <= base <= 'z':
        return 2 + ord(base) - ord('a')
    return OTHER


def cost(p):
    if p <= 0:
        return 255
    return max(0, min(255, int(round(-math.log2(p) * 16))))


def max_share(ch, languages):
    return max(SHARES[code].get(ch, 0.0) for code, _, _ in languages)


SHARES = {}


def sample(words, n):
    if len(words) <= n:
        return words
    step = len(words) / n
    return [words[int(i * step)] for i in range(n)]


def main():
    out_path = sys.argv[1]
    languages = []
    for arg in sys.argv[2:]:
        code, name, path = arg.split('=', 2)
        try:
            words = read_words(path)
        except OSError:
            print(f'make_tables.py: no word list for {name} at {path}; left out', file=sys.stderr)
            continue
        languages.append((code, name, words))
    if not languages:
        sys.exit('make_tables.py: no word list found; install scripts/install-deps.sh')

    # The alphabet: every lower-case letter that matters in some language.
    letters = set()
    for code, _, words in languages:
        counts = Counter(''.join(sample(words, MAX_NGRAM_WORDS)))
        total = sum(k for ch, k in counts.items() if ch.isalpha())
        SHARES[code] = {ch: k / total for ch, k in counts.items()}
        for ch, k in counts.items():
            if ch.isalpha() and k >= MIN_LETTER_SHARE * total and ch == ch.lower():
                letters.add(ch)
    letters = sorted(letters, key=lambda c: (fold(c) == OTHER, -max_share(c, languages), c))
    letters = sorted(letters[:MAX_SYMBOLS - 2], key=lambda c: (fold(c), c))
    symbols = [' ', '\ufffd'] + letters
    index = {ch: i for i, ch in enumerate(symbols)}
    n = len(symbols)
    # Symbols as characters: the statistics count pairs and triples of these.
    to_symbol = {ord(ch): chr(0x100 + i) for i, ch in enumerate(symbols)}
    to_folded = {ord(ch): chr(0x100 + (fold(ch) if i > OTHER else i)) for i, ch in enumerate(symbols)}

    tables = []
    for code, name, words in languages:
        # Letter statistics: each word stands between spaces; what is no
        # letter of the alphabet breaks a word.
        # A list holds each word once, text holds short words far more often
        # than long ones: counts are weighted by WORD_WEIGHT ** length.
        by_length = {}
        for w in sample(words, MAX_NGRAM_WORDS):
            by_length.setdefault(min(len(w), 20), []).append(w)
        keep = set(symbols)
        pairs, fpairs, triples = Counter(), Counter(), Counter()
        for length, group in sorted(by_length.items()):
            weight = WORD_WEIGHT ** (length - 6)  # about 1 at a typical length: smoothing keeps its scale
            text = ' ' + ' '.join(group) + ' '
            strip = {ord(ch): ' ' for ch in set(text) if ch not in keep}
            text = text.translate(strip)
            seq = text.translate(to_symbol)
            fseq = text.translate(to_folded)
            for counter, counted in ((pairs, Counter(zip(seq, seq[1:]))), (fpairs, Counter(zip(fseq, fseq[1:]))),
                                     (triples, Counter(zip(fseq, fseq[1:], fseq[2:])))):
                for key, k in counted.items():
                    counter[key] += k * weight
        big = [[0] * n for _ in range(n)]
        for (a, b), k in pairs.items():
            big[ord(a) - 0x100][ord(b) - 0x100] += k
        fbig = [[0] * FOLDED for _ in range(FOLDED)]
        for (a, b), k in fpairs.items():
            fbig[ord(a) - 0x100][ord(b) - 0x100] += k
        tri = {(ord(a) - 0x100, ord(b) - 0x100, ord(c) - 0x100): k for (a, b, c), k in triples.items()}
        bigram = bytearray(n * n)
        for a in range(n):
            row = big[a]
            total = sum(row)
            for b in range(n):
                # Add-half smoothing; 'other' keeps a fixed small chance.
                p = (row[b] + 0.5) / (total + 0.5 * n)
                if a == OTHER or b == OTHER:
                    p = 0.01
                if a == SPACE and b == SPACE:
                    p = 0.001
                bigram[a * n + b] = cost(p)
        fprob = []
        for a in range(FOLDED):
            total = sum(fbig[a])
            fprob.append([(fbig[a][b] + 0.5) / (total + 0.5 * FOLDED) for b in range(FOLDED)])
        pair = {}
        for (a, b, c), k in tri.items():
            pair[(a, b)] = pair.get((a, b), 0) + k
        trigram = bytearray(FOLDED ** 3)
        alpha = 4.0
        for a in range(FOLDED):
            for b in range(FOLDED):
                total = pair.get((a, b), 0)
                for c in range(FOLDED):
                    if b == SPACE:
                        # A word's first letter does not depend on the last word.
                        p = fprob[SPACE][c]
                    else:
                        p = (tri.get((a, b, c), 0) + alpha * fprob[b][c]) / (total + alpha)
                    if OTHER in (a, b, c):
                        p = 0.01
                    if b == SPACE and c == SPACE:
                        p = 0.001
                    trigram[(a * FOLDED + b) * FOLDED + c] = cost(p)

        # The word set: the shortest words, letters of the alphabet only.
        letter_set = set(symbols[2:])
        buckets = [[] for _ in range(MAX_SET_WORD_LENGTH + 1)]
        for w in words:
            if len(w) <= MAX_SET_WORD_LENGTH:
                buckets[len(w)].append(w)
        usable = []
        seen = set()
        for bucket in buckets:
            for w in bucket:
                if w not in seen and set(w) <= letter_set:
                    seen.add(w)
                    usable.append(w)
            if len(usable) >= MAX_WORDS_SET:
                break
        usable = usable[:MAX_WORDS_SET]
        bits = max(1024, len(usable) * BLOOM_BITS_PER_WORD)
        bits = (bits + 7) // 8 * 8
        bloom = bytearray(bits // 8)
        for w in usable:
            data = w.encode('utf-8')
            h1 = zlib.crc32(data)
            h2 = zlib.crc32(data, 0x9E3779B9) | 1
            for i in range(BLOOM_HASHES):
                bit = (h1 + i * h2) % bits
                bloom[bit >> 3] |= 1 << (bit & 7)
        tables.append((code, name, bigram, trigram, bloom, bits, len(usable)))

    # Simple encodings.
    def codec_table(codec):
        table = []
        for b in range(256):
            try:
                ch = bytes([b]).decode(codec)
                cp = ord(ch)
            except UnicodeDecodeError:
                cp = 0
            if cp < 0x20 or 0x7F <= cp < 0xA0 or 0xE000 <= cp <= 0xF8FF:
                cp = 0
            table.append(cp)
        return table

    win_ansi = codec_table('cp1252')
    mac_roman = codec_table('mac_roman')
    standard = [c if 0x20 <= c < 0x7F else 0 for c in range(256)]
    standard[0x27] = 0x2019
    standard[0x60] = 0x2018
    for code, ch in zip(range(0xA1, 0xB0), '¡¢£⁄¥ƒ§¤\'“«‹›ﬁﬂ'):
        standard[code] = ord(ch)
    for code, ch in {0xB1: '–', 0xB2: '†', 0xB3: '‡', 0xB4: '·', 0xB6: '¶', 0xB7: '•', 0xB8: '‚', 0xB9: '„',
                     0xBA: '”', 0xBB: '»', 0xBC: '…', 0xBD: '‰', 0xBF: '¿', 0xC1: '`', 0xC2: '´', 0xC3: 'ˆ',
                     0xC4: '˜', 0xC5: '¯', 0xC6: '˘', 0xC7: '˙', 0xC8: '¨', 0xCA: '˚', 0xCB: '¸', 0xCD: '˝',
                     0xCE: '˛', 0xCF: 'ˇ', 0xD0: '—', 0xE1: 'Æ', 0xE3: 'ª', 0xE8: 'Ł', 0xE9: 'Ø', 0xEA: 'Œ',
                     0xEB: 'º', 0xF1: 'æ', 0xF5: 'ı', 0xF8: 'ł', 0xF9: 'ø', 0xFA: 'œ', 0xFB: 'ß'}.items():
        standard[code] = ord(ch)

    # The standard Macintosh order of 258 glyphs: .notdef, .null, CR, the
    # printable ASCII range, MacRoman's upper half, then 32 more.
    mac_order = [0, 0, 0] + list(range(0x20, 0x7F)) + [mac_roman[b] for b in range(0x80, 0x100)]
    mac_order += [ord(ch) for ch in 'ŁłŠšŽž¦ÐðÝýÞþ−×¹²³½¼¾₣ĞğİŞşĆćČčđ']
    assert len(mac_order) == 258

    # Glyph names of every character above.
    ascii_names = ('space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright '
                   'asterisk plus comma hyphen period slash zero one two three four five six seven eight nine '
                   'colon semicolon less equal greater question at').split()
    names = {}
    for i, nm in enumerate(ascii_names):
        names[nm] = 0x20 + i
    for c in range(ord('A'), ord('Z') + 1):
        names[chr(c)] = c
        names[chr(c).lower()] = c + 32
    for nm, ch in {'bracketleft': '[', 'backslash': '\\', 'bracketright': ']', 'asciicircum': '^',
                   'underscore': '_', 'grave': '`', 'braceleft': '{', 'bar': '|', 'braceright': '}',
                   'asciitilde': '~', 'quoteright': '’', 'quoteleft': '‘', 'quotedblleft': '“',
                   'quotedblright': '”', 'quotesinglbase': '‚', 'quotedblbase': '„', 'guillemotleft': '«',
                   'guillemotright': '»', 'guilsinglleft': '‹', 'guilsinglright': '›', 'endash': '–',
                   'emdash': '—', 'bullet': '•', 'ellipsis': '…', 'dagger': '†', 'daggerdbl': '‡',
                   'perthousand': '‰', 'Euro': '€', 'trademark': '™', 'copyright': '©', 'registered': '®',
                   'degree': '°', 'section': '§', 'paragraph': '¶', 'periodcentered': '·', 'germandbls': 'ß',
                   'AE': 'Æ', 'ae': 'æ', 'OE': 'Œ', 'oe': 'œ', 'Oslash': 'Ø', 'oslash': 'ø', 'Lslash': 'Ł',
                   'lslash': 'ł', 'dotlessi': 'ı', 'Eth': 'Ð', 'eth': 'ð', 'Thorn': 'Þ', 'thorn': 'þ',
                   'fi': 'ﬁ', 'fl': 'ﬂ', 'exclamdown': '¡', 'questiondown': '¿', 'cent': '¢', 'sterling': '£',
                   'yen': '¥', 'currency': '¤', 'florin': 'ƒ', 'brokenbar': '¦', 'dieresis': '¨',
                   'ordfeminine': 'ª', 'ordmasculine': 'º', 'logicalnot': '¬', 'macron': '¯', 'plusminus': '±',
                   'twosuperior': '²', 'threesuperior': '³', 'onesuperior': '¹', 'acute': '´', 'mu': 'µ',
                   'cedilla': '¸', 'onequarter': '¼', 'onehalf': '½', 'threequarters': '¾', 'multiply': '×',
                   'divide': '÷', 'minus': '−', 'fraction': '⁄', 'circumflex': 'ˆ', 'tilde': '˜',
                   'breve': '˘', 'dotaccent': '˙', 'ring': '˚', 'ogonek': '˛', 'caron': 'ˇ',
                   'hungarumlaut': '˝', 'nbspace': '\u00a0', 'nonbreakingspace': '\u00a0', 'sfthyphen': '\u00ad',
                   'dcroat': 'đ', 'Dcroat': 'Đ', 'notequal': '≠', 'infinity': '∞', 'lessequal': '≤',
                   'greaterequal': '≥', 'partialdiff': '∂', 'summation': '∑', 'product': '∏', 'pi': 'π',
                   'integral': '∫', 'Omega': 'Ω', 'radical': '√', 'approxequal': '≈', 'Delta': '∆',
                   'lozenge': '◊', 'franc': '₣', 'ff': 'ﬀ', 'ffi': 'ﬃ', 'ffl': 'ﬄ'}.items():
        names[nm] = ord(ch)
    accents = {0x300: 'grave', 0x301: 'acute', 0x302: 'circumflex', 0x303: 'tilde', 0x308: 'dieresis',
               0x30A: 'ring', 0x327: 'cedilla', 0x30C: 'caron', 0x328: 'ogonek', 0x306: 'breve',
               0x307: 'dotaccent', 0x30B: 'hungarumlaut', 0x304: 'macron'}
    for cp in list(range(0xC0, 0x250)):
        d = unicodedata.normalize('NFD', chr(cp))
        if len(d) == 2 and d[0].isascii() and d[0].isalpha() and ord(d[1]) in accents:
            names.setdefault(d[0] + accents[ord(d[1])], cp)
    names['Idotaccent'] = 0x130

    with open(out_path, 'w', encoding='utf-8') as out:
        out.write('// Generated by rescue/codes/make_tables.py from Debian word lists. Do not edit.\n')
        out.write('#include "rescue/codes/language_tables.h"\n\nnamespace kavero::codes::tables {\n\n')
        out.write(f'const int kSymbolCount = {n};\n')
        out.write('const char32_t kSymbols[] = {' + ', '.join(f'0x{ord(c):X}' for c in symbols) + '};\n')
        out.write('const unsigned char kFolded[] = {' +
                  ', '.join(str(fold(c) if i > OTHER else i) for i, c in enumerate(symbols)) + '};\n\n')

        def blob(name, data):
            # Three-digit octal escapes: a following digit never joins them.
            out.write(f'static const unsigned char {name}[] =\n"')
            col = 0
            for b in data:
                piece = f'\\{b:03o}' if (b < 32 or b >= 127 or b in (34, 92, 63)) else chr(b)
                out.write(piece)
                col += len(piece)
                if col > 120:
                    out.write('"\n"')
                    col = 0
            out.write('";\n')

        for code, name, bigram, trigram, bloom, bits, count in tables:
            blob(f'kBigram_{code}', bigram)
            blob(f'kTrigram_{code}', trigram)
            blob(f'kBloom_{code}', bloom)
        out.write('\nconst Language kLanguages[] = {\n')
        for code, name, bigram, trigram, bloom, bits, count in tables:
            out.write(f'    {{"{code}", "{name}", kBigram_{code}, kTrigram_{code}, kBloom_{code}, {bits}u, '
                      f'{BLOOM_HASHES}, {count}u}},\n')
        out.write('};\n')
        out.write(f'const int kLanguageCount = {len(tables)};\n\n')

        def table(name, values):
            out.write(f'const char32_t {name}[] = {{' + ', '.join(f'0x{v:X}' for v in values) + '};\n')
        table('kWinAnsi', win_ansi)
        table('kMacRoman', mac_roman)
        table('kStandard', standard)
        table('kMacGlyphOrder', mac_order)
        out.write('\nconst GlyphName kGlyphNames[] = {\n')
        for nm in sorted(names):
            out.write(f'    {{"{nm}", 0x{names[nm]:X}}},\n')
        out.write('};\n')
        out.write(f'const int kGlyphNameCount = {len(names)};\n\n}}  // namespace kavero::codes::tables\n')


if __name__ == '__main__':
    main()
