#!/usr/bin/python3
"""Addresses that last and pages that let go, in headless Chromium. A topic inserted before
another and the document exported again over the first site: the other topics keep their files,
and each shows the same rows with links to the same files. Quit shows the cleared screen and a
line below it; Enter there, or a click on it, starts again at TOP with an empty history.
Without Escape the viewer's Tab never leaves the screen; after it Tab and Shift+Tab move the
focus in the browser's order, out of the screen at either end. Keys that arrive while the next
page loads change nothing of the history it starts from; a navigation stopped before it comes
gives the page its keys and its history back.

Usage: browser_addresses_and_exits_test.py KORVEX-HTML
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import CELLS, fail, serve, start_browser  # noqa: E402

BEFORE = ("{TOP}\r\nStart: ~One~ ~Two~\r\n{One}\r\nOne: ~Two~ ~TOP~\r\n"
          "{Two}\r\nTwo: ~One~ ~Missing~\r\n")
# Zero comes before One and Two, and TOP links to it first.
AFTER = ("{TOP}\r\nStart: ~Zero~ ~One~ ~Two~\r\n{Zero}\r\nZero: ~Two~\r\n{One}\r\nOne: ~Two~ ~TOP~\r\n"
         "{Two}\r\nTwo: ~One~ ~Missing~\r\n")

# The page's rows, and the href of each of its anchors in order.
PAGE = """
const rows = [...document.querySelectorAll('.screen .row')].map(r => r.textContent);
const hrefs = [...document.querySelectorAll('.screen a[href]')].map(a => a.getAttribute('href'));
return [rows, hrefs, document.body.dataset.keys || ''];
"""

# Where the focus is: inside the screen (and on which link), or not.
FOCUS = """
const a = document.activeElement;
const inside = !!a && a !== document.body && !!a.closest('.screen');
return [inside, inside && a.dataset.link !== undefined ? Number(a.dataset.link) : -1];
"""


def export(korvex_html, work, text, site):
    document = os.path.join(work, "HELP.HTD")
    with open(document, "w", newline="") as f:
        f.write(text)
    subprocess.run([korvex_html, "-o", site, document], check=True)


def wait_for(driver, condition, what):
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            if driver.execute_script("return document.readyState") == "complete" and \
                    condition():
                return
        except WebDriverException:
            pass  # the page went while the script ran
        time.sleep(0.02)
    fail("%s: not within 10 s (at %s)" % (what, driver.current_url))


def fresh(driver, url):
    driver.get(url)
    driver.execute_script("sessionStorage.clear()")
    driver.get(url)
    wait_for(driver, lambda: driver.execute_script(PAGE)[2] == "on", "the keys on " + url)


def focused(driver, url):
    """A first visit of the page in a tab that has the focus again: a focus that left the page
    leaves the tab without it until it is brought to the front."""
    driver.execute_cdp_cmd("Page.bringToFront", {})
    fresh(driver, url)
    if not driver.execute_script("return document.hasFocus()"):
        fail("%s has no focus" % url)


def press(driver, *keys):
    ActionChains(driver).send_keys(*keys).perform()


def pages_of(driver, base):
    """Of every page TOP links to, and TOP itself: its file, rows and links' files."""
    fresh(driver, base + "index.html")
    files = ["index.html"] + [h for h in driver.execute_script(PAGE)[1]
                               if h not in ("index.html", "preface.html")]
    shown = {}
    for name in files:
        fresh(driver, base + name)
        shown[name] = driver.execute_script(PAGE)[:2]
    return shown


def check_addresses(driver, korvex_html, work, site, base):
    export(korvex_html, work, BEFORE, site)
    before = pages_of(driver, base)
    export(korvex_html, work, AFTER, site)
    after = pages_of(driver, base)
    if len(after) != len(before) + 1:
        fail("the pages TOP leads to: %s before the insert, %s after"
             % (sorted(before), sorted(after)))
    for name, (rows, hrefs) in before.items():
        if name == "index.html":
            continue  # TOP itself gained the link to the new topic
        if name not in after:
            fail("%s is gone after a topic was inserted before it: %s" % (name, sorted(after)))
        if after[name] != [rows, hrefs]:
            fail("%s changed after a topic was inserted before it: %r, then %r"
                 % (name, [rows, hrefs], after[name]))
    if len(set(after)) != len(after):
        fail("two topics share a file: %s" % sorted(after))


def check_quit(driver, base, start_again):
    fresh(driver, base + "index.html")
    press(driver, Keys.ENTER)  # One, so that the history holds a page before TOP
    wait_for(driver, lambda: driver.current_url != base + "index.html" and
             driver.execute_script(PAGE)[2] == "on", "One after Enter")
    press(driver, "q")
    rows, _, keys = driver.execute_script(PAGE)
    cells = driver.execute_script(CELLS)
    if keys != "ended" or any(r.strip() for r in rows) or len(rows) != 25:
        fail("Quit left %r (%s)" % (rows, keys))
    if any(c[1:] != ["rgb(255, 255, 255)", "rgb(0, 0, 0)"] for row in cells for c in row):
        fail("Quit's screen is not cleared white on black")
    line = driver.execute_script("""
        const a = document.querySelector('.again'), s = document.querySelector('.screen');
        if (!a) return null;
        const r = a.getBoundingClientRect(), screen = s.getBoundingClientRect();
        return [a.textContent, r.top >= screen.bottom - 0.5, r.bottom <= innerHeight + 0.5,
                a.closest('.screen') === null, a === document.activeElement];""")
    if not line or not line[0].strip() or not all(line[1:]):
        fail("after Quit, the line below the screen is %r" % (line,))
    start_again()
    wait_for(driver, lambda: driver.execute_script(PAGE)[2] == "on", "TOP after Quit")
    if driver.current_url != base + "index.html":
        fail("after Quit the site started again at %s, not TOP" % driver.current_url)
    # An empty history: TOP's first link highlighted, and Back stays on TOP, not One.
    if driver.execute_script(FOCUS) != [True, 0]:
        fail("after Quit, TOP starts with %r focused" % driver.execute_script(FOCUS))
    press(driver, "b")
    wait_for(driver, lambda: driver.execute_script(PAGE)[2] == "on", "Back after starting again")
    if driver.current_url != base + "index.html":
        fail("Back after starting again went to %s, not TOP" % driver.current_url)


def check_no_trap(driver, base):
    focused(driver, base + "index.html")
    count = driver.execute_script("return document.querySelectorAll('.screen a[data-link]:not("
                                  "[aria-hidden])').length")
    press(driver, Keys.SPACE)  # the last link, Quit
    last = driver.execute_script(FOCUS)
    press(driver, Keys.TAB)
    if driver.execute_script(FOCUS) != [True, 0]:
        fail("without Escape, Tab from the last link went to %r, not the first link"
             % driver.execute_script(FOCUS))
    press(driver, Keys.SPACE)
    if driver.execute_script(FOCUS) != last:
        fail("Space did not go back to the last link")
    press(driver, Keys.ESCAPE, Keys.TAB)
    if driver.execute_script(FOCUS)[0]:
        fail("after Escape, Tab from the last link kept the focus in the screen: %r"
             % driver.execute_script(FOCUS))
    # From the first link, Shift+Tab goes out before the screen; Tab goes link by link.
    focused(driver, base + "index.html")
    press(driver, Keys.ESCAPE)
    for step in range(1, count):
        press(driver, Keys.TAB)
        if driver.execute_script(FOCUS) != [True, step]:
            fail("after Escape, Tab %d went to %r, not link %d"
                 % (step, driver.execute_script(FOCUS), step))
    focused(driver, base + "index.html")
    press(driver, Keys.ESCAPE)
    ActionChains(driver).key_down(Keys.SHIFT).send_keys(Keys.TAB).key_up(Keys.SHIFT).perform()
    if driver.execute_script(FOCUS)[0]:
        fail("after Escape, Shift+Tab from the first link kept the focus in the screen")
    # The viewer's keys go on working after Escape.
    press(driver, Keys.ENTER)
    wait_for(driver, lambda: driver.current_url != base + "index.html", "Enter after Escape")


def back_from_the_next_page(driver, base, what):
    """Waits for the page TOP leads to, presses B there; where the focus is, back on TOP."""
    wait_for(driver, lambda: driver.current_url != base + "index.html" and
             driver.execute_script(PAGE)[2] == "on", what)
    press(driver, "b")
    wait_for(driver, lambda: driver.current_url == base + "index.html" and
             driver.execute_script(PAGE)[2] == "on", "TOP after Back")
    return driver.execute_script(FOCUS)


def check_keys_while_leaving(driver, base, held):
    """Keys that arrive after Enter, before the next page does, change nothing of the history
    that page starts from: Back from it goes to TOP."""
    fresh(driver, base + "index.html")
    driver.execute_script("""
        for (const key of ['Enter', 'Enter', 'ArrowDown', 'q'])
          document.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));""")
    focus = back_from_the_next_page(driver, base, "the first link's page after Enter")
    if focus != [True, 0]:
        fail("keys after Enter changed the history: back on TOP with %r focused" % focus)
    # A navigation stopped before it comes: the page takes its keys and its history back. The
    # page it asks for is held back meanwhile, so that it cannot come before the stop.
    fresh(driver, base + "index.html")
    held.add(urllib.parse.urlparse(base).path + "zero.html")
    driver.execute_script("""
        document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));
        window.stop();""")
    wait_for(driver, lambda: driver.execute_script(PAGE)[2] == "on", "the keys after a stop")
    held.clear()
    if driver.current_url != base + "index.html":
        fail("the stopped navigation went on to %s" % driver.current_url)
    press(driver, Keys.TAB, Keys.ENTER)
    focus = back_from_the_next_page(driver, base, "the second link's page after a stop")
    if focus != [True, 1]:
        fail("after a stopped navigation, Back came to TOP with %r focused, not the second link"
             % focus)


def main():
    korvex_html = sys.argv[1]
    work = tempfile.mkdtemp(prefix="korvex-addresses-")
    driver = None
    try:
        served = os.path.join(work, "served")
        os.mkdir(served)
        site = os.path.join(served, "site")
        driver = start_browser(os.path.join(work, "profile"))
        held = set()
        with serve(served, held) as root:
            base = root + "site/"
            check_addresses(driver, korvex_html, work, site, base)
            check_quit(driver, base, lambda: press(driver, Keys.ENTER))
            check_quit(driver, base,
                       lambda: driver.find_element(By.CSS_SELECTOR, ".again").click())
            check_no_trap(driver, base)
            check_keys_while_leaving(driver, base, held)
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        if errors:
            fail("the script logged %s" % errors[0]["message"])
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
