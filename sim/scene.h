// What lies on and above the glass. Coordinates in 1/4800 inch: x from the
// document x origin (2 mm into the sensor), y from the glass origin; the
// region between the home position and the origin has negative y.
//
// Placement along the carriage travel (motor steps of 1/1200 inch from the
// home sensor):
//   0 - 1348      white calibration strip (measured at about 1052-1272)
//   1348 - 1396   dark reference mark across the whole width
//   1396 - 1495   white calibration strip
//   1495          glass origin: document y = 0
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "sim/film_strip.h"
#include "sim/scene_loader.h"
#include "sim/sim_options.h"

namespace zrt::sim {

constexpr double kGlassOriginSteps = 1495;
constexpr double kDarkMarkStartSteps = 1348;
constexpr double kDarkMarkEndSteps = 1396;
constexpr double kBacking = 0.90;
constexpr double kMark = 0.03;

// The film-guide plates of the adapter's lid (y 2000-5200, x 8960-16000):
// four columns, bright where the band and the column index differ in
// parity. Like the rest of the lid they show only through bare glass: a
// document on the glass hides them.
constexpr double kGuideTop = 2000, kGuideMiddle = 3600, kGuideBottom = 5200;
constexpr double kGuideLeft = 8960, kGuideColumn = 1760;

// The film lamp lights a band that rides the film adapter motor.
constexpr double kFilmStepsPerInch = 79.375;
constexpr double kLampBandTopAtHome = 8500;
constexpr double kLampBandHeight = 10400;

// The sensor pixels of one readout along x: pixel q covers
// [x0 + q * pitch, x0 + (q + 1) * pitch), in 1/4800 inch.
struct PixelGrid {
    long x0 = 0;
    long pitch = 1;
    size_t count = 0;
};

// What a sensor pixel sees is the mean of the scene over its own area: its
// width along x, and along y the strip of glass the carriage passes over
// while the pixel's line is exposed. The document side renders such rows
// exactly: every feature of the chart and of a scene file is a box of whole
// 1/4800 inch cells, so a row of the scene at one y is a step function of x
// whose running sum gives any pixel's mean with two look-ups.
class Scene {
public:
    explicit Scene(const SimOptions& options);
    void setImage(std::shared_ptr<const Image> image);
    void setGuideMissing(bool missing);
    void setFilmPhoto(std::shared_ptr<const Image> photo) { strip_.photo = std::move(photo); }

    // Mean reflectance of each pixel of `grid` over [y0, y1) (a point when
    // y1 <= y0) under the document lamp, as the sensor's `channel` sees it
    // through the glass (sensor_response.h), into out[0 .. grid.count).
    void reflectanceRow(const PixelGrid& grid, double y0, double y1, int channel, float* out) const;
    // Mean transmission under the film lamp, the film motor at `filmSteps`:
    // two points across each pixel's width, y at the middle of the strip,
    // each with the grain of the half pixel it stands for.
    void transmissionRow(const PixelGrid& grid, double y0, double y1, int channel, double filmSteps, float* out) const;

    // The scene at one point.
    double reflectance(double x, double y, int channel) const;
    double transmission(double x, double y, int channel, double filmSteps, double cellsX = 1, double cellsY = 1) const;

    const FilmStripGeometry& strip() const { return strip_; }
    bool adapterPresent() const { return adapterPresent_; }

private:
    // A row kind: where the scene at y is one step function of x.
    struct RowKey {
        int document = -1;  // chart band, image row, or -1 for none
        int bare = 0;       // what bare glass shows: lid, guide bands, damaged guide
        int channel = 0;
        bool operator<(const RowKey& o) const {
            return document != o.document ? document < o.document
                   : bare != o.bare       ? bare < o.bare
                                          : channel < o.channel;
        }
    };
    struct RowProfile {
        long x0 = 0;
        std::vector<double> sum;  // sum[i]: the scene summed over cells x0 .. x0 + i - 1
    };

    RowKey keyAt(double y, int channel) const;
    double nextChange(double y) const;  // the next y above `y` where the row kind may change
    double valueAt(const RowKey& key, double y, long x) const;
    // The image pixel that cell x of a document row shows, or -1 (no image,
    // not a document row, or off the image).
    long imagePixel(const RowKey& key, long x) const;
    double onGlass(const RowKey& key, long x) const;  // what lies on the glass, before the glass
    const RowProfile& profile(const RowKey& key, double y, long x0, long x1) const;
    // Whether row y lies in the film lamp's band, the film motor at `filmSteps`.
    bool underFilmLamp(double y, double filmSteps) const;
    // Transmission at (x, y) of a row under the film lamp.
    double filmAt(double x, double y, int channel, double cellsX, double cellsY) const;

    FilmStripGeometry strip_;
    std::shared_ptr<const Image> image_;
    bool adapterPresent_ = true;
    bool guideMissing_ = false;
    bool bareGlass_ = false;
    mutable std::map<RowKey, RowProfile> profiles_;
};

}  // namespace zrt::sim
