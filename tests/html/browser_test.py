#!/usr/bin/python3
"""The exported bundled manual in headless Chromium: the TOP page's rows and every cell's
computed colours equal the viewer's own screen, and the viewer's keys move, follow, go back
and go to TOP as in the viewer; a click follows a link. Saves a screenshot of TOP.

Usage: browser_test.py KORVEX-HTML VIEWER-SCREEN DOCUMENT SCREENSHOT
"""
import contextlib
import functools
import http.server
import json
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# Each cell of a row with its glyph and computed colours, read from the text nodes.
CELLS = """
const rows = [];
for (const row of document.querySelectorAll('.row')) {
  const cells = [];
  const walk = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
  for (let node = walk.nextNode(); node; node = walk.nextNode()) {
    const style = getComputedStyle(node.parentElement);
    for (const ch of node.data) cells.push([ch, style.color, style.backgroundColor]);
  }
  rows.push(cells);
}
return rows;
"""


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    korvex_html, viewer_screen, document, screenshot = sys.argv[1:5]
    work = tempfile.mkdtemp(prefix="korvex-browser-")
    try:
        os.mkdir(os.path.join(work, "doc"))
        shutil.copy(document, os.path.join(work, "doc", "KORVEX.HTD"))
        site = os.path.join(work, "site")
        subprocess.run([korvex_html, "-o", site, os.path.join(work, "doc", "KORVEX.HTD")],
                       check=True)
        expected = json.loads(subprocess.run([viewer_screen], cwd=os.path.join(work, "doc"),
                                             stdin=subprocess.DEVNULL, capture_output=True,
                                             check=True).stdout)
        with serve(site) as base:
            run_browser(base, expected, screenshot, os.path.join(work, "profile"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


def start_browser(profile):
    """Headless Chromium with its console messages kept."""
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,800", "--user-data-dir=" + profile):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium does not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def browsers_for(case_count):
    """As many browsers as the test may have cores, at most 8: each keeps about one busy."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return max(1, min(8, cores or 1, case_count))


def in_browsers(work, cases, check):
    """check(driver, folder, case) for every case, spread over several browsers at once: a
    process each, with its own browser, profile and scratch folder under `work`, taking the
    next case until none is left or one has failed. A failure (fail() or an exception) prints
    its message there; then this fails. Processes, not threads: comparing cells is Python's
    own work."""
    context = multiprocessing.get_context("fork")
    taken, stop = context.Value("i", 0), context.Event()

    def worker(folder):
        driver = start_browser(os.path.join(folder, "profile"))
        try:
            while not stop.is_set():
                with taken.get_lock():
                    index = taken.value
                    taken.value += 1
                if index >= len(cases):
                    return
                try:
                    check(driver, folder, cases[index])
                except BaseException:
                    stop.set()
                    raise
        finally:
            driver.quit()

    workers = []
    for w in range(browsers_for(len(cases))):
        folder = os.path.join(work, "browser-%d" % w)
        os.mkdir(folder)
        workers.append(context.Process(target=worker, args=(folder,)))
    for process in workers:
        process.start()
    for process in workers:
        process.join()
    failed = [process.exitcode for process in workers if process.exitcode != 0]
    if failed:
        fail("%d of %d browsers failed (status %s)" % (len(failed), len(workers), failed))


@contextlib.contextmanager
def serve(site, held=None):
    """An HTTP server of the folder on a free port while the block runs; gives its base URL.
    A request for a path in `held` (a set the caller may change meanwhile) is answered a
    second late, so that what the browser does before it comes cannot race it."""
    class Handler(http.server.SimpleHTTPRequestHandler):
        # A site written over another within a second must not be taken from the cache.
        def end_headers(self):
            self.send_header("Cache-Control", "no-store")
            super().end_headers()

        def do_GET(self):
            if held is not None and self.path in held:
                time.sleep(1)
            try:
                super().do_GET()
            except (BrokenPipeError, ConnectionResetError):
                pass  # the browser stopped waiting for it

        def log_message(self, *args):
            pass

    handler = functools.partial(Handler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield "http://127.0.0.1:%d/" % server.server_address[1]
    finally:
        server.shutdown()
        server.server_close()


def run_browser(base, expected, screenshot, profile):
    driver = start_browser(profile)
    try:
        check(driver, base, expected, screenshot)
    finally:
        driver.quit()


def check(driver, base, expected, screenshot):
    driver.get(base + "index.html")
    cells = driver.execute_script(CELLS)
    if len(cells) != 25:
        fail("%d rows" % len(cells))
    for r, row in enumerate(cells):
        text = "".join(c[0] for c in row)
        if text != expected["rows"][r]:
            fail("row %d: %r, the viewer shows %r" % (r + 1, text, expected["rows"][r]))
        for c, (_, fg, bg) in enumerate(row):
            if fg != expected["fg"][r][c] or bg != expected["bg"][r][c]:
                fail("cell %d,%d: %s on %s, the viewer shows %s on %s"
                     % (c + 1, r + 1, fg, bg, expected["fg"][r][c], expected["bg"][r][c]))
    driver.save_screenshot(screenshot)
    # The whole screen fits the window, 25 rows of one height, 80 cells wide.
    fit = driver.execute_script("""
        const s = document.querySelector('.screen').getBoundingClientRect();
        const rows = [...document.querySelectorAll('.row')].map(r => r.getBoundingClientRect());
        return [s.width, s.height, innerWidth, innerHeight,
                rows.every(r => Math.abs(r.height - rows[0].height) < 0.5), rows[0].height];""")
    width, height, window_width, window_height, even, row_height = fit
    if width > window_width or height > window_height or not even:
        fail("the screen (%gx%g) does not fit the window (%dx%d)"
             % (width, height, window_width, window_height))
    if abs(height - 25 * row_height) > 1 or not 1.5 < width / height < 2.3:
        fail("the screen is %gx%g for rows %g high" % (width, height, row_height))

    def link(i):
        return driver.find_element(By.CSS_SELECTOR, 'a[data-link="%d"]' % i)

    fourth = link(3).get_attribute("href")
    body = driver.find_element(By.TAG_NAME, "body")
    body.send_keys(Keys.TAB, Keys.TAB, Keys.TAB)
    if link(3).get_attribute("class") != link(3).get_attribute("data-h"):
        fail("three Tabs do not highlight the fourth link")
    body.send_keys(Keys.ENTER)
    if driver.current_url != fourth:
        fail("Enter opened %s, not the fourth link's %s" % (driver.current_url, fourth))
    driver.find_element(By.TAG_NAME, "body").send_keys("b")
    if not driver.current_url.startswith(base + "index.html"):
        fail("B went to %s" % driver.current_url)
    if link(3).get_attribute("class") != link(3).get_attribute("data-h"):
        fail("back on TOP, the fourth link is not highlighted")
    if link(0).get_attribute("class") != link(0).get_attribute("data-n"):
        fail("back on TOP, the first link is still highlighted")
    driver.find_element(By.TAG_NAME, "body").send_keys(Keys.ENTER)
    driver.find_element(By.TAG_NAME, "body").send_keys("t")
    if driver.current_url != base + "index.html":
        fail("T went to %s" % driver.current_url)
    second = link(1).get_attribute("href")
    link(1).click()
    if driver.current_url != second:
        fail("a click opened %s, not %s" % (driver.current_url, second))


if __name__ == "__main__":
    main()
