/*
 * Decides how one output image reaches its destination and carries that through to commit. A
 * regular file, or a name not yet taken, is written under a temporary name beside it and renamed
 * into place on commit. Standard output and devices are written in place, and a TIFF for them goes
 * through an anonymous spool that commit copies out. The destructor discards whatever was not
 * committed by closing its streams and removing the temporary. MakeWritableDirectory and
 * OutputDirectory create a run's chain of directories and take the empty part of it down again
 * afterwards.
 */
#include "imageio/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "imageio/tool_error.h"

namespace zrt::imageio {

namespace {

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::string TemporaryNameFor(const std::string& path) {
    // Keep the extension last so tools that look at it still see it.
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const std::string tag = ".partial-" + std::to_string(::getpid());
    // A dot before the last slash belongs to a directory and not to the file, so "out.d/scan"
    // gives "out.d/scan.partial-PID" while "scan.tiff" gives "scan.partial-PID.tiff".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + tag;
    return path.substr(0, dot) + tag + path.substr(dot);
}

namespace {

std::FILE* OpenInPlace(const std::string& path) {
    std::FILE* target = std::fopen(path.c_str(), "wb");
    if (!target) throw ToolError("cannot write " + path + ": " + Reason());
    return target;
}

// Moves the complete file to its name; with `replace` false, never over a
// file that appeared there meanwhile.
int RenameTo(const char* from, const char* to, bool replace) {
    if (replace) return std::rename(from, to);
    // RENAME_NOREPLACE makes the check and the move one step and fails with EEXIST when the name
    // is taken; any error except the three that mean the flag is unsupported is returned as it is.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // A file system without the flag: as near as it allows.
    if (::access(to, F_OK) == 0) {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from, to);
}

}  // namespace

OutputFile::OutputFile(std::string path, FileType type, bool replace) : path_(std::move(path)), replace_(replace) {
    struct stat st {};
    const bool exists = path_ != "-" && ::stat(path_.c_str(), &st) == 0;
    // Only an existing path that is neither a regular file nor a directory, such as a device or a
    // FIFO, is written in place; a directory is left to the temporary-name path.
    const bool inPlace = path_ == "-" || (exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
    if (inPlace) {
        std::FILE* target = path_ == "-" ? stdout : OpenInPlace(path_);
        // A TIFF's directory is written last and pointed to from the header:
        // standard output, or a device that cannot seek, gets it through an
        // anonymous spool.
        if (type == FileType::Tiff && (target == stdout || fseeko(target, 0, SEEK_CUR) != 0)) {
            stream_ = std::tmpfile();
            if (!stream_) {
                if (target != stdout) std::fclose(target);
                throw ToolError("cannot create a spool file for " + name() + ": " + Reason());
            }
            destination_ = target;
        } else {
            stream_ = target;
        }
        return;
    }
    if (!replace_ && (exists || ::access(path_.c_str(), F_OK) == 0))
        throw ToolError(path_ + " already exists, and --no-clobber keeps it: give another name");
    temporary_ = TemporaryNameFor(path_);
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (!stream_) {
        const std::string why = Reason();
        const size_t slash = path_.find_last_of('/');
        // The directory keeps its trailing slash: "out/scan.tiff" reports "out/", and a bare name
        // reports ".".
        const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
        throw ToolError("cannot write " + path_ + ": " + why + " (directory " + dir + ")");
    }
}

OutputFile::~OutputFile() {
    // commit sets committed_ before any step that can throw and removes the temporary itself when
    // it fails, so after any commit this destructor does nothing.
    if (committed_) return;
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    if (destination_ && destination_ != stdout) std::fclose(destination_);
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void OutputFile::commit() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    committed_ = true;
    if (temporary_.empty()) {
        // In place: standard output or a device, straight or through the spool.
        std::FILE* target = destination_ ? destination_ : stream;
        bool failed = false;
        if (destination_) {
            std::rewind(stream);
            char buffer[64 * 1024];
            size_t n;
            while (!failed && (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
                failed = std::fwrite(buffer, 1, n, target) != n;
            std::fclose(stream);
        }
        // Without a spool, target is the stream itself; the flush surfaces buffered write errors
        // in both cases.
        failed = failed || std::fflush(target) != 0;
        // The reason is captured before fclose, which may change errno.
        const std::string why = failed ? Reason() : "";
        // Standard output is flushed but never closed.
        if (target != stdout && std::fclose(target) != 0 && !failed)
            throw ToolError("cannot write " + name() + ": " + Reason());
        if (failed) throw ToolError("cannot write " + name() + ": " + why);
        return;
    }
    // A full disk shows only when the buffers go out.
    if (std::fclose(stream) != 0) {
        const std::string why = Reason();
        std::remove(temporary_.c_str());
        throw ToolError("cannot write " + path_ + ": " + why);
    }
    if (RenameTo(temporary_.c_str(), path_.c_str(), replace_) != 0) {
        // EEXIST here comes from RenameTo when replacing is off and a file took the name after the
        // constructor's check.
        const std::string why = errno == EEXIST ? "it appeared while scanning, and --no-clobber keeps it" : Reason();
        std::remove(temporary_.c_str());
        throw ToolError("cannot name " + path_ + ": " + why);
    }
}

std::vector<std::string> MakeWritableDirectory(const std::string& dir) {
    std::vector<std::string> made;
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 skips a leading slash: "/a/b" gives "/a" and then "/a/b", since
        // npos makes substr take the whole string; for "a/b/" the last round repeats "a/b/", which
        // mkdir answers with EEXIST.
        at = dir.find('/', at + 1);
        partial = dir.substr(0, at);
        // An empty dir produces only this case, and the stat below then throws.
        if (partial.empty() || partial == "/") continue;
        // Only directories this call created are recorded, outermost first; an existing one
        // (EEXIST) is passed over.
        if (::mkdir(partial.c_str(), 0755) == 0)
            made.push_back(partial);
        else if (errno != EEXIST)
            throw ToolError("cannot create directory " + partial + ": " + Reason());
    }
    struct stat st {};
    // These checks also catch a last component that exists as a file, for which mkdir reported
    // EEXIST.
    if (::stat(dir.c_str(), &st) != 0) throw ToolError("cannot create directory " + dir + ": " + Reason());
    if (!S_ISDIR(st.st_mode)) throw ToolError(dir + " is not a directory");
    if (::access(dir.c_str(), W_OK) != 0) throw ToolError("cannot write to directory " + dir + ": " + Reason());
    return made;
}

// Works innermost first; stopping at the first failure keeps every outer directory, which still
// contains the one that stayed.
OutputDirectory::~OutputDirectory() {
    // rmdir takes only empty directories: one holding a file stays.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (::rmdir(it->c_str()) != 0) break;
}

}  // namespace zrt::imageio
