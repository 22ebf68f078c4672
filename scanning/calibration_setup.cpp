/*
 * Prepares a scan whose calibration the engine then answers for, and lists the distinct horizontal
 * resolutions the scanner reports.
 */
#include "scanning/calibration_setup.h"

#include <algorithm>

namespace zrt::scanning {

bool SetUpScanAt(ScannerSession& session, bool film, uint16_t resolution) {
    session.setLamp(film ? ZRTL5617_LAMP_FILM_INFRARED : ZRTL5617_LAMP_DOCUMENT);
    ScanParameters p{};
    p.XResolution = p.YResolution = resolution;
    const ScannerAreas areas = session.areas();
    p.XOrigin = static_cast<uint16_t>(film ? areas.filmX : 0);
    p.YOrigin = static_cast<uint16_t>(film ? areas.filmY : 0);
    p.Width = p.Height = 4800;
    p.FilmScan = film ? 1 : 0;
    p.BitDepth = 24;
    // Parameter set 0 is filled in, and a nonzero answer from the engine counts as accepted.
    return SetScanParameter(0, &p) != 0;
}

std::vector<uint16_t> OfferedResolutions(const ScannerAreas& areas) {
    std::vector<uint16_t> offered;
    // Only the horizontal value of each pair counts, and a repeat keeps its first position:
    // (1200,1200), (1200,2400), (600,600) give 1200, 600.
    for (const auto& [h, v] : areas.resolutions)
        if (std::find(offered.begin(), offered.end(), h) == offered.end()) offered.push_back(h);
    return offered;
}

}  // namespace zrt::scanning
