"use strict";
// The viewer's moves on a page of the site. The page's data says what painting each link does
// to the screen (worked out by the viewer's own screen rules when the site was written), where
// its jump leads, and every constant of the viewer and of the site that the moves need; the
// history of page and chosen link lives in the tab's session storage, so every key and click
// shows what the viewer shows after the same keys. Without this script every link still works
// by click.
(function () {
  const source = document.getElementById("korvex-page");
  const screen = document.querySelector(".screen");
  if (!source || !screen) return;
  const page = JSON.parse(source.textContent);
  const links = page.links;
  const count = links.length;
  const levels = page.levels;
  const bar = page.bar;
  const colours = page.colours;
  const blankGlyphs = new Set(page.blanks.glyphs);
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
  // After Escape, Tab and Shift+Tab move the focus in the browser's own order (the viewer's
  // Tab never leaves the screen; Escape means nothing in the viewer).
  let browserTab = false;
  // The command bar's row is the page's navigation; a paint that scrolls moves the bar up,
  // and at last off the screen, and the landmark goes with it (-1: no bar on the screen).
  let nav = screen.querySelector("nav");
  if (!nav) {
    nav = document.createElement("nav");
    nav.setAttribute("aria-label", bar.label);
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

  // The file of a page: the page's data names those one move away, the site's table
  // (korvex-files.js, the preface's first) every page, which Back may need; a table of
  // another export than this page's is not taken, and then Back starts again.
  const table = Array.isArray(window.korvexFiles) && window.korvexFiles.length === page.topics + 1
    ? window.korvexFiles : [];
  function fileOf(p) {
    const file = page.files[p] !== undefined ? page.files[p] : table[p + 1];
    return typeof file === "string" ? file : page.again.file;
  }
  function changeAll() {
    for (let r = 0; r < rowElements.length; r++) changed.add(r);
  }
  function put(column, row, text, classes) {
    const cells = rows[row - 1];
    let c = column - 1;
    for (const glyph of text) {
      cells[c] = [glyph, classes, cells[c][2]];
      c++;
    }
    changed.add(row - 1);
  }
  // A cell is a link's while it shows what that link's paint put there in the colours the
  // link has now (the rule the page's markup was written by); the current link was painted
  // last. A click on a cell follows the link it is.
  function own() {
    const owners = rows.map((cells) => cells.map(() => -1));
    const mark = (i, classes) => {
      const p = links[i];
      for (let r = 0; r < p.texts.length; r++) {
        const cells = rows[p.rows[r] - 1];
        let c = p.columns[r] - 1;
        for (const glyph of p.texts[r]) {
          if (cells[c][0] === glyph && cells[c][1] === classes) owners[p.rows[r] - 1][c] = i;
          c++;
        }
      }
    };
    for (let i = 0; i < count; i++) if (i !== current) mark(i, colours.link);
    mark(current, colours.highlight);
    for (let r = 0; r < rows.length; r++) {
      for (let c = 0; c < rows[r].length; c++) {
        if (rows[r][c][2] === owners[r][c]) continue;
        rows[r][c] = [rows[r][c][0], rows[r][c][1], owners[r][c]];
        changed.add(r);
      }
    }
  }
  // A paint scrolls first, as the screen does under it; the new rows are all in its cells.
  function paint(i, classes) {
    const p = links[i];
    for (let s = 0; s < p.scrolls; s++) {
      rows.shift();
      rows.push(rows[0].map(() => [" ", classes, -1]));
      changeAll();
    }
    if (p.scrolls > 0) placeBar(barRow < 0 ? -1 : Math.max(barRow - p.scrolls, -1));
    for (let r = 0; r < p.texts.length; r++) put(p.columns[r], p.rows[r], p.texts[r], classes);
  }
  function isBlank(glyph) {
    return blankGlyphs.has(glyph);
  }
  // A stretch of blanks as long as the data says or longer on a row is heard as one blank:
  // the rest of it is hidden from assistive technology (in its part's colours, by the style).
  function hiddenCells(cells) {
    const hidden = cells.map(() => false);
    for (let c = 0; c < cells.length; ) {
      let end = c;
      while (end < cells.length && isBlank(cells[end][0])) end++;
      if (end - c >= page.blanks.heard) for (let h = c + 1; h < end; h++) hidden[h] = true;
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
          const href = links[link].file;
          if (href !== null) part.setAttribute("href", href);
          if (link === bar.back) part.dataset.command = "back";
          if (link === bar.quit) {
            part.dataset.command = "quit";
            part.setAttribute("role", "link");  // it leads nowhere, and is still a link
          }
          part.dataset.link = link;
          part.dataset.n = colours.link;
          part.dataset.h = colours.highlight;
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
  function voice() {
    const anchors = [...screen.querySelectorAll("a[data-link]")];
    const linkOf = (a) => Number(a.dataset.link);
    const blanks = (a) => [...a.textContent].every(isBlank);
    const mine = anchors.filter((a) => linkOf(a) === current && !ended);
    const lit = mine.filter((a) => a.className === colours.highlight);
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
      if (i === bar.quit) a.tabIndex = 0;
      else a.removeAttribute("tabindex");
      if (blanks(a)) {
        a.setAttribute("aria-label", links[i].name);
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
    } catch {
      return null;  // no JSON: a first visit
    }
  }
  function save() {
    try {
      sessionStorage.setItem(store, JSON.stringify(state));
    } catch {
      // A storage that is full or refused keeps nothing; the keys still work on this page.
    }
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

  // The first drawing, every row of it: the screen as it was before the first highlight,
  // then the start link highlighted (at entry 0, the page's own markup again).
  let current = start >= 0 && start < count ? start : 0;
  let ended = false;
  // Once a page is asked for, the state saved for it is the one it starts from: keys that
  // arrive before it does would change that state behind it. Where the browser tells of a
  // navigation that is stopped or fails, this page takes its own state back and the keys
  // again; elsewhere the keys go on acting, as they must not be lost with no way back.
  let leaving = false;
  const settled = JSON.stringify(state);
  if (window.navigation) {
    window.navigation.addEventListener("navigateerror", function () {
      if (!leaving) return;
      leaving = false;
      if (ended) {
        document.body.dataset.keys = "ended";  // the stored state stays cleared
        return;
      }
      state = JSON.parse(settled);
      save();
      document.body.dataset.keys = "on";
    });
  }
  const before = page.before;
  for (let r = 0; r < before.texts.length; r++)
    put(before.columns[r], before.rows[r], before.texts[r], before.classes[r]);
  placeBar(bar.row - 1);
  paint(current, colours.highlight);
  own();
  changeAll();
  render();

  function go(p, selection) {
    state.page = p;
    state.start = selection;
    save();
    leave();
    location.assign(fileOf(p));
  }
  // What the viewer leaves: a cleared screen, white on black; below it, outside the screen's
  // cells, a line that starts again at the first page with an empty history, so that no
  // page is a dead end.
  function quit() {
    ended = true;
    for (let r = 0; r < rows.length; r++) {
      rows[r] = rows[r].map(() => [" ", colours.ended, -1]);
      changed.add(r);
    }
    placeBar(-1);
    render();
    try {
      sessionStorage.removeItem(store);
    } catch {
      // A storage that is refused holds nothing to remove.
    }
    const again = document.createElement("a");
    again.className = "again";
    again.href = page.again.file;
    again.textContent = page.again.text;
    screen.after(again);
    again.focus({ preventScroll: true });
    document.body.dataset.keys = "ended";
  }
  function leave() {
    leaving = Boolean(window.navigation);
    document.body.dataset.keys = "leaving";
  }
  function startAgain() {
    leave();
    location.assign(page.again.file);
  }
  function choose(i) {
    if (i === bar.quit) return quit();
    if (i === bar.back) {
      let p = state.pos[0], selection = 0;
      if (state.top > 0) {
        state.top--;
        p = state.pos[state.top];
        selection = state.sel[state.top];
      }
      if (p !== -1) return go(p, selection);
      // Position 0 asks for nothing: the Back link's own text is looked up.
    }
    if (links[i].push) push(links[i].page);
    go(links[i].push ? links[i].page : -1, 0);
  }
  function move(step) {
    paint(current, colours.link);
    current = (current + step + count) % count;
    paint(current, colours.highlight);
    own();
    render();
  }

  document.addEventListener("keydown", function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (leaving) {
      e.preventDefault();
      return;
    }
    if (ended) {
      if (e.key !== "Enter") return;
      startAgain();
      e.preventDefault();
      return;
    }
    switch (e.key) {
      case "Tab":
        if (browserTab) return;
        if (!e.shiftKey) move(1);
        break;
      case "Escape":
        browserTab = true;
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
        choose(bar.back);
        break;
      case "t":
      case "T":
        state.top = 0;
        choose(bar.top);
        break;
      case "q":
      case "Q":
        choose(bar.quit);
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
    if (leaving) return;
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
