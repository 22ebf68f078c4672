// The glass: preview, the area to scan, the scan with its progress, the
// result, and a document of several pages made into one PDF.
import { follow, post } from "./api.js";
import { el, field, round1, select, setStatus, Stage } from "./ui.js";

export function glassView(scanner, { busy }) {
  const W = round1(scanner.widthMm);
  const H = round1(scanner.heightMm);
  const stage = new Stage({
    widthMm: W,
    heightMm: H,
    label: "The glass",
    draw: true,
    onChange: (entry) => {
      showArea(entry.box);
      paper.control.value = "";
    },
  });
  const area = stage.add({ left: 0, top: 0, width: W, height: H }, "Area");
  const previewButton = el("button", { type: "button", onclick: preview }, "Preview");

  const numbers = {};
  const numberFields = ["Left", "Top", "Width", "Height"].map((name) => {
    const input = el("input", { type: "number", step: "0.1", min: "0", inputmode: "decimal", name: name.toLowerCase() });
    input.addEventListener("input", () => {
      paper.control.value = "";
      typed(false);
    });
    input.addEventListener("change", () => typed(true));
    numbers[name.toLowerCase()] = input;
    return field(name, input);
  });
  const paper = select("Paper size", [{ value: "", label: "As drawn" },
    ...scanner.sizes.map((p) => ({ value: p.name, label: `${p.name}, ${round1(p.width)} × ${round1(p.height)} mm` }))]);
  paper.control.addEventListener("change", () => {
    const size = scanner.sizes.find((p) => p.name === paper.control.value);
    if (!size) return;
    stage.set(area, { left: 0, top: 0, width: size.width, height: size.height }, false, "corner");
    showArea(area.box);
  });
  const wholeButton = el("button", { type: "button", class: "secondary", onclick: () => stage.set(area, { left: 0, top: 0, width: W, height: H }) }, "Whole glass");

  const resolution = select("Resolution", scanner.resolutions.map((r) => ({ value: r, label: `${r} dpi` })),
    scanner.resolutions.includes(300) ? 300 : scanner.resolutions[0]);
  const mode = select("Mode", scanner.modes);
  const format = select("Format", scanner.formats);
  const scanButton = el("button", { type: "button", class: "primary", onclick: scan }, "Scan");
  const cancelButton = el("button", { type: "button", class: "secondary", hidden: true, onclick: cancel }, "Cancel");
  const progress = el("progress", { max: "1", value: "0", hidden: true, "aria-label": "Scan progress" });
  const progressText = el("span", { class: "progress-text", "aria-live": "polite" });
  const result = el("div", { class: "result", "aria-live": "polite" });

  const pages = [];
  const pageList = el("ol", { class: "pages" });
  const pdfButton = el("button", { type: "button", onclick: makePdf, disabled: true }, "Make PDF");
  const pdfLink = el("a", { class: "button primary", hidden: true, download: "document.pdf" }, "Download PDF");
  const documentHeading = el("h2", { id: "document-heading" }, "Document");
  const documentHint = el("p", { class: "hint" }, "Scan a page and choose “Add to document”; the pages become one PDF.");

  let scanning = null;

  function showArea(box) {
    for (const k of ["left", "top", "width", "height"]) numbers[k].value = box[k];
  }
  // Follows the fields as they are typed; once one is left, shows the area
  // as it will be scanned (kept on the glass, at least 2 mm).
  function typed(settle) {
    const box = {};
    for (const k of ["left", "top", "width", "height"]) {
      if (numbers[k].value.trim() === "") return;
      box[k] = Number(numbers[k].value);
    }
    if (Object.values(box).some((v) => !Number.isFinite(v))) return;
    stage.set(area, box, false, "corner");
    if (settle) showArea(area.box);
  }
  showArea(area.box);

  function setWorking(on) {
    for (const b of [previewButton, scanButton, pdfButton]) b.disabled = on || (b === pdfButton && !pages.length);
    stage.busy(on ? "Scanning…" : "");
  }

  async function preview() {
    setWorking(true);
    stage.busy("Previewing…");
    setStatus("busy", "Previewing the glass…");
    try {
      const shot = await post("api/preview");
      stage.show(shot.image, "Preview of the glass");
      setStatus("idle", "Preview ready. Drag on it to choose the area.");
    } catch (e) {
      setStatus(e.status === 503 ? "busy" : "failed", e.message);
    } finally {
      setWorking(false);
    }
  }

  async function scan() {
    typed(true);
    setWorking(true);
    progress.value = 0;
    progress.hidden = false;
    cancelButton.hidden = false;
    progressText.textContent = "Scanning…";
    setStatus("busy", "Scanning…");
    try {
      const started = await post("api/scans", {
        area: area.box,
        resolution: Number(resolution.control.value),
        mode: mode.control.value,
        format: format.control.value,
      });
      scanning = started.id;
      const done = await follow(started.id, (s) => {
        progress.value = s.progress;
        progressText.textContent = `Scanning… ${Math.round(s.progress * 100)} %`;
      });
      if (done.state === "cancelled") return setStatus("idle", done.error);
      if (done.state !== "done") throw new Error(done.error || "The scan did not finish.");
      showResult(done);
      setStatus("idle", "Scan done.");
    } catch (e) {
      setStatus(e.status === 503 ? "busy" : "failed", e.message);
      progressText.textContent = "";
    } finally {
      scanning = null;
      progress.hidden = true;
      cancelButton.hidden = true;
      setWorking(false);
    }
  }

  async function cancel() {
    if (scanning) await post(`api/scans/${scanning}/cancel`).catch(() => {});
  }

  function showResult(scan) {
    const file = scan.files[0];
    const name = `Page, ${file.width} × ${file.height} pixels`;
    result.replaceChildren(
      el("h2", {}, "Result"),
      el("figure", { class: "thumb" },
        el("img", { src: `api/scans/${scan.id}/thumbnail.png`, alt: `The scan: ${name}` }),
        el("figcaption", {}, `${name}, ${Math.ceil(file.bytes / 1024)} KiB`)),
      el("div", { class: "actions" },
        el("a", { class: "button primary", href: file.url, download: "" }, "Download"),
        el("button", { type: "button", onclick: () => addPage(scan, file) }, "Add to document")),
    );
    progressText.textContent = "";
  }

  function addPage(scan, file) {
    if (pages.some((p) => p.id === scan.id)) return;
    pages.push({ id: scan.id, width: file.width, height: file.height });
    drawPages();
    setStatus("idle", `Page ${pages.length} added to the document.`);
  }

  function move(index, by) {
    const [page] = pages.splice(index, 1);
    pages.splice(index + by, 0, page);
    drawPages();
    pageList.children[index + by]?.querySelector("button")?.focus();
  }

  function drawPages() {
    pdfLink.hidden = true;
    documentHeading.textContent = pages.length ? `Document, ${pages.length} page${pages.length > 1 ? "s" : ""}` : "Document";
    documentHint.hidden = pages.length > 0;
    pdfButton.disabled = !pages.length;
    pageList.replaceChildren(...pages.map((page, i) => {
      const n = i + 1;
      return el("li", { class: "page" },
        el("img", { src: `api/scans/${page.id}/thumbnail.png`, alt: `Page ${n}` }),
        el("span", { class: "page-name" }, `Page ${n}`),
        el("span", { class: "page-actions" },
          el("button", { type: "button", class: "icon", "aria-label": `Move page ${n} up`, disabled: i === 0, onclick: () => move(i, -1) }, "↑"),
          el("button", { type: "button", class: "icon", "aria-label": `Move page ${n} down`, disabled: i === pages.length - 1, onclick: () => move(i, 1) }, "↓"),
          el("button", { type: "button", class: "icon danger", "aria-label": `Delete page ${n}`, onclick: () => { pages.splice(i, 1); drawPages(); } }, "✕")));
    }));
  }

  async function makePdf() {
    setWorking(true);
    setStatus("busy", "Making the PDF…");
    try {
      const pdf = await post("api/document", { pages: pages.map((p) => p.id) });
      if (pdfLink.href) URL.revokeObjectURL(pdfLink.href);
      pdfLink.href = URL.createObjectURL(pdf);
      pdfLink.hidden = false;
      pdfLink.focus();
      setStatus("idle", `The PDF of ${pages.length} pages is ready.`);
    } catch (e) {
      setStatus("failed", e.message);
    } finally {
      setWorking(false);
    }
  }

  if (busy) setStatus("busy", "The scanner is busy with another scan.");

  return el("div", { class: "view glass" },
    el("section", { class: "panel preview-panel", "aria-labelledby": "glass-heading" },
      el("h2", { id: "glass-heading" }, "Glass"),
      el("div", { class: "stage-frame" }, stage.node),
      el("div", { class: "actions" }, previewButton, wholeButton)),
    el("section", { class: "panel controls", "aria-labelledby": "scan-heading" },
      el("h2", { id: "scan-heading" }, "Scan"),
      el("fieldset", { class: "area" }, el("legend", {}, "Area (mm)"), ...numberFields,
        el("div", { class: "paper" }, paper.label)),
      el("div", { class: "choices" }, resolution.label, mode.label, format.label),
      el("div", { class: "actions" }, scanButton, cancelButton),
      el("div", { class: "progress" }, progress, progressText),
      result),
    el("section", { class: "panel document", "aria-labelledby": "document-heading" },
      documentHeading, documentHint, pageList, el("div", { class: "actions" }, pdfButton, pdfLink)));
}
