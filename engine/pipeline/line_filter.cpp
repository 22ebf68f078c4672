#include "engine/pipeline/line_filter.h"

#include <cstring>
#include <new>
#include <utility>

#include "engine/pipeline/line_kernels.h"

namespace zrt {
namespace {

uint32_t CentreWeight(uint8_t strength) { return strength & 0x0F; }

bool WideSamples(uint8_t kind) { return kind == 48 || kind == 64; }

}  // namespace

LineFilter::LineFilter(uint32_t lineLength, uint32_t extra, uint32_t lineCount, uint8_t kind, uint8_t strength)
    : lineLength_(lineLength), extra_(extra), lineCount_(lineCount), kind_(kind), strength_(strength) {
    unsigned slots = threeLine() ? 3 : 1;
    size_t wordsPerLine = (size_t{lineLength} + 1) / 2;
    storage_.reset(new (std::nothrow) uint16_t[wordsPerLine * (slots + 1)]());
    if (storage_ == nullptr) {
        return;
    }
    auto* base = reinterpret_cast<uint8_t*>(storage_.get());
    for (unsigned s = 0; s < slots; ++s) {
        slot_[s] = base + s * wordsPerLine * 2;
    }
    work_ = base + slots * wordsPerLine * 2;
}

uint8_t* LineFilter::pushSlot() {
    if (!threeLine()) {
        return slot_[0];
    }
    if (held_ < 3) {
        return slot_[held_++];
    }
    // Rotating the slots moves the lines up by one without copying them.
    uint8_t* oldest = slot_[0];
    slot_[0] = slot_[1];
    slot_[1] = slot_[2];
    slot_[2] = oldest;
    return slot_[2];
}

void LineFilter::push(const uint8_t* src) { std::memcpy(pushSlot(), src, lineLength_); }

const uint8_t* LineFilter::emitLine() { return produceLine(nullptr); }

const uint8_t* LineFilter::emitLineFrom(const uint8_t* line) {
    uint8_t* slot = pushSlot();
    const bool aligned = !WideSamples(kind_) || reinterpret_cast<uintptr_t>(line) % alignof(uint16_t) == 0;
    if (smoothsThisLine() && aligned) {
        return produceLine(line);
    }
    std::memcpy(slot, line, lineLength_);
    return produceLine(nullptr);
}

const uint8_t* LineFilter::produceLine(const uint8_t* arriving) {
    if (smoothsThisLine()) {
        smoothLine(arriving);
    }
    ++index_;
    return threeLine() ? slot_[1] : slot_[0];
}

void LineFilter::emit(uint8_t* dst) { std::memcpy(dst, emitLine(), lineLength_); }

bool LineFilter::smoothsThisLine() const {
    if (CentreWeight(strength_) == 0) {
        return false;
    }
    if (threeLine() && (held_ < 3 || index_ == lineCount_ - 1)) {
        return false;
    }
    return kind_ == 8 || kind_ == 24 || WideSamples(kind_);
}

void LineFilter::smoothLine(const uint8_t* arriving) {
    switch (kind_) {
    case 8: smoothPlanes(1, 1, false, arriving); break;
    case 24: smoothPlanes(3, 3, false, arriving); break;
    case 48: smoothPlanes(3, 6, true, arriving); break;
    case 64: smoothPlanes(3, 8, true, arriving); break;
    default: break;
    }
}

// Each plane p of the line spans lineLength / divisor samples; its valid
// samples except the first and the last are replaced by the rounded
// weighted mean of the sample, its left and right neighbours and (in
// three-line mode) the samples above and below. The smoothed line takes
// the place of the current one: it is the line above for the next.
//
// An arriving line (not yet in a slot) is read where it is: in one-line
// mode it is the line smoothed, and needs no slot; in three-line mode it is
// the line below, copied into its slot along the way.
void LineFilter::smoothPlanes(unsigned planes, uint32_t divisor, bool wideSamples, const uint8_t* arriving) {
    const bool three = threeLine();
    uint8_t*& current = three ? slot_[1] : slot_[0];
    const uint8_t* cur = !three && arriving != nullptr ? arriving : current;
    const uint8_t* above = three ? slot_[0] : nullptr;
    const uint8_t* below = three ? (arriving != nullptr ? arriving : slot_[2]) : nullptr;
    uint8_t* belowSlot = three && arriving != nullptr ? slot_[2] : nullptr;
    const uint32_t w = CentreWeight(strength_);
    const size_t sampleBytes = wideSamples ? 2 : 1;
    size_t copied = 0;  // the work line (and the below slot) are whole up to here
    // The samples that are not smoothed are copied as they are.
    auto copyUpTo = [&](size_t to) {
        std::memcpy(work_ + copied, cur + copied, to - copied);
        if (belowSlot != nullptr) {
            std::memcpy(belowSlot + copied, below + copied, to - copied);
        }
    };
    for (unsigned p = 0; p < planes; ++p) {
        int64_t begin = int64_t{p} * lineLength_ / divisor + 1;
        int64_t end = (int64_t{p + 1} * lineLength_ - extra_) / divisor - 1;
        if (end <= begin) {
            continue;
        }
        copyUpTo(size_t(begin) * sampleBytes);
        copied = size_t(end) * sampleBytes;
        if (wideSamples) {
            // The slots are 16-bit storage and an arriving line is checked to
            // be aligned: their samples can be read as words.
            auto words = [](const uint8_t* line) { return reinterpret_cast<const uint16_t*>(line); };
            kernels::SmoothWords(reinterpret_cast<uint16_t*>(work_), words(cur), above ? words(above) : nullptr,
                                 below ? words(below) : nullptr, reinterpret_cast<uint16_t*>(belowSlot), size_t(begin),
                                 size_t(end), w);
        } else {
            kernels::SmoothBytes(work_, cur, above, below, belowSlot, size_t(begin), size_t(end), w);
        }
    }
    copyUpTo(lineLength_);
    std::swap(current, work_);
}

}  // namespace zrt
