#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Fidelity of both recovery modes on real documents, side by side with peers.

Healthy documents: each input, and object-stream versions of some made with
`qpdf --object-streams=generate`, is repaired in both modes; every page of
the input and of the outputs is rendered with poppler (pdftoppm -r 24 -gray)
and compared page by page. A page is kept when its image has the size of the
input page's and differs from it by a mean of at most 2 grey levels, at the
same page position.

Damaged documents: copies truncated at 50/75/90 %, with the bytes of their
cross-reference data (table or streams' "startxref" target) blanked, and with
the trailer removed, are repaired by both modes (with the rescue, and with
--no-rescue as "-raw"), qpdf, mutool clean and Ghostscript; the pages that
come back with ink (any pixel darker than near-white) are counted.

Cut mode (--cut): only the truncated copies, and for the modes also the pages
that come back whole (the same image as the source's page at its place, and
the same words as poppler reads them: a page that lost its sparse text can
differ from the source's image by less than the threshold) with and without
the rescue, so that a rescue that spoils a page shows.

Words mode (--words DIR): the documents of scripts/make-office-docs.sh
(Chromium, WeasyPrint, LibreOffice Writer, Calc and Impress, cairo, img2pdf),
each cut at 50/75/90 % and put through both line-end conversions of a
text-mode transfer (every LF written as CR LF; every CR LF written as LF),
repaired by both modes with and without the rescue, mutool clean, qpdf and
Ghostscript. Against the source: the share of its words recovered
(pdftotext, words of two or more letters, as a multiset), the share of the
output's words in excess of the source's (false words), pages with ink and
pages whole; per damage kind and per writer (the file name's first part).

With no PDF given, three documents made with latex and dvipdfmx join the
set: their page trees mix pages and page-tree nodes under one node.

Every output is also read by poppler, MuPDF, qpdf, Ghostscript and pdf.js
(scripts/readers.py) and compared with what each says of its source: the
outputs each reads worse, whether they disagree on the page count, and for
healthy documents whether outline items, form fields and page labels are
the source's.

Usage: scripts/fidelity.py --bin build/kavero-pdf-recovery [--out DIR]
       [--objstm N] [--jobs N] [--no-damage | --cut] PDF...
       scripts/fidelity.py --bin build/kavero-pdf-recovery --words DIR [--jobs N]
With no PDF given, the documents of the Debian -doc packages installed on
this machine are used (see scripts/fidelity-docs.sh to install a set).
It needs poppler-utils, qpdf, mupdf-tools and ghostscript.
"""

import argparse
import readers
import glob
import gzip
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import zlib
from collections import Counter
from concurrent.futures import ProcessPoolExecutor

TIMEOUT = 300
NODE_MODULES = None  # pdfjs-dist for the pdf.js reader, set by main
INK = 200          # a pixel darker than this is ink
MAX_MEAN_DIFF = 2  # grey levels, mean over a page


def run(cmd, timeout=TIMEOUT):
    try:
        return subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return -1


def read_pgm(path):
    with open(path, 'rb') as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    pos += 1
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos:pos + w * h]


def render(pdf, folder):
    """Page images of a PDF as a list (in page order) of (w, h, pixels)."""
    os.makedirs(folder, exist_ok=True)
    run(['pdftoppm', '-r', '24', '-gray', pdf, os.path.join(folder, 'p')])
    pages = sorted(glob.glob(os.path.join(folder, 'p-*.pgm')), key=lambda p: int(p.rsplit('-', 1)[1][:-4]))
    return [read_pgm(p) for p in pages]


def same(a, b):
    if a[0] != b[0] or a[1] != b[1]:
        return False
    total = sum(abs(x - y) for x, y in zip(a[2], b[2]))
    return total <= MAX_MEAN_DIFF * len(a[2])


def words(pdf):
    """The words of each page as poppler reads them, in page order."""
    try:
        text = subprocess.run(['pdftotext', '-q', '-enc', 'UTF-8', pdf, '-'], capture_output=True,
                              timeout=TIMEOUT).stdout.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return []
    return [page.split() for page in text.split('\f')]


def inked(pages):
    return sum(1 for p in pages if min(p[2], default=255) < INK)


def repair(binary, mode, src, out, report=None):
    # "standard-raw": the mode's engine without the rescue.
    base = mode[:-4] if mode.endswith('-raw') else mode
    extra = ['--no-rescue'] if mode.endswith('-raw') else []
    if report:
        extra += ['--report', report]
    return run([binary, 'repair', '--quiet', '--mode', base] + extra + ['--output', out, src]) == 0


TOOLS = ('standard', 'standard-raw', 'advanced', 'advanced-raw', 'qpdf', 'mutool', 'gs')


def peer(tool, src, out):
    if tool == 'qpdf':
        code = run(['qpdf', src, out])
        return code in (0, 3)
    if tool == 'mutool':
        return run(['mutool', 'clean', src, out]) == 0
    if tool == 'gs':
        return run(['gs', '-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pdfwrite', '-o', out, src]) == 0
    raise ValueError(tool)


def healthy_case(args):
    binary, src, work = args
    os.makedirs(work, exist_ok=True)
    reference = render(src, os.path.join(work, 'in'))
    result = {'name': os.path.basename(src), 'pages': len(reference)}
    source_reading = readers.read(src, NODE_MODULES)
    source_extras = readers.document_extras(src)
    for mode in ('standard', 'advanced'):
        out = os.path.join(work, mode + '.pdf')
        kept = 0
        xref_ok = False
        if repair(binary, mode, src, out):
            pages = render(out, os.path.join(work, mode))
            kept = sum(1 for i, page in enumerate(reference) if i < len(pages) and same(page, pages[i]))
            # A strict reader must find the cross-reference table as written.
            check = subprocess.run(['qpdf', '--check', out], capture_output=True, text=True)
            report = (check.stdout + check.stderr).lower()
            xref_ok = 'xref' not in report and 'reconstruct' not in report and 'startxref' not in report
        result[mode] = kept
        result[mode + '_xref'] = xref_ok
        result[mode + '_readers'] = reader_check(src, out, source_reading)
        # Outline items, form fields and page labels, as in the source.
        result[mode + '_extras'] = os.path.exists(out) and readers.document_extras(out) == source_extras
    shutil.rmtree(work, ignore_errors=True)
    return result


def reader_check(src, out, source_reading):
    """(readers that read the output worse than the source, whether the
    readers disagree on its page count); every reader fails for no output."""
    if not os.path.exists(out):
        return ({r: 'no output' for r in source_reading}, False)
    reading = readers.read(out, NODE_MODULES)
    return (readers.worse(source_reading, reading), readers.disagree(reading))


def damage(src, work):
    with open(src, 'rb') as f:
        data = f.read()
    out = {}
    for percent in (50, 75, 90):
        out['truncated %d%%' % percent] = data[:len(data) * percent // 100]
    # The cross-reference data: a classic table from "xref" to "trailer", or
    # the object that the last startxref names (a cross-reference stream).
    blanked = bytearray(data)
    start = data.rfind(b'\nxref')
    start = start + 1 if start >= 0 else start
    end = data.find(b'trailer', start) if start >= 0 else -1
    if start < 0 or end < 0:
        sx = data.rfind(b'startxref')
        try:
            start = int(data[sx + 9:sx + 30].split()[0])
            end = data.find(b'endobj', start) + 6
        except (ValueError, IndexError):
            start, end = -1, -1
    if 0 <= start < end:
        blanked[start:end] = b' ' * (end - start)
    out['xref blanked'] = bytes(blanked)
    t = data.rfind(b'trailer')
    if t >= 0:
        e = data.find(b'>>', t)
        out['trailer removed'] = data[:t] + b' ' * (e + 2 - t) + data[e + 2:] if e > 0 else data[:t]
    else:
        out['trailer removed'] = data
    files = {}
    for kind, content in out.items():
        path = os.path.join(work, kind.replace(' ', '_').replace('%', '') + '.pdf')
        with open(path, 'wb') as f:
            f.write(content)
        files[kind] = path
    return files


def damaged_case(args):
    binary, src, work, cut_only = args
    os.makedirs(work, exist_ok=True)
    result = {'name': os.path.basename(src), 'cases': {}, 'whole': {}, 'readers': {}, 'claims': {}}
    reference = render(src, os.path.join(work, 'in')) if cut_only else []
    reference_words = words(src) if cut_only else []
    for kind, path in damage(src, work).items():
        if cut_only and not kind.startswith('truncated'):
            continue
        counts = {}
        whole = {}
        claims = {}
        source_reading = readers.read(path, NODE_MODULES)
        for tool in TOOLS:
            out = os.path.join(work, 'out-' + tool + '.pdf')
            ours = tool.split('-')[0] in ('standard', 'advanced')
            report = os.path.join(work, 'report-' + tool + '.json') if ours and cut_only else None
            ok = repair(binary, tool, path, out, report) if ours else peer(tool, path, out)
            pages = render(out, os.path.join(work, 'r-' + tool)) if ok and os.path.exists(out) else []
            counts[tool] = inked(pages)
            if ours and cut_only:
                said = words(out) if pages else []
                whole_pages = [i for i, page in enumerate(reference)
                               if i < len(pages) and same(page, pages[i]) and
                               i < len(said) and i < len(reference_words) and said[i] == reference_words[i]]
                whole[tool] = len(whole_pages)
                # What the report says against what the pages show: pages
                # counted complete, and pages counted without content
                # against pages drawn blank.
                if tool in ('standard', 'advanced') and ok and os.path.exists(report):
                    with open(report) as f:
                        said_pages = json.loads(f.readline() or '{}').get('pages', {})
                    claims[tool] = {'complete': said_pages.get('complete', 0), 'whole': len(whole_pages),
                                    'without_content': said_pages.get('without_content', 0),
                                    'blank': len(pages) - inked(pages)}
            if tool in ('standard', 'advanced') and ok:
                result['readers'][(kind, tool)] = reader_check(path, out, source_reading)
            shutil.rmtree(os.path.join(work, 'r-' + tool), ignore_errors=True)
            if os.path.exists(out):
                os.remove(out)
        result['cases'][kind] = counts
        result['whole'][kind] = whole
        result['claims'][kind] = claims
    shutil.rmtree(work, ignore_errors=True)
    return result


def default_documents(folder):
    """The PDFs of the installed -doc packages, each content once."""
    os.makedirs(folder, exist_ok=True)
    seen, docs = set(), []
    candidates = sorted(glob.glob('/usr/share/doc/**/*.pdf', recursive=True) +
                        glob.glob('/usr/share/doc/**/*.pdf.gz', recursive=True))
    for path in candidates:
        opener = gzip.open if path.endswith('.gz') else open
        with opener(path, 'rb') as f:
            data = f.read()
        digest = hashlib.sha1(data).hexdigest()
        if digest in seen or not data.startswith(b'%PDF'):
            continue
        seen.add(digest)
        name = path[len('/usr/share/doc/'):].replace('/', '_')
        if name.endswith('.gz'):
            name = name[:-3]
        target = os.path.join(folder, name)
        with open(target, 'wb') as f:
            f.write(data)
        docs.append(target)
    return docs


def dvipdfmx_documents(folder):
    """Three documents written by dvipdfmx, whose page trees mix pages and
    nodes in one /Kids array, made from generated LaTeX when latex and
    dvipdfmx are installed (texlive-latex-base, texlive-binaries)."""
    if not shutil.which('latex') or not shutil.which('dvipdfmx'):
        return []
    import random
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(7)
    words = ('recovery damaged object stream table page tree catalog reader font glyph image content trailer '
             'offset byte header number kernel buffer memory thread window layout').split()
    docs = []
    for name, sections in (('dvipdfmx-manual', 60), ('dvipdfmx-guide', 48), ('dvipdfmx-notes', 20)):
        lines = [r'\documentclass{article}', r'\usepackage{amsmath}', r'\begin{document}', r'\title{%s}' % name,
                 r'\maketitle', r'\tableofcontents']
        for s in range(sections):
            lines.append(r'\section{Section %d}' % s)
            for p in range(6):
                lines.append(' '.join(rng.choice(words) for _ in range(rng.randint(40, 120))).capitalize() + '.')
                if p % 3 == 0:
                    lines.append(r'\begin{equation} E_{%d} = \sum_{i=1}^{%d} x_i^2 \end{equation}' % (s, p + 2))
            if s % 7 == 0:
                lines.append(r'\newpage')
        lines.append(r'\end{document}')
        with open(os.path.join(folder, name + '.tex'), 'w') as f:
            f.write('\n'.join(lines))
        for _ in range(2):  # twice, for the table of contents
            subprocess.run(['latex', '-interaction=batchmode', name + '.tex'], cwd=folder, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        subprocess.run(['dvipdfmx', '-q', name + '.dvi'], cwd=folder, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        pdf = os.path.join(folder, name + '.pdf')
        if os.path.exists(pdf):
            docs.append(pdf)
    return docs


def print_readers(title, files, worse, disagreeing, notes):
    """Outputs that each reader reads worse than their source, side by side."""
    print('\n%s: outputs read worse than their source (fails, loses pages or prints new messages)' % title)
    print('%-10s' % 'mode' + ''.join('%9s' % r for r in readers.READERS) + '%12s' % 'disagree')
    for mode in ('standard', 'advanced'):
        print('%-10s' % mode + ''.join('%9d' % worse[(mode, r)] for r in readers.READERS) +
              '%12d' % disagreeing[mode])
    for note in notes[:40]:
        print('  ' + note)
    if len(notes) > 40:
        print('  ... and %d more' % (len(notes) - 40))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--bin', default='build/kavero-pdf-recovery')
    parser.add_argument('--out', default='build/fidelity')
    parser.add_argument('--objstm', type=int, default=8, help='object-stream versions of this many documents')
    parser.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    parser.add_argument('--max-pages', type=int, default=500, help='leave out longer documents')
    parser.add_argument('--no-damage', action='store_true')
    parser.add_argument('--cut', action='store_true', help='only the truncated copies, with pages kept whole')
    parser.add_argument('--words', metavar='DIR',
                        help='the documents of scripts/make-office-docs.sh DIR: cut and line-end converted copies, '
                             'words recovered')
    parser.add_argument('pdfs', nargs='*')
    args = parser.parse_args()
    binary = os.path.abspath(args.bin)
    work = os.path.abspath(args.out)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    if args.words:
        docs = sorted(glob.glob(os.path.join(os.path.abspath(args.words), '*.pdf')))
        print('%d documents from %s' % (len(docs), args.words), flush=True)
        with ProcessPoolExecutor(max_workers=args.jobs) as pool:
            return words_report(pool, binary, docs, work)

    docs = args.pdfs or (default_documents(os.path.join(work, 'docs')) +
                         dvipdfmx_documents(os.path.join(work, 'dvipdfmx')))
    sized = []
    for d in docs:
        info = subprocess.run(['pdfinfo', d], capture_output=True, text=True).stdout
        pages = next((int(l.split()[1]) for l in info.splitlines() if l.startswith('Pages:')), 0)
        if 0 < pages <= args.max_pages:
            sized.append((pages, d))
    docs = [d for _, d in sorted(sized)]
    # Object-stream versions of the classic ones first, then of the rest.
    classic = [d for d in docs if b'/ObjStm' not in open(d, 'rb').read()]
    modern = []
    for d in (classic + [d for d in docs if d not in classic])[:args.objstm]:
        target = os.path.join(work, 'docs', 'objstm_' + os.path.basename(d))
        if run(['qpdf', '--object-streams=generate', d, target]) in (0, 3):
            modern.append(target)
    docs += modern

    global NODE_MODULES
    NODE_MODULES = readers.pdfjs_node_path(os.path.join(os.path.dirname(work), 'fidelity-node'))
    print('%d documents (%d object-stream versions made with qpdf)' % (len(docs), len(modern)), flush=True)
    if not NODE_MODULES:
        print('pdf.js is left out: no Node.js, npm or pdfjs-dist', flush=True)
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        if args.cut:
            return cut_report(pool, binary, docs, work)
        tasks = [(binary, d, os.path.join(work, 'h%03d' % i)) for i, d in enumerate(docs)]
        totals = {'pages': 0, 'standard': 0, 'advanced': 0, 'standard_xref': 0, 'advanced_xref': 0}
        print('\nHealthy documents: pages kept (same size, mean difference <= %d grey levels);' % MAX_MEAN_DIFF)
        print('xref: qpdf --check reads the output\'s cross-reference table without errors')
        print('%-60s %6s %9s %9s %6s %6s' % ('document', 'pages', 'standard', 'advanced', 'xref-s', 'xref-a'))
        worse = {(m, r): 0 for m in ('standard', 'advanced') for r in readers.READERS}
        disagreeing = {'standard': 0, 'advanced': 0}
        extras = {'standard': 0, 'advanced': 0}
        notes = []
        for r in pool.map(healthy_case, tasks):
            print('%-60s %6d %9d %9d %6s %6s' % (r['name'][:60], r['pages'], r['standard'], r['advanced'],
                                                'ok' if r['standard_xref'] else 'BAD',
                                                'ok' if r['advanced_xref'] else 'BAD'), flush=True)
            for k in totals:
                totals[k] += int(r[k])
            for mode in ('standard', 'advanced'):
                reasons, disagree = r[mode + '_readers']
                for reader, why in reasons.items():
                    worse[(mode, reader)] += 1
                    notes.append('%s %s %s: %s' % (r['name'][:50], mode, reader, why))
                disagreeing[mode] += int(disagree)
                extras[mode] += int(r[mode + '_extras'])
        print('%-60s %6d %9d %9d %6d %6d' % ('TOTAL (xref: files read without errors)', totals['pages'],
                                            totals['standard'], totals['advanced'], totals['standard_xref'],
                                            totals['advanced_xref']))
        print_readers('Healthy documents', len(docs), worse, disagreeing, notes)
        print('outline items, form fields and page labels as in the source: standard %d, advanced %d of %d'
              % (extras['standard'], extras['advanced'], len(docs)))

        if args.no_damage:
            return
        tools = TOOLS
        tasks = [(binary, d, os.path.join(work, 'd%03d' % i), False) for i, d in enumerate(docs)]
        sums = {}
        modern_sums = {t: 0 for t in tools}
        print('\nDamaged copies: pages with ink')
        print('%-60s %-16s' % ('document', 'damage') + ''.join('%13s' % t for t in tools))
        damaged_worse = {(m, r): 0 for m in ('standard', 'advanced') for r in readers.READERS}
        damaged_disagreeing = {'standard': 0, 'advanced': 0}
        damaged_notes = []
        for r in pool.map(damaged_case, tasks):
            for (kind, mode), (reasons, disagree) in r['readers'].items():
                for reader, why in reasons.items():
                    damaged_worse[(mode, reader)] += 1
                    damaged_notes.append('%s (%s) %s %s: %s' % (r['name'][:40], kind, mode, reader, why))
                damaged_disagreeing[mode] += int(disagree)
            has_objstm = b'/ObjStm' in open(next(d for d in docs if os.path.basename(d) == r['name']), 'rb').read()
            for kind, counts in r['cases'].items():
                print('%-60s %-16s' % (r['name'][:60], kind) + ''.join('%13d' % counts[t] for t in tools), flush=True)
                s = sums.setdefault(kind, {t: 0 for t in tools})
                for t in tools:
                    s[t] += counts[t]
                    if has_objstm:
                        modern_sums[t] += counts[t]
        print_readers('Damaged copies', sum(len(s) for s in sums.values()) // len(tools) if sums else 0,
                      damaged_worse, damaged_disagreeing, damaged_notes)
        print('\nTotals by damage')
        for kind, s in sums.items():
            print('%-77s' % kind + ''.join('%13d' % s[t] for t in tools))
        print('%-77s' % 'all damage' + ''.join('%13d' % sum(s[t] for s in sums.values()) for t in tools))
        print('%-77s' % 'all damage, files with object streams' + ''.join('%13d' % modern_sums[t] for t in tools))


def cut_report(pool, binary, docs, work):
    """Truncated copies only: pages with ink for every tool, and pages whole
    for both modes with and without the rescue."""
    tasks = [(binary, d, os.path.join(work, 'c%03d' % i), True) for i, d in enumerate(docs)]
    ours = [t for t in TOOLS if t.split('-')[0] in ('standard', 'advanced')]
    ink = {t: 0 for t in TOOLS}
    whole = {t: 0 for t in ours}
    spoiled = {t: 0 for t in ('standard', 'advanced')}
    claimed = {t: {'complete': 0, 'whole': 0, 'without_content': 0, 'blank': 0} for t in ('standard', 'advanced')}
    overclaims = []
    total_pages = 0
    print('\nCut copies: pages with ink, then pages whole (w:) for our modes; "-raw" is --no-rescue')
    print('%-50s %-14s' % ('document', 'cut') + ''.join('%13s' % t for t in TOOLS) +
          ''.join('%15s' % ('w:' + t) for t in ours))
    for r in pool.map(damaged_case, tasks):
        info = subprocess.run(['pdfinfo', next(d for d in docs if os.path.basename(d) == r['name'])],
                              capture_output=True, text=True).stdout
        pages = next((int(l.split()[1]) for l in info.splitlines() if l.startswith('Pages:')), 0)
        for kind, counts in r['cases'].items():
            total_pages += pages
            w = r['whole'][kind]
            print('%-50s %-14s' % (r['name'][:50], kind) + ''.join('%13d' % counts[t] for t in TOOLS) +
                  ''.join('%15d' % w[t] for t in ours), flush=True)
            for t in TOOLS:
                ink[t] += counts[t]
            for t in ours:
                whole[t] += w[t]
            for mode in spoiled:
                spoiled[mode] += max(0, w[mode + '-raw'] - w[mode])
            for mode, c in r['claims'].get(kind, {}).items():
                for k in c:
                    claimed[mode][k] += c[k]
                if c['complete'] > c['whole'] or c['without_content'] > c['blank']:
                    overclaims.append('%s %s %s: %d complete (%d whole), %d without content (%d blank)' %
                                      (r['name'][:50], kind, mode, c['complete'], c['whole'],
                                       c['without_content'], c['blank']))
    print('%-65s' % ('TOTAL (%d pages in the cut documents)' % total_pages) + ''.join('%13d' % ink[t] for t in TOOLS) +
          ''.join('%15d' % whole[t] for t in ours))
    for mode in spoiled:
        raw = ink[mode + '-raw']
        print('%s: %d pages with ink with the rescue, %d without (%.2f times); pages whole without the rescue '
              'but not with it: %d' % (mode, ink[mode], raw, ink[mode] / raw if raw else float('inf'), spoiled[mode]))
    for mode, c in claimed.items():
        print('%s, the report against the pages: %d counted complete, %d whole; %d counted without content, '
              '%d drawn blank' % (mode, c['complete'], c['whole'], c['without_content'], c['blank']))
    for line in overclaims:
        print('  the report claims more than the pages show: ' + line)
    return 0


# Words mode ---------------------------------------------------------------

WORD = re.compile(r'[^\W\d_]{2,}')
DAMAGE_KINDS = ('cut 50%', 'cut 75%', 'cut 90%', 'lf-to-crlf', 'crlf-to-lf')
# Kinds taken together, as the targets are set: cut copies, converted copies.
KIND_GROUPS = (('all cuts', DAMAGE_KINDS[:3]), ('both conversions', DAMAGE_KINDS[3:]), ('all', DAMAGE_KINDS))
METRICS = ('words %', 'false words %', 'pages with ink', 'pages whole')


def word_counts(page_words):
    """Words of two or more letters over all pages, as a multiset."""
    return Counter(w for page in page_words for token in page for w in WORD.findall(token))


def transferred(data, kind):
    """The copy that a damage kind makes of a file's bytes."""
    if kind.startswith('cut '):
        return data[:len(data) * int(kind[4:-1]) // 100]
    if kind == 'lf-to-crlf':
        return data.replace(b'\n', b'\r\n')
    if kind == 'crlf-to-lf':
        return data.replace(b'\r\n', b'\n')
    raise ValueError(kind)


STREAM = re.compile(rb'/FlateDecode[^>]*>>\s*stream(\r\n|\n|\r)')


def flate_streams(data):
    """(Flate streams, those that fail to inflate) found by their text: the
    data from after "stream" to the next "endstream"."""
    found = failed = 0
    for m in STREAM.finditer(data):
        end = data.find(b'endstream', m.end())
        if end < 0:
            continue
        found += 1
        try:
            z = zlib.decompressobj()
            z.decompress(data[m.end():end])
            if not z.eof:
                failed += 1
        except zlib.error:
            failed += 1
    return found, failed


def words_case(args):
    """One source through every damage kind and tool: for each, words
    recovered, false words, pages with ink and pages whole."""
    binary, src, work = args
    os.makedirs(work, exist_ok=True)
    reference = render(src, os.path.join(work, 'in'))
    reference_words = words(src)
    source_counts = word_counts(reference_words)
    with open(src, 'rb') as f:
        data = f.read()
    result = {'name': os.path.basename(src), 'pages': len(reference), 'words': sum(source_counts.values()),
              'cases': {}, 'streams': {}}
    for kind in DAMAGE_KINDS:
        path = os.path.join(work, 'damaged.pdf')
        damaged = transferred(data, kind)
        with open(path, 'wb') as f:
            f.write(damaged)
        result['streams'][kind] = flate_streams(damaged)
        result['cases'][kind] = {}
        for tool in TOOLS:
            out = os.path.join(work, 'out-' + tool + '.pdf')
            ours = tool.split('-')[0] in ('standard', 'advanced')
            ok = repair(binary, tool, path, out) if ours else peer(tool, path, out)
            ok = ok and os.path.exists(out)
            pages = render(out, os.path.join(work, 'r-' + tool)) if ok else []
            said = words(out) if pages else []
            counts = word_counts(said)
            recovered = sum(min(n, counts[w]) for w, n in source_counts.items())
            excess = sum(max(0, n - source_counts[w]) for w, n in counts.items())
            whole = sum(1 for i, page in enumerate(reference)
                        if i < len(pages) and same(page, pages[i]) and
                        i < len(said) and said[i] == reference_words[i])
            result['cases'][kind][tool] = {'recovered': recovered, 'output_words': sum(counts.values()),
                                           'false': excess, 'ink': inked(pages), 'whole': whole}
            shutil.rmtree(os.path.join(work, 'r-' + tool), ignore_errors=True)
            if os.path.exists(out):
                os.remove(out)
    shutil.rmtree(work, ignore_errors=True)
    return result


def add_up(total, case):
    for k, v in case.items():
        total[k] = total.get(k, 0) + v


def metric_cells(sums, source):
    """The four figures of one table row per tool."""
    rows = []
    for metric in METRICS:
        cells = []
        for tool in TOOLS:
            s = sums.get(tool, {})
            if metric == 'words %':
                cells.append('%.1f' % (100.0 * s.get('recovered', 0) / source['words']) if source['words'] else '-')
            elif metric == 'false words %':
                out_words = s.get('output_words', 0)
                cells.append('%.2f' % (100.0 * s.get('false', 0) / out_words) if out_words else '-')
            elif metric == 'pages with ink':
                cells.append('%d/%d' % (s.get('ink', 0), source['pages']))
            else:
                cells.append('%d/%d' % (s.get('whole', 0), source['pages']))
        rows.append((metric, cells))
    return rows


def print_block(title, groups):
    """groups: (label, per-tool sums, source totals) rows under one title."""
    print('\n' + title)
    print('%-12s %-15s' % ('writer', 'figure') + ''.join('%13s' % t for t in TOOLS))
    for label, sums, source in groups:
        for i, (metric, cells) in enumerate(metric_cells(sums, source)):
            print('%-12s %-15s' % (label if i == 0 else '', metric) + ''.join('%13s' % c for c in cells))


def words_report(pool, binary, docs, work):
    """Office and browser documents: every damage kind, every tool."""
    tasks = [(binary, d, os.path.join(work, 'w%03d' % i)) for i, d in enumerate(docs)]
    sums = {}     # (kind, writer) -> tool -> figures
    sources = {}  # (kind, writer) -> pages, words
    streams = {}  # kind -> writer -> [flate streams, failed]
    print('\nPer document: words recovered % for ' + ', '.join(TOOLS))
    for r in pool.map(words_case, tasks):
        writer = r['name'].split('-')[0]
        for kind, tools in r['cases'].items():
            groups = [kind] + [g for g, kinds in KIND_GROUPS if kind in kinds]
            for key in [(k, w) for k in groups for w in (writer, 'all')]:
                add_up(sources.setdefault(key, {}), {'pages': r['pages'], 'words': r['words']})
                for tool, figures in tools.items():
                    add_up(sums.setdefault(key, {}).setdefault(tool, {}), figures)
            found, failed = r['streams'][kind]
            add_up(streams.setdefault(kind, {}).setdefault(writer, {}), {'flate': found, 'failed': failed})
            print('%-45s %-11s %4d pages %6d words ' % (r['name'][:45], kind, r['pages'], r['words']) +
                  ' '.join('%5.1f' % (100.0 * tools[t]['recovered'] / r['words']) if r['words'] else '    -'
                           for t in TOOLS), flush=True)
    writers = sorted({w for _, w in sources if w != 'all'})
    for kind in DAMAGE_KINDS + tuple(g for g, _ in KIND_GROUPS):
        title = (kind[0].upper() + kind[1:] +
                 ': words recovered, false words, pages with ink, pages whole ("-raw" is --no-rescue)')
        print_block(title, [(w, sums[(kind, w)], sources[(kind, w)]) for w in writers + ['all']
                            if (kind, w) in sources])
    print('\nFlate streams in the damaged copies that fail to inflate (failed/found)')
    print('%-12s' % 'writer' + ''.join('%13s' % k for k in DAMAGE_KINDS))
    for w in writers:
        print('%-12s' % w + ''.join('%13s' % ('%d/%d' % (streams[k][w]['failed'], streams[k][w]['flate'])
                                               if w in streams.get(k, {}) else '-') for k in DAMAGE_KINDS))
    return 0


if __name__ == '__main__':
    sys.exit(main())
