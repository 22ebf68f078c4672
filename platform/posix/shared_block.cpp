// The shared block lives in a POSIX shared-memory object readable and
// writable by the owning user only. Behind the bytes every process sees,
// the object carries an "initialised" word and the process id of the lock
// holder; neither is part of the block's layout.
#include "platform/shared_block.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrt::platform {
namespace {

constexpr uint32_t kInitialisedMagic = 0x5A525435;

struct SharedObject {
    alignas(4) unsigned char bytes[kSharedBlockBytes];
    uint32_t initialised;  // kInitialisedMagic once the block holds its initial values
    int32_t holderPid;     // process holding the lock; 0 while free or being taken
    uint32_t reserved;
};
static_assert(offsetof(SharedObject, initialised) == 12);
static_assert(offsetof(SharedObject, holderPid) == 16);

void InitialiseObject(SharedObject& object, SharedBlockInitialiser initialise) {
    for (unsigned char& byte : object.bytes) byte = 0;
    initialise(object.bytes);
    object.holderPid = 0;
    __atomic_store_n(&object.initialised, kInitialisedMagic, __ATOMIC_RELEASE);
}

// An object planted by another user, or one others could write, is not ours
// to trust with the device lock.
bool OwnedPrivately(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

SharedObject* MapInitialisedObject(int fd, SharedBlockInitialiser initialise) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !OwnedPrivately(st)) return nullptr;
    if (static_cast<size_t>(st.st_size) < sizeof(SharedObject) && ftruncate(fd, sizeof(SharedObject)) != 0) {
        return nullptr;
    }
    void* memory = mmap(nullptr, sizeof(SharedObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) return nullptr;
    auto* object = static_cast<SharedObject*>(memory);
    // A creator that died half-way left the word unset; whoever comes next
    // initialises instead.
    if (__atomic_load_n(&object->initialised, __ATOMIC_ACQUIRE) != kInitialisedMagic) {
        InitialiseObject(*object, initialise);
    }
    return object;
}

SharedObject* OpenSharedObject(const std::string& name, SharedBlockInitialiser initialise) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0) return nullptr;
    // The file lock makes "first process initialises" race-free; the kernel
    // drops it if its holder dies.
    SharedObject* object = nullptr;
    if (flock(fd, LOCK_EX) == 0) {
        object = MapInitialisedObject(fd, initialise);
        flock(fd, LOCK_UN);
    }
    close(fd);
    return object;
}

SharedBlock OpenBlock(const char* name, SharedBlockInitialiser initialise) {
    if (SharedObject* object = OpenSharedObject(SharedBlockName(name), initialise)) {
        return {object->bytes, &object->holderPid, true};
    }
    // Without the shared object the block still serves this process; it
    // simply cannot see other processes.
    alignas(8) static SharedObject local;
    InitialiseObject(local, initialise);
    return {local.bytes, &local.holderPid, false};
}

// kill(pid, 0) succeeds for a zombie as well: a holder that died but has
// not been reaped by its parent is just as gone.
bool IsZombie(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::FILE* file = std::fopen(path, "r");
    if (!file) return false;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!got) return false;
    const char* end = std::strrchr(line, ')');
    if (!end || end[1] != ' ') return false;
    return end[2] == 'Z' || end[2] == 'X';
}

}  // namespace

bool ProcessGone(int32_t pid) {
    if (kill(static_cast<pid_t>(pid), 0) == 0) return IsZombie(static_cast<pid_t>(pid));
    return errno == ESRCH;
}

int32_t CurrentProcessId() { return static_cast<int32_t>(getpid()); }

std::string SharedBlockName(const char* stem) {
    const char* override = std::getenv("ZRT_SHARED_NAME");
    std::string name;
    if (override) {
        name = override;
        while (!name.empty() && name.front() == '/') name.erase(name.begin());
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        if (name.size() > 200) name.resize(200);
    }
    if (name.empty()) name = std::string(stem) + "-" + std::to_string(geteuid());
    return "/" + name;
}

SharedBlock& OpenSharedBlock(const char* name, SharedBlockInitialiser initialise) {
    static SharedBlock block = OpenBlock(name, initialise);
    return block;
}

}  // namespace zrt::platform
