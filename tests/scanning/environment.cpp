/*
 * Installs the scanning test program's process environment at static initialisation.
 */
#include "tests/platform/test_environment.h"

namespace {
const auto* const kEnvironment = zrt::test::InstallProcessEnvironment("scanning");
}
