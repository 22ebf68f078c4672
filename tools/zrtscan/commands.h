// The subcommands of zrtscan. Each returns the process exit code and throws
// ToolError for a failure the user should read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zrtscan {

struct GlobalOptions {
    std::string device = "sim";
    bool quiet = false;
    bool progress = false;  // progress on stderr even when it is not a terminal
    bool json = false;
    // Where summaries go: standard error when the image itself goes to
    // standard output.
    bool summaryToStderr = false;
};

struct AreaMm {
    double x = 0, y = 0, width = 0, height = 0;
};

// scanimage's geometry: left, top, width, height in mm; each may be left out.
struct GeometryMm {
    std::optional<double> left, top, width, height;
    bool any() const { return left || top || width || height; }
};

struct ScanOptions {
    uint16_t resolution = 300;
    std::string mode = "color24";
    std::optional<AreaMm> area;
    GeometryMm geometry;
    std::string source = "flatbed";
    std::string gammaFile;
    std::string output;  // "" or "-": standard output
    std::string format;  // tiff, png, pnm, jpeg, pdf; "" from the name
    std::string compress = "none";
    int quality = 85;
    // Several pages: numbered files from a pattern, or one PDF.
    bool batch = false;
    std::string batchPattern;
    int batchCount = 0;  // 0: one page unless --batch-prompt
    int batchStart = 1;
    bool batchPrompt = false;
    // Documents: OCR languages ("" for none), the automatic crop, a paper
    // size from the glass's origin, the line-art threshold (-1 automatic).
    std::string ocr;
    bool cropAuto = false;
    std::string size;
    int threshold = -1;
};

struct PhotosOptions {
    uint16_t resolution = 300;
    uint16_t previewResolution = 75;
    std::string format = "jpeg";
    std::string outputDir = "photos";
    int quality = 90;
};

struct FilmOptions {
    uint16_t resolution = 2400;
    std::string ir = "embed";  // embed, separate, off
    std::string outputDir = "film";
    std::string settings;
    std::string compress = "none";
    uint16_t previewResolution = 300;
    std::string format = "tiff";  // of the positives
    int quality = 90;
    bool raw = false;         // also keep the scans as frame-NN-raw.tiff
    std::string film;         // neg, pos, bw; "" as detected
    std::vector<int> frames;  // numbers to scan; empty for all
    std::string preview;      // a preview to reuse instead of taking one
    bool noClean = false;
    double blackClip = 0.1;  // percent of pixels allowed to clip to black
    double whiteClip = 0.1;  // and to white
    // The user's black and white points, densities as `--json` reports them
    // under "levels" (one for all channels, or red, green, blue); both or none.
    std::vector<double> black, white;
};

struct FramesOptions {
    std::string preview;
    std::string settings;
    std::string overlay;
};

struct ServeOptions {
    std::string listen = "0.0.0.0:8090";  // the glass; the film adapter on the next port
    std::string frameSettings;            // "" for the shipped frame-finder settings
    bool noFilm = false;
};

int RunDevices(const GlobalOptions& global);
int RunInfo(const GlobalOptions& global);
int RunCalibrate(const GlobalOptions& global, const std::string& source, int resolution, bool all);
int RunScan(GlobalOptions& global, const ScanOptions& options);
int RunPreview(const GlobalOptions& global, const std::string& output, uint16_t resolution);
int RunPhotos(const GlobalOptions& global, const PhotosOptions& options);
int RunFrames(const GlobalOptions& global, const FramesOptions& options);
int RunFilm(const GlobalOptions& global, const FilmOptions& options);
int RunButtons(const GlobalOptions& global);
int RunSelftest(const GlobalOptions& global);
// Serves the scanner over eSCL until SIGINT or SIGTERM.
int RunServe(const GlobalOptions& global, const ServeOptions& options);

// Prints a JSON summary (with --json) or nothing.
void EmitSummary(const GlobalOptions& global, const nlohmann::json& summary);

// Millimetres to the scanner's 1/4800 inch, and back.
uint32_t MmToUnits(double mm);
double UnitsToMm(uint32_t units);

// The frame-finder settings shipped for the virtual scanner's film adapter.
std::string DefaultFrameSettingsPath();

}  // namespace zrtscan
