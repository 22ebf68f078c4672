/*
 * Parses the user's frame-rotation text into one angle for all frames plus per-frame overrides,
 * and turns developed positives by quarter turns. TurningSink sits between the development and the
 * next sink. begin sizes a 3-channel buffer, write collects rows until the last one, and then the
 * turned image is passed on through a single begin and a single write.
 */
#include "scanning/frame_rotation.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "develop/geometry.h"

namespace zrt::scanning {
namespace {

bool ParseInt(const std::string& text, long& value) {
    // Only plain digits are accepted, at most 9 of them, so the value always fits in a long and
    // signs or blanks are rejected.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool ParseFrameRotation(const std::string& text, FrameRotation& rotation, std::string& error) {
    // The output is reset first, so a failed parse never leaves a mixture of old and new values.
    rotation = {};
    bool allGiven = false;
    std::stringstream items(text);
    std::string item;
    if (text.empty()) {
        error = "expects 90, 180 or 270 (clockwise), or FRAME:DEGREES,... such as 1:90,4:270";
        return false;
    }
    // For example "180,2:0" gives all = 180 and frame 2 at 0. An empty item between commas fails
    // the angle check.
    while (std::getline(items, item, ',')) {
        const size_t colon = item.find(':');
        const std::string angleText = colon == std::string::npos ? item : item.substr(colon + 1);
        long angle = 0, frame = 0;
        // The angle is checked before the frame number, so "x:45" is reported for its angle.
        if (!ParseInt(angleText, angle) || (angle != 0 && angle != 90 && angle != 180 && angle != 270)) {
            error = "'" + item + "': the angle is 0, 90, 180 or 270 degrees clockwise";
            return false;
        }
        if (colon == std::string::npos) {
            if (allGiven) {
                error = "'" + text + "': more than one angle for all frames";
                return false;
            }
            allGiven = true;
            rotation.all = int(angle);
            continue;
        }
        if (!ParseInt(item.substr(0, colon), frame) || frame < 1) {
            error = "'" + item + "': a frame number is 1 or more (FRAME:DEGREES)";
            return false;
        }
        if (!rotation.perFrame.emplace(int(frame), int(angle)).second) {
            error = "'" + text + "': frame " + std::to_string(frame) + " is given twice";
            return false;
        }
    }
    // getline yields no item after a trailing comma, so "90," would otherwise pass; it is caught
    // here.
    if (!text.empty() && text.back() == ',') {
        error = "'" + text + "': an empty item after the last comma";
        return false;
    }
    return true;
}

zrt::develop::Image16 RotateClockwise(const zrt::develop::Image16& image, int degrees) {
    using zrt::develop::Orientation;
    // Negative angles are normalised first, so -90 turns as 270. Anything other than a quarter
    // turn returns the image unchanged.
    switch (((degrees % 360) + 360) % 360) {
    case 90: return zrt::develop::Orient(image, Orientation::RotatedRight);
    case 180: {
        // A half turn is the pixels in reverse order.
        zrt::develop::Image16 out = image;
        const size_t pixels = out.pixels(), channels = out.channels;
        // Swapping pixel i with pixel (pixels - 1 - i) up to the middle reverses the order. An odd
        // middle pixel stays in place.
        for (size_t i = 0; i < pixels / 2; ++i)
            std::swap_ranges(&out.samples[i * channels], &out.samples[(i + 1) * channels],
                             &out.samples[(pixels - 1 - i) * channels]);
        return out;
    }
    case 270: return zrt::develop::Orient(image, Orientation::RotatedLeft);
    default: return image;
    }
}

bool TurningSink::begin(uint32_t width, uint32_t height) {
    // The buffer is always 3 channels, matching the RGB rows that write receives.
    whole_ = zrt::develop::Image16(width, height, 3);
    rows_ = 0;
    return true;
}

bool TurningSink::write(const uint16_t* rgb, uint32_t rows) {
    // The subtraction avoids overflow in the check: a write that would run past the last row is
    // refused.
    if (rows > whole_.height - rows_) return false;
    std::copy_n(rgb, size_t(rows) * whole_.width * 3, &whole_.samples[size_t(rows_) * whole_.width * 3]);
    rows_ += rows;
    if (rows_ < whole_.height) return true;
    const zrt::develop::Image16 turned = RotateClockwise(whole_, degrees_);
    // The buffered image is released before the turned copy is passed on, so only the turned copy
    // stays alive during the next sink's calls.
    whole_ = {};
    return next_.begin(turned.width, turned.height) && next_.write(turned.samples.data(), turned.height);
}

}  // namespace zrt::scanning
