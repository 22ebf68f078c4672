// Where the frame finder's settings for the virtual scanner's film adapter
// are found when the user names none.
#pragma once

#include <string>

namespace zrt::scanning {

// ZRT_FRAME_SETTINGS, else the shipped file beside an installed program,
// in the installed data directory or in the source tree; "" when none exists.
std::string DefaultFrameSettingsPath();

}  // namespace zrt::scanning
