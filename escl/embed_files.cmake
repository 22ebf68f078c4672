# Writes OUTPUT, a C++ file that holds each of FILES (relative to SOURCE_DIR)
# as bytes, and EmbeddedWebFile(name) to find them.
string(REPLACE "," ";" FILES "${FILES}")
set(body "")
set(table "")
set(index 0)
foreach(name ${FILES})
  file(READ ${SOURCE_DIR}/${name} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char kFile${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${name}\", reinterpret_cast<const char*>(kFile${index}), ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from escl/web by embed_files.cmake.
#include \"escl/web_files.h\"

namespace escl {
namespace {
${body}
struct Entry {
    std::string_view name;
    const char* data;
    size_t size;
};
const Entry kEntries[] = {
${table}};
}  // namespace

std::string_view EmbeddedWebFile(std::string_view name) {
    for (const Entry& e : kEntries)
        if (e.name == name) return {e.data, e.size};
    return {};
}

}  // namespace escl
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
