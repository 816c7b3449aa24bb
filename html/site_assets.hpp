#pragma once

// The site's own style and script, the same for every document (but for the palette's
// classes, which are written from the viewer's palette).
namespace html {

inline constexpr const char* kScript = R"js("use strict";
// The viewer's moves on a page of the site. The page's data says what painting each link does
// to the screen (worked out by the viewer's own screen rules when the site was written) and
// where its jump leads; the history of 50 levels of page and chosen link lives in the tab's
// session storage, so every key and click shows what the viewer shows after the same keys.
// Without this script every link still works by click.
(function () {
  const source = document.getElementById("korvex-page");
  const screen = document.querySelector(".screen");
  if (!source || !screen) return;
  const page = JSON.parse(source.textContent);
  const links = page.links;
  const count = links.length;
  const levels = page.levels;
  const store = "korvex " + location.pathname.replace(/[^/]*$/, "");
  const rowElements = screen.querySelectorAll(".row");
  const rows = [];  // of cells: [glyph, classes, link or -1]
  for (const row of rowElements) {
    const cells = [];
    for (const part of row.children) {
      const link = part.hasAttribute("data-link") ? Number(part.dataset.link) : -1;
      for (const glyph of part.textContent) cells.push([glyph, part.className, link]);
    }
    rows.push(cells);
  }
  const changed = new Set();
  // The command bar's row is the page's navigation; a paint that scrolls moves the bar up,
  // and at last off the screen, and the landmark goes with it (-1: no bar on the screen).
  let nav = screen.querySelector("nav");
  if (!nav) {
    nav = document.createElement("nav");
    nav.setAttribute("aria-label", "Commands");
  }
  let barRow = nav.parentNode ? Array.prototype.indexOf.call(rowElements, nav.firstElementChild) : -1;
  function placeBar(row) {
    if (row === barRow) return;
    if (nav.firstElementChild) nav.replaceWith(nav.firstElementChild);
    barRow = row;
    if (row < 0) return;
    const element = rowElements[row];
    element.replaceWith(nav);
    nav.appendChild(element);
  }

  function fileOf(p) {
    if (p === page.first) return "index.html";
    return p < 0 ? "preface.html" : "topic-" + (p + 1) + ".html";
  }
  function hrefOf(i) {
    if (i === count - 1) return null;
    return fileOf(i === count - 3 ? page.first : links[i][0]);
  }
  function put(column, row, text, classes, link) {
    const cells = rows[row - 1];
    let c = column - 1;
    for (const glyph of text) {
      cells[c] = [glyph, classes, link < 0 ? cells[c][2] : link];
      c++;
    }
    changed.add(row - 1);
  }
  // A paint scrolls first, as the screen does under it; the new rows are all in its cells.
  function paint(i, classes) {
    const p = links[i];
    for (let s = 0; s < p[2]; s++) {
      rows.shift();
      rows.push(rows[0].map(() => [" ", classes, -1]));
      rowElements.forEach((_, r) => changed.add(r));
    }
    if (p[2] > 0) placeBar(barRow < 0 ? -1 : Math.max(barRow - p[2], -1));
    for (let j = 3; j < p.length; j += 3) put(p[j], p[j + 1], p[j + 2], classes, i);
  }
  function isBlank(glyph) {
    return glyph === " " || glyph === "\u00a0";
  }
  // A stretch of three blanks or more on a row is heard as one blank: the rest of it is
  // hidden from assistive technology (in its part's colours, by the style).
  function hiddenCells(cells) {
    const hidden = cells.map(() => false);
    for (let c = 0; c < cells.length; ) {
      let end = c;
      while (end < cells.length && isBlank(cells[end][0])) end++;
      if (end - c >= 3) for (let h = c + 1; h < end; h++) hidden[h] = true;
      c = end === c ? c + 1 : end;
    }
    return hidden;
  }
  function fill(part, cells, from, to, hidden) {
    let text = "", hiding = false;
    const flush = () => {
      if (!text) return;
      if (hiding) {
        const quiet = document.createElement("span");
        quiet.setAttribute("aria-hidden", "true");
        quiet.textContent = text;
        part.appendChild(quiet);
      } else {
        part.appendChild(document.createTextNode(text));
      }
      text = "";
    };
    for (let c = from; c < to; c++) {
      if (hidden[c] !== hiding) {
        flush();
        hiding = hidden[c];
      }
      text += cells[c][0];
    }
    flush();
  }
  function render() {
    for (const r of changed) {
      const cells = rows[r];
      const row = rowElements[r];
      const hidden = hiddenCells(cells);
      row.textContent = "";
      for (let c = 0; c < cells.length; ) {
        const [, classes, link] = cells[c];
        const from = c;
        while (c < cells.length && cells[c][1] === classes && cells[c][2] === link) c++;
        const part = document.createElement(link >= 0 ? "a" : "span");
        part.className = classes;
        fill(part, cells, from, c, hidden);
        if (link >= 0) {
          const href = hrefOf(link);
          if (href) part.setAttribute("href", href);
          if (link === count - 3) part.dataset.command = "back";
          if (link === count - 1) {
            part.dataset.command = "quit";
            part.setAttribute("role", "link");  // it leads nowhere, and is still a link
          }
          part.dataset.link = link;
          part.dataset.n = page.n;
          part.dataset.h = page.h;
        }
        row.appendChild(part);
      }
    }
    changed.clear();
    voice();
  }
  // Each anchor is a link named by the text it shows, so that a reader hears the screen as
  // it stands; one of blanks only is named by the link's name where its link shows no text
  // elsewhere, and is otherwise hidden. The highlighted link's anchors in the highlight (all
  // of them where a scroll left none so) are the current ones, never hidden, and the first
  // has the focus, so that a reader's Tab and the viewer's Tab agree.
  // What a reader hears a link by: the text it writes, or where that shows nothing, the
  // title of the page it leads to.
  function nameOf(i) {
    let text = "";
    for (let j = 5; j < links[i].length; j += 3) text += links[i][j];
    text = text.replace(/[ \u00a0]+/g, " ").trim();
    return text || page.titles[i] || "";
  }
  function voice() {
    const anchors = [...screen.querySelectorAll("a[data-link]")];
    const linkOf = (a) => Number(a.dataset.link);
    const blanks = (a) => !/[^ \u00a0]/.test(a.textContent);
    const mine = anchors.filter((a) => linkOf(a) === current && !ended);
    const lit = mine.filter((a) => a.className === page.h);
    const marked = new Set(lit.length ? lit : mine);
    const showText = new Set(), named = new Set();
    for (const a of anchors) if (!blanks(a)) showText.add(linkOf(a));
    for (const a of marked) if (blanks(a)) named.add(linkOf(a));
    let focus = null;
    for (const a of anchors) {
      const i = linkOf(a);
      if (marked.has(a)) a.setAttribute("aria-current", "true");
      else a.removeAttribute("aria-current");
      a.removeAttribute("aria-label");
      if (!marked.has(a) && blanks(a) && (showText.has(i) || named.has(i))) {
        a.setAttribute("aria-hidden", "true");
        a.tabIndex = -1;
        continue;
      }
      a.removeAttribute("aria-hidden");
      if (i === count - 1) a.tabIndex = 0;
      else a.removeAttribute("tabindex");
      if (blanks(a)) {
        a.setAttribute("aria-label", nameOf(i));
        named.add(i);
      }
      if (marked.has(a) && !focus) focus = a;
    }
    if (focus && document.activeElement !== focus) focus.focus({ preventScroll: true });
  }

  // The tab's storage holds whatever was put there; only a state this script could have
  // written is taken (every field of its type, whole, in range, each page one of the site's),
  // and anything else starts as a first visit does.
  function isPage(p) {
    return Number.isInteger(p) && p >= -1 && p < page.topics;
  }
  function isSelection(i) {
    return Number.isInteger(i) && i >= 0 && i < page.entries;
  }
  function isLevels(a, each) {
    return Array.isArray(a) && a.length === levels && a.every(each);
  }
  function checked(s) {
    if (typeof s !== "object" || s === null || Array.isArray(s)) return null;
    if (Object.keys(s).length !== 5) return null;  // the five below, each checked, and no other
    const top = Number.isInteger(s.top) && s.top >= 0 && s.top < levels;
    const whole = isLevels(s.pos, isPage) && isLevels(s.sel, isSelection) && top &&
                  isPage(s.page) && isSelection(s.start);
    return whole ? s : null;
  }
  function load() {
    try {
      return checked(JSON.parse(sessionStorage.getItem(store)));
    } catch (e) {
      return null;
    }
  }
  function save() {
    try {
      sessionStorage.setItem(store, JSON.stringify(state));
    } catch (e) {}
  }
  function push(p) {
    if (state.top === levels - 1) state.top = levels - 2;
    state.top++;
    state.pos[state.top] = p;
  }

  // The viewer's start: TOP's page at level 1 and every level leading back to it; the
  // preface, without TOP, at level 0.
  let state = load();
  let start = 0;
  if (!state) {
    state = { pos: new Array(levels).fill(page.page), sel: new Array(levels).fill(0),
              top: page.page < 0 ? 0 : 1, page: page.page, start: 0 };
  } else if (state.page === page.page) {
    start = state.start;  // as the script went here, or reloaded
  } else if (state.top > 0 && state.pos[state.top - 1] === page.page) {
    state.top--;  // the browser's Back, taken as the viewer's
    start = state.sel[state.top];
  } else if (state.top < levels - 1 && state.pos[state.top + 1] === page.page) {
    state.top++;  // and its Forward
  } else {
    push(page.page);  // any other way here, as a jump
  }
  state.page = page.page;
  state.start = start;
  save();

  let current = start >= 0 && start < count ? start : 0;
  let ended = false;
  if (current !== 0) {
    const before = page.before;
    for (let j = 0; j < before.length; j += 4)
      put(before[j], before[j + 1], before[j + 3], before[j + 2], -1);
    placeBar(page.bar - 1);
    paint(current, page.h);
  }
  render();

  function go(p, selection) {
    state.page = p;
    state.start = selection;
    save();
    document.body.dataset.keys = "leaving";
    location.assign(fileOf(p));
  }
  // What the viewer leaves: a cleared screen, white on black.
  function quit() {
    ended = true;
    for (let r = 0; r < rows.length; r++) {
      rows[r] = rows[r].map(() => [" ", "f15 b0", -1]);
      changed.add(r);
    }
    placeBar(-1);
    render();
    try {
      sessionStorage.removeItem(store);
    } catch (e) {}
    document.body.dataset.keys = "ended";
  }
  function choose(i) {
    if (i === count - 1) return quit();
    if (i === count - 3) {
      let p = state.pos[0], selection = 0;
      if (state.top > 0) {
        state.top--;
        p = state.pos[state.top];
        selection = state.sel[state.top];
      }
      if (p !== -1) return go(p, selection);
      // Position 0 asks for nothing: the Back link's own text is looked up.
    }
    if (links[i][1]) push(links[i][0]);
    go(links[i][1] ? links[i][0] : -1, 0);
  }
  function move(step) {
    paint(current, page.n);
    current = (current + step + count) % count;
    paint(current, page.h);
    render();
  }

  document.addEventListener("keydown", function (e) {
    if (ended || e.altKey || e.ctrlKey || e.metaKey) return;
    switch (e.key) {
      case "Tab":
        if (!e.shiftKey) move(1);
        break;
      case "ArrowDown":
      case "ArrowRight":
        move(1);
        break;
      case " ":
      case "ArrowUp":
      case "ArrowLeft":
        move(-1);
        break;
      case "Enter":
        state.sel[state.top] = current;
        choose(current);
        break;
      case "b":
      case "B":
        choose(count - 3);
        break;
      case "t":
      case "T":
        state.top = 0;
        choose(count - 2);
        break;
      case "q":
      case "Q":
        choose(count - 1);
        break;
      default:
        return;
    }
    e.preventDefault();
  });
  // A click is Enter on that link; one that opens another tab or window is the browser's.
  screen.addEventListener("click", function (e) {
    const a = e.target.closest("a[data-link]");
    if (!a || ended || e.button !== 0 || e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
    e.preventDefault();
    state.sel[state.top] = Number(a.dataset.link);
    choose(Number(a.dataset.link));
  });
  // Focus a reader moves to a link (not a pointer's, whose click follows) takes the highlight.
  screen.addEventListener("focusin", function (e) {
    const a = e.target.closest("a[data-link]");
    if (!a || ended || !a.matches(":focus-visible")) return;
    const i = Number(a.dataset.link);
    if (i !== current) move(i - current);
  });
  // A page the browser brings back from its cache starts again from the history.
  window.addEventListener("pageshow", function (e) {
    if (e.persisted) location.reload();
  });
  document.body.dataset.keys = "on";
})();
)js";

// The screen keeps its 80x25 cells and their aspect at any window size: a cell is about 0.6em
// by 1.17em in the monospace fonts listed, the height at which their box-drawing characters
// join and nothing of a glyph is cut off; near the PC's 9 by 16.
inline constexpr const char* kStyle =
    R"css(html, body { margin: 0; height: 100%; background: #000000; }
body { display: flex; align-items: center; justify-content: center; }
.screen {
  font-family: "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Cascadia Mono",
    Menlo, Consolas, monospace;
  font-size: min(calc(100vw / 48.5), calc(100vh / 29.8));
  line-height: 1.17;
}
.row { height: 1.17em; white-space: pre; }
a { text-decoration: none; cursor: pointer; }
.k { animation: blink 1.07s step-end infinite; }
@keyframes blink { 50% { color: transparent; } }
@media (prefers-reduced-motion: reduce) { .k { animation: none; } }
/* The page's heading is for assistive technology; the screen already shows the page. */
.title {
  position: absolute; width: 1px; height: 1px; margin: -1px; padding: 0; overflow: hidden;
  clip-path: inset(50%); white-space: nowrap; color: #FFFFFF; background: #000000;
}
/* Blanks hidden from assistive technology are cells of the run that holds them. */
span[aria-hidden] { background-color: inherit; }
/* With the script the highlight is the focus ring, as on the PC screen. */
[data-keys] a:focus { outline: none; }
)css";

// Added to the high-contrast palette: links underlined, and the highlighted link black on
// yellow inside a white ring, so that it never stands out by a hue alone.
inline constexpr const char* kHighContrastStyle =
    R"css(.screen a { text-decoration: underline; }
.screen a[aria-current], .screen a[aria-current] * { color: #000000; background-color: #FFFF00; }
.screen a[aria-current] { outline: 2px solid #FFFFFF; }
)css";

// In forced colours the system's colours draw the screen; the highlighted link takes the
// system's highlight colours and a ring.
inline constexpr const char* kForcedColoursStyle =
    R"css(@media (forced-colors: active) {
.screen a { text-decoration: underline; }
.screen a[aria-current] {
  forced-color-adjust: none; color: HighlightText; background-color: Highlight;
  outline: 2px solid CanvasText;
}
.screen a[aria-current] * { color: inherit; background-color: transparent; }
}
)css";

}  // namespace html
