#include "imageio/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + tag;
    return path.substr(0, dot) + tag + path.substr(dot);
}

OutputFile::OutputFile(std::string path, FileType type) : path_(std::move(path)) {
    if (path_ == "-") {
        if (type == FileType::Tiff) {
            // A TIFF's directory is written last and pointed to from the
            // header, so the file is built in an anonymous spool first.
            stream_ = std::tmpfile();
            if (!stream_) throw ToolError("cannot create a spool file for standard output: " + Reason());
            spooled_ = true;
        } else {
            stream_ = stdout;
        }
        return;
    }
    temporary_ = TemporaryNameFor(path_);
    stream_ = std::fopen(temporary_.c_str(), "wb");
    if (!stream_) {
        const std::string why = Reason();
        const size_t slash = path_.find_last_of('/');
        const std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash + 1);
        throw ToolError("cannot write " + path_ + ": " + why + " (directory " + dir + ")");
    }
}

OutputFile::~OutputFile() {
    if (committed_) return;
    if (stream_ && stream_ != stdout) std::fclose(stream_);
    if (!temporary_.empty()) std::remove(temporary_.c_str());
}

void OutputFile::commit() {
    if (path_ == "-") {
        if (spooled_) {
            std::rewind(stream_);
            char buffer[64 * 1024];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, stream_)) > 0)
                if (std::fwrite(buffer, 1, n, stdout) != n) throw ToolError("standard output: " + Reason());
            std::fclose(stream_);
        }
        stream_ = nullptr;
        committed_ = true;
        if (std::fflush(stdout) != 0) throw ToolError("standard output: " + Reason());
        return;
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    // A full disk shows only when the buffers go out.
    if (std::fclose(stream) != 0) throw ToolError("cannot write " + path_ + ": " + Reason());
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw ToolError("cannot name " + path_ + ": " + Reason());
    committed_ = true;
}

void MakeWritableDirectory(const std::string& dir) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = dir.find('/', at + 1);
        partial = dir.substr(0, at);
        if (partial.empty() || partial == "/") continue;
        if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
            throw ToolError("cannot create directory " + partial + ": " + Reason());
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) throw ToolError("cannot create directory " + dir + ": " + Reason());
    if (!S_ISDIR(st.st_mode)) throw ToolError(dir + " is not a directory");
    if (::access(dir.c_str(), W_OK) != 0) throw ToolError("cannot write to directory " + dir + ": " + Reason());
}

}  // namespace zrt::imageio
