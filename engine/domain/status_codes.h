// The 16-bit result of every engine operation: 0 is success, every other
// value names the one step that failed. The values, their names and their
// texts come from the one list in the public header zrtl5617_status.h.
#pragma once

#include <cstdint>

#include "zrtl5617_status.h"

namespace zrt {

using StatusCode = uint16_t;

namespace status {
#define ZRT_STATUS_CONSTANT(name, value, text) inline constexpr StatusCode name = value;
ZRTL5617_STATUS_LIST(ZRT_STATUS_CONSTANT)
#undef ZRT_STATUS_CONSTANT
}  // namespace status

// A short text for each value of the table, for error messages; nullptr for
// a value outside it.
inline const char* StatusMeaning(StatusCode code) { return Zrtl5617StatusText(code); }

}  // namespace zrt
