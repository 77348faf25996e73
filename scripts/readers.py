"""The five readers a user may open a repaired file with - poppler, MuPDF,
qpdf, Ghostscript and pdf.js - each asked for the page count and for the
messages it prints while it reads every page. scripts/fidelity.py compares
what they say of each output with what they say of its source.

pdf.js needs Node.js and the npm package pdfjs-dist (version 3); it is
installed once into build/fidelity-node when npm is there, and left out of
the comparison otherwise.
"""

import json
import os
import re
import shutil
import subprocess

READERS = ('poppler', 'mupdf', 'qpdf', 'gs', 'pdfjs')
TIMEOUT = 300
HERE = os.path.dirname(os.path.abspath(__file__))


def _run(cmd, env=None):
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=TIMEOUT, env=env)
        return r.returncode, r.stdout.decode('utf-8', 'replace'), r.stderr.decode('utf-8', 'replace')
    except subprocess.TimeoutExpired:
        return -1, '', 'timeout'


def _normal(line, path):
    """A message without the file's name and numbers, so that a source's
    and an output's messages of one kind compare equal."""
    line = line.replace(path, 'FILE')
    return re.sub(r'\d+', '#', line).strip()


def pdfjs_node_path(folder):
    """The node_modules folder holding pdfjs-dist, installed on first use;
    None when it cannot be had."""
    modules = os.path.join(folder, 'node_modules')
    if os.path.isdir(os.path.join(modules, 'pdfjs-dist')):
        return modules
    if not shutil.which('node') or not shutil.which('npm'):
        return None
    os.makedirs(folder, exist_ok=True)
    code, _, _ = _run(['npm', 'install', '--silent', '--prefix', folder, 'pdfjs-dist@3'])
    return modules if code == 0 and os.path.isdir(os.path.join(modules, 'pdfjs-dist')) else None


def read(pdf, node_modules=None):
    """{reader: (pages or None, set of normalised messages)}."""
    out = {}
    code, so, se = _run(['pdfinfo', pdf])
    m = re.search(r'^Pages:\s+(\d+)', so, re.M)
    out['poppler'] = (int(m.group(1)) if code == 0 and m else None,
                      {_normal(l, pdf) for l in se.splitlines() if l.strip()})
    code, so, se = _run(['mutool', 'info', pdf])
    m = re.search(r'^Pages:\s+(\d+)', so, re.M)
    out['mupdf'] = (int(m.group(1)) if code == 0 and m else None, {_normal(l, pdf) for l in se.splitlines() if l.strip()})
    code, so, se = _run(['qpdf', '--show-npages', pdf])
    out['qpdf'] = (int(so.split()[0]) if code in (0, 3) and so.split() else None,
                   {_normal(l, pdf) for l in se.splitlines() if l.strip()})
    code, so, se = _run(['gs', '-q', '-dNODISPLAY', '-dNOSAFER', '-dBATCH', '-dNOPAUSE', '-c',
                         '(%s) (r) file runpdfbegin pdfpagecount = quit' % pdf])
    nums = re.findall(r'^\s*(\d+)\s*$', so, re.M)
    out['gs'] = (int(nums[-1]) if code == 0 and nums else None,
                 {_normal(l, pdf) for l in (se + so).splitlines() if l.strip() and not re.match(r'^\s*\d+\s*$', l)})
    if node_modules:
        env = dict(os.environ, NODE_PATH=node_modules)
        code, so, se = _run(['node', os.path.join(HERE, 'pdfjs-read.js'), pdf], env=env)
        try:
            result = json.loads(so.strip().splitlines()[-1])
            out['pdfjs'] = (result['pages'], {_normal(l, pdf) for l in result['messages']})
        except (ValueError, IndexError, KeyError):
            out['pdfjs'] = (None, {'no answer'})
    return out


def worse(source, output):
    """{reader: reason} for each reader that reads the output worse than the
    source: fails where the source opened, loses pages, or prints messages it
    does not print for the source."""
    reasons = {}
    for reader, (pages, messages) in output.items():
        src_pages, src_messages = source.get(reader, (None, set()))
        if pages is None and src_pages is not None:
            reasons[reader] = 'fails'
        elif src_pages is not None and pages is not None and pages < src_pages:
            reasons[reader] = 'loses pages'
        elif messages - src_messages:
            reasons[reader] = 'new messages: ' + sorted(messages - src_messages)[0][:80]
    return reasons


def disagree(output):
    """Whether the readers that opened the output count different pages."""
    counts = {pages for pages, _ in output.values() if pages is not None}
    return len(counts) > 1


def document_extras(pdf):
    """Outline items, form fields and page labels, as qpdf reads them."""
    code, so, _ = _run(['qpdf', '--json', '--json-key=outlines', '--json-key=acroform', '--json-key=pagelabels', pdf])
    try:
        data = json.loads(so)
    except ValueError:
        return None

    def count(items):
        return sum(1 + count(i.get('kids', [])) for i in items)

    return (count(data.get('outlines', [])), len(data.get('acroform', {}).get('fields', [])),
            len(data.get('pagelabels', [])))
