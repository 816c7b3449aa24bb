#!/usr/bin/python3
"""The site against the viewer, key by key, in headless Chromium: for random documents of the
tests' generator and a chain of pages, and random keys (the moves, Enter on links and on Back,
Top and Quit, B, T, Q, runs of more than 50 jumps), the browser shows after every key the rows
and colours that the viewer shows on the memory console after the same keys. Every page loads
with working keys and the script logs no error. The documents are spread over several browsers
at once (see in_browsers).

Usage: browser_differential_test.py KORVEX-HTML VIEWER-SCREEN RANDOM-DOCUMENTS [COUNT]
"""
import functools
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import CELLS, fail, in_browsers, serve  # noqa: E402

BROWSER_KEYS = {"tab": Keys.TAB, "down": Keys.ARROW_DOWN, "right": Keys.ARROW_RIGHT,
                "space": Keys.SPACE, "up": Keys.ARROW_UP, "left": Keys.ARROW_LEFT,
                "enter": Keys.ENTER, "b": "b", "t": "t", "q": "q", "x": "x"}
MOVES = ["tab", "down", "right", "space", "up", "left"]

# Three pages that lead on to each other: 60 jumps in a row, then 55 Backs through all levels.
CHAIN = ("{TOP}\r\nStart: ~One~\r\n{One}\r\nOne: ~Two~ ~Missing~\r\n{Two}\r\nTwo: ~One~\r\n")

# The documents that wrote outside the page's cells and that left a page without keys.
FIXTURES = {
    "tall.HTD": "{TOP}\r\n" + "x\r\n" * 24 + "\t" * 9 + "~" + "A" * 60 + "~\r\n",
    "over.HTD": "{TOP}\r\n~AA~" + "x" * 70 + "~BBBBBB~\r\n~AA~ ~BB~\r\n{AA}\r\nA\r\n",
}
FIXTURE_KEYS = (["tab"] * 9 + ["space"] * 3 + ["enter", "b", "tab", "tab", "enter", "b", "up",
                                                 "enter", "b", "q"])


def keys_for(rng):
    keys = []
    while len(keys) < 70:
        roll = rng.random()
        if roll < 0.45:
            keys.append(rng.choice(MOVES))
        elif roll < 0.75:
            keys.append("enter")
        elif roll < 0.85:
            keys.append("b")
        elif roll < 0.92:
            keys.append("t")
        elif roll < 0.95:
            keys.extend(["enter"] * 55)
        elif roll < 0.96:
            keys.append("q")
        else:
            keys.append("x")
    return keys


def expected_screens(viewer_screen, document, keys, work):
    folder = os.path.join(work, "viewer")
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    shutil.copy(document, os.path.join(folder, "KORVEX.HTD"))
    out = subprocess.run([viewer_screen] + keys, cwd=folder, stdin=subprocess.DEVNULL,
                         capture_output=True, check=True).stdout.decode("utf-8")
    return [json.loads(line) for line in out.splitlines()]


# The page's cells once the page shows the key's outcome, null before: on the page the key was
# sent to unless it is leaving, or on a page loaded since with working keys. One call, so that
# the cells read are those of the page found ready.
SETTLED_CELLS = """
const b = document.body;
if (!b || document.readyState !== 'complete') return null;
if (b.dataset.step !== arguments[0] ? b.dataset.keys !== 'on' : b.dataset.keys === 'leaving')
  return null;
""" + CELLS


def settled_cells(driver, step, where):
    deadline = time.time() + 15
    while time.time() < deadline:
        try:
            cells = driver.execute_script(SETTLED_CELLS, str(step))
        except WebDriverException:
            cells = None  # the page went while the script ran
        if cells is not None:
            return cells
        time.sleep(0.01)
    fail("%s: no page with working keys after the key" % where)


def compare(cells, expected, where):
    if len(cells) != 25:
        fail("%s: %d rows" % (where, len(cells)))
    for r, row in enumerate(cells):
        text = "".join(c[0] for c in row)
        if text != expected["rows"][r]:
            fail("%s: row %d: %r, the viewer shows %r" % (where, r + 1, text, expected["rows"][r]))
        for c, (_, fg, bg) in enumerate(row):
            if fg != expected["fg"][r][c] or bg != expected["bg"][r][c]:
                fail("%s: cell %d,%d: %s on %s, the viewer shows %s on %s"
                     % (where, c + 1, r + 1, fg, bg, expected["fg"][r][c], expected["bg"][r][c]))


def run_document(driver, base, name, keys, screens):
    driver.get(base + "index.html")
    driver.execute_script("sessionStorage.clear()")
    driver.get(base + "index.html")
    where = name + " at the start"
    compare(settled_cells(driver, -1, where), screens[0], where)
    for step, key in enumerate(keys, 1):
        where = "%s after key %d (%s) of %s" % (name, step, key, " ".join(keys[:step]))
        driver.execute_script("document.body.dataset.step = arguments[0]", str(step))
        ActionChains(driver).send_keys(BROWSER_KEYS[key]).perform()
        compare(settled_cells(driver, step, where), screens[step], where)
        if step + 1 == len(screens):
            break  # the viewer has ended: the screen compared is the one it leaves
    errors = [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]
    if errors:
        fail("%s: the script logged %s" % (name, errors[0]["message"]))


def check_document(tools, driver, work, case):
    """The site of one document against the viewer, in the browser's own folder."""
    korvex_html, viewer_screen = tools
    document, keys = case
    site = os.path.join(work, "site")
    shutil.rmtree(site, ignore_errors=True)
    subprocess.run([korvex_html, "-o", site, document], check=True)
    screens = expected_screens(viewer_screen, document, keys, work)
    with serve(site) as base:
        run_document(driver, base, os.path.basename(document), keys, screens)


def main():
    korvex_html, viewer_screen, random_documents = sys.argv[1:4]
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 30
    work = tempfile.mkdtemp(prefix="korvex-differential-")
    try:
        documents = os.path.join(work, "documents")
        os.mkdir(documents)
        subprocess.run([random_documents, "19", str(count), documents], check=True)
        chain = os.path.join(documents, "chain.HTD")
        with open(chain, "w", newline="") as f:
            f.write(CHAIN)
        chain_keys = (["enter"] * 60 + ["t", "b", "b"] + ["enter"] * 55 + ["b"] * 52
                      + ["enter", "tab", "enter", "enter", "b", "b", "b", "tab", "tab", "enter",
                         "tab", "tab", "tab", "enter", "q"])
        # The longest run of keys first, so that it does not start last.
        cases = [(chain, chain_keys)]
        for name, text in FIXTURES.items():
            with open(os.path.join(documents, name), "w", newline="", encoding="latin-1") as f:
                f.write(text)
            cases.append((os.path.join(documents, name), FIXTURE_KEYS))
        cases += [(os.path.join(documents, "%d.HTD" % i), keys_for(random.Random(i)))
                  for i in range(count)]
        in_browsers(work, cases, functools.partial(check_document, (korvex_html, viewer_screen)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
