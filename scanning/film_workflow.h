// The film workflow, step by step, as every front end runs it: survey the
// strip (preview it and find its frames), scan each frame, develop it into a
// positive; the positive is then written with imageio/positive_writer.h.
// The command line runs the steps for every frame into files, the network
// scanner for one frame per page a client asks for.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop/develop.h"
#include "develop/film_base.h"
#include "develop/image.h"
#include "develop/inversion.h"
#include "imageio/image_writer.h"
#include "imageio/positive_writer.h"
#include "imageio/preview_image.h"
#include "scanning/film_frames.h"
#include "scanning/film_scan.h"
#include "scanning/frame_search.h"
#include "scanning/scan_job.h"
#include "scanning/scanner_session.h"

namespace zrt::scanning {

// Sets the scanner up for film, which is scanned linear (the identity
// curve) as the development takes it, and returns what its files carry:
// the linear profile for RGB (`infrared`: RGBI), the scanner, the time.
imageio::WriteOptions SetUpFilmScan(ScannerSession& session, bool infrared, const std::string& compress, int quality);

// The strip in the film adapter: its preview and the frames on it.
struct FilmStrip {
    ScanRequest previewRequest;  // the preview's window; the frames' windows follow from it
    imageio::PreviewImage preview;
    std::vector<FoundFrame> found;
    std::optional<zrt::develop::FilmBase> base;  // measured between the frames, when it can be
};

// Previews the film area (of `areas`) at `previewDpi` (or takes `reused`, a preview of
// it read from a file) and finds the frames with `frameSettings` ("" for the
// shipped settings). Throws ToolError when the frame finder fails.
FilmStrip SurveyStrip(ScannerSession& session, const ScannerAreas& areas, uint16_t previewDpi,
                      const std::string& frameSettings, const ProgressReport& progress,
                      const std::optional<imageio::PreviewImage>& reused);

// A frame the film window cuts: after the last frame found (or before the
// first) the film goes on, exposed, to the preview's end, for less than a
// frame's length. The finder sees no frame there; the user must hear of it.
struct CutFrame {
    std::string where;  // "before frame 1", "after frame 6"
    double insideMm = 0, lengthMm = 0;
};
std::vector<CutFrame> CutFrames(const FilmStrip& strip);

// Scans one frame through `window` (a film request, 48-bit) into a spool
// (see film_scan.h): RGBI with `infrared`, else RGB; `window.passes` times, averaged.
std::unique_ptr<SpooledFrame> ScanFrame(ScannerSession& session, const ScanRequest& window, bool infrared);

// What the user may choose of a development; everything else is automatic.
struct DevelopChoices {
    std::string film;                                                // neg, pos, bw; "" as the finder saw it
    double blackClip = zrt::develop::InversionSettings{}.blackClip;  // fraction of pixels allowed to clip
    double whiteClip = zrt::develop::InversionSettings{}.whiteClip;
    std::optional<zrt::develop::Levels> levels;  // the user's points
    bool clean = true;
    int rotate = 0;  // the positive turned clockwise: 0, 90, 180 or 270 degrees
};

struct DevelopedFrame {
    zrt::develop::FilmType film;
    zrt::develop::DevelopSettings settings;  // as the development ran
    zrt::develop::DevelopResult result;      // its positive went to the writer
};

// Develops `scan`, frame `frame` scanned at `dpi`, into a positive written
// by `writer` a band at a time (then finished); `base` is the film base
// measured on the strip (FilmStrip::base), if it could be. Throws
// ToolError, its message after `context`.
DevelopedFrame DevelopFrame(zrt::develop::ScanSource& scan, const std::optional<zrt::develop::FilmBase>& base,
                            const FoundFrame& frame, uint32_t dpi, const DevelopChoices& choices,
                            imageio::PositiveWriter& writer, const std::string& context);

}  // namespace zrt::scanning
