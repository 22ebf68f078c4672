// Small pieces the views share: building elements, the status line, a
// background scan followed on its progress bar, and the stage, a picture
// of the scanner's area with boxes on it that can be drawn, moved and
// resized by pointer or keyboard, in millimetres.
import { follow, post } from "./api.js";

export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else if (name === "class") node.className = value;
    else node.setAttribute(name, value === true ? "" : value);
  }
  // Text is always text: nothing the scanner says becomes markup.
  for (const child of children.flat()) if (child !== null && child !== undefined) node.append(child);
  return node;
}

let ids = 0;

// A labelled control; its hint is read after its name, not as part of it.
export function field(label, control, hint) {
  control.id ||= `field-${++ids}`;
  let note = null;
  if (hint) {
    note = el("small", { id: `${control.id}-hint` }, hint);
    control.setAttribute("aria-describedby", note.id);
  }
  return el("div", { class: "field" }, el("label", { for: control.id }, label), control, note);
}

export function select(label, options, value) {
  const control = el("select", {}, options.map((o) => el("option", { value: o.value }, o.label)));
  if (value !== undefined) control.value = String(value);
  return { control, label: field(label, control) };
}

export function setStatus(kind, text) {
  const status = document.getElementById("status");
  status.className = `status status-${kind}`;
  status.textContent = text;
}

export const round1 = (mm) => Math.round(mm * 10) / 10;

// A scan the scanner runs in the background, followed on its progress bar
// with a Cancel beside it. `run` answers the finished scan, or null when
// it was cancelled or failed (the status line then says so).
export class ScanProgress {
  constructor() {
    this.bar = el("progress", { max: "1", value: "0", hidden: true, "aria-label": "Scan progress" });
    this.text = el("span", { class: "progress-text", "aria-live": "polite" });
    this.cancelButton = el("button", { type: "button", class: "secondary", hidden: true, onclick: () => this.cancel() }, "Cancel");
    this.node = el("div", { class: "progress" }, this.bar, this.text);
    this.id = null;
  }

  // POSTs `body` to `path`; `onProgress(scan, text)` hears each state and
  // may set the text shown beside the bar.
  async run(path, body, onProgress, failure) {
    this.bar.value = 0;
    this.bar.hidden = false;
    this.cancelButton.hidden = false;
    try {
      const started = await post(path, body);
      this.id = started.id;
      const done = await follow(started.id, (s) => {
        this.bar.value = s.progress;
        onProgress(s);
      });
      if (done.state === "cancelled") {
        setStatus("idle", done.error);
        return null;
      }
      if (done.state !== "done") throw new Error(done.error || failure);
      return done;
    } catch (e) {
      setStatus(e.status === 503 ? "busy" : "failed", e.message);
      return null;
    } finally {
      this.id = null;
      this.bar.hidden = true;
      this.cancelButton.hidden = true;
      this.text.textContent = "";
    }
  }

  async cancel() {
    if (this.id) await post(`api/scans/${this.id}/cancel`).catch(() => {});
  }
}

// The least a box may be, in mm: smaller is no scan anyone wants.
const kLeast = 2;

export class Stage {
  // `widthMm` x `heightMm` is the area shown; `onChange(box)` hears every
  // change a person makes. `draw`: dragging on the picture draws a new box.
  constructor({ widthMm, heightMm, label, draw = false, onChange = () => {}, onSelect = () => {} }) {
    this.widthMm = widthMm;
    this.heightMm = heightMm;
    this.onChange = onChange;
    this.onSelect = onSelect;
    this.boxes = [];
    this.image = el("img", { alt: "", hidden: true });
    this.empty = el("p", { class: "stage-empty" }, "No preview yet.");
    this.node = el("div", { class: "stage", role: "group", "aria-label": label }, this.image, this.empty);
    this.node.style.aspectRatio = `${widthMm} / ${heightMm}`;
    this.draws = draw;
    if (draw) this.node.addEventListener("pointerdown", (e) => this.drawStart(e));
  }

  show(url, alt) {
    this.image.src = url;
    this.image.alt = alt;
    this.image.hidden = false;
    this.empty.hidden = true;
  }

  busy(text) {
    this.node.classList.toggle("stage-busy", Boolean(text));
    if (text) this.node.dataset.busy = text;
  }

  mmAt(event) {
    const r = this.node.getBoundingClientRect();
    return {
      x: Math.min(Math.max(((event.clientX - r.left) / r.width) * this.widthMm, 0), this.widthMm),
      y: Math.min(Math.max(((event.clientY - r.top) / r.height) * this.heightMm, 0), this.heightMm),
    };
  }

  add(box, name) {
    const handle = el("span", { class: "handle", "aria-hidden": "true" });
    const tag = el("span", { class: "box-label", "aria-hidden": "true" }, name);
    const node = el("div", { class: "box", tabindex: "0", role: "button" }, tag, handle);
    const entry = { box: this.fit({ ...box }), node, name, tag };
    node.addEventListener("pointerdown", (e) => this.dragStart(e, entry, e.target === handle ? "resize" : "move"));
    node.addEventListener("keydown", (e) => this.key(e, entry));
    node.addEventListener("focus", () => this.select(entry));
    this.node.append(node);
    this.boxes.push(entry);
    this.place(entry);
    return entry;
  }

  remove(entry) {
    entry.node.remove();
    this.boxes = this.boxes.filter((b) => b !== entry);
  }

  clear() {
    for (const entry of [...this.boxes]) this.remove(entry);
  }

  select(entry) {
    for (const b of this.boxes) b.node.classList.toggle("selected", b === entry);
    this.selected = entry;
    this.onSelect(entry);
  }

  rename(entry, name) {
    entry.name = name;
    entry.tag.textContent = name;
    this.place(entry);
  }

  // Keeps the box inside the area and at least the least size: a box
  // moved keeps its size, a box typed keeps its corner (`keep`).
  fit(box, keep = "size") {
    if (keep === "corner") {
      box.left = Math.min(Math.max(box.left, 0), this.widthMm - kLeast);
      box.top = Math.min(Math.max(box.top, 0), this.heightMm - kLeast);
      box.width = Math.min(box.width, this.widthMm - box.left);
      box.height = Math.min(box.height, this.heightMm - box.top);
    }
    box.width = Math.min(Math.max(box.width, kLeast), this.widthMm);
    box.height = Math.min(Math.max(box.height, kLeast), this.heightMm);
    box.left = Math.min(Math.max(box.left, 0), this.widthMm - box.width);
    box.top = Math.min(Math.max(box.top, 0), this.heightMm - box.height);
    for (const k of ["left", "top", "width", "height"]) box[k] = round1(box[k]);
    return box;
  }

  place(entry) {
    const b = entry.box;
    Object.assign(entry.node.style, {
      left: `${(b.left / this.widthMm) * 100}%`,
      top: `${(b.top / this.heightMm) * 100}%`,
      width: `${(b.width / this.widthMm) * 100}%`,
      height: `${(b.height / this.heightMm) * 100}%`,
    });
    // `note`: what else the view says of the box, and the keys it adds.
    entry.node.setAttribute(
      "aria-label",
      `${entry.name}: ${b.width} by ${b.height} mm, ${b.left} mm from the left, ${b.top} mm from the top. ` +
        (entry.note ? `${entry.note} ` : "") + "Arrow keys move it, with Shift they resize it." +
        (entry.keys ? ` ${entry.keys}` : ""),
    );
  }

  set(entry, box, tell = true, keep = "size") {
    entry.box = this.fit({ ...box }, keep);
    this.place(entry);
    if (tell) this.onChange(entry);
  }

  key(event, entry) {
    const steps = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    const step = steps[event.key];
    if (!step) return;
    event.preventDefault();
    const mm = event.altKey ? 0.1 : 1;
    const b = { ...entry.box };
    if (event.shiftKey) {
      b.width += step[0] * mm;
      b.height += step[1] * mm;
    } else {
      b.left += step[0] * mm;
      b.top += step[1] * mm;
    }
    this.set(entry, b, true, event.shiftKey ? "corner" : "size");
  }

  dragStart(event, entry, how) {
    // A box as large as the area cannot move: dragging on it draws anew.
    const b = entry.box;
    if (how === "move" && this.draws && b.width >= this.widthMm && b.height >= this.heightMm) return this.drawStart(event);
    event.preventDefault();
    event.stopPropagation();
    entry.node.focus();
    const start = this.mmAt(event);
    const from = { ...entry.box };
    this.track(event, (at) => {
      const dx = at.x - start.x;
      const dy = at.y - start.y;
      if (how === "move") this.set(entry, { ...from, left: from.left + dx, top: from.top + dy });
      else this.set(entry, { ...from, width: from.width + dx, height: from.height + dy }, true, "corner");
    });
  }

  // Dragging on the picture outside any box draws the box anew.
  drawStart(event) {
    if (event.button !== 0 || !this.boxes.length) return;
    event.preventDefault();
    event.stopPropagation();
    const entry = this.boxes[0];
    const start = this.mmAt(event);
    this.track(event, (at) => {
      const box = {
        left: Math.min(start.x, at.x),
        top: Math.min(start.y, at.y),
        width: Math.abs(at.x - start.x),
        height: Math.abs(at.y - start.y),
      };
      if (box.width > 0.5 || box.height > 0.5) this.set(entry, box, true, "corner");
    });
  }

  track(event, move) {
    const target = this.node;
    target.setPointerCapture?.(event.pointerId);
    const onMove = (e) => move(this.mmAt(e));
    const onUp = () => {
      target.removeEventListener("pointermove", onMove);
      target.removeEventListener("pointerup", onUp);
      target.removeEventListener("pointercancel", onUp);
    };
    target.addEventListener("pointermove", onMove);
    target.addEventListener("pointerup", onUp);
    target.addEventListener("pointercancel", onUp);
  }
}
