#pragma once

// The site's own style and script, the same for every document (but for the palette's
// classes, which are written from the viewer's palette).
namespace html {

inline constexpr const char* kScript = R"js("use strict";
// The viewer's keys on a page of the site: Tab, Down and Right (or Space, Up and Left) move
// the highlight over the links with the viewer's wrap-around, Enter follows it, B goes back,
// T to the first page, Q does nothing. Every link works by click without this script.
(function () {
  const links = [];
  for (const a of document.querySelectorAll("a[data-link]")) {
    const i = Number(a.dataset.link);
    (links[i] = links[i] || []).push(a);
  }
  const count = links.length;
  if (count === 0) return;
  let current = 0;

  function paint(i, on) {
    for (const a of links[i]) a.className = on ? a.dataset.h : a.dataset.n;
  }
  function select(i) {
    paint(current, false);
    current = i;
    paint(current, true);
  }
  // Like the viewer, a page gone back to shows the link it was left by highlighted.
  function restore() {
    const m = /^#link-(\d+)$/.exec(location.hash);
    select(m && Number(m[1]) < count ? Number(m[1]) : 0);
  }
  function leaveBy(i) {
    history.replaceState(null, "", "#link-" + i);
  }
  function back() {
    if (history.length > 1) history.back();
    else location.assign("index.html");
  }
  function follow(i) {
    const a = links[i][0];
    if (a.dataset.command === "quit") return;
    if (a.dataset.command === "back") {
      back();
      return;
    }
    leaveBy(i);
    location.assign(a.getAttribute("href"));
  }

  document.addEventListener("keydown", function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    switch (e.key) {
      case "Tab":
        if (!e.shiftKey) select((current + 1) % count);
        break;
      case "ArrowDown":
      case "ArrowRight":
        select((current + 1) % count);
        break;
      case " ":
      case "ArrowUp":
      case "ArrowLeft":
        select((current + count - 1) % count);
        break;
      case "Enter":
        follow(current);
        break;
      case "b":
      case "B":
        back();
        break;
      case "t":
      case "T":
        location.assign("index.html");
        break;
      case "q":
      case "Q":
        break;
      default:
        return;
    }
    e.preventDefault();
  });
  links.forEach(function (anchors, i) {
    for (const a of anchors) {
      a.addEventListener("click", function (e) {
        if (a.dataset.command === "quit" || a.dataset.command === "back") {
          e.preventDefault();
          follow(i);
          return;
        }
        leaveBy(i);
      });
    }
  });
  window.addEventListener("pageshow", restore);
  restore();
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
)css";

}  // namespace html
