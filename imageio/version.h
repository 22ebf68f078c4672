// The tool's version, the project's.
#pragma once

namespace zrt::imageio {

#ifndef ZRT_VERSION
#define ZRT_VERSION "unknown"
#endif
inline constexpr const char* kToolVersion = ZRT_VERSION;

}  // namespace zrt::imageio
