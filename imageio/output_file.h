// Where one image file goes. A named file is written under a temporary name
// beside it and renamed only when complete, so an interrupted or failed
// scan never leaves a half-written image; "-" is standard output.
#pragma once

#include <cstdio>
#include <string>

#include "imageio/image_writer.h"

namespace zrt::imageio {

class OutputFile {
public:
    // Opens the destination at once, so that a path that cannot be written
    // fails before any scanning; throws ToolError with the system's reason.
    OutputFile(std::string path, FileType type);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }
    bool toStandardOutput() const { return path_ == "-"; }
    // Closes the file and gives it its name (or copies the spool to
    // standard output); throws ToolError with the system's reason.
    void commit();

private:
    std::string path_;
    std::string temporary_;
    std::FILE* stream_ = nullptr;
    bool spooled_ = false;
    bool committed_ = false;
};

// "scan.tiff" -> "scan.partial-PID.tiff"
std::string TemporaryNameFor(const std::string& path);

// Creates `dir` and its missing parents; throws ToolError with the
// system's reason, or when `dir` cannot be written.
void MakeWritableDirectory(const std::string& dir);

}  // namespace zrt::imageio
