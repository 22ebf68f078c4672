/*
 * Turns a CGATS chart reference and a 48-bit scan of that chart into an ICC input profile with
 * Little CMS. ReadChartReference gives each patch its grid cell and its reference XYZ (D50, white
 * Y = 1). MeasureChart then fills in each patch's device values from the scan, and
 * BuildInputProfile needs both steps done. It takes per-channel tone curves from the greys and
 * fits a weighted least-squares matrix from the straightened values to XYZ. It then writes the
 * curves and the matrix columns as a version 4 matrix-shaper profile.
 */
#include "imageio/profile_builder.h"

#include <lcms2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

#include "imageio/tool_error.h"

namespace zrt::imageio {
namespace {

// Number of entries in each tabulated TRC written to the profile.
constexpr int kCurvePoints = 4096;

struct It8Closer {
    // Deleter for the IT8 handle's unique_ptr; it skips a null handle.
    void operator()(void* h) const {
        if (h) cmsIT8Free(h);
    }
};

// "A1" -> row 0, column 0; "GS3" -> the grey scale, column 3. False when
// the ID follows neither pattern.
bool ParseId(const std::string& id, ChartPatch& patch) {
    // The grey-scale form is tried first and needs at least one digit. Its number is used as the
    // column unchanged: "gs12" gives column 12.
    if (id.size() >= 3 && std::toupper(id[0]) == 'G' && std::toupper(id[1]) == 'S' &&
        std::all_of(id.begin() + 2, id.end(), ::isdigit)) {
        patch.grey = true;
        patch.column = std::stoi(id.substr(2));
        return true;
    }
    if (id.size() >= 2 && std::isalpha(static_cast<unsigned char>(id[0])) &&
        std::all_of(id.begin() + 1, id.end(), ::isdigit)) {
        // Letter IDs count from 1: "B3" gives row 1, column 2. "A0" is refused because its column
        // would be -1.
        patch.row = std::toupper(id[0]) - 'A';
        patch.column = std::stoi(id.substr(1)) - 1;
        return patch.column >= 0;
    }
    return false;
}

// One channel's tone curve: scanner value to the luminance of the grey
// scale, straight between the measured steps and beyond them.
struct ToneCurve {
    std::vector<double> device, luminance;  // ascending
    double operator()(double d) const {
        // Picks the first segment whose upper end is at or above d, else the last one, so values
        // outside the grey range extend the end segments. With device {0.1, 0.5, 0.9} and
        // luminance {0.02, 0.2, 0.9}, d = 0.3 gives 0.11 and d = 0.95 gives 0.9875. Needs at least
        // two points with distinct device values.
        size_t i = 1;
        while (i + 1 < device.size() && d > device[i]) ++i;
        const double t = (d - device[i - 1]) / (device[i] - device[i - 1]);
        // However far the extension runs, the result is held to 0..1.
        return std::clamp(luminance[i - 1] + t * (luminance[i] - luminance[i - 1]), 0.0, 1.0);
    }
};

double Chroma(const std::array<double, 3>& xyz) {
    const cmsCIEXYZ v = {xyz[0], xyz[1], xyz[2]};
    cmsCIELab lab;
    // XYZ is taken relative to D50 with white Y = 1, as the patches hold it; the result is the a,
    // b distance from neutral.
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &v);
    return std::hypot(lab.a, lab.b);
}

// Solves the 3 x 3 system a x = b by Cramer's rule; false when singular.
bool Solve3(const double a[3][3], const double b[3], double x[3]) {
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    const double d = det(a);
    // Determinants under 1e-12 count as singular.
    if (std::fabs(d) < 1e-12) return false;
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = c == k ? b[r] : a[r][c];
        x[k] = det(m) / d;
    }
    return true;
}

void Text(cmsHPROFILE profile, cmsTagSignature tag, const std::string& text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (!mlu) return;
    cmsMLUsetASCII(mlu, "en", "US", text.c_str());
    // cmsWriteTag stores its own copy, so the MLU can be freed here. A failed allocation writes no
    // tag.
    cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
}

}  // namespace

ChartReference ReadChartReference(const std::string& path) {
    std::unique_ptr<void, It8Closer> it8(cmsIT8LoadFromFile(nullptr, path.c_str()));
    if (!it8) throw ToolError(path + ": not a CGATS reference file");
    const int idColumn = cmsIT8FindDataFormat(it8.get(), "SAMPLE_ID");
    const int lab = cmsIT8FindDataFormat(it8.get(), "LAB_L");
    const int xyz = cmsIT8FindDataFormat(it8.get(), "XYZ_X");
    if (idColumn < 0) throw ToolError(path + ": no SAMPLE_ID field");
    if (lab < 0 && xyz < 0) throw ToolError(path + ": no LAB_L, LAB_A, LAB_B or XYZ_X, XYZ_Y, XYZ_Z fields");
    // Lab is used whenever it is present, even if XYZ fields are there too.
    const char* names[3] = {lab >= 0 ? "LAB_L" : "XYZ_X", lab >= 0 ? "LAB_A" : "XYZ_Y", lab >= 0 ? "LAB_B" : "XYZ_Z"};
    int columns[3];
    for (int k = 0; k < 3; ++k) {
        columns[k] = cmsIT8FindDataFormat(it8.get(), names[k]);
        if (columns[k] < 0) throw ToolError(path + ": no " + names[k] + " field");
    }
    // NUMBER_OF_SETS gives the sample count; the loop reads one patch per set.
    const int sets = int(cmsIT8GetPropertyDbl(it8.get(), "NUMBER_OF_SETS"));
    ChartReference chart;
    int letterRows = 0;
    bool greys = false;
    for (int r = 0; r < sets; ++r) {
        const char* id = cmsIT8GetDataRowCol(it8.get(), r, idColumn);
        ChartPatch patch;
        patch.id = id ? id : "";
        if (!ParseId(patch.id, patch))
            throw ToolError(path + ": sample '" + patch.id + "' is neither a patch (A1) nor a grey step (GS0)");
        double v[3];
        for (int k = 0; k < 3; ++k) v[k] = cmsIT8GetDataRowColDbl(it8.get(), r, columns[k]);
        if (lab >= 0) {
            const cmsCIELab l = {v[0], v[1], v[2]};
            cmsCIEXYZ x;
            // Lab is converted against D50 with white Y = 1.
            cmsLab2XYZ(cmsD50_XYZ(), &x, &l);
            patch.xyz = {x.X, x.Y, x.Z};
        } else {
            // XYZ on the white Y = 100 scale is brought to white Y = 1.
            patch.xyz = {v[0] / 100, v[1] / 100, v[2] / 100};
        }
        greys = greys || patch.grey;
        // The row count follows the highest letter: IDs up to "L24" give 12 letter rows.
        if (!patch.grey) letterRows = std::max(letterRows, patch.row + 1);
        // Grey steps widen the grid too: GS23 alone needs 24 columns.
        chart.columns = std::max(chart.columns, patch.column + 1);
        chart.patches.push_back(patch);
    }
    if (chart.patches.empty()) throw ToolError(path + ": no samples");
    for (ChartPatch& p : chart.patches)
        if (p.grey) p.row = letterRows;
    chart.rows = letterRows + (greys ? 1 : 0);
    return chart;
}

void MeasureChart(ChartReference& chart, const uint8_t* pixels, uint32_t width, uint32_t height) {
    // Each cell needs at least 4 pixels each way. That leaves its middle half at least 2 pixels
    // wide and keeps the pixel count divided by below above zero.
    if (width < uint32_t(chart.columns) * 4 || height < uint32_t(chart.rows) * 4)
        throw ToolError("the scan is too small for a chart of " + std::to_string(chart.rows) + " rows and " +
                        std::to_string(chart.columns) + " columns");
    for (ChartPatch& p : chart.patches) {
        const double cellW = double(width) / chart.columns, cellH = double(height) / chart.rows;
        // Each patch is measured over the middle half of its cell: 1400 pixels over 14 columns
        // gives cells 100 wide, so column 2 spans x 225 to 274.
        const uint32_t x0 = uint32_t((p.column + 0.25) * cellW), x1 = uint32_t((p.column + 0.75) * cellW);
        const uint32_t y0 = uint32_t((p.row + 0.25) * cellH), y1 = uint32_t((p.row + 0.75) * cellH);
        double sum[3] = {0, 0, 0};
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) {
                const uint8_t* px = pixels + (size_t(y) * width + x) * 6;
                // Samples are little-endian 16-bit, 6 bytes to a pixel.
                for (int c = 0; c < 3; ++c) sum[c] += px[2 * c] | (px[2 * c + 1] << 8);
            }
        // Dividing by the pixel count and by 65535 gives a mean in 0..1.
        const double n = double(x1 - x0) * double(y1 - y0) * 65535.0;
        for (int c = 0; c < 3; ++c) p.device[size_t(c)] = sum[c] / n;
    }
}

std::vector<uint8_t> BuildInputProfile(const ChartReference& chart, const std::string& description) {
    // The greys: the grey scale, else every patch of little chroma.
    std::vector<const ChartPatch*> greys;
    for (const ChartPatch& p : chart.patches)
        if (p.grey) greys.push_back(&p);
    // When the chart has no grey-scale steps, any patch with chroma under 3 counts as grey.
    if (greys.empty())
        for (const ChartPatch& p : chart.patches)
            if (Chroma(p.xyz) < 3) greys.push_back(&p);
    if (greys.size() < 3) throw ToolError("the chart needs at least three grey patches for the tone curves");
    // The greys are sorted by reference luminance, darkest first, so each curve's luminance rises.
    std::sort(greys.begin(), greys.end(),
              [](const ChartPatch* a, const ChartPatch* b) { return a->xyz[1] < b->xyz[1]; });

    ToneCurve curves[3];
    for (int c = 0; c < 3; ++c) {
        for (const ChartPatch* g : greys) {
            // Each channel's reading must rise strictly along the greys, which keeps every curve
            // segment of nonzero width.
            if (!curves[c].device.empty() && g->device[size_t(c)] <= curves[c].device.back())
                throw ToolError("grey " + g->id + " is no lighter than the grey before it in channel " +
                                std::to_string(c) + ": is this a scan of the chart, in its rows and columns?");
            curves[c].device.push_back(g->device[size_t(c)]);
            curves[c].luminance.push_back(g->xyz[1]);
        }
    }

    // The matrix, weighted towards relative error: a dark patch's error
    // shows as much as a light one's ten times its size.
    double normal[3][3] = {}, right[3][3] = {};
    for (const ChartPatch& p : chart.patches) {
        double lin[3];
        for (int c = 0; c < 3; ++c) lin[c] = curves[c](p.device[size_t(c)]);
        // The weight falls from 10 at Y = 0.05 to 1 at Y = 0.95.
        const double w = 1.0 / (p.xyz[1] + 0.05);
        for (int r = 0; r < 3; ++r) {
            // These are the normal equations. normal sums w * lin * lin', right[k] sums w * lin *
            // XYZ[k], and row k of the matrix solves normal * m = right[k].
            for (int c = 0; c < 3; ++c) normal[r][c] += w * lin[r] * lin[c];
            for (int k = 0; k < 3; ++k) right[k][r] += w * lin[r] * p.xyz[size_t(k)];
        }
    }
    double matrix[3][3];  // matrix[k]: XYZ component k from R, G, B
    for (int k = 0; k < 3; ++k)
        if (!Solve3(normal, right[k], matrix[k]))
            throw ToolError("the chart's colours do not determine a matrix: too few or too alike");

    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (!profile) throw ToolError("Little CMS cannot create a profile");
    // Closes the profile on every throw below.
    std::unique_ptr<void, void (*)(void*)> owner(profile, [](void* p) { cmsCloseProfile(p); });
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigInputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigXYZData);
    cmsSetHeaderRenderingIntent(profile, INTENT_RELATIVE_COLORIMETRIC);
    Text(profile, cmsSigProfileDescriptionTag, description);
    Text(profile, cmsSigCopyrightTag, "No copyright, use freely");
    // The media white point is D50, the white the reference XYZ values were given against.
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        // Colorant c is column c of the matrix: the XYZ that channel c adds at full value.
        const cmsCIEXYZ colorant = {matrix[0][c], matrix[1][c], matrix[2][c]};
        cmsWriteTag(profile, colorants[c], &colorant);
        std::vector<cmsUInt16Number> table(kCurvePoints);
        for (int i = 0; i < kCurvePoints; ++i)
            table[size_t(i)] = cmsUInt16Number(std::lround(curves[c](double(i) / (kCurvePoints - 1)) * 65535.0));
        cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, kCurvePoints, table.data());
        if (!curve) throw ToolError("Little CMS cannot build a tone curve");
        cmsWriteTag(profile, trcs[c], curve);
        cmsFreeToneCurve(curve);
    }
    cmsUInt32Number size = 0;
    // The first call, with no buffer, asks for the size. The second fills the buffer, and the
    // vector is then trimmed to the size it reports.
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0)
        throw ToolError("Little CMS cannot save the profile");
    std::vector<uint8_t> bytes(size);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &size)) throw ToolError("Little CMS cannot save the profile");
    bytes.resize(size);
    return bytes;
}

}  // namespace zrt::imageio
