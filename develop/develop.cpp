/*
 * Develops a scan into a positive, band by band, and hands the rows to a sink. Development fixes
 * the picture's placement and which stages run from the source and settings. run then plans the
 * crop, begins the sink and, with infrared, measures the baseline over the whole scan. It measures
 * the levels unless they are given and builds the inverter. developBands needs both and reuses
 * scan_, mask_ and picture_ for every band. Each band is read with context, marked, inverted or
 * colour-smoothed by tiles, filled, and its crop is written. ImageSink gathers the rows into an
 * Image16 for the in-memory overload.
 */
#include "develop/develop.h"

#include <algorithm>
#include <thread>

#include "develop/band.h"
#include "develop/colour_noise.h"
#include "develop/defect_fill.h"
#include "develop/defect_mask.h"

namespace zrt::develop {

namespace {

// The points are judged over blocks of about 0.5 mm, whatever the scan's
// resolution: grain and the sensor's noise in the densest parts of a
// negative (a hundred or two counts in blue) would otherwise set them.
uint32_t LevelsBlock(uint32_t dpi) { return std::max(1u, dpi / 48); }

// Colour is smoothed over about 0.1 mm: finer than the eye resolves colour
// in a print of the frame, wide enough to quieten a dense layer.
uint32_t ColourRadius(uint32_t dpi) { return std::max(1u, (dpi + 300) / 600); }

// Columns, and rows, a thread smooths at a time: its planes stay in the caches.
constexpr uint32_t kTileColumns = 256;
// A tile is 256 columns by 128 rows.
constexpr uint32_t kTileRows = 128;

// Rows of the scan read at a time by the passes that only gather statistics.
constexpr uint32_t kStatisticsRows = 64;

struct Range {
    uint32_t from = 0, to = 0;
};

// [from, to) widened by `context` on each side within [0, limit): from 10, to 20, context 15,
// limit 100 give [0, 35).
Range Around(uint32_t from, uint32_t to, uint32_t context, uint32_t limit) {
    return {from >= context ? from - context : 0, std::min(limit, to + context)};
}

class Development {
public:
    Development(ScanSource& source, const DevelopSettings& settings, const BandOptions& bands)
        : source_(source), settings_(settings), bands_(bands) {
        scanW_ = source.width(), scanH_ = source.height(), channels_ = source.channels();
        placement_ = Turned(PlacementOf(settings.orientation), settings.quarterTurns);
        pictureW_ = placement_.transpose ? scanH_ : scanW_;
        pictureH_ = placement_.transpose ? scanW_ : scanH_;
        // Black-and-white film gets no infrared, and infrared needs a fourth channel. With
        // cleaning off, infrared_ still holds: defects are still kept out of the levels and the
        // colour smoothing, only not filled.
        silver_ = settings.inversion.type == FilmType::BlackWhite;
        infrared_ = channels_ >= 4 && !silver_;
        fill_ = infrared_ && settings.clean;
        // Radius 0 turns colour smoothing off: plain inversion row by row.
        radius_ = silver_ || channels_ < 3                               ? 0
                  : settings.colourRadius == DevelopSettings::kAutomatic ? ColourRadius(settings.cleaning.dpi)
                                                                         : settings.colourRadius;
        grow_ = infrared_ ? GrowRadius(settings.cleaning) : 0;
        geometry_ = FillGeometryFor(settings.cleaning);
        // hardware_concurrency may return 0, hence the floor of 1.
        threads_ = bands.threads ? bands.threads : std::max(1u, std::thread::hardware_concurrency());
    }

    DevelopResult run(PositiveSink& sink) {
        DevelopResult result = PlanDevelopment(scanW_, scanH_, settings_);
        crop_ = ToPicture({result.crop.x, result.crop.y, result.crop.width, result.crop.height}, placement_, scanW_,
                          scanH_);
        if (!sink.begin(result.width, result.height)) return failed(result, DevelopStatus::SinkFailed);
        // An empty scan ends after the sink began, with nothing written.
        if (scanW_ == 0 || scanH_ == 0) return result;
        // The baseline comes first: measureLevels uses it to leave defects out.
        if (infrared_ && !measureInfrared()) return failed(result, DevelopStatus::SourceFailed);
        if (settings_.levels) {
            result.levels = *settings_.levels;
        } else if (!measureLevels(result.levels)) {
            return failed(result, DevelopStatus::SourceFailed);
        }
        inverter_.emplace(result.levels, settings_.inversion);
        const DevelopStatus status = developBands(sink);
        if (status != DevelopStatus::Done) return failed(result, status);
        result.cleaned = fill_;
        result.defectPixels = fill_ ? defects_ : 0;
        return result;
    }

private:
    static DevelopResult failed(DevelopResult result, DevelopStatus status) {
        result.status = status;
        return result;
    }

    // The infrared's baseline, from the whole scan.
    bool measureInfrared() {
        baseline_.emplace(scanW_, scanH_, settings_.cleaning);
        std::vector<uint16_t> rows(size_t(scanW_) * channels_ * kStatisticsRows);
        for (uint32_t y = 0; y < scanH_; y += kStatisticsRows) {
            const uint32_t n = std::min(kStatisticsRows, scanH_ - y);
            if (!source_.read(0, y, scanW_, n, rows.data())) return false;
            // The baseline is kept in scan coordinates, so rows are read unplaced.
            baseline_->add(y, n, rows.data());
        }
        baseline_->finish();
        return true;
    }

    // The automatic points from the whole scan, defects left out: cleaning
    // on or off, every pixel outside the defects comes out the same.
    bool measureLevels(Levels& levels) {
        const uint32_t block = LevelsBlock(settings_.cleaning.dpi);
        BlockMeans blocks(scanW_, scanH_, block);
        // Each thread takes whole rows of blocks, so no two add to the same block.
        const uint32_t chunk = block * std::max(1u, kStatisticsRows / block);
        const uint32_t chunks = std::max(1u, threads_ * 2);
        std::vector<uint16_t> rows;
        for (uint32_t y = 0; y < scanH_; y += chunk * chunks) {
            const uint32_t n = std::min(chunk * chunks, scanH_ - y);
            rows.resize(size_t(scanW_) * channels_ * n);
            if (!source_.read(0, y, scanW_, n, rows.data())) return false;
            // One list per chunk: threads record defects without sharing a container.
            std::vector<std::vector<std::pair<uint32_t, uint32_t>>> defects(chunks);
            ParallelFor((n + chunk - 1) / chunk, threads_, [&](uint32_t k) {
                const uint32_t from = k * chunk, count = std::min(chunk, n - from);
                const uint16_t* at = rows.data() + size_t(from) * scanW_ * channels_;
                blocks.add(y + from, count, at, channels_);
                if (!infrared_) return;
                const float highest = baseline_->highest();
                for (uint32_t j = 0; j < count; ++j)
                    for (uint32_t x = 0; x < scanW_; ++x) {
                        const float ir = float(at[(size_t(j) * scanW_ + x) * channels_ + 3]);
                        // The same test as MarkDefects' raw pass, in scan coordinates, where the
                        // blocks lie.
                        if (ir < highest && ir < baseline_->limit(x, y + from + j))
                            defects[k].push_back({x, y + from + j});
                    }
            });
            // A raw defect's grown mask reaches `grow_` around it.
            const int64_t g = grow_;
            // Marking runs after the parallel part, on one thread, over the square reaching g
            // around each raw defect.
            for (const auto& list : defects)
                for (const auto& [x, yy] : list) blocks.mark(x - g, int64_t(yy) - g, x + g, int64_t(yy) + g);
        }
        levels = LevelsFromBlocks(blocks.means(), settings_.inversion);
        return true;
    }

    uint32_t bandRows() const {
        if (bands_.rows) return bands_.rows;
        // Bytes per picture row: the scan's samples at 2 bytes, 1 for the mask and 6 for the
        // positive's three samples.
        const size_t perRow = size_t(pictureW_) * (2 * channels_ + 1 + 6);
        // The rows a band reads beyond its own, both sides together.
        const size_t context = 2 * (size_t(geometry_.context()) + 2 * radius_ + grow_);
        const size_t fits = bands_.bytes / std::max<size_t>(1, perRow);
        // What the budget holds after the context, kept between 32 and 1024 rows.
        return uint32_t(std::clamp<size_t>(fits > context ? fits - context : 0, 32, 1024));
    }

    DevelopStatus developBands(PositiveSink& sink) {
        const uint32_t fillContext = fill_ ? geometry_.context() : 0;
        const uint32_t rows = bandRows();
        std::vector<uint16_t> out(size_t(crop_.width) * 3 * rows);
        for (uint32_t y0 = crop_.y; y0 < crop_.y + crop_.height; y0 += rows) {
            const uint32_t y1 = std::min(crop_.y + crop_.height, y0 + rows);
            // The mask must cover what the fill and the smoothing read around the band; the scan
            // adds `grow_` more so discs from outside can reach in.
            const Range marks = Around(y0, y1, fillContext + 2 * radius_, pictureH_);
            const Range reads = Around(marks.from, marks.to, grow_, pictureH_);
            scan_.reset(reads.from, reads.to - reads.from, pictureW_, channels_);
            if (!ReadPlaced(source_, placement_, {0, reads.from, pictureW_, scan_.rows}, scan_.samples.data(),
                            scratch_))
                return DevelopStatus::SourceFailed;
            // Without infrared the mask has no rows: the smoothing then treats nothing as marked.
            mask_ = {};
            if (infrared_) {
                mask_.reset(marks.from, marks.to - marks.from, pictureW_, 1);
                ParallelFor(tiles(), threads_, [&](uint32_t t) {
                    MarkDefects(scan_, *baseline_, placement_, scanW_, scanH_, grow_, t * kTileColumns,
                                std::min(pictureW_, (t + 1) * kTileColumns), mask_);
                });
            }
            // Rows of the positive the band needs: its own, and where a
            // defect lies in it, what the fill reads around the defect.
            Range positive{y0, y1};
            bool defects = false;
            if (fill_) {
                uint32_t first = y1, last = y0;
                for (uint32_t y = y0; y < y1; ++y) {
                    const uint8_t* m = mask_.row(y);
                    size_t n = 0;
                    for (uint32_t x = crop_.x; x < crop_.x + crop_.width; ++x) n += m[x];
                    // Counted only in the crop's columns of the band's own rows, so each pixel is
                    // counted once over all bands. Any mark across the whole width still sets
                    // first and last.
                    defects_ += n;
                    if (std::find(m, m + pictureW_, uint8_t(1)) != m + pictureW_) first = std::min(first, y), last = y;
                }
                if (first <= last) {
                    defects = true;
                    const uint32_t c = geometry_.cell, reach = geometry_.reach();
                    // Rounded down and up to multiples of the cell, so FillCells' cells line up
                    // with one grid over the whole picture, whatever row the band starts at.
                    const uint32_t from = first >= reach ? (first - reach) / c * c : 0;
                    const uint32_t to = std::min(pictureH_, (last + 1 + reach + c - 1) / c * c);
                    positive = {std::min(from, y0), std::max(to, y1)};
                }
            }
            picture_.reset(positive.from, positive.to - positive.from, pictureW_, 3);
            const uint32_t tileRows = (positive.to - positive.from + kTileRows - 1) / kTileRows;
            ParallelFor(tiles() * tileRows, threads_, [&](uint32_t t) {
                const uint32_t x0 = t % tiles() * kTileColumns, x1 = std::min(pictureW_, x0 + kTileColumns);
                const uint32_t ty0 = positive.from + t / tiles() * kTileRows;
                const uint32_t ty1 = std::min(positive.to, ty0 + kTileRows);
                if (radius_ > 0) {
                    SmoothColourNoise(scan_, mask_, radius_, x0, x1, ty0, ty1, picture_, &*inverter_);
                } else {
                    // Without smoothing each tile's rows are inverted straight into the positive.
                    for (uint32_t y = ty0; y < ty1; ++y)
                        inverter_->apply(scan_.row(y) + size_t(x0) * channels_, channels_,
                                         picture_.row(y) + size_t(x0) * 3, x1 - x0);
                }
            });
            if (defects) {
                // The cells are gathered from the inverted positive, after every tile has
                // finished.
                const FillCells cells(picture_, mask_, pictureH_, geometry_);
                // Row slices run side by side: FillDefects writes only marked pixels and reads
                // only unmarked ones and `cells`.
                const uint32_t parts = threads_ * 4, per = (y1 - y0 + parts - 1) / parts;
                ParallelFor(parts, threads_, [&](uint32_t k) {
                    const uint32_t a = std::min(y1, y0 + k * per), b = std::min(y1, a + per);
                    if (a < b) FillDefects(picture_, mask_, cells, geometry_, a, b);
                });
            }
            // Only the crop's columns of the band's own rows go out.
            for (uint32_t y = y0; y < y1; ++y)
                std::copy_n(picture_.row(y) + size_t(crop_.x) * 3, size_t(crop_.width) * 3,
                            &out[size_t(y - y0) * crop_.width * 3]);
            if (!sink.write(out.data(), y1 - y0)) return DevelopStatus::SinkFailed;
        }
        return DevelopStatus::Done;
    }

    uint32_t tiles() const { return (pictureW_ + kTileColumns - 1) / kTileColumns; }

    ScanSource& source_;
    // Kept by reference: the settings and options must outlive the Development.
    const DevelopSettings& settings_;
    const BandOptions& bands_;
    uint32_t scanW_ = 0, scanH_ = 0, channels_ = 0, pictureW_ = 0, pictureH_ = 0;
    Placement placement_;
    Rect crop_;
    bool silver_ = false, infrared_ = false, fill_ = false;
    uint32_t radius_ = 0, grow_ = 0, threads_ = 1;
    FillGeometry geometry_;
    std::optional<InfraredBaseline> baseline_;
    std::optional<Inverter> inverter_;
    Band<uint16_t> scan_, picture_;
    Band<uint8_t> mask_;
    std::vector<uint16_t> scratch_;
    size_t defects_ = 0;
};

class ImageSink final : public PositiveSink {
public:
    explicit ImageSink(Image16& image) : image_(image) {}
    bool begin(uint32_t width, uint32_t height) override {
        image_ = Image16(width, height, 3);
        return true;
    }
    bool write(const uint16_t* rgb, uint32_t rows) override {
        const size_t n = size_t(rows) * image_.width * 3;
        // Rows beyond the size begin gave are refused rather than written.
        if (at_ + n > image_.samples.size()) return false;
        std::copy_n(rgb, n, &image_.samples[at_]);
        at_ += n;
        return true;
    }

private:
    Image16& image_;
    size_t at_ = 0;
};

}  // namespace

DevelopResult PlanDevelopment(uint32_t scanWidth, uint32_t scanHeight, const DevelopSettings& settings) {
    DevelopResult result;
    // `shape` has only its width and height set.
    Image16 shape;
    shape.width = scanWidth, shape.height = scanHeight;
    result.crop = InsetCrop(shape, settings.cropMm, settings.cleaning.dpi);
    const Placement p = Turned(PlacementOf(settings.orientation), settings.quarterTurns);
    // A transposed placement swaps the crop's sides in the output.
    result.width = p.transpose ? result.crop.height : result.crop.width;
    result.height = p.transpose ? result.crop.width : result.crop.height;
    return result;
}

DevelopResult Develop(ScanSource& source, const DevelopSettings& settings, PositiveSink& sink,
                      const BandOptions& bands) {
    return Development(source, settings, bands).run(sink);
}

// Develops into memory; the positive is moved into the result after the sink has filled it.
DevelopResult Develop(const Image16& scan, const DevelopSettings& settings, const BandOptions& bands) {
    ImageSource source(scan);
    Image16 positive;
    ImageSink sink(positive);
    DevelopResult result = Develop(source, settings, sink, bands);
    result.positive = std::move(positive);
    return result;
}

}  // namespace zrt::develop
