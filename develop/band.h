// A run of whole rows of a picture, held while a development works on it:
// the frame is developed a band at a time so that its memory stays bounded
// whatever its size. Rows are numbered as in the whole picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zrt::develop {

template <typename T>
struct Band {
    uint32_t top = 0;  // the picture row of the first row held
    uint32_t rows = 0;
    uint32_t width = 0;
    uint32_t channels = 1;
    std::vector<T> samples;

    void reset(uint32_t first, uint32_t count, uint32_t w, uint32_t c) {
        top = first, rows = count, width = w, channels = c;
        samples.assign(size_t(count) * w * c, T{});
    }
    bool holds(int64_t y) const { return y >= int64_t(top) && y < int64_t(top) + rows; }
    T* row(uint32_t y) { return samples.data() + size_t(y - top) * width * channels; }
    const T* row(uint32_t y) const { return samples.data() + size_t(y - top) * width * channels; }
};

// Runs `work(i)` for i in [0, count) on up to `threads` threads (the caller's
// among them) and returns when every call has.
void ParallelFor(uint32_t count, uint32_t threads, const std::function<void(uint32_t)>& work);

}  // namespace zrt::develop
