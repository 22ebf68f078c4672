// The tone of a grey scan. The scanner makes grey in hardware from its green
// channel alone, and green answers a grey scale with a curve of its own (its
// black is no black, its steps are not the eye's), so a grey scan is put
// right with one curve: the luminance a neutral grey has for each green
// value, as the input profile tells it.
#pragma once

#include <string>
#include <vector>

namespace zrt::imageio {

class GreyTone {
public:
    // The curve of an RGB input profile (a Little CMS profile handle);
    // `name` says which profile in an error. Throws ToolError when the
    // profile gives no usable grey.
    static GreyTone fromProfile(void* profile, const std::string& name);

    // Linear green 0..1 to linear luminance; above the profile's white the
    // curve goes on straight, the caller clips.
    float luminance(float green) const;

private:
    explicit GreyTone(std::vector<float> table) : table_(std::move(table)) {}
    std::vector<float> table_;  // luminance at evenly spaced green values 0..1
};

}  // namespace zrt::imageio
