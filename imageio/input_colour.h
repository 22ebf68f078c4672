// The scanner's own colour, managed: its red, green and blue are not sRGB
// (every channel sees some of its neighbours' light and answers with a
// response of its own), so each colour scan goes through an input ICC
// profile of the scanner into the colour the file says it holds: 8-bit
// samples sRGB-encoded, 16-bit samples linear sRGB. Little CMS does the
// conversion. The profile shipped with the tool was built with
// `zrtscan profile` from the scanner's colour chart; `--profile FILE` uses
// another, `--raw-colour` keeps the scanner's own values. Grey scans take
// the profile's grey: one tone curve (see grey_tone.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imageio/grey_tone.h"

namespace zrt::imageio {

struct ColourChoice {
    bool raw = false;         // the scanner's own values, no profile
    std::string profileFile;  // empty: the shipped profile
};

// The input profile shipped for flatbed scans (an ICC file's bytes).
const std::vector<uint8_t>& ShippedScannerProfile();

// Converts pixels of interleaved RGB, or grey, from the scanner's colour
// into the output's. 8-bit input holds the scanner's sRGB-encoded values
// (its gamma tables), 16-bit input linear ones, little-endian as the engine
// delivers them; 8-bit output is sRGB-encoded, 16-bit output linear sRGB (a
// grey's luminance), little-endian. The conversion runs in floating point: shadows keep their
// precision, which a 16-bit Little CMS pipeline loses near black. Through a
// matrix-shaper profile it runs on tables of the input curves and the
// matrix of the Little CMS transform, which gives the same light to within
// a float's rounding at a fraction of the cost: the transform evaluates
// every curve (the output's straight ones through pow) for every sample.
class InputColour {
public:
    ~InputColour();
    InputColour(const InputColour&) = delete;
    InputColour& operator=(const InputColour&) = delete;

    // The conversion for a scan of 3 (colour) or 1 (grey) channels, or null
    // when none applies (raw colour, other channel counts). Throws
    // ToolError when the profile cannot be read or used.
    static std::unique_ptr<InputColour> forScan(const ColourChoice& choice, uint32_t channels, uint32_t inBits,
                                                uint32_t outBits);

    void apply(const uint8_t* in, uint8_t* out, size_t pixels);

    // A profile of three tone curves and a matrix, which is what the
    // scanner's profiles are: the curves as tables over the input's codes,
    // and the matrix that Little CMS makes of the two profiles.
    struct MatrixShaper {
        std::vector<float> curve[3];  // linear light of each input code
        double matrix[3][3];          // output channel i from input channel j
    };

private:
    InputColour(void* transform, std::optional<GreyTone> grey, uint32_t inBits, uint32_t outBits)
        : transform_(transform), grey_(std::move(grey)), inBits_(inBits), outBits_(outBits) {}
    float inputLight(const uint8_t* in, size_t sample) const;
    void output(float light, uint8_t* out, size_t sample) const;
    void applyGrey(const uint8_t* in, uint8_t* out, size_t pixels) const;
    void applyMatrixShaper(const uint8_t* in, uint8_t* out, size_t pixels) const;

    void* transform_;               // colour: the Little CMS transform
    std::optional<GreyTone> grey_;  // grey: the profile's tone curve
    uint32_t inBits_, outBits_;
    std::optional<MatrixShaper> shaper_;  // colour through a matrix-shaper profile
    std::vector<float> light_;            // one block of pixels in linear light
};

}  // namespace zrt::imageio
