#!/usr/bin/python3
"""The script's first drawing of a page is the page's own markup, in headless Chromium: every
page of the bundled manual and of the random documents that the differential test uses (its
generator's seed, its chain and its fixtures) is loaded with the script off and then with it on,
and every cell of every row must have the same glyph, in an element of the same kind and
classes, of the same link (its href, entry, command and colours), in a stretch of blanks heard
as one or not, and every link but the current one (which the script marks and focuses) named
and reached as in the markup; the command bar's landmark must hold the same row.

Usage: browser_first_drawing_test.py KORVEX-HTML RANDOM-DOCUMENTS DOCUMENT [COUNT]
"""
import functools
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import fail, in_browsers, serve  # noqa: E402
from browser_differential_test import CHAIN, FIXTURES  # noqa: E402

# Of every cell of every row, what the script must draw as the markup does; and the row the
# navigation landmark holds.
DRAWING = """
const rows = [];
for (const row of document.querySelectorAll('.screen .row')) {
  const cells = [];
  for (const part of row.children) {
    const link = part.tagName === 'A' ? [part.getAttribute('href'), part.dataset.link,
        part.dataset.command || null, part.dataset.n, part.dataset.h, part.getAttribute('role')]
        : null;
    // How a reader meets the anchor; the current link's is the script's own (it is marked
    // current and has the focus), so it is left out.
    const voice = part.tagName === 'A' && part.dataset.link !== '0' ?
        [part.getAttribute('aria-label'), part.getAttribute('aria-hidden'),
         part.getAttribute('tabindex')] : null;
    const walk = document.createTreeWalker(part, NodeFilter.SHOW_TEXT);
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const hidden = node.parentElement !== part;  // a stretch of blanks heard as one
      for (const glyph of node.data)
        cells.push([glyph, part.tagName, part.className, link, hidden, voice]);
    }
  }
  rows.push(cells);
}
const nav = document.querySelector('.screen nav');
const all = [...document.querySelectorAll('.screen .row')];
return {rows: rows, bar: nav ? all.indexOf(nav.firstElementChild) : -1,
        keys: document.body.dataset.keys || null};
"""

FIELDS = ["glyph", "element", "classes", "link", "hidden", "voice"]


def drawing(driver, base, page, script):
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": not script})
    driver.get(base + page)
    if script:
        driver.execute_script("sessionStorage.clear()")  # a first visit: the page's own start
        driver.get(base + page)
    return driver.execute_script(DRAWING)


def compare(static, drawn, where):
    if drawn["keys"] != "on":
        fail("%s: the script did not start (%r)" % (where, drawn["keys"]))
    if static["keys"] is not None:
        fail("%s: the script ran while it was off" % where)
    if len(static["rows"]) != 25 or len(drawn["rows"]) != 25:
        fail("%s: %d rows in the markup, %d drawn" % (where, len(static["rows"]),
                                                       len(drawn["rows"])))
    for r, (mine, theirs) in enumerate(zip(static["rows"], drawn["rows"])):
        if len(mine) != 80 or len(theirs) != 80:
            fail("%s: row %d has %d cells in the markup, %d drawn"
                 % (where, r + 1, len(mine), len(theirs)))
        for c, (cell, shown) in enumerate(zip(mine, theirs)):
            for field, a, b in zip(FIELDS, cell, shown):
                if a != b:
                    fail("%s: cell %d,%d: %s %r in the markup, %r drawn by the script"
                         % (where, c + 1, r + 1, field, a, b))
    if static["bar"] != drawn["bar"]:
        fail("%s: the bar's landmark holds row %d in the markup, %d drawn"
             % (where, static["bar"] + 1, drawn["bar"] + 1))


def check_site(driver, site, what):
    pages = sorted(f for f in os.listdir(site) if f.endswith(".html"))
    with serve(site) as base:
        static = {page: drawing(driver, base, page, False) for page in pages}
        for page in pages:
            compare(static[page], drawing(driver, base, page, True), "%s %s" % (what, page))
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    if errors:
        fail("%s: the script logged %s" % (what, errors[0]["message"]))
    return len(pages)


def check_document(korvex_html, driver, folder, source):
    document, what = source
    site = os.path.join(folder, "site")
    shutil.rmtree(site, ignore_errors=True)
    subprocess.run([korvex_html, "-o", site, document], check=True)
    if check_site(driver, site, what) < 1:
        fail("%s: no page compared" % what)


def main():
    korvex_html, random_documents, manual = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    work = tempfile.mkdtemp(prefix="korvex-first-drawing-")
    try:
        documents = os.path.join(work, "documents")
        os.mkdir(documents)
        # The differential test's documents: its generator's seed, its chain and fixtures.
        subprocess.run([random_documents, "19", str(count), documents], check=True)
        sources = [(manual, "the bundled manual")]
        sources += [(os.path.join(documents, "%d.HTD" % i), "random document %d" % i)
                    for i in range(count)]
        for name, text in [("chain.HTD", CHAIN)] + sorted(FIXTURES.items()):
            with open(os.path.join(documents, name), "w", newline="", encoding="latin-1") as f:
                f.write(text)
            sources.append((os.path.join(documents, name), name))
        in_browsers(work, sources, functools.partial(check_document, korvex_html))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
