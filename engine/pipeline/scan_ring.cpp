/*
 * A fixed-size byte ring for one producer and one consumer. put and take copy in at most two
 * pieces around the wrap point, and only the atomic fill count is read by both threads.
 */
#include "engine/pipeline/scan_ring.h"

#include <cstring>
#include <new>

namespace zrt {

// The buffer is zero-filled. If allocation fails, data_ stays null and put, take and peek all
// report failure.
ScanRing::ScanRing(uint32_t capacity) : data_(new (std::nothrow) uint8_t[capacity]()), capacity_(capacity) {}

int ScanRing::put(const uint8_t* src, uint32_t n) {
    if (data_ == nullptr || freeSpace() < n) {
        return 1;
    }
    // Example: putting 10 bytes at capacity - 4 copies 4 bytes to the end and 6 to the start,
    // leaving writeIndex_ at 6.
    uint32_t first = capacity_ - writeIndex_;
    if (n > first) {
        std::memcpy(data_.get() + writeIndex_, src, first);
        std::memcpy(data_.get(), src + first, n - first);
        writeIndex_ = n - first;
    } else {
        std::memcpy(data_.get() + writeIndex_, src, n);
        writeIndex_ += n;
        if (writeIndex_ == capacity_) {
            writeIndex_ = 0;
        }
    }
    // The count rises only after both copies finish, so the consumer never counts bytes that are
    // not yet written.
    used_.fetch_add(n, std::memory_order_acq_rel);
    return 0;
}

int ScanRing::take(uint8_t* dst, uint32_t n) {
    if (data_ == nullptr || used() < n) {
        return 1;
    }
    uint32_t first = capacity_ - readIndex_;
    if (n > first) {
        std::memcpy(dst, data_.get() + readIndex_, first);
        std::memcpy(dst + first, data_.get(), n - first);
    } else {
        std::memcpy(dst, data_.get() + readIndex_, n);
    }
    advanceRead(n);
    return 0;
}

const uint8_t* ScanRing::peek(uint32_t n) const {
    // Spans that wrap are refused, so the pointer returned always covers n contiguous bytes.
    if (data_ == nullptr || used() < n || n > capacity_ - readIndex_) {
        return nullptr;
    }
    return data_.get() + readIndex_;
}

void ScanRing::drop(uint32_t n) { advanceRead(n); }

void ScanRing::advanceRead(uint32_t n) {
    readIndex_ = (readIndex_ + n) % capacity_;
    used_.fetch_sub(n, std::memory_order_acq_rel);
}

uint32_t ScanRing::freeSpace() const {
    uint32_t filled = used();
    return filled > capacity_ ? 0 : capacity_ - filled;
}

void ScanRing::release() {
    data_.reset();
    readIndex_ = 0;
    writeIndex_ = 0;
    used_.store(0, std::memory_order_release);
}

}  // namespace zrt
