// The web page's files, compiled into the program from escl/web.
#pragma once

#include <string_view>

namespace escl {

// The bytes of escl/web/`name`, empty for a name that is not there.
std::string_view EmbeddedWebFile(std::string_view name);

}  // namespace escl
