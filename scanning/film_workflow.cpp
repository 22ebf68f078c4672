/*
 * Runs the film workflow's stages: setting the scanner up for linear film scans, previewing the
 * strip and finding its frames, noticing frames cut off at the preview's ends, spooling a frame
 * and developing it. A FilmStrip from SurveyStrip feeds CutFrames and supplies the base for
 * DevelopFrame, and ScanFrame's spool is the ScanSource that DevelopFrame reads. DevelopFrame
 * reports failures as ToolError, with the given context in front of the message.
 */
#include "scanning/film_workflow.h"

#include <algorithm>
#include <utility>

#include "imageio/tool_error.h"
#include "scanning/film_scan.h"
#include "scanning/frame_rotation.h"
#include "scanning/page_scan.h"
#include "scanning/preview_scan.h"

namespace zrt::scanning {

imageio::WriteOptions SetUpFilmScan(ScannerSession& session, bool infrared, const std::string& compress, int quality) {
    // Only the sample count and depth are known at this point, so the format is given zero width
    // and height and the least film resolution.
    return OptionsFor(session, {0, 0, infrared ? 4u : 3u, 16, kLeastFilmResolution}, "", compress, quality);
}

FilmStrip SurveyStrip(ScannerSession& session, const ScannerAreas& areas, uint16_t previewDpi,
                      const std::string& frameSettings, const ProgressReport& progress,
                      const std::optional<imageio::PreviewImage>& reused) {
    FilmStrip strip;
    strip.previewRequest = BuildRequest(areas, ScanSource::Film, previewDpi, 48, std::nullopt);
    strip.previewRequest.label = "preview";
    strip.previewRequest.progress = progress;
    // The preview stays in memory: at preview resolution it is a few MiB.
    strip.preview = reused ? *reused : ScanPreviewImage(session, strip.previewRequest);
    strip.found = FindFrames(strip.preview, frameSettings);
    strip.base = BaseBetweenFrames(strip.preview, strip.found);
    return strip;
}

// Looks for a partial frame just beyond the first or last found frame by extending the frame pitch
// past the strip's ends and checking that the rows there are film rather than bare backlight.
std::vector<CutFrame> CutFrames(const FilmStrip& strip) {
    const imageio::PreviewImage& preview = strip.preview;
    const std::vector<FoundFrame>& found = strip.found;
    std::vector<CutFrame> cut;
    // At least two frames are needed to measure a pitch.
    if (found.size() < 2) return cut;
    // The pitch is the mean distance between frame tops. For example, tops at 50, 150 and 250 give
    // (250 - 50) / 2 = 100, and a first frame from 50 to 129 gives length 80 and gap 20.
    const int32_t pitch = (found.back().top - found.front().top) / int32_t(found.size() - 1);
    const int32_t length = found.front().bottom - found.front().top + 1;
    const int32_t gap = pitch - length;
    const int32_t height = int32_t(preview.height);
    uint32_t brightest = 0;
    std::vector<uint32_t> rowLight(preview.height, 0);
    // Each row's light is the mean green sample (the second of three little-endian 16-bit samples)
    // over the first frame's columns, clamped to the preview.
    for (uint32_t y = 0; y < preview.height; ++y) {
        uint64_t sum = 0;
        const uint32_t x0 = uint32_t(std::max(0, found.front().left)),
                       x1 = uint32_t(std::min<int32_t>(found.front().right, int32_t(preview.width) - 1));
        for (uint32_t x = x0; x <= x1; ++x) {
            const uint8_t* p = &preview.pixels[(size_t(y) * preview.width + x) * 6 + 2];  // green
            sum += uint32_t(p[0] | p[1] << 8);
        }
        rowLight[y] = uint32_t(sum / std::max<uint32_t>(1, x1 - x0 + 1));
        brightest = std::max(brightest, rowLight[y]);
    }
    // Film, not bare backlight, over the rows [from, to).
    const auto film = [&](int32_t from, int32_t to) {
        // A stretch shorter than the gap between frames is too short to count. Any row above 80 %
        // of the brightest row is taken as backlight.
        if (to - from < gap) return false;
        for (int32_t y = from; y < to; ++y)
            if (rowLight[size_t(y)] > brightest * 0.8) return false;
        return true;
    };
    const auto mm = [&](int32_t rows) { return rows * 25.4 / preview.dpi; };
    const int32_t before = found.front().top - pitch, after = found.back().top + pitch;
    // With the example above, `before` is -50, so a frame would begin 50 rows above the preview
    // with 30 rows showing. Rows 0 to 30 must be film, and at 300 dpi the cut is reported as 30 *
    // 25.4 / 300 = 2.54 mm.
    if (before < 0 && before + length > 0 && film(0, found.front().top - gap))
        cut.push_back({"before frame 1", mm(before + length), mm(length)});
    if (after < height && after + length > height && film(after, height))
        cut.push_back({"after frame " + std::to_string(found.back().number), mm(height - after), mm(length)});
    return cut;
}

std::unique_ptr<SpooledFrame> ScanFrame(ScannerSession& session, const ScanRequest& window, bool infrared) {
    return infrared ? SpoolRgbiFrame(session, window) : SpoolRgbFrame(session, window);
}

DevelopedFrame DevelopFrame(zrt::develop::ScanSource& scan, const std::optional<zrt::develop::FilmBase>& base,
                            const FoundFrame& frame, uint32_t dpi, const DevelopChoices& choices,
                            imageio::PositiveWriter& writer, const std::string& context) {
    DevelopedFrame out;
    out.film = TypeFor(choices.film, frame, base);
    out.settings = DefaultDevelopSettings(out.film, base, scan, dpi);
    out.settings.inversion.blackClip = choices.blackClip;
    out.settings.inversion.whiteClip = choices.whiteClip;
    out.settings.levels = choices.levels;
    out.settings.clean = choices.clean;
    TurningSink turning(writer, choices.rotate);
    // The TurningSink buffers the whole positive, so it is only put in the path when the frame is
    // actually turned.
    zrt::develop::PositiveSink& sink =
        choices.rotate % 360 != 0 ? static_cast<zrt::develop::PositiveSink&>(turning) : writer;
    out.result = zrt::develop::Develop(scan, out.settings, sink);
    // Develop reports the unturned size, so width and height are swapped for quarter turns to
    // match what the writer received.
    if (choices.rotate % 180 != 0) std::swap(out.result.width, out.result.height);
    switch (out.result.status) {
    case zrt::develop::DevelopStatus::Done: break;
    case zrt::develop::DevelopStatus::SourceFailed: throw ToolError(context + "cannot read the spooled frame back");
    case zrt::develop::DevelopStatus::SinkFailed:
        // A writer that cannot store this output format throws with exit code 2, like the other
        // unsupported-option errors.
        if (writer.unsupported()) throw ToolError(writer.error(), 2);
        throw ToolError(context + writer.error());
    }
    // The writer is finished only after a completed development. Every failing status has already
    // thrown.
    if (!writer.finish()) throw ToolError(context + writer.error());
    return out;
}

}  // namespace zrt::scanning
