// The test program's own shared block: named before anything opens it and
// removed when the program ends.
#include <stdlib.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <string>

namespace {

struct SharedName {
    SharedName() : name("/zrt-test-calibration-" + std::to_string(getpid())) {
        setenv("ZRT_SHARED_NAME", name.c_str(), 1);
    }
    ~SharedName() {
#if !defined(_WIN32)
        shm_unlink(name.c_str());
#endif
    }
    std::string name;
};

const SharedName kSharedName;

}  // namespace
