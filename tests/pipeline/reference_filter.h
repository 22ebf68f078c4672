// The line filter as written down (slot copies and double-precision means),
// for comparing the engine's against.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zrt {

using Line = std::vector<uint8_t>;

// The filter as written down: slot copies and double-precision means.
class ReferenceFilter {
public:
    // slots_ holds three lines of length bytes each. index_ starts at 1 and rises after each
    // smooth, which the check against count_ - 1 in smooth relies on.
    ReferenceFilter(uint32_t length, uint32_t extra, uint32_t count, uint8_t kind, uint8_t strength)
        : slots_(3, Line(length)), length_(length), extra_(extra), count_(count), kind_(kind), strength_(strength) {}

    // The high nibble of strength selects three-line mode. Without it, each line overwrites slot
    // 0. With it, the first three lines fill slots 0 to 2, and after that each push shifts the
    // window down one, so slot 1 is always the middle line.
    void push(const Line& line) {
        if (!(strength_ & 0xF0)) {
            slots_[0] = line;
        } else if (held_ == 3) {
            slots_[0] = slots_[1];
            slots_[1] = slots_[2];
            slots_[2] = line;
        } else {
            slots_[held_++] = line;
        }
    }

    Line emit() {
        smooth();
        ++index_;
        return (strength_ & 0xF0) ? slots_[1] : slots_[0];
    }

private:
    template <class T>
    static double at(const Line& l, int64_t i) {
        T v;
        std::memcpy(&v, l.data() + i * sizeof(T), sizeof(T));
        return v;
    }
    template <class T>
    static void put(Line& l, int64_t i, double x) {
        double r = std::trunc(x);
        // Rounds halves up from the truncated value: 2.5 gives 3 and 2.4 gives 2.
        T v = static_cast<T>(x - r >= 0.5 ? r + 1 : r);
        std::memcpy(l.data() + i * sizeof(T), &v, sizeof(T));
    }
    template <class T>
    void smoothPlanes(int planes, int divisor) {
        bool three = strength_ & 0xF0;
        const Line& cur = three ? slots_[1] : slots_[0];
        Line work = cur;
        double w = strength_ & 0x0F;
        for (int p = 0; p < planes; ++p) {
            // Each plane holds length/divisor samples. The range skips the first sample, the last
            // one and the pad at the plane's end, so every i has both neighbours. Example for kind
            // 24 with length 48 and extra 12: i runs 1 to 10 for plane 0 and 17 to 26 for plane 1.
            for (int64_t i = int64_t(p) * length_ / divisor + 1; i < (int64_t(p + 1) * length_ - extra_) / divisor - 1;
                 ++i) {
                // The sample gets weight w from the low nibble, each horizontal neighbour gets
                // weight one, and in three-line mode so do the samples above and below. Dividing
                // by w + 2 or w + 4 gives a weighted mean. Reads come from cur and writes go to
                // work, so smoothed values never feed later samples.
                double sum = w * at<T>(cur, i) + at<T>(cur, i - 1) + at<T>(cur, i + 1);
                if (three) sum += at<T>(slots_[0], i) + at<T>(slots_[2], i);
                put<T>(work, i, sum / (w + (three ? 4 : 2)));
            }
        }
        (three ? slots_[1] : slots_[0]) = work;
    }
    void smooth() {
        if ((strength_ & 0x0F) == 0) return;
        // In three-line mode, nothing is smoothed until the window is full, and the line emitted
        // when index_ is count_ - 1 is passed through unsmoothed.
        if ((strength_ & 0xF0) && (held_ < 3 || index_ == count_ - 1)) return;
        // Any kind other than these four leaves the line unchanged.
        if (kind_ == 8) smoothPlanes<uint8_t>(1, 1);
        if (kind_ == 24) smoothPlanes<uint8_t>(3, 3);
        if (kind_ == 48) smoothPlanes<uint16_t>(3, 6);
        if (kind_ == 64) smoothPlanes<uint16_t>(3, 8);
    }

    std::vector<Line> slots_;
    uint32_t length_, extra_, count_;
    uint8_t kind_, strength_;
    uint32_t held_ = 0, index_ = 1;
};

}  // namespace zrt
