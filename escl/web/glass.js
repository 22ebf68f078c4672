// The glass: preview, the area to scan, the scan with its progress, the
// result, prints on the glass split into photos of their own, and a
// document of several pages made into one PDF (searchable if asked).
import { post } from "./api.js";
import { el, field, round1, ScanProgress, select, setStatus, Stage } from "./ui.js";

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
  const photosButton = el("button", { type: "button", class: "secondary", onclick: findPhotos }, "Find photos");

  const resolution = select("Resolution", scanner.resolutions.map((r) => ({ value: r, label: `${r} dpi` })),
    scanner.resolutions.includes(300) ? 300 : scanner.resolutions[0]);
  const mode = select("Mode", scanner.modes);
  const format = select("Format", scanner.formats);
  // Line art: black and white at a grey level chosen from the page, or the user's.
  const autoThreshold = el("input", { type: "checkbox", checked: true });
  const threshold = el("input", { type: "number", min: "0", max: "255", step: "1", value: "128", inputmode: "numeric", disabled: true });
  autoThreshold.addEventListener("change", () => { threshold.disabled = autoThreshold.checked; });
  const thresholdFields = el("fieldset", { class: "threshold", hidden: true }, el("legend", {}, "Line art"),
    el("label", { class: "check" }, autoThreshold, "Automatic threshold"),
    field("Threshold", threshold, "grey level 0–255: darker is black"));
  // Text recognition, for a PDF of one page and for the document.
  const searchable = el("input", { type: "checkbox", "aria-describedby": "searchable-hint" });
  const searchableHint = el("small", { id: "searchable-hint", class: "hint" }, "Choose PDF, in colour, grey or line art, to make it searchable.");
  const languages = el("input", { type: "text", value: "eng", autocomplete: "off", spellcheck: "false" });
  const textFields = el("fieldset", { class: "text", hidden: !scanner.textRecognition }, el("legend", {}, "Text recognition"),
    el("label", { class: "check" }, searchable, "Searchable PDF"), searchableHint,
    field("Text languages", languages, "eng, deu, fra…; several joined by +: deu+eng"));
  mode.control.addEventListener("change", fitChoices);
  format.control.addEventListener("change", fitChoices);
  const scanButton = el("button", { type: "button", class: "primary", onclick: scan }, "Scan");
  const progress = new ScanProgress();
  const result = el("div", { class: "result", "aria-live": "polite" });

  const pages = [];
  const pageList = el("ol", { class: "pages" });
  const pdfButton = el("button", { type: "button", onclick: makePdf, disabled: true }, "Make PDF");
  const pdfLink = el("a", { class: "button primary", hidden: true, download: "document.pdf" }, "Download PDF");
  const documentHeading = el("h2", { id: "document-heading" }, "Document");
  const documentHint = el("p", { class: "hint" }, "Scan a page and choose “Add to document”; the pages become one PDF.");
  const searchableDocument = el("input", { type: "checkbox" });
  const documentText = el("label", { class: "check", hidden: !scanner.textRecognition }, searchableDocument, "Searchable document");
  const photos = el("div", { class: "photos", "aria-live": "polite" });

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

  // Line art goes only to formats that carry one bit a pixel; searchable
  // text only into a PDF of 8-bit samples.
  function fitChoices() {
    const lineArt = mode.control.value === "BlackAndWhite1";
    for (const option of format.control.options) {
      const f = scanner.formats.find((x) => x.value === option.value);
      option.disabled = lineArt && !f?.lineArt;
    }
    if (format.control.selectedOptions[0]?.disabled) {
      const first = [...format.control.options].find((o) => !o.disabled);
      if (first) format.control.value = first.value;
    }
    thresholdFields.hidden = !lineArt;
    const pdf = format.control.value === "application/pdf";
    searchable.disabled = !pdf || /48|16/.test(mode.control.value);
    if (searchable.disabled) searchable.checked = false;
    searchableHint.hidden = !searchable.disabled;
  }
  fitChoices();

  function ocr(on) {
    return on ? languages.value.trim() || "eng" : undefined;
  }

  function setWorking(on) {
    for (const b of [previewButton, scanButton, pdfButton, photosButton]) b.disabled = on || (b === pdfButton && !pages.length);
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
    setStatus("busy", "Scanning…");
    const lineArt = mode.control.value === "BlackAndWhite1";
    const reading = searchable.checked;
    const done = await progress.run("api/scans", {
      area: area.box,
      resolution: Number(resolution.control.value),
      mode: mode.control.value,
      format: format.control.value,
      threshold: lineArt && !autoThreshold.checked ? Number(threshold.value) : undefined,
      ocr: ocr(reading),
    }, (s) => {
      progress.text.textContent = reading && s.progress >= 0.8
        ? "Recognising the text…" : `Scanning… ${Math.round(s.progress * 100)} %`;
    }, "The scan did not finish.");
    if (done) {
      showResult(done);
      setStatus("idle", "Scan done.");
    }
    setWorking(false);
  }

  // The prints lying in the area, each scanned on its own and set upright.
  async function findPhotos() {
    typed(true);
    setWorking(true);
    progress.text.textContent = "Finding the photos…";
    setStatus("busy", "Finding the photos in the area…");
    const done = await progress.run("api/photos", {
      area: area.box,
      resolution: Number(resolution.control.value),
      format: format.control.value,
    }, (s) => {
      progress.text.textContent = s.files.length ? `Photo ${s.files.length} scanned…` : "Finding the photos…";
      showPhotos(s);
    }, "The photos were not scanned.");
    if (done) {
      const n = done.files.length;
      setStatus("idle", `${n} photo${n > 1 ? "s" : ""} found, each set upright.`);
    }
    setWorking(false);
  }

  function showPhotos(scan) {
    if (photos.dataset.scan !== scan.id) {
      photos.dataset.scan = scan.id;
      photos.replaceChildren(el("h2", {}, "Photos"), el("ul", { class: "frames" }));
    }
    const list = photos.querySelector("ul");
    for (const file of scan.files.slice(list.children.length)) {
      const turned = Math.abs(file.angle) >= 0.05
        ? `, lay turned ${Math.abs(file.angle).toFixed(1)}° ${file.angle > 0 ? "clockwise" : "anticlockwise"}` : "";
      list.append(el("li", { class: "frame" },
        el("img", { src: file.thumbnail, alt: `${file.name}, set upright` }),
        el("a", { class: "button", href: file.url, download: "" }, file.name),
        el("small", {}, `${file.width} × ${file.height} pixels${turned}`),
        file.caution ? el("small", { class: "caution" }, `Check it: ${file.caution}.`) : null));
    }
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
      if (searchableDocument.checked) setStatus("busy", "Making the PDF and recognising its text…");
      const pdf = await post("api/document", { pages: pages.map((p) => p.id), ocr: ocr(searchableDocument.checked) });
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
      el("div", { class: "actions" }, previewButton, wholeButton, photosButton),
      el("p", { class: "hint" }, "Find photos splits the prints lying in the area into a file each, set upright.")),
    el("section", { class: "panel controls", "aria-labelledby": "scan-heading" },
      el("h2", { id: "scan-heading" }, "Scan"),
      el("fieldset", { class: "area" }, el("legend", {}, "Area (mm)"), ...numberFields,
        el("div", { class: "paper" }, paper.label)),
      el("div", { class: "choices" }, resolution.label, mode.label, format.label),
      thresholdFields, textFields,
      el("div", { class: "actions" }, scanButton, progress.cancelButton),
      progress.node,
      result, photos),
    el("section", { class: "panel document", "aria-labelledby": "document-heading" },
      documentHeading, documentHint, pageList, documentText, el("div", { class: "actions" }, pdfButton, pdfLink)));
}
