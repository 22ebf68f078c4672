/*
 * Works out what each sensor pixel sees: reflectance of the home region's calibration strip and
 * dark mark, of a loaded image or the built-in chart, and of the lid and guide plates through bare
 * glass, plus transmission under the film lamp through the film strip model. keyAt sorts each y
 * into a RowKey and nextChange gives where that kind may change, so reflectanceRow splits a
 * pixel's y span at those edges and weights each part. profile caches prefix sums per key in
 * profiles_; setImage and setGuideMissing empty the cache because a key then stands for a
 * different row.
 */
#include "sim/scene.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/sensor_response.h"
#include "sim/test_chart.h"

namespace zrt::sim {
namespace {

// Row kinds above the glass (the home region) and for no document.
constexpr int kNoDocument = -1;
constexpr int kMarkRow = -2;
constexpr int kBackingRow = -3;
// What bare glass shows at a row.
constexpr int kLid = 0, kGuideUpper = 1, kGuideLower = 2, kGuideDamaged = 3;

// Motor steps are 1/1200 inch, four units each: the mark spans (1348 - 1495) * 4 = -588 to (1396 -
// 1495) * 4 = -396.
constexpr double kMarkTop = (kDarkMarkStartSteps - kGlassOriginSteps) * 4;
constexpr double kMarkBottom = (kDarkMarkEndSteps - kGlassOriginSteps) * 4;
constexpr double kDamagedGuide = 0.5;
// Row profiles kept at once; a page of a scene file passes through them.
constexpr size_t kMaxProfiles = 48;

}  // namespace

// The adapter's guide plates and film lamp exist only when the options name a film kind.
Scene::Scene(const SimOptions& options)
    : strip_(BuiltInFilmStrip(options)),
      adapterPresent_(options.film != FilmKind::None),
      guideMissing_(options.faults.guideMissing),
      bareGlass_(options.bareGlass) {}

void Scene::setImage(std::shared_ptr<const Image> image) {
    image_ = std::move(image);
    profiles_.clear();
}

void Scene::setGuideMissing(bool missing) {
    guideMissing_ = missing;
    profiles_.clear();
}

Scene::RowKey Scene::keyAt(double y, int channel) const {
    RowKey key;
    key.channel = channel;
    if (y < 0) {
        key.document = y >= kMarkTop && y < kMarkBottom ? kMarkRow : kBackingRow;
        return key;
    }
    if (image_) {
        // At dpiY 300, y 100 gives floor(6.25) = row 6; rows past the image's height are no
        // document, so bare glass shows there.
        const long row = long(std::floor(y * image_->dpiY / 4800));
        key.document = row < image_->height ? int(row) : kNoDocument;
        // A grey image looks alike to every channel, so all channels share one key and one cached
        // profile.
        if (image_->channels == 1) key.channel = 0;
    } else if (!bareGlass_) {
        key.document = ChartRowKind(y);
    }
    if (adapterPresent_ && y >= kGuideTop && y < kGuideBottom)
        key.bare = guideMissing_ ? kGuideDamaged : y < kGuideMiddle ? kGuideUpper : kGuideLower;
    return key;
}

double Scene::nextChange(double y) const {
    // With no edge ahead, 1e18 lets the caller's y1 end the span.
    double next = 1e18;
    auto consider = [&](double at) {
        if (at > y && at < next) next = at;
    };
    if (y < 0) {
        consider(kMarkTop);
        consider(kMarkBottom);
        consider(0);
        return next;
    }
    if (adapterPresent_) {
        consider(kGuideTop);
        consider(kGuideMiddle);
        consider(kGuideBottom);
    }
    if (image_) {
        const double rowUnits = 4800 / image_->dpiY;
        // At dpiY 300 a row is 16 units, so from y 100 the next edge is 112.
        consider((std::floor(y / rowUnits) + 1) * rowUnits);
    } else if (!bareGlass_) {
        consider(ChartNextRowChange(y));
    }
    return next;
}

// The scene in cell [x, x + 1) of a row of this kind, as the row's sensor
// channel sees it (sensor_response.h).
double Scene::valueAt(const RowKey& key, double, long x) const {
    // The key alone fixes the row and y is unused, which is what lets one cached profile serve
    // every y of its kind.
    if (key.document == kMarkRow) return kMark;
    if (key.document == kBackingRow) return CalibrationStripSeen(key.channel);
    return kGlassTransmission * onGlass(key, x);
}

long Scene::imagePixel(const RowKey& key, long x) const {
    const double centre = double(x) + 0.5;
    if (!image_ || key.document < 0 || centre < 0) return -1;
    // Each cell is sampled at its centre: at dpiX 600 cell 17 gives pixel floor(17.5 / 8) = 2, so
    // eight cells share a pixel.
    const long px = long(centre * image_->dpiX / 4800);
    return px < image_->width ? px : -1;
}

double Scene::onGlass(const RowKey& key, long x) const {
    const double centre = double(x) + 0.5;
    if (const long px = imagePixel(key, x); px >= 0) {
        // Samples are 16-bit, row after row with channels interleaved, scaled to 0..1 by 65535; a
        // channel above 2 takes the pixel's first sample unmixed.
        const size_t at = (size_t(key.document) * size_t(image_->width) + size_t(px)) * size_t(image_->channels);
        if (image_->channels == 1 || key.channel > 2) return image_->samples[at] / 65535.0;
        const double rgb[3] = {image_->samples[at] / 65535.0, image_->samples[at + 1] / 65535.0,
                               image_->samples[at + 2] / 65535.0};
        return MixedReflectance(key.channel, rgb);
    }
    // Right of an image is bare glass; without one, the built-in chart.
    if (!image_ && key.document >= 0 && centre >= 0 && centre < kChartWidth) {
        if (key.channel > 2) return ChartRowReflectance(key.document, centre, key.channel);
        double rgb[3];
        for (int c = 0; c < 3; ++c) rgb[c] = ChartRowReflectance(key.document, centre, c);
        return MixedReflectance(key.channel, rgb);
    }
    // The lid, and any cell outside the four guide columns, shows the backing.
    if (key.bare == kLid || centre < kGuideLeft || centre >= kGuideLeft + 4 * kGuideColumn) return kBacking;
    if (key.bare == kGuideDamaged) return kDamagedGuide;
    const int column = int((centre - kGuideLeft) / kGuideColumn);
    const int band = key.bare == kGuideUpper ? 0 : 1;
    // Dark where column and band share parity: in the upper band (0), column 0 is the mark and
    // column 1 the backing.
    return (column % 2) != band ? kBacking : kMark;
}

const Scene::RowProfile& Scene::profile(const RowKey& key, double y, long x0, long x1) const {
    auto found = profiles_.find(key);
    // A cached profile serves only when its sums reach from x0 to x1 inclusive; otherwise the
    // key's entry is rebuilt for the new range.
    if (found != profiles_.end() && found->second.x0 <= x0 &&
        found->second.x0 + long(found->second.sum.size()) - 1 >= x1)
        return found->second;
    // When full and a new key arrives the whole cache is emptied, so a reference handed out
    // earlier is dead; callers use each profile before asking for another.
    if (found == profiles_.end() && profiles_.size() >= kMaxProfiles) profiles_.clear();
    RowProfile& p = profiles_[key];
    p.x0 = x0;
    // One more sum than cells: sum[i] - sum[j] totals cells x0 + j .. x0 + i - 1.
    p.sum.resize(size_t(x1 - x0) + 1);
    double sum = 0;
    p.sum[0] = 0;
    // The cells of one image pixel all see that pixel: its value is worked
    // out once for them.
    long lastPixel = -1;
    double pixelValue = 0;
    for (long x = x0; x < x1; ++x) {
        const long pixel = imagePixel(key, x);
        if (pixel < 0) {
            sum += valueAt(key, y, x);
        } else {
            if (pixel != lastPixel) pixelValue = valueAt(key, y, x);
            lastPixel = pixel;
            sum += pixelValue;
        }
        p.sum[size_t(x - x0) + 1] = sum;
    }
    return p;
}

void Scene::reflectanceRow(const PixelGrid& grid, double y0, double y1, int channel, float* out) const {
    if (grid.count == 0) return;
    std::fill(out, out + grid.count, 0.f);
    const long x0 = grid.x0, x1 = grid.x0 + grid.pitch * long(grid.count);
    const bool point = !(y1 > y0);
    double ya = y0;
    while (true) {
        // Pieces split at each change of row kind take their key from their middle y and count by
        // their share of the span: y 100 to 120 over 16-unit rows gives row 6 weight 0.6 and row 7
        // weight 0.4.
        const double yb = point ? y0 : std::min(y1, nextChange(ya));
        const double weight = point ? 1.0 : (yb - ya) / (y1 - y0);
        const double y = point ? y0 : (ya + yb) / 2;
        const RowProfile& p = profile(keyAt(y, channel), y, x0, x1);
        // The cached profile may begin left of x0, hence the offset.
        const double* sum = p.sum.data() + (x0 - p.x0);
        const double scale = weight / double(grid.pitch);
        const size_t pitch = size_t(grid.pitch);
        // A pixel's mean is the difference of sums pitch cells apart, divided by pitch and scaled
        // by the piece's weight.
        for (size_t q = 0; q < grid.count; ++q) out[q] += float((sum[(q + 1) * pitch] - sum[q * pitch]) * scale);
        if (point || yb >= y1) break;
        ya = yb;
    }
}

void Scene::transmissionRow(const PixelGrid& grid, double y0, double y1, int channel, double filmSteps,
                            float* out) const {
    const double y = y1 > y0 ? (y0 + y1) / 2 : y0;
    // Two points across a pixel, at the centres of its halves: the film's
    // content is smooth at these scales, and the calibration reads many
    // rows of it.
    const int samples = grid.pitch > 1 ? 2 : 1;
    // For pitch 4 the points fall at left + 1 and left + 3, each standing for 2 cells.
    const double part = double(grid.pitch) / samples;
    // The y span sets the grain's area along y; a point row counts as one cell.
    const double rows = std::max(1.0, y1 - y0);
    // Outside the lamp's band the whole row is dark: the film is asked about
    // only where light reaches it.
    if (!underFilmLamp(y, filmSteps)) {
        std::fill(out, out + grid.count, 0.f);
        return;
    }
    // What filmAt asks about y, asked once for the row.
    const bool rowOnStrip = strip_.present && y >= strip_.strip.top && y < strip_.strip.bottom;
    // The StripRow is built only for a row on the strip, once, and serves every point of the row.
    std::optional<StripRow> strip;
    if (rowOnStrip) strip.emplace(strip_, y);
    auto film = [&](double x) {
        // Within 300 units of the lit film area light passes, beyond it none; inside the area but
        // off the strip transmission is 1.
        if (x < strip_.filmAreaLeft - 300 || x >= strip_.filmAreaLeft + kFilmAreaWidth + 300) return 0.0;
        if (rowOnStrip && x >= strip_.strip.left && x < strip_.strip.right)
            return strip->transmission(x, channel, part, rows);
        return 1.0;
    };
    for (size_t q = 0; q < grid.count; ++q) {
        const double left = double(grid.x0 + long(q) * grid.pitch);
        double sum = 0;
        for (int k = 0; k < samples; ++k) sum += film(left + (k + 0.5) * part);
        out[q] = float(sum / samples);
    }
}

double Scene::reflectance(double x, double y, int channel) const {
    return valueAt(keyAt(y, channel), y, long(std::floor(x)));
}

double Scene::transmission(double x, double y, int channel, double filmSteps, double cellsX, double cellsY) const {
    return underFilmLamp(y, filmSteps) ? filmAt(x, y, channel, cellsX, cellsY) : 0;
}

bool Scene::underFilmLamp(double y, double filmSteps) const {
    if (!adapterPresent_) return false;
    // At 79.375 steps an inch, 79.375 steps move the band down 4800 units, to 13300 .. 23700.
    double bandTop = kLampBandTopAtHome + filmSteps * 4800.0 / kFilmStepsPerInch;
    return y >= bandTop && y < bandTop + kLampBandHeight;
}

double Scene::filmAt(double x, double y, int channel, double cellsX, double cellsY) const {
    // The same rules as the film lambda in transmissionRow, for a single point.
    if (x < strip_.filmAreaLeft - 300 || x >= strip_.filmAreaLeft + kFilmAreaWidth + 300) return 0;
    if (strip_.present && strip_.strip.contains(x, y)) return StripTransmission(strip_, x, y, channel, cellsX, cellsY);
    return 1.0;
}

}  // namespace zrt::sim
