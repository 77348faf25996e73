#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Fidelity of both recovery modes on documents whose line ends a transfer
converted, side by side with qpdf, mutool clean and Ghostscript.

Each source PDF is converted three ways, as transfers do it: every LF
written as CR LF (FTP in ASCII mode from a Unix host, unix2dos), only lone
LFs written as CR LF (editors, autocrlf: CR LF pairs stay), and every CR LF
written as LF (dos2unix, FTP to a Unix host). Each copy is repaired by both
modes (with the rescue, and with --no-rescue as "-raw") and by the peers;
what comes back is compared with the source:
  words  poppler's words of each page (pdftotext) found again on that page,
         as a share of the source's words;
  whole  pages whose image (pdftoppm -r 24 -gray) has the source page's size
         and differs from it by a mean of at most 2 grey levels.

Documents: the PDFs given; with --make, also documents made here with
LibreOffice (--convert-to pdf of text and HTML files from /usr/share/doc)
and img2pdf (JPEG photos found on the machine), when those are installed
(apt-get install libreoffice-writer-nogui img2pdf). It needs poppler-utils,
qpdf, mupdf-tools and ghostscript, as scripts/fidelity.py does.

Usage: scripts/fidelity-line-ends.py --bin build/kavero-pdf-recovery
       [--out DIR] [--jobs N] [--make] [PDF...]
"""

import argparse
import collections
import glob
import os
import shutil
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import importlib.util  # noqa: E402

_spec = importlib.util.spec_from_file_location('fidelity', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                         'fidelity.py'))
fidelity = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fidelity)

CONVERSIONS = ('lf-to-crlf', 'lone-lf-to-crlf', 'crlf-to-lf')
TOOLS = ('standard', 'standard-raw', 'advanced', 'advanced-raw', 'qpdf', 'mutool', 'gs')


def convert(data, how):
    if how == 'lf-to-crlf':
        return data.replace(b'\n', b'\r\n')
    if how == 'lone-lf-to-crlf':
        return b'\r\n'.join(part.replace(b'\n', b'\r\n') for part in data.split(b'\r\n'))
    if how == 'crlf-to-lf':
        return data.replace(b'\r\n', b'\n')
    raise ValueError(how)


def make_documents(folder):
    """Documents made with LibreOffice and img2pdf, where installed."""
    os.makedirs(folder, exist_ok=True)
    made = []
    office = shutil.which('soffice') or shutil.which('libreoffice')
    if office:
        sources = []
        for pattern in ('/usr/share/doc/**/*.html', '/usr/share/doc/**/README', '/usr/share/doc/**/*.txt'):
            for path in sorted(glob.glob(pattern, recursive=True)):
                if 4000 < os.path.getsize(path) < 200000 and len(sources) < 12:
                    sources.append(path)
        for i, path in enumerate(sources):
            target = os.path.join(folder, 'office%02d%s' % (i, os.path.splitext(path)[1] or '.txt'))
            shutil.copyfile(path, target)
            fidelity.run([office, '--headless', '--convert-to', 'pdf', '--outdir', folder, target], timeout=180)
            pdf = os.path.splitext(target)[0] + '.pdf'
            if os.path.exists(pdf):
                made.append(pdf)
    if shutil.which('img2pdf'):
        photos = [p for p in sorted(glob.glob('/usr/share/**/*.jpg', recursive=True) +
                                    glob.glob('/root/.rustup/**/*.jpg', recursive=True))
                  if os.path.getsize(p) > 20000][:8]
        for i, photo in enumerate(photos):
            pdf = os.path.join(folder, 'photo%02d.pdf' % i)
            if fidelity.run(['img2pdf', '-o', pdf, photo]) == 0:
                made.append(pdf)
    return made


def score(source_words, source_pages, out, folder):
    """Words found again and pages whole, against the source's."""
    got_words = fidelity.words(out)
    pages = fidelity.render(out, folder)
    found = 0
    for i, page in enumerate(source_words):
        have = collections.Counter(got_words[i]) if i < len(got_words) else collections.Counter()
        for word, count in collections.Counter(page).items():
            found += min(count, have[word])
    whole = sum(1 for i, page in enumerate(source_pages) if i < len(pages) and fidelity.same(page, pages[i]))
    return found, whole


def case(args):
    binary, src, work = args
    name = os.path.basename(src)[:-4]
    folder = os.path.join(work, name)
    os.makedirs(folder, exist_ok=True)
    source_words = fidelity.words(src)
    source_pages = fidelity.render(src, os.path.join(folder, 'src'))
    with open(src, 'rb') as f:
        data = f.read()
    results = {'name': name, 'words': sum(len(p) for p in source_words), 'pages': len(source_pages), 'scores': {}}
    for how in CONVERSIONS:
        converted = os.path.join(folder, how + '.pdf')
        with open(converted, 'wb') as f:
            f.write(convert(data, how))
        for tool in TOOLS:
            out = os.path.join(folder, '%s-%s.pdf' % (how, tool))
            if tool in ('qpdf', 'mutool', 'gs'):
                ok = fidelity.peer(tool, converted, out)
            else:
                ok = fidelity.repair(binary, tool, converted, out)
            found, whole = score(source_words, source_pages, out, os.path.join(folder, how + '-' + tool)) \
                if ok and os.path.exists(out) else (0, 0)
            results['scores'][(how, tool)] = (found, whole)
    shutil.rmtree(folder, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--bin', required=True)
    parser.add_argument('--out', default='/tmp/kavero-line-ends')
    parser.add_argument('--jobs', type=int, default=2)
    parser.add_argument('--make', action='store_true')
    parser.add_argument('pdfs', nargs='*')
    args = parser.parse_args()
    docs = list(args.pdfs)
    if args.make:
        docs += make_documents(os.path.join(args.out, 'made'))
    if not docs:
        parser.error('no documents: give PDFs or --make')
    binary = os.path.abspath(args.bin)
    with ProcessPoolExecutor(args.jobs) as pool:
        results = [r for r in pool.map(case, [(binary, d, args.out) for d in docs]) if r['pages'] > 0]
    words = sum(r['words'] for r in results)
    pages = sum(r['pages'] for r in results)
    print('%d documents, %d pages, %d words' % (len(results), pages, words))
    print('%-16s %-13s %8s %8s' % ('conversion', 'tool', 'words', 'whole'))
    for how in CONVERSIONS:
        for tool in TOOLS:
            found = sum(r['scores'][(how, tool)][0] for r in results)
            whole = sum(r['scores'][(how, tool)][1] for r in results)
            print('%-16s %-13s %7.1f%% %7.1f%%' % (how, tool, 100.0 * found / max(words, 1),
                                                   100.0 * whole / max(pages, 1)))
    print()
    print('per document (advanced: words%, whole%, for each conversion):')
    for r in results:
        cells = []
        for how in CONVERSIONS:
            found, whole = r['scores'][(how, 'advanced')]
            cells.append('%5.1f/%5.1f' % (100.0 * found / max(r['words'], 1), 100.0 * whole / max(r['pages'], 1)))
        print('  %-40s %s' % (r['name'][:40], '  '.join(cells)))


if __name__ == '__main__':
    main()
