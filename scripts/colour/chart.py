#!/usr/bin/python3
"""The scanner's colour chart: 84 colour patches (rows A-F, 14 columns) and a
14-step grey scale (GS0-GS13) below them, each patch defined by its 8-bit
sRGB value. The reference colour of a patch is that value's CIELAB under
D50, computed the way ICC colour management does (the sRGB curve, the sRGB
primaries with the D65 white, Bradford adaptation to D50), so a perfect
scan of the printed chart, converted into sRGB, gives back the values.

  chart.py reference OUT.cgats      the reference file (CGATS, as charts ship)
  chart.py scene OUT.ppm [DPI]      the chart as a page image for the
                                    virtual scanner, 6.096 mm patches
                                    (72 pixels at 300 dpi) from the corner
  chart.py lab R G B                one sRGB value's CIELAB (for checks)
"""
import colorsys
import sys

COLUMNS = 14
ROWS = "ABCDEF"
# Saturation and value of each colour row: vivid to dark and dull.
ROW_SV = [(0.85, 0.95), (0.55, 0.90), (0.30, 0.80), (0.75, 0.60), (0.45, 0.45), (0.60, 0.28)]
PATCH_INCH = 0.24

D50 = (0.9642, 1.0, 0.8249)


def patches():
    """(id, (r, g, b)) in chart order: the colour rows, then the grey scale."""
    out = []
    for r, row in enumerate(ROWS):
        s, v = ROW_SV[r]
        for c in range(COLUMNS):
            hue = ((c * 360.0 / COLUMNS + r * 7.0) % 360.0) / 360.0
            rgb = colorsys.hsv_to_rgb(hue, s, v)
            out.append(("%s%d" % (row, c + 1), tuple(int(round(255 * x)) for x in rgb)))
    for k in range(COLUMNS):
        g = int(round(255.0 * k / (COLUMNS - 1)))
        out.append(("GS%d" % k, (g, g, g)))
    return out


def srgb_to_linear(v):
    return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4


def lab(rgb):
    r, g, b = (srgb_to_linear(x / 255.0) for x in rgb)
    # sRGB to XYZ (D65), then Bradford to D50: one matrix.
    x = 0.4360747 * r + 0.3850649 * g + 0.1430804 * b
    y = 0.2225045 * r + 0.7168786 * g + 0.0606169 * b
    z = 0.0139322 * r + 0.0971045 * g + 0.7141733 * b

    def f(t):
        return t ** (1.0 / 3.0) if t > (6.0 / 29.0) ** 3 else t / (3 * (6.0 / 29.0) ** 2) + 4.0 / 29.0

    fx, fy, fz = f(x / D50[0]), f(y / D50[1]), f(z / D50[2])
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def write_reference(path):
    rows = patches()
    with open(path, "w") as out:
        out.write("CGATS.17\n")
        out.write('ORIGINATOR "scripts/colour/chart.py"\n')
        out.write('DESCRIPTOR "84 colours and a 14-step grey scale, CIELAB D50 from the patches\' sRGB values"\n')
        out.write("NUMBER_OF_FIELDS 7\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n")
        out.write("END_DATA_FORMAT\nNUMBER_OF_SETS %d\nBEGIN_DATA\n" % len(rows))
        for pid, rgb in rows:
            L, a, b = lab(rgb)
            out.write("%s %d %d %d %.4f %.4f %.4f\n" % ((pid,) + rgb + (L, a, b)))
        out.write("END_DATA\n")


def write_scene(path, dpi=300):
    cell = int(round(PATCH_INCH * dpi))
    rows = patches()
    grid = [[None] * COLUMNS for _ in range(len(ROWS) + 1)]
    for i, (_, rgb) in enumerate(rows):
        grid[i // COLUMNS][i % COLUMNS] = bytes(rgb)
    width, height = COLUMNS * cell, (len(ROWS) + 1) * cell
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (width, height))
        for row in grid:
            line = b"".join(rgb * cell for rgb in row)
            out.write(line * cell)


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "reference":
        write_reference(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "scene":
        write_scene(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 300)
    elif len(sys.argv) == 5 and sys.argv[1] == "lab":
        print("%.4f %.4f %.4f" % lab(tuple(int(v) for v in sys.argv[2:5])))
    else:
        sys.exit(__doc__)
