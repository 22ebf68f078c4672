// Where one image file goes. A named file is written under a temporary name
// beside it and renamed only when complete, so an interrupted or failed
// scan never leaves a half-written image; "-" is standard output. A name
// that is a device or a pipe (/dev/stdout, a FIFO) is written in place, as
// standard output is: renaming a file over it would replace the device.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "imageio/image_writer.h"

namespace zrt::imageio {

class OutputFile {
public:
    // Opens the destination at once, so that a path that cannot be written
    // fails before any scanning; throws ToolError with the system's reason.
    // With `replace` false an existing file is refused, now and when the
    // image is complete.
    OutputFile(std::string path, FileType type, bool replace = true);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& path() const { return path_; }
    // What a message calls it: the path, or "standard output".
    std::string name() const { return toStandardOutput() ? "standard output" : path_; }
    bool toStandardOutput() const { return path_ == "-"; }
    // Closes the file and gives it its name (or copies the spool to
    // standard output); throws ToolError with the system's reason.
    void commit();

private:
    std::string path_;
    std::string temporary_;  // "" when written in place
    std::FILE* stream_ = nullptr;
    std::FILE* destination_ = nullptr;  // where a spool goes: standard output or a device
    bool replace_ = true;
    bool committed_ = false;
};

// "scan.tiff" -> "scan.partial-PID.tiff"
std::string TemporaryNameFor(const std::string& path);

// Creates `dir` and its missing parents; throws ToolError with the
// system's reason, or when `dir` cannot be written. Returns the directories
// it made, outermost first.
std::vector<std::string> MakeWritableDirectory(const std::string& dir);

// The directory a run writes its files into, made as MakeWritableDirectory
// makes it. What it made is removed again if the run leaves it empty (a
// frame that is not on the strip, a search that found nothing), so a run
// that wrote nothing leaves no folder behind.
class OutputDirectory {
public:
    explicit OutputDirectory(const std::string& dir) : made_(MakeWritableDirectory(dir)) {}
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

private:
    std::vector<std::string> made_;
};

}  // namespace zrt::imageio
