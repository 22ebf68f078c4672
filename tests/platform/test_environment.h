// Keeps a test program off the user's real shared block and temporary
// directory: a fresh directory becomes the temporary directory (TMPDIR, TMP
// on Windows) and a name of its own ZRT_SHARED_NAME, both set before the
// first use (the block opens lazily) and removed when the program ends. On
// Windows the block is a shared section of the program itself, which no
// name selects.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zrt::test {

// The variable the engine takes its temporary directory from.
#if defined(_WIN32)
inline constexpr const char* kTempDirVariable = "TMP";
#else
inline constexpr const char* kTempDirVariable = "TMPDIR";
#endif

// A fresh directory under the system's temporary directory, removed with
// everything in it.
class ScratchDir {
public:
    explicit ScratchDir(const std::filesystem::path& base = baseTemp()) {
        std::string pattern = (base / "zrt-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Where scratch directories go: the temporary directory the program was
    // started with.
    static const std::filesystem::path& baseTemp() {
        static const std::filesystem::path base = [] {
#if defined(_WIN32)
            return std::filesystem::temp_directory_path();
#else
            const char* tmpdir = std::getenv("TMPDIR");
            return std::filesystem::path(tmpdir && *tmpdir ? tmpdir : "/tmp");
#endif
        }();
        return base;
    }

private:
    std::filesystem::path path_;
};

// Points the engine's temporary directory at `value` (unset for nullptr)
// and puts the previous setting back when it goes.
class TempDirOverride {
public:
    explicit TempDirOverride(const char* value) {
        const char* old = std::getenv(kTempDirVariable);
        if (old) saved_ = old, hadValue_ = true;
        set(value);
    }
    explicit TempDirOverride(const std::string& value) : TempDirOverride(value.c_str()) {}
    ~TempDirOverride() { set(hadValue_ ? saved_.c_str() : nullptr); }
    TempDirOverride(const TempDirOverride&) = delete;
    TempDirOverride& operator=(const TempDirOverride&) = delete;

    static void set(const char* value) {
        if (value) {
            setenv(kTempDirVariable, value, 1);
        } else {
            unsetenv(kTempDirVariable);
        }
    }

private:
    std::string saved_;
    bool hadValue_ = false;
};

class ProcessEnvironment final : public ::testing::Environment {
public:
    // A child started by a test (ZRT_CHILD_ROLE set) works in the block and
    // directory its parent named and leaves their removal to the parent,
    // which also covers a child that is killed.
    explicit ProcessEnvironment(const std::string& suite)
        : sharedName_("/zrt-test-" + suite + "-" + std::to_string(getpid())),
          isChild_(std::getenv("ZRT_CHILD_ROLE") != nullptr) {
        ScratchDir::baseTemp();
        if (isChild_) {
            if (const char* dir = std::getenv("ZRT_CHILD_DIR")) TempDirOverride::set(dir);
            return;
        }
        scratch_.emplace();
        setenv("ZRT_SHARED_NAME", sharedName_.c_str(), 1);
        TempDirOverride::set(scratch_->path().string().c_str());
    }
    void TearDown() override {
        if (isChild_) return;
#if !defined(_WIN32)
        shm_unlink(sharedName_.c_str());
#endif
        scratch_.reset();
    }

private:
    std::string sharedName_;
    bool isChild_;
    std::optional<ScratchDir> scratch_;
};

// Call once per program from a namespace-scope initialiser.
inline ProcessEnvironment* InstallProcessEnvironment(const std::string& suite) {
    auto* environment = new ProcessEnvironment(suite);
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}

}  // namespace zrt::test
