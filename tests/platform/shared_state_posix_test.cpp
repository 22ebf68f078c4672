// The shared block across real processes: each child is this test program
// started afresh in one of the roles below, so it opens the block by name
// exactly as a second application would.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/export_support.h"
#include "engine/core/shared_state.h"
#include "platform/clock.h"
#include "tests/platform/test_environment.h"
#include "zrtl5617.h"

// The parent's environment, copied and edited for each child in SpawnRole.
extern char** environ;

namespace zrt {
namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& path) { return fs::exists(path); }

// Creates an empty file that acts as a signal between processes; a failed open is ignored and
// shows up as a WaitFor timeout.
void Touch(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file) std::fclose(file);
}

// Polls in 10 ms steps for at most `limitMs` of wall time.
bool WaitFor(const std::string& path, int limitMs = 20000) {
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (Exists(path)) return true;
        platform::SleepMs(10);
    }
    // One last check, so a file that appears during the final sleep still counts.
    return Exists(path);
}

// Resolves this test binary through /proc/self/exe, so children run the same program. The size − 1
// keeps a terminating zero, and a failed readlink yields an empty path.
std::string SelfPath() {
    char path[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// Inherited ZRT_ variables are dropped, so the parent's own settings cannot reach the child. Role,
// signal directory and block name are then passed to the child in ZRT_CHILD_ROLE, ZRT_CHILD_DIR
// and ZRT_SHARED_NAME.
pid_t SpawnRole(const std::string& role, const std::string& sharedName, const std::string& dir) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("ZRT_", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("ZRT_CHILD_ROLE=" + role);
    env.push_back("ZRT_CHILD_DIR=" + dir);
    env.push_back("ZRT_SHARED_NAME=" + sharedName);
    std::vector<char*> envp;
    // envp points into the strings of env, which must stay alive until posix_spawn returns.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    const std::string self = SelfPath();
    std::string filter = "--gtest_filter=SharedStateChild.Role";
    // The filter runs only SharedStateChild.Role in the child, which skips itself when the role
    // variables are missing.
    char* argv[] = {const_cast<char*>(self.c_str()), filter.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The random suffix gives each of several same-role children, as in the six-way count test,
    // its own log file.
    const std::string log = dir + "/" + role + "." + std::to_string(std::rand()) + ".log";
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // stdout goes to the log, and stderr is duplicated onto it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // Spawn failure is reported as −1, which callers check with pid > 0.
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int ExitCodeOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    // A child killed by a signal reports 128 + signal number, which the KilledHolder tests expect
    // for SIGKILL.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int RunRole(const std::string& role, const std::string& sharedName, const std::string& dir) {
    const pid_t pid = SpawnRole(role, sharedName, dir);
    // −1 covers a failed spawn or wait; a role that passes exits 0.
    return pid > 0 ? ExitCodeOf(pid) : -1;
}

// What a child does; selected by ZRT_CHILD_ROLE, skipped in a normal run.
TEST(SharedStateChild, Role) {
    const char* role = std::getenv("ZRT_CHILD_ROLE");
    const char* dirValue = std::getenv("ZRT_CHILD_DIR");
    // A plain run of the test binary has no role variables and skips this test.
    if (!role || !dirValue) GTEST_SKIP() << "runs only as a child of the shared-state tests";
    const std::string dir = dirValue;
    const std::string which = role;
    auto& shared = SharedState();
    ASSERT_TRUE(SharedStateIsProcessWide());

    // Checks the values a newly created block starts with, then writes ones that a later process
    // must find.
    if (which == "fresh") {
        EXPECT_EQ(shared.OriginOffset, 0);
        EXPECT_EQ(shared.BusyFlag, 0u);
        EXPECT_EQ(shared.FAUScanPosition, 3);
        shared.OriginOffset = 300;
        shared.FAUScanPosition = 2;
    } else if (which == "written") {
        EXPECT_EQ(shared.OriginOffset, 300);
        EXPECT_EQ(shared.FAUScanPosition, 2);
    } else if (which == "count") {
        // Read, sleep and write under BusyLock. If two holders could overlap, one increment would
        // be lost and six processes would count fewer than 6.
        BusyLock lock;
        const uint16_t seen = shared.OriginOffset;
        platform::SleepMs(1);  // widen the window a missing lock would lose an update in
        shared.OriginOffset = static_cast<uint16_t>(seen + 1);
    } else if (which == "hold" || which == "hold-until-killed") {
        BusyLock lock;
        Touch(dir + "/held");
        if (which == "hold") {
            ASSERT_TRUE(WaitFor(dir + "/release"));
        } else {
            // Waits up to 60 s for a file nobody creates; only a SIGKILL from the parent ends it
            // before the failure.
            WaitFor(dir + "/never", 60000);
            FAIL() << "was not killed";
        }
    } else {
        FAIL() << "unknown role " << which;
    }
}

// Reads the first bytes of a shared object directly, not through the block
// of this process.
bool ReadObject(const std::string& name, SharedStateBlock& block, mode_t& mode) {
    // Opens the object read-only by name, so the check sees what another process left, not this
    // process's mapping.
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0) return false;
    struct stat st {};
    fstat(fd, &st);
    mode = st.st_mode & 0777;
    void* memory = mmap(nullptr, sizeof block, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (memory == MAP_FAILED) return false;
    std::memcpy(&block, memory, sizeof block);
    munmap(memory, sizeof block);
    return true;
}

class SharedStateProcesses : public ::testing::Test {
protected:
    void TearDown() override {
        // Unlinks every object made through uniqueName, so a rerun starts from a fresh block.
        for (const auto& name : names) shm_unlink(name.c_str());
    }
    std::string uniqueName(const char* tag) {
        // Adds the pid and a tag, so parallel runs and the tests in one run each get their own
        // object.
        names.push_back("/zrt-test-shared-" + std::to_string(getpid()) + "-" + tag);
        return names.back();
    }
    std::vector<std::string> names;
    // Holds the children's log files and the held/release signal files.
    test::ScratchDir dir;
};

TEST_F(SharedStateProcesses, FirstProcessInitialisesLaterOnesShareAndNamesIsolate) {
    const std::string first = uniqueName("first");
    const std::string other = uniqueName("other");
    // "fresh" checks the initial values, then changes them.
    ASSERT_EQ(RunRole("fresh", first, dir.path()), 0);
    // A second process finds the changed values: it did not initialise again.
    EXPECT_EQ(RunRole("written", first, dir.path()), 0);
    // Another name is another block.
    EXPECT_EQ(RunRole("fresh", other, dir.path()), 0);

    SharedStateBlock block{};
    mode_t mode = 0;
    ASSERT_TRUE(ReadObject(first, block, mode));
    EXPECT_EQ(block.OriginOffset, 300);
    EXPECT_EQ(block.FAUScanPosition, 2);
    // The block is created owner-only.
    EXPECT_EQ(mode, 0600u);
}

// Six children start at once, so they race to create and initialise the same block.
TEST_F(SharedStateProcesses, ProcessesStartingTogetherInitialiseOnceAndSerialise) {
    const std::string name = uniqueName("together");
    constexpr int kProcesses = 6;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) children.push_back(SpawnRole("count", name, dir.path()));
    for (pid_t child : children) {
        ASSERT_GT(child, 0);
        EXPECT_EQ(ExitCodeOf(child), 0);
    }
    SharedStateBlock block{};
    mode_t mode = 0;
    ASSERT_TRUE(ReadObject(name, block, mode));
    // A second initialisation, or two holders at once, would lose a count.
    EXPECT_EQ(block.OriginOffset, kProcesses);
    // Each child released the flag on leaving its BusyLock scope.
    EXPECT_EQ(block.BusyFlag, 0u);
    // No child changed FAUScanPosition, so it still has the initial 3.
    EXPECT_EQ(block.FAUScanPosition, 3);
}

// Runs TerminateScanner on a thread so that the test can see whether it
// returned while another process holds the flag.
class TerminateOnThread {
public:
    // The thread starts in the constructor. done_ and result_ are declared before thread_, so they
    // are initialised before it runs.
    TerminateOnThread()
        : thread_([this] {
              result_ = TerminateScanner(0);
              done_ = true;
          }) {}
    // Joins a thread not yet joined, since destroying a joinable std::thread terminates the
    // program.
    ~TerminateOnThread() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    // result_ is read only after join, so it needs no atomic.
    int32_t join() {
        thread_.join();
        return result_;
    }
    // Bounded wait in wall time; false if it never returned.
    bool waitDone(int limitMs = 20000) {
        for (int waited = 0; waited < limitMs && !done_; waited += 10) platform::SleepMs(10);
        return done_;
    }

private:
    std::atomic<bool> done_{false};
    int32_t result_ = 0;
    std::thread thread_;
};

TEST_F(SharedStateProcesses, LockingExportWaitsUntilTheOtherProcessReleases) {
    // The child holds this process's own block, so the TerminateScanner here has to wait for it.
    const std::string name = SharedStateName();  // this process's block
    const pid_t holder = SpawnRole("hold", name, dir.path());
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitFor(dir.file("held")));
    EXPECT_EQ(SharedState().BusyFlag, 1u);

    // A value distinct from Ok, so the test can see that the status query returns it while the
    // lock is held, and that it is reset afterwards.
    LastStatus() = status::MotionTimeout;
    TerminateOnThread terminate;
    // Gives the thread 100 ms to get stuck waiting on the flag.
    platform::SleepMs(100);
    EXPECT_FALSE(terminate.done()) << "ran while another process held the flag";
    // The status query takes no lock.
    uint16_t value = 0;
    EXPECT_EQ(GetScannerStatus(0, &value), 1);
    EXPECT_EQ(value, status::MotionTimeout);

    Touch(dir.file("release"));
    EXPECT_EQ(terminate.join(), 1);
    EXPECT_EQ(LastStatus(), status::Ok);
    EXPECT_EQ(ExitCodeOf(holder), 0);
    EXPECT_EQ(SharedState().BusyFlag, 0u);
}

class KilledHolder : public SharedStateProcesses, public ::testing::WithParamInterface<bool> {};

TEST_P(KilledHolder, FlagIsTakenOverFromAHolderThatNoLongerExists) {
    // true reaps the killed holder before TerminateScanner; false leaves it a zombie until after.
    const bool reapedFirst = GetParam();  // else it lingers as a zombie
    const pid_t holder = SpawnRole("hold-until-killed", SharedStateName(), dir.path());
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitFor(dir.file("held")));
    // SIGKILL stops the child before BusyLock's destructor runs, so the flag stays set in the
    // block.
    ASSERT_EQ(kill(holder, SIGKILL), 0);
    if (reapedFirst) {
        EXPECT_EQ(ExitCodeOf(holder), 128 + SIGKILL);
    }

    TerminateOnThread terminate;
    if (!terminate.waitDone()) {
        ADD_FAILURE() << "the flag of a killed holder was never taken over";
        // Frees the flag by hand, so the join below cannot hang after a failure.
        ReleaseBusyFlag();
    }
    EXPECT_EQ(terminate.join(), 1);
    if (!reapedFirst) {
        EXPECT_EQ(ExitCodeOf(holder), 128 + SIGKILL);
    }
    EXPECT_EQ(SharedState().BusyFlag, 0u);
}

// Runs the test once with the holder reaped first and once with it left a zombie.
INSTANTIATE_TEST_SUITE_P(ReapedOrZombie, KilledHolder, ::testing::Bool());

}  // namespace
}  // namespace zrt
