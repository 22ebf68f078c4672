// The scanner's web app: which scanner this is (the glass, or the film
// adapter on the port beside it), its state, and the view for it.
import { get } from "./api.js";
import { el, setStatus } from "./ui.js";
import { filmView } from "./film.js";
import { glassView } from "./glass.js";

const kPoll = 5000;

function nav(scanner) {
  const here = scanner.kind;
  const other = scanner.otherPort ? `${location.protocol}//${location.hostname}:${scanner.otherPort}/` : null;
  const tab = (kind, label) =>
    kind === here
      ? el("a", { href: "./", "aria-current": "page" }, label)
      : other
        ? el("a", { href: other }, label)
        : null;
  return [tab("glass", "Glass"), tab("film", "Film")];
}

function showState(scanner) {
  if (scanner.state === "busy") setStatus("busy", scanner.message || "The scanner is busy.");
  else if (scanner.state === "failed" || scanner.state === "missing") setStatus(scanner.state, scanner.message);
  else if (document.getElementById("status").classList.contains("status-missing")) setStatus("idle", "The scanner is back.");
}

// While nothing of ours runs, the status line follows the scanner: another
// client's scan, a failure, the scanner gone from the network.
function watch() {
  setInterval(async () => {
    if (document.querySelector(".stage-busy") || document.hidden) return;
    try {
      const scanner = await get("api/state");
      const status = document.getElementById("status");
      if (scanner.state === "idle" && status.classList.contains("status-busy")) setStatus("idle", "The scanner is free.");
      else showState(scanner);
    } catch (e) {
      setStatus("missing", e.message);
    }
  }, kPoll);
}

async function start() {
  const main = document.getElementById("main");
  let scanner;
  try {
    scanner = await get("api/state");
  } catch (e) {
    setStatus("missing", e.message);
    main.replaceChildren(el("p", { class: "hint" }, "Reload the page when the scanner is on."));
    return;
  }
  document.title = scanner.name;
  document.getElementById("title").textContent = scanner.name;
  document.getElementById("nav").replaceChildren(...nav(scanner).filter(Boolean));
  const view = scanner.kind === "film" ? filmView : glassView;
  main.replaceChildren(view(scanner, { busy: scanner.state === "busy" }));
  if (scanner.state === "failed" || scanner.state === "missing") setStatus(scanner.state, scanner.message);
  else if (scanner.state !== "busy") setStatus("idle", scanner.kind === "film" ? "Ready. Preview the strip to find its frames." : "Ready. Preview the glass, or scan the whole of it.");
  watch();
}

start();
