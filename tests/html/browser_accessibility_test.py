#!/usr/bin/python3
"""The site for readers with assistive technology, in headless Chromium: axe-core finds no
violation on the first page, a topic page and the preface of the bundled manual (in colour and
in monochrome) and of random documents when more contrast is asked for, and none but contrast
in the VGA colours. The accessibility tree has one main landmark, the command bar as
navigation (wherever a scroll has moved it) and a level-one heading that names the page as its title does; it reads no
stretch of blanks and names every link; it reads the rows in order, each link by the text it
shows (a link of blanks by where it leads). Focus and the highlight move together; the
highlight stays visible in the high-contrast and forced-colours modes; without the script the
browser's focus ring shows; reduced motion stops the blink.

Usage: browser_accessibility_test.py KORVEX-HTML AXE-SCRIPT RANDOM-DOCUMENTS DOCUMENT
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser_test import CELLS, fail, serve, start_browser  # noqa: E402

AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
    r => done(r.violations.map(v => [v.id, v.nodes.slice(0, 3).map(n => n.html)])),
    e => done([['axe failed', [String(e)]]]));
"""

# What the page's links and highlight look like: for each anchor its link, whether it is the
# highlighted one (aria-current), its classes and data-h, and its computed colours and ring.
ANCHORS = """
return [...document.querySelectorAll('.screen a[data-link]')].map(a => {
  const s = getComputedStyle(a);
  return {link: Number(a.dataset.link), current: a.getAttribute('aria-current') === 'true',
          highlighted: a.className === a.dataset.h, background: s.backgroundColor,
          ring: s.outlineStyle, focused: a === document.activeElement};
});
"""

# Which row shows the command bar, and which the navigation landmark holds (-1: none).
BAR = """
const rows = [...document.querySelectorAll('.screen .row')];
const bar = rows.findIndex(r => r.textContent.includes('Press Tab to Highlight,'));
const nav = document.querySelector('.screen nav');
return [bar, nav && nav.firstElementChild ? rows.indexOf(nav.firstElementChild) : -1];
"""

BLANKS = re.compile("[ \u00a0]{3,}")


def set_media(driver, **features):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": [
        {"name": name.replace("_", "-"), "value": value} for name, value in features.items()]})


def violations(driver, axe):
    driver.execute_script(axe)
    return driver.execute_async_script(AXE_RUN)


def ax_tree(driver):
    """The accessibility tree's nodes that a reader meets, in reading order, and the text a
    reader hears on each of the screen's rows."""
    nodes = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
    by_id = {n["nodeId"]: n for n in nodes}
    document = driver.execute_cdp_cmd("DOM.getDocument", {})["root"]["nodeId"]
    row_ids = driver.execute_cdp_cmd("DOM.querySelectorAll",
                                     {"nodeId": document, "selector": ".row"})["nodeIds"]
    rows = [driver.execute_cdp_cmd("DOM.describeNode", {"nodeId": i})["node"]["backendNodeId"]
            for i in row_ids]
    order, texts = [], {}

    def walk(node, row):
        row = node.get("backendDOMNodeId") if node.get("backendDOMNodeId") in rows else row
        if not node.get("ignored"):
            order.append(node)
            if row is not None and role(node) == "StaticText":
                texts[row] = texts.get(row, "") + name(node)
        for child in node.get("childIds", []):
            if child in by_id:
                walk(by_id[child], row)
    walk(nodes[0], None)
    return order, [texts.get(r, "") for r in rows]


def role(node):
    return node["role"]["value"]


def name(node):
    return node.get("name", {}).get("value", "")


def focused(node):
    return any(p["name"] == "focused" and p["value"].get("value") for p in node.get("properties", []))


def heading_level(node):
    for p in node.get("properties", []):
        if p["name"] == "level":
            return p["value"].get("value")
    return None


def check_structure(driver, where, title, reading):
    """Landmarks, the heading, link names, no stretch of blanks; the rows in order."""
    nodes, rows_heard = ax_tree(driver)
    roles = [role(n) for n in nodes]
    bar, navigation = driver.execute_script(BAR)
    if roles.count("main") != 1 or roles.count("navigation") != (bar >= 0) or bar != navigation:
        fail("%s: %d main landmarks and %d navigation, at row %d, the bar at row %d"
             % (where, roles.count("main"), roles.count("navigation"), navigation + 1, bar + 1))
    headings = [n for n in nodes if role(n) == "heading" and heading_level(n) == 1]
    if len(headings) != 1 or not name(headings[0]).strip() or \
            name(headings[0]) != driver.title:
        fail("%s: the level-one headings %r, the title %r"
             % (where, [name(h) for h in headings], driver.title))
    if title is not None and driver.title != title:
        fail("%s: the title is %r, not %r" % (where, driver.title, title))
    if driver.find_element("css selector", "html").get_attribute("lang") != "en":
        fail("%s: no language" % where)
    if len(rows_heard) != 25:
        fail("%s: %d rows" % (where, len(rows_heard)))
    for r, text in enumerate(rows_heard):
        if re.search("[ \u00a0]{3}", text):
            fail("%s: a reader hears a stretch of blanks on row %d: %r" % (where, r + 1, text))
    links = [n for n in nodes if role(n) == "link"]
    if any(not name(n).strip() for n in links):
        fail("%s: a link without a name" % where)
    if not any(focused(n) for n in links):
        fail("%s: no link has the focus" % where)
    if reading is not None:
        rows, names = reading
        expected = [BLANKS.sub(" ", row) for row in rows or []]
        if rows is not None and rows_heard != expected:
            fail("%s: read as %r, not as the rows %r" % (where, rows_heard, expected))
        if [name(n).strip() for n in links] != names:
            fail("%s: the links are read as %r, not %r"
                 % (where, [name(n).strip() for n in links], names))


def check_focus(driver, where):
    """Tab and Space move the focus with the highlight; focus moved by a reader takes it."""
    def current():
        anchors = driver.execute_script(ANCHORS)
        marked = {a["link"] for a in anchors if a["current"]}
        if len(marked) != 1:
            fail("%s: %d links marked current" % (where, len(marked)))
        link = marked.pop()
        focused = [a for a in anchors if a["focused"]]
        if not focused or focused[0]["link"] != link or not focused[0]["current"]:
            fail("%s: link %d is highlighted and has no focus" % (where, link))
        # A scroll may leave a copy of the link above; the one in the highlight is current.
        if any(a["highlighted"] for a in anchors if a["link"] == link) and \
                not all(a["highlighted"] for a in anchors if a["current"]):
            fail("%s: link %d is current where it is not highlighted" % (where, link))
        return link

    first = current()
    count = len(json.loads(driver.execute_script(
        "return document.getElementById('korvex-page').textContent"))["links"])
    ActionChains(driver).send_keys(Keys.TAB).perform()
    if current() != (first + 1) % count:
        fail("%s: Tab did not take the focus to the next link" % where)
    ActionChains(driver).send_keys(Keys.SPACE).perform()
    if current() != first:
        fail("%s: Space did not take the focus back" % where)
    target = (first + 2) % count
    if driver.execute_script("const a = document.querySelector('.screen a[data-link=\"%d\"]"
                             ":not([aria-hidden])'); if (a) a.focus(); return !!a;" % target):
        if current() != target:
            fail("%s: focus moved to link %d and the highlight did not" % (where, target))


def check_highlight_visible(driver, where):
    """The highlighted link differs from every other link in more than its hue."""
    anchors = driver.execute_script(ANCHORS)
    mine = [a for a in anchors if a["current"]]
    others = [a for a in anchors if not a["current"]]
    if not mine or mine[0]["ring"] != "solid" or \
            any(a["background"] == mine[0]["background"] for a in others):
        fail("%s: the highlight does not stand out: %r" % (where, mine[:1] + others[:1]))


def check_blink(driver, base, where):
    driver.get(base + "index.html")
    blink = """const s = document.createElement('span'); s.className = 'f7 b0 k';
               document.body.appendChild(s); const a = getComputedStyle(s).animationName;
               s.remove(); return a;"""
    set_media(driver, prefers_reduced_motion="reduce")
    if driver.execute_script(blink) != "none":
        fail("%s: the blink goes on with reduced motion" % where)
    set_media(driver)
    if driver.execute_script(blink) == "none":
        fail("%s: no blink at all" % where)


def check_without_script(driver, base, where):
    """Without the script the browser's own focus ring shows, and no link claims the highlight."""
    driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
    try:
        driver.get(base + "index.html")
        ActionChains(driver).send_keys(Keys.TAB).perform()
        focus = driver.execute_script("""const a = document.activeElement;
            return [a.tagName, getComputedStyle(a).outlineStyle,
                    document.querySelectorAll('[aria-current]').length];""")
        if focus[0] != "A" or focus[1] == "none" or focus[2] != 0:
            fail("%s without the script: the focus is %r" % (where, focus))
    finally:
        driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": False})


def pages_of(site):
    """The first page, the first topic page and the preface, those that the site has."""
    files = os.listdir(site)
    with open(os.path.join(site, "korvex-files.js")) as f:
        table = json.loads(re.search(r"window\.korvexFiles = (\[.*\]);", f.read()).group(1))
    topics = [t for t in table if t not in ("index.html", "preface.html")]
    return ["index.html"] + topics[:1] + (["preface.html"] if "preface.html" in files else [])


def check_site(driver, axe, base, site, what, titles=None, reading=None):
    check_blink(driver, base, what)
    check_without_script(driver, base, what)
    for page in pages_of(site):
        where = "%s %s" % (what, page)
        driver.get(base + page)
        driver.execute_script("sessionStorage.clear()")
        set_media(driver)
        driver.get(base + page)
        found = [v for v in violations(driver, axe) if v[0] != "color-contrast"]
        if found:
            fail("%s, in the VGA colours: %s" % (where, found))
        check_structure(driver, where, (titles or {}).get(page),
                        reading(driver) if reading and page == "index.html" else None)
        check_focus(driver, where)
        check_structure(driver, where + " after moves", None, None)
        set_media(driver, prefers_contrast="more")
        found = violations(driver, axe)
        if found:
            fail("%s, with more contrast: %s" % (where, found))
        check_highlight_visible(driver, where + " with more contrast")
        set_media(driver, forced_colors="active")
        check_highlight_visible(driver, where + " in forced colours")
        set_media(driver)


def manual_reading(driver):
    """The bundled manual's first page as its rows show it, and its links' texts in order:
    what the viewer's screen rules say each link writes (the page's data)."""
    rows = ["".join(cell[0] for cell in row) for row in driver.execute_script(CELLS)]
    data = json.loads(driver.execute_script(
        "return document.getElementById('korvex-page').textContent"))
    return rows, [BLANKS.sub(" ", "".join(link["texts"])).strip() for link in data["links"]]


# A link that wraps onto the next row is heard as the screen shows it, a link on each row; one
# that shows only blanks is named by the title of the page it leads to.
READER = "{TOP}\r\n" + "\t" * 9 + "~Wrapping_Link~\r\n~_~\r\n{Wrapping_Link}\r\nW\r\n"
READER_LINKS = ["Wrappin", "g Link", "Preface", "Back", "Top", "Quit"]

# A link whose paint scrolls the screen takes the command bar, and its landmark, up a row.
SCROLLING = "{TOP}\r\n" + "\r\n" * 23 + " " * 77 + "~AB~\r\n{AB}\r\nx\r\n"


def export(korvex_html, document, site, *options):
    shutil.rmtree(site, ignore_errors=True)
    subprocess.run([korvex_html, *options, "-o", site, document], check=True)


def main():
    korvex_html, axe_script, random_documents, manual = sys.argv[1:5]
    with open(axe_script) as f:
        axe = f.read()
    work = tempfile.mkdtemp(prefix="korvex-accessibility-")
    driver = None
    try:
        document = os.path.join(work, "KORVEX.HTD")
        shutil.copy(manual, document)
        documents = os.path.join(work, "random")
        os.mkdir(documents)
        subprocess.run([random_documents, "23", "4", documents], check=True)
        site = os.path.join(work, "site")
        driver = start_browser(os.path.join(work, "profile"))
        titles = {"index.html": "KORVEX Help Viewer: Contents \u2014 KORVEX.HTD",
                  "preface.html": "Preface", "moving-around.html": "Moving Around"}
        sites = [(document, (), "the bundled manual", titles, manual_reading),
                 (document, ("-M",), "the bundled manual in monochrome", titles, None)]
        for name, text, what, reading in (
                ("reader.HTD", READER, "the split and blank links",
                 lambda driver: (manual_reading(driver)[0], READER_LINKS)),
                ("scrolling.HTD", SCROLLING, "the scrolling link", None)):
            with open(os.path.join(work, name), "w", newline="") as f:
                f.write(text)
            sites.append((os.path.join(work, name), (), what, None, reading))
        sites += [(os.path.join(documents, "%d.HTD" % i), (), "random document %d" % i, None,
                   None) for i in range(4)]
        for source, options, what, expected_titles, reading in sites:
            export(korvex_html, source, site, *options)
            with serve(site) as base:
                check_site(driver, axe, base, site, what, expected_titles, reading)
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
