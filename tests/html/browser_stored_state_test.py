#!/usr/bin/python3
"""The site's state in the tab's session storage, in headless Chromium: a state the script
could have written is kept over a reload, and any other one (a field missing, of another type,
not whole, out of range, an array of another length, a page that is none of the site's, no
JSON at all) gives the start of a first visit. Either way Enter, B and T then work and lead to
the site's own pages, and the script reports no error.

Usage: browser_stored_state_test.py KORVEX-HTML
"""
import copy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import fail, serve, start_browser  # noqa: E402

# Topics 0 to 4; TOP is the first page. Two's second link leads to Three.
DOCUMENT = ("{TOP}\r\nStart: ~One~ ~Two~ ~Three~ ~Four~\r\n{One}\r\nOne: ~Two~\r\n"
            "{Two}\r\nTwo: ~One~ ~Three~\r\n{Three}\r\nThree: ~TOP~\r\n{Four}\r\nFour\r\n")
LEVELS = 50

# On TOP with its fourth link highlighted, three levels deep: TOP, then Two left from its
# second link, then TOP again.
KEPT = {"pos": [0, 2] + [0] * (LEVELS - 2), "sel": [0, 1, 3] + [0] * (LEVELS - 3), "top": 2,
        "page": 0, "start": 3}


def changed(**fields):
    state = copy.deepcopy(KEPT)
    for name, value in fields.items():
        if value is None:
            del state[name]
        else:
            state[name] = value
    return json.dumps(state)


def entry(name, index, value):
    values = list(KEPT[name])
    values[index] = value
    return values


# Each stored text, and whether the script keeps it.
CASES = [
    ("a state the script writes", json.dumps(KEPT), True),
    ("no sel", changed(sel=None), False),
    ("no pos", changed(pos=None), False),
    ("no top", changed(top=None), False),
    ("no page", changed(page=None), False),
    ("no start", changed(start=None), False),
    ("a field of its own", changed(extra=1), False),
    ("start 1.5", changed(start=1.5), False),
    ("start as text", changed(start="3"), False),
    ("start -1", changed(start=-1), False),
    ("start past the link table", changed(start=80), False),
    ("a path in pos", changed(pos=entry("pos", 1, "/../../../../other/x#")), False),
    ("a path as page", changed(page="/../../../../other/x#"), False),
    ("a page past the last topic in pos", changed(pos=entry("pos", 1, 5)), False),
    ("a page before the preface in pos", changed(pos=entry("pos", 1, -2)), False),
    ("a page not whole in pos", changed(pos=entry("pos", 1, 1.5)), False),
    ("true in pos", changed(pos=entry("pos", 1, True)), False),
    ("null in pos", changed(pos=entry("pos", 1, None)), False),
    ("page past the last topic", changed(page=5), False),
    ("page before the preface", changed(page=-2), False),
    ("page not whole", changed(page=0.5), False),
    ("top as text", changed(top="2"), False),
    ("top -1", changed(top=-1), False),
    ("top past the last level", changed(top=LEVELS), False),
    ("top not whole", changed(top=1.5), False),
    ("a selection -1", changed(sel=entry("sel", 1, -1)), False),
    ("a selection past the link table", changed(sel=entry("sel", 1, 80)), False),
    ("a selection not whole", changed(sel=entry("sel", 1, 0.5)), False),
    ("a selection as text", changed(sel=entry("sel", 1, "1")), False),
    ("sel an object", changed(sel={"0": 0, "1": 1, "2": 3}), False),
    ("pos as text", changed(pos="0,2,0"), False),
    ("pos one level too long", changed(pos=KEPT["pos"] + [0]), False),
    ("sel one level too long", changed(sel=KEPT["sel"] + [0]), False),
    ("sel one level short", changed(sel=KEPT["sel"][:-1]), False),
    ("pos empty", changed(pos=[]), False),
    ("an array", json.dumps([KEPT]), False),
    ("a number", "7", False),
    ("a string", json.dumps("state"), False),
    ("null", "null", False),
    ("cut-off JSON", json.dumps(KEPT)[:40], False),
    ("no JSON", "{pos: [0]", False),
    ("empty", "", False),
]

# After the reload, then after each key: the page shown, as the link of TOP that leads there
# (None: TOP itself), and the link highlighted there. A kept state goes back to Two with its
# second link highlighted; a first visit's has nothing before TOP.
AS_KEPT = [(None, 3), ("b", 1, 1), ("enter", 2, 0), ("t", None, 0)]
AS_FRESH = [(None, 0), ("b", None, 0), ("enter", 0, 0), ("t", None, 0)]

KEYS = {"enter": Keys.ENTER, "b": "b", "t": "t"}

# The links highlighted, the keys' state and where the page is.
SHOWN = """
const lit = new Set();
for (const a of document.querySelectorAll('a[data-link]'))
  if (a.className === a.dataset.h) lit.add(Number(a.dataset.link));
return [[...lit], document.body ? document.body.dataset.keys || '' : '', location.href];
"""


def main():
    korvex_html = sys.argv[1]
    work = tempfile.mkdtemp(prefix="korvex-stored-")
    driver = None
    try:
        document = os.path.join(work, "STATE.HTD")
        with open(document, "w", newline="") as f:
            f.write(DOCUMENT)
        # The site in a folder of the server, so that a path out of it shows.
        served = os.path.join(work, "served")
        os.mkdir(served)
        site = os.path.join(served, "site")
        subprocess.run([korvex_html, "-o", site, document], check=True)
        driver = start_browser(os.path.join(work, "profile"))
        with serve(served) as root:
            run_cases(driver, root + "site/", set(os.listdir(site)))
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


def settle(driver, where):
    """Waits for the page a key leads to, or for the key's page when it stays."""
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            state = driver.execute_script(
                "const b = document.body;"
                "if (!b || document.readyState !== 'complete') return 'loading';"
                "if (b.dataset.step !== 'sent') return 'new';"
                "return b.dataset.keys === 'leaving' ? 'loading' : 'same';")
        except WebDriverException:
            state = "loading"
        if state != "loading":
            return
        time.sleep(0.01)
    raise Mismatch("%s: no page after the key" % where)


class Mismatch(Exception):
    pass


def check_page(driver, base, files, hrefs, expected, where):
    page, highlighted = expected
    lit, keys, url = driver.execute_script(SHOWN)
    errors = [e["message"] for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    parts = urllib.parse.urlsplit(url)
    name = parts.path[len(urllib.parse.urlsplit(base).path):]
    if (not url.startswith(base) or "/" in name or name not in files or parts.query
            or parts.fragment):
        raise Mismatch("%s: %s is no page of the site" % (where, url))
    if errors:
        raise Mismatch("%s: the script reports %s" % (where, errors[0]))
    want = base + "index.html" if page is None else hrefs[page]
    if url != want:
        raise Mismatch("%s: shows %s, not %s" % (where, url, want))
    if keys != "on":
        raise Mismatch("%s: the keys do not work (%r)" % (where, keys))
    if lit != [highlighted]:
        raise Mismatch("%s: links %s highlighted, not %d" % (where, lit, highlighted))


def run_cases(driver, base, files):
    driver.get(base + "index.html")
    hrefs = driver.execute_script(
        "return [0, 1, 2, 3].map(i => document.querySelector("
        "'a[data-link=\"' + i + '\"]').href)")
    keys = driver.execute_script("return Object.keys(sessionStorage)")
    if len(keys) != 1:
        fail("the site keeps %d entries in the session storage, not one" % len(keys))
    failures = []
    for name, text, kept in CASES:
        driver.get(base + "index.html")
        driver.execute_script("sessionStorage.setItem(arguments[0], arguments[1])", keys[0], text)
        driver.get_log("browser")
        driver.refresh()
        try:
            run_case(driver, base, files, hrefs, name, AS_KEPT if kept else AS_FRESH)
        except Mismatch as e:
            failures.append(str(e))
    if failures:
        fail("%d of %d stored states:\n  %s" % (len(failures), len(CASES), "\n  ".join(failures)))


def run_case(driver, base, files, hrefs, name, steps):
    where = "%s, reloaded" % name
    check_page(driver, base, files, hrefs, steps[0], where)
    for key, *expected in steps[1:]:
        where += ", " + key
        driver.execute_script("document.body.dataset.step = 'sent'")
        ActionChains(driver).send_keys(KEYS[key]).perform()
        settle(driver, where)
        check_page(driver, base, files, hrefs, expected, where)


if __name__ == "__main__":
    main()
