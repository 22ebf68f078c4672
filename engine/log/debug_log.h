// The libraries' only voice: a line on standard error, or appended to the
// file that ZRT_DEBUG_FILE names, when the environment variable ZRT_DEBUG
// is a number at least as high as the message's level. Silent otherwise.
#pragma once

namespace zrt {

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void DebugLog(int level, const char* format, ...);

// Whether a message of `level` would be written.
bool DebugLogEnabled(int level);

}  // namespace zrt
