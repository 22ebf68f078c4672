// The built-in 35 mm strip in the film adapter: six 24 x 36 mm frames at
// 38 mm pitch, a few dust specks that show in the infrared channel. All
// coordinates are in 1/4800 inch on the glass: x from the document x origin,
// y from the glass origin (the first line of a scan with YOrigin 0).
//
// A photo on the film ("film_scene=FILE"): the positive image, as the
// photographer saw it (its samples decoded to light as any scene file's:
// sRGB unless the file says linear), fills every
// frame: scaled to cover 24 x 36 mm, its long side along the strip, centred
// and cropped. It is exposed and developed through this film model:
//   exposure   H = E, the photo's value 0..1 per channel (at least 1e-4)
//   curve      D = Dmin + (Dmax - Dmin) / (1 + 10^(-contrast * (log10 H - speed)))
//              (a characteristic curve per dye layer: toe, straight part of
//              slope (gamma) contrast * (Dmax - Dmin) * ln 10 / 4, shoulder;
//              light 10^speed lands half-way up)
//              slides: kContrast, kLogSpeed (13 %), gamma over 2: a
//              slide is steep and its latitude short, as reversal film is;
//              negatives (colour and silver): kNegativeContrast,
//              kNegativeLogSpeed (50 %), gamma about 0.6: a negative keeps
//              a mid grey near 0.7 above its base and a white near 1.1, so
//              a frame of any ordinary picture lets light through somewhere
//              (a steeper curve put every light tone on the shoulder, near
//              Dmax, and a high-key frame looked unexposed black)
//   grain      D * (1 + kGrain * g), g a fixed deviate per 1/4800 inch cell;
//              a sample that stands for an area of n cells gets the mean
//              deviate of that area (variance 1/n), so a coarse scan is as
//              smooth as its pixels really are
//   light      T = base * 10^-D
// neg  colour negative: the dye densities of kNegativeDmin..Dmax per layer
//      (red-, green-, blue-sensitive layers read by the scanner's red, green,
//      blue) over the orange mask kNegativeBase; dyes pass infrared, so the
//      infrared channel sees only the base (and the dust).
// pos  slide: the reversal of the same curve, D = Dmax - (curve - Dmin), on
//      a clear base; dyes pass infrared.
// bw   silver negative of the photo's luminance (0.30 R + 0.59 G + 0.11 B),
//      neutral in red, green and blue; silver blocks infrared as well, so
//      the infrared channel shows the image.
// Dust specks lie on the film and block every channel, infrared included.
// Without a photo, neg and pos frames show the built-in synthetic scenes
// as before; bw renders them through the model.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/scene_loader.h"
#include "sim/sim_options.h"

namespace zrt::sim {

struct Rect4800 {
    double left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct DustSpeck {
    double x = 0, y = 0, radius = 0;
};

struct FilmStripGeometry {
    bool present = false;
    bool negative = true;
    FilmKind kind = FilmKind::Negative;
    std::shared_ptr<const Image> photo;  // film_scene, or none
    Rect4800 strip;                      // the whole strip, sprocket margins included
    std::vector<Rect4800> frames;        // six exposed frames, in order along y
    std::vector<DustSpeck> dust;         // opaque specks, visible in every channel
    double filmAreaLeft = 9968;          // left edge of the adapter's film area (x)
};

constexpr double kMm = 4800.0 / 25.4;      // 1/4800 inch per mm
constexpr double kFilmAreaTop = 9222;      // y where film windows begin
constexpr double kFilmAreaWidth = 6400;    // lit by the film lamp, calibrated
constexpr double kFilmWindowWidth = 5159;  // what a film scan may cover
constexpr double kStripTop = 14000;        // leaves the calibration window clear
constexpr double kFrameLeader = 150;

FilmStripGeometry BuiltInFilmStrip(const SimOptions& options);

// The film model's constants (see above).
constexpr double kLogSpeed = -0.9;
constexpr double kContrast = 1.6;
constexpr double kNegativeLogSpeed = -0.3;
constexpr double kNegativeContrast = 0.55;
constexpr double kGrain = 0.03;
constexpr double kNegativeBase[4] = {0.80, 0.55, 0.35, 0.90};  // orange mask, infrared
constexpr double kNegativeDmin[3] = {0.10, 0.10, 0.10};
constexpr double kNegativeDmax[3] = {2.0, 2.1, 2.2};
constexpr double kSlideDmin = 0.15, kSlideDmax = 3.0;
constexpr double kSilverDmin = 0.08, kSilverDmax = 2.2;
constexpr double kClearBaseInfrared = 0.92;

// Density of the film model's curve for light E (0..1) between dmin and dmax,
// with the slide's (default) or a negative's contrast and speed.
double FilmDensity(double e, double dmin, double dmax, double contrast = kContrast, double logSpeed = kLogSpeed);

// Light let through at (x, y) for channel 0-3 (red, green, blue, infrared),
// 0..1; only meaningful inside `strip`. The sample stands for the area
// `cellsX` x `cellsY` (1/4800 inch) around it, which sets its grain.
double StripTransmission(const FilmStripGeometry& strip, double x, double y, int channel, double cellsX = 1,
                         double cellsY = 1);

// The same along one row y: what of the strip the row meets (the dust specks
// it crosses, the sprocket holes, the frames) is found once, so that each
// point costs only what depends on x. Gives what StripTransmission gives.
class StripRow {
public:
    StripRow(const FilmStripGeometry& strip, double y);
    double transmission(double x, int channel, double cellsX = 1, double cellsY = 1) const;

private:
    struct Crossing {
        double x, dy2, r2;  // the speck's x, its squared distance in y and radius
    };
    const FilmStripGeometry& strip_;
    double y_;
    std::vector<Crossing> dust_;
    bool holes_ = false;          // the row runs through the holes' band
    std::vector<size_t> frames_;  // the frames the row crosses, in order
};

}  // namespace zrt::sim
