// Reads a PDF with pdf.js (the viewer inside Firefox) as scripts/readers.py
// asks: the page count and every warning or error it prints while it parses
// each page's content. Prints one JSON object. Needs the npm package
// pdfjs-dist (version 3, legacy build) where Node.js can find it.
'use strict';
const path = process.argv[2];
const messages = [];
const log = console.log;
console.log = (...args) => messages.push(args.join(' '));
console.warn = console.log;
console.error = console.log;
(async () => {
  let pages = null;
  try {
    const pdfjs = require('pdfjs-dist/legacy/build/pdf.js');
    const data = new Uint8Array(require('fs').readFileSync(path));
    // The standard 14 fonts from the package, as the viewer has them.
    const fonts = require('path').join(require('path').dirname(require.resolve('pdfjs-dist/package.json')), 'standard_fonts') + '/';
    const doc = await pdfjs.getDocument({ data, verbosity: 1, isEvalSupported: false, useSystemFonts: false,
                                          standardFontDataUrl: fonts }).promise;
    pages = doc.numPages;
    for (let i = 1; i <= doc.numPages; i++) {
      try {
        const page = await doc.getPage(i);
        await page.getOperatorList();
      } catch (e) {
        messages.push('page ' + i + ': ' + e.message);
      }
    }
  } catch (e) {
    messages.push('open: ' + e.message);
  }
  log(JSON.stringify({ pages, messages }));
})();
