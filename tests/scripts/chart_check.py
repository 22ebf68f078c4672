#!/usr/bin/python3
"""Measures a scan of the colour chart's patch field against the chart's
reference: CIEDE2000 of every patch, the grey scale's distance from
neutral. The scan is a PNM: 8-bit samples sRGB-encoded, 16-bit linear sRGB.
A grey scan (PGM, the same encodings of luminance) is measured on its grey
scale alone: each step's L* against the reference's.

  chart_check.py SCAN.pnm REFERENCE.cgats [--mean M] [--max M] [--grey G]
  chart_check.py SCAN.pgm REFERENCE.cgats [--lightness L]

Prints the figures; exits 1 when a limit is passed."""
import argparse
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "colour"))
import chart  # noqa: E402


def read_pnm(path):
    data = open(path, "rb").read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at) + 1
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1
    w, h, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    channels = 3 if fields[0] == b"P6" else 1
    n = w * h * channels
    if maxval > 255:
        import array
        samples = array.array("H", data[at:at + 2 * n])
        if sys.byteorder == "little":
            samples.byteswap()
    else:
        samples = data[at:at + n]
    return w, h, channels, maxval, samples


def read_reference(path):
    ids, labs = [], []
    lines = open(path).read().split("\n")
    names = lines[lines.index("BEGIN_DATA_FORMAT") + 1].split()
    body = lines[lines.index("BEGIN_DATA") + 1:lines.index("END_DATA")]
    for line in body:
        values = line.split()
        row = dict(zip(names, values))
        ids.append(row["SAMPLE_ID"])
        labs.append(tuple(float(row[k]) for k in ("LAB_L", "LAB_A", "LAB_B")))
    return ids, labs


def place(pid):
    if pid.startswith("GS"):
        return len(chart.ROWS), int(pid[2:])
    return ord(pid[0]) - ord("A"), int(pid[1:]) - 1


def linear_to_lab(rgb):
    """Linear sRGB 0..1 to CIELAB D50 (the same colorimetry as the chart's)."""
    r, g, b = rgb
    x = 0.4360747 * r + 0.3850649 * g + 0.1430804 * b
    y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b
    z = 0.0139322 * r + 0.0971045 * g + 0.7141733 * b

    def f(t):
        return t ** (1.0 / 3.0) if t > (6.0 / 29.0) ** 3 else t / (3 * (6.0 / 29.0) ** 2) + 4.0 / 29.0

    fx, fy, fz = f(x / chart.D50[0]), f(y / chart.D50[1]), f(z / chart.D50[2])
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def ciede2000(lab1, lab2):
    L1, a1, b1 = lab1
    L2, a2, b2 = lab2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    cm = (c1 + c2) / 2
    g = 0.5 * (1 - math.sqrt(cm ** 7 / (cm ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = math.hypot(a1p, b1), math.hypot(a2p, b2)
    h1p = math.degrees(math.atan2(b1, a1p)) % 360 if c1p else 0.0
    h2p = math.degrees(math.atan2(b2, a2p)) % 360 if c2p else 0.0
    dl, dc = L2 - L1, c2p - c1p
    if c1p * c2p == 0:
        dh = 0.0
    elif abs(h2p - h1p) <= 180:
        dh = h2p - h1p
    else:
        dh = h2p - h1p - 360 if h2p > h1p else h2p - h1p + 360
    dH = 2 * math.sqrt(c1p * c2p) * math.sin(math.radians(dh / 2))
    lm, cmp_ = (L1 + L2) / 2, (c1p + c2p) / 2
    if c1p * c2p == 0:
        hm = h1p + h2p
    elif abs(h1p - h2p) <= 180:
        hm = (h1p + h2p) / 2
    else:
        hm = (h1p + h2p + 360) / 2 if h1p + h2p < 360 else (h1p + h2p - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(hm - 30)) + 0.24 * math.cos(math.radians(2 * hm))
         + 0.32 * math.cos(math.radians(3 * hm + 6)) - 0.20 * math.cos(math.radians(4 * hm - 63)))
    dtheta = 30 * math.exp(-(((hm - 275) / 25) ** 2))
    rc = 2 * math.sqrt(cmp_ ** 7 / (cmp_ ** 7 + 25.0 ** 7))
    sl = 1 + 0.015 * (lm - 50) ** 2 / math.sqrt(20 + (lm - 50) ** 2)
    sc = 1 + 0.045 * cmp_
    sh = 1 + 0.015 * cmp_ * t
    rt = -math.sin(math.radians(2 * dtheta)) * rc
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (dH / sh) ** 2 + rt * (dc / sc) * (dH / sh))


def patch_mean(samples, w, h, channels, pid):
    """The mean of each channel over the middle half of the patch's cell."""
    rows, cols = len(chart.ROWS) + 1, chart.COLUMNS
    row, col = place(pid)
    x0, x1 = int((col + 0.25) * w / cols), int((col + 0.75) * w / cols)
    y0, y1 = int((row + 0.25) * h / rows), int((row + 0.75) * h / rows)
    acc, n = [0.0] * channels, 0
    for y in range(y0, y1):
        base = (y * w) * channels
        for x in range(x0, x1):
            for c in range(channels):
                acc[c] += samples[base + channels * x + c]
            n += 1
    return [a / n for a in acc]


def check_grey_scan(w, h, maxval, samples, ids, labs, limit):
    worst, worst_id, steps = 0.0, "", []
    for pid, ref in zip(ids, labs):
        if not pid.startswith("GS"):
            continue
        v = patch_mean(samples, w, h, 1, pid)[0] / maxval
        lightness = linear_to_lab([v if maxval > 255 else chart.srgb_to_linear(v)] * 3)[0]
        steps.append("%.1f" % lightness)
        if abs(lightness - ref[0]) > worst:
            worst, worst_id = abs(lightness - ref[0]), pid
    print("grey scale L* %s; off the reference by up to %.3f (%s)" % (" ".join(steps), worst, worst_id))
    return 1 if limit is not None and worst > limit else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scan")
    parser.add_argument("reference")
    parser.add_argument("--mean", type=float)
    parser.add_argument("--max", type=float)
    parser.add_argument("--grey", type=float)
    parser.add_argument("--lightness", type=float)
    args = parser.parse_args()
    w, h, channels, maxval, samples = read_pnm(args.scan)
    ids, labs = read_reference(args.reference)
    if channels == 1:
        sys.exit(check_grey_scan(w, h, maxval, samples, ids, labs, args.lightness))
    errors, worst_grey, worst_id = [], 0.0, ""
    for pid, ref in zip(ids, labs):
        mean = [v / maxval for v in patch_mean(samples, w, h, 3, pid)]
        rgb = mean if maxval > 255 else [chart.srgb_to_linear(v) for v in mean]
        lab = linear_to_lab(rgb)
        e = ciede2000(ref, lab)
        errors.append((e, pid))
        if pid.startswith("GS"):
            off = max(abs(lab[1]), abs(lab[2]))
            if off > worst_grey:
                worst_grey, worst_id = off, pid
    mean_e = sum(e for e, _ in errors) / len(errors)
    max_e, max_id = max(errors)
    print("CIEDE2000 mean %.3f, max %.3f (%s); grey scale off neutral by up to %.3f in a*/b* (%s)"
          % (mean_e, max_e, max_id, worst_grey, worst_id))
    failed = ((args.mean is not None and mean_e > args.mean) or (args.max is not None and max_e > args.max)
              or (args.grey is not None and worst_grey > args.grey))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
