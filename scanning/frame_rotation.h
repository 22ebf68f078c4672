// The user's turn of developed frames: one angle for the whole run ("90"),
// or per frame ("1:90,4:270"); clockwise, in quarter turns.
#pragma once

#include <map>
#include <string>

#include "develop/develop.h"
#include "develop/image.h"

namespace zrt::scanning {

struct FrameRotation {
    int all = 0;                  // degrees for every frame not named
    std::map<int, int> perFrame;  // frame number -> degrees

    int degreesFor(int frame) const {
        const auto it = perFrame.find(frame);
        return it == perFrame.end() ? all : it->second;
    }
};

// Reads "90", "1:90,4:270" or both mixed ("180,2:0"); false with the
// reason in `error` for anything else (angles other than 0, 90, 180, 270,
// frame numbers below 1, a frame or the run's angle given twice).
bool ParseFrameRotation(const std::string& text, FrameRotation& rotation, std::string& error);

// `image` turned clockwise by `degrees` (0, 90, 180 or 270).
zrt::develop::Image16 RotateClockwise(const zrt::develop::Image16& image, int degrees);

// A sink that turns the positive clockwise by `degrees` on its way to
// `next`: it holds the whole positive until its last row has come, then
// hands it on turned (a quarter turn needs every row for its first).
class TurningSink final : public zrt::develop::PositiveSink {
public:
    TurningSink(zrt::develop::PositiveSink& next, int degrees) : next_(next), degrees_(degrees) {}
    bool begin(uint32_t width, uint32_t height) override;
    bool write(const uint16_t* rgb, uint32_t rows) override;

private:
    zrt::develop::PositiveSink& next_;
    int degrees_;
    zrt::develop::Image16 whole_;
    uint32_t rows_ = 0;
};

}  // namespace zrt::scanning
