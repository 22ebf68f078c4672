// Film: the strip with its frames, how they are developed (with a quick
// look at one), and the frames scanned and developed one after another.
import { post } from "./api.js";
import { el, field, round1, ScanProgress, select, setStatus, Stage } from "./ui.js";

const kTurns = [
  { value: 0, label: "Upright" },
  { value: 90, label: "90° clockwise" },
  { value: 180, label: "Upside down" },
  { value: 270, label: "90° anticlockwise" },
];
const turnLabel = (degrees) => kTurns.find((t) => t.value === degrees).label;

const kFilmTypes = [
  { value: "auto", label: "Automatic" },
  { value: "negative", label: "Colour negative" },
  { value: "positive", label: "Slide" },
  { value: "bw", label: "Black-and-white negative" },
];

export function filmView(scanner, { busy }) {
  let stage = null;
  let frames = []; // { entry, include, turn }
  const stageFrame = el("div", { class: "stage-frame strip" }, el("p", { class: "stage-empty" }, "No strip yet. Put the film holder in and preview the strip."));
  const previewButton = el("button", { type: "button", class: "primary", onclick: preview }, "Preview strip");
  const addButton = el("button", { type: "button", class: "secondary", onclick: addFrame, disabled: true }, "Add frame");
  const removeButton = el("button", { type: "button", class: "secondary", onclick: removeFrame, disabled: true }, "Remove frame");
  const frameList = el("ul", { class: "frame-list" });

  const filmType = select("Film type", kFilmTypes);
  const automatic = el("input", { type: "checkbox", checked: true });
  const black = el("input", { type: "number", step: "0.01", inputmode: "decimal", disabled: true });
  const white = el("input", { type: "number", step: "0.01", inputmode: "decimal", disabled: true });
  automatic.addEventListener("change", () => {
    black.disabled = white.disabled = automatic.checked;
  });
  const clean = el("input", { type: "checkbox", checked: true });
  const lookButton = el("button", { type: "button", onclick: look, disabled: true }, "Develop preview");
  const look_ = el("figure", { class: "thumb look", hidden: true });

  const resolution = select("Resolution", scanner.resolutions.map((r) => ({ value: r, label: `${r} dpi` })),
    scanner.resolutions.includes(1200) ? 1200 : scanner.resolutions[0]);
  const mode = select("Mode", scanner.modes);
  const format = select("Format", scanner.formats);
  const scanButton = el("button", { type: "button", class: "primary", onclick: scan, disabled: true }, "Scan frames");
  const progress = new ScanProgress();
  const results = el("ul", { class: "frames" });
  let found = null; // the automatic points of the last quick look, per channel

  function develop() {
    const how = { film: filmType.control.value, clean: clean.checked };
    if (!automatic.checked) {
      // The points are typed as one density each; the channels keep the
      // balance the automatic points found (a negative's mask is orange).
      const shift = (typed, found) => (found ? found.map((c) => c + typed - mean(found)) : typed);
      how.black = shift(Number(black.value), found?.black);
      how.white = shift(Number(white.value), found?.white);
    }
    return how;
  }

  function setWorking(on, text = "") {
    for (const b of [previewButton, scanButton, lookButton, addButton, removeButton]) b.disabled = on || (b !== previewButton && !stage);
    if (!on && stage) removeButton.disabled = !stage.selected;
    stage?.busy(on ? text : "");
  }

  function drawList() {
    frameList.replaceChildren(...frames.map((f) => {
      const box = el("input", { type: "checkbox", checked: f.include });
      box.addEventListener("change", () => { f.include = box.checked; });
      const turn = select(`Turn ${f.entry.name.toLowerCase()}`, kTurns, f.turn);
      turn.control.addEventListener("change", () => setTurn(f, Number(turn.control.value)));
      return el("li", { class: "frame-choice" }, el("label", { class: "check" }, box, `Include ${f.entry.name.toLowerCase()}`), turn.label);
    }));
  }

  // A frame comes out developed turned clockwise by `degrees`: its box says
  // so, to the eye and to a screen reader, and so does the list.
  function setTurn(f, degrees, { list = false } = {}) {
    f.turn = degrees;
    f.entry.note = degrees ? `Turned ${turnLabel(degrees).replace("°", " degrees")}.` : "Upright.";
    f.entry.tag.textContent = degrees ? `${f.entry.name} ↻${degrees}°` : f.entry.name;
    stage.place(f.entry);
    if (list) drawList();
  }

  // Each box turns by the button on it or by R (Shift+R turns it back).
  function addFrameEntry(box, name) {
    const entry = stage.add(box, name);
    const f = { entry, include: true, turn: 0 };
    entry.keys = "R turns it a quarter clockwise, Shift+R back.";
    const turn = el("button", { type: "button", class: "turn", tabindex: "-1", "aria-hidden": "true", title: "Turn a quarter clockwise" }, "↻");
    turn.addEventListener("pointerdown", (e) => e.stopPropagation());
    turn.addEventListener("click", (e) => {
      e.stopPropagation();
      setTurn(f, (f.turn + 90) % 360, { list: true });
      entry.node.focus();
    });
    entry.node.append(turn);
    entry.node.addEventListener("keydown", (e) => {
      if (e.key !== "r" && e.key !== "R") return;
      e.preventDefault();
      setTurn(f, (f.turn + (e.shiftKey ? 270 : 90)) % 360, { list: true });
    });
    setTurn(f, 0);
    return f;
  }

  function renumber() {
    frames.forEach((f, i) => {
      stage.rename(f.entry, `Frame ${i + 1}`);
      setTurn(f, f.turn);
    });
    drawList();
  }

  async function preview() {
    setWorking(true, "Previewing…");
    setStatus("busy", "Previewing the strip and finding its frames…");
    try {
      const shot = await post("api/preview");
      stage = new Stage({ widthMm: round1(shot.widthMm), heightMm: round1(shot.heightMm), label: "The film strip",
        onSelect: () => { removeButton.disabled = false; } });
      stage.show(shot.image, `The film strip, ${shot.frames.length} frames found`);
      stageFrame.replaceChildren(stage.node);
      frames = shot.frames.map((box, i) => addFrameEntry(box, `Frame ${i + 1}`));
      drawList();
      // A narrow screen shows part of the strip: start at its first frame.
      if (frames.length) stageFrame.scrollLeft = Math.max(frames[0].entry.node.offsetLeft - 16, 0);
      setStatus("idle", shot.frames.length
        ? `${shot.frames.length} frames found. Move or resize a frame's box if it is off.`
        : "No frames found: add a frame and place it by hand.");
    } catch (e) {
      setStatus(e.status === 503 ? "busy" : "failed", e.message);
    } finally {
      setWorking(false);
    }
  }

  function addFrame() {
    const last = frames.at(-1)?.entry.box;
    const box = last ? { ...last, left: last.left + last.width + 2 } : { left: 0, top: 0, width: 36, height: 24 };
    const f = addFrameEntry(stage.fit(box), `Frame ${frames.length + 1}`);
    frames.push(f);
    drawList();
    f.entry.node.focus();
  }

  function removeFrame() {
    const entry = stage.selected;
    if (!entry) return;
    stage.remove(entry);
    stage.selected = null;
    frames = frames.filter((f) => f.entry !== entry);
    renumber();
    removeButton.disabled = true;
  }

  async function look() {
    const entry = stage.selected || frames[0]?.entry;
    if (!entry) return;
    setWorking(true, "Developing…");
    try {
      const turn = frames.find((f) => f.entry === entry)?.turn || 0;
      const shot = await post("api/develop-preview", { frame: { ...entry.box, rotate: turn }, develop: develop() });
      const turned = turn ? `, turned ${turnLabel(turn)}` : "";
      look_.replaceChildren(el("img", { src: shot.image, alt: `${entry.name} developed${turned} (quick look)` }),
        el("figcaption", {}, `${entry.name}, developed as ${shot.film} film${turned} (quick look from the preview)`));
      look_.hidden = false;
      if (automatic.checked) {
        found = { black: shot.black, white: shot.white };
        black.value = round2(mean(shot.black));
        white.value = round2(mean(shot.white));
      }
      setStatus("idle", `${entry.name}: quick look ready.`);
    } catch (e) {
      setStatus("failed", e.message);
    } finally {
      setWorking(false);
    }
  }

  async function scan() {
    const chosen = frames.filter((f) => f.include);
    if (!chosen.length) return setStatus("failed", "Choose at least one frame.");
    setWorking(true, "Scanning…");
    setStatus("busy", `Scanning ${chosen.length} frame${chosen.length > 1 ? "s" : ""}…`);
    const done = await progress.run("api/scans", {
      frames: chosen.map((f) => ({ ...f.entry.box, number: frames.indexOf(f) + 1, rotate: f.turn })),
      resolution: Number(resolution.control.value),
      mode: mode.control.value,
      format: format.control.value,
      develop: develop(),
    }, (s) => {
      progress.text.textContent = `Frame ${Math.min(s.files.length + 1, chosen.length)} of ${chosen.length}`;
      showFrames(s);
    }, "The scan did not finish.");
    if (done) setStatus("idle", `${done.files.length} frame${done.files.length > 1 ? "s" : ""} developed.`);
    setWorking(false);
  }

  function showFrames(scan) {
    const shown = new Set([...results.querySelectorAll("li")].map((li) => li.dataset.url));
    for (const file of scan.files) {
      if (shown.has(file.url)) continue;
      const picture = file.mime.startsWith("image/jpeg") || file.mime === "image/png"
        ? el("img", { src: file.url, alt: "", loading: "lazy" })
        : el("div", { class: "no-thumb" }, file.mime === "application/pdf" ? "PDF" : "TIFF");
      const item = el("li", { class: "frame" }, picture,
        el("a", { class: "button", href: file.url, download: "" }, file.name),
        el("small", {}, `${file.width} × ${file.height}, ${file.film}`));
      item.dataset.url = file.url;
      results.append(item);
    }
  }

  if (busy) setStatus("busy", "The scanner is busy with another scan.");

  return el("div", { class: "view film" },
    el("section", { class: "panel strip-panel", "aria-labelledby": "strip-heading" },
      el("h2", { id: "strip-heading" }, "Film strip"),
      stageFrame,
      el("p", { class: "hint" }, "Drag a frame to move it, its corner to resize it; or use the arrow keys (with Shift to resize). ↻ or R turns a frame."),
      el("div", { class: "actions" }, previewButton, addButton, removeButton),
      frameList),
    el("section", { class: "panel controls", "aria-labelledby": "develop-heading" },
      el("h2", { id: "develop-heading" }, "Develop"),
      el("div", { class: "choices" }, filmType.label),
      el("fieldset", { class: "levels" }, el("legend", {}, "Levels"),
        el("label", { class: "check" }, automatic, "Automatic black and white points"),
        field("Black point", black, "density"), field("White point", white, "density")),
      el("label", { class: "check" }, clean, "Dust cleaning"),
      el("div", { class: "actions" }, lookButton), look_,
      el("h2", {}, "Scan"),
      el("div", { class: "choices" }, resolution.label, mode.label, format.label),
      el("div", { class: "actions" }, scanButton, progress.cancelButton),
      progress.node),
    el("section", { class: "panel results", "aria-labelledby": "frames-heading" },
      el("h2", { id: "frames-heading" }, "Developed frames"), results));
}

const mean = (v) => (Array.isArray(v) ? v.reduce((a, b) => a + b, 0) / v.length : v);
const round2 = (x) => Math.round(x * 100) / 100;
