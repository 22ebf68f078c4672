/*
 * Reads a text settings file into a FrameSettings record. SettingsReader takes the file line by
 * line, splitting each line on spaces, tabs, '=' and line ends. Its first token is matched against
 * the template keys, the block count keys, ExternalModule, and then the plain key table, whose
 * entries give each field's offset and type. A template key makes the next line its hex bytes. A
 * block count key switches the reader into block mode, where the following lines are read as
 * per-group fields until the promised number of groups is complete.
 */
#include "framefinder/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "framefinder/settings_keys.h"

namespace zrt::ff {
namespace {

constexpr std::string_view kSeparators = " =\t\n\r";

// Runs of separators count as one, so "Key = 5" and "Key=5" both give the tokens Key and 5. An
// empty line, or one of separators only, gives no token.
std::vector<std::string_view> Tokenize(std::string_view line) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    while (true) {
        pos = line.find_first_not_of(kSeparators, pos);
        if (pos == std::string_view::npos) return tokens;
        std::size_t end = line.find_first_of(kSeparators, pos);
        if (end == std::string_view::npos) end = line.size();
        tokens.push_back(line.substr(pos, end - pos));
        pos = end;
    }
}

int32_t Saturate(double v) {
    // v == v is false only for NaN, which becomes 0. Values out of range stick to the int32_t
    // limits, and the rest truncate toward zero.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Decimal integer: optional sign, digits up to the first other character.
// Values beyond 32 bits saturate instead of wrapping.
int32_t ParseInt(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits past 2^40 are read but no longer accumulated, which keeps value within int64_t;
        // Saturate then maps it to the int32_t limit. "-12ab" gives -12, and text without digits
        // gives 0.
        if (value < (int64_t{1} << 40)) value = value * 10 + (text[i] - '0');
    }
    return Saturate(static_cast<double>(negative ? -value : value));
}

// Decimal real, independent of the process locale; anything that is no
// finite number gives 0.
double ParseReal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    double value = 0.0;
    // from_chars takes no leading '+', so the sign is handled here. Out-of-range text sets ec and
    // gives 0, and characters after the number are ignored.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    (void)end;
    if (ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

uint32_t ParseHex(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An optional 0x or 0X prefix is skipped, and digits end at the first character that is not
    // hex.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    // "ff" gives 255; "-1" gives 0xFFFFFFFF through unsigned negation.
    return negative ? 0u - value : value;
}

int32_t MillimetresToPixels(double mm, int32_t resolution) {
    // Rounds half up by adding 0.5 before truncating: 10 mm at 300 dpi is 118.11 and gives 118.
    return Saturate(std::trunc(mm * resolution / 25.4 + 0.5));
}

// One whole line of any length, without its line end; false at the end of
// the file. Reading whole lines keeps the tail of a long line from being
// taken for a key.
bool ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    char chunk[1024];
    while (std::fgets(chunk, sizeof chunk, file)) {
        line.append(chunk);
        // A line is complete only when a chunk ends in a newline; otherwise the next chunk is
        // appended.
        if (!line.empty() && line.back() == '\n') return true;
    }
    // A last line without a newline still counts; at the very end of the file the call gives
    // false.
    return !line.empty();
}

template <typename T>
void Store(FrameSettings& settings, std::size_t offset, T value) {
    // Copies the value bytewise at the given offset, so each key table entry must give an offset
    // where a field of type T lies.
    std::memcpy(reinterpret_cast<unsigned char*>(&settings) + offset, &value, sizeof value);
}

void StoreValue(FrameSettings& s, const KeyField& field, std::string_view value) {
    switch (field.type) {
    case ValueType::Int: Store<int32_t>(s, field.offset, ParseInt(value)); break;
    // U8 and U16 keep only the low bits of the parsed integer: 300 stored as U8 becomes 44.
    case ValueType::U8: Store<uint8_t>(s, field.offset, static_cast<uint8_t>(ParseInt(value))); break;
    case ValueType::U16: Store<uint16_t>(s, field.offset, static_cast<uint16_t>(ParseInt(value))); break;
    case ValueType::Real: Store<double>(s, field.offset, ParseReal(value)); break;
    case ValueType::Millimetre:
        // Uses the resolution as it stands when this line is read, so a resolution key affects
        // only the lines after it.
        Store<int32_t>(s, field.offset, MillimetresToPixels(ParseReal(value), s.resolution));
        break;
    }
}

void ResetPerCallFields(FrameSettings& s) {
    // These fields are restored before every read, so a file that omits them does not inherit
    // values from an earlier read into the same record.
    s.frame_size[ZRTS_SIZE_SLEEVE35].kind = ZRTS_KIND_35MM;
    // Each blowne size entry gets its own index as its kind.
    for (int i = ZRTS_SIZE_BLOWNE45; i <= ZRTS_SIZE_BLOWNE120; ++i) s.frame_size[i].kind = i;
    s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = 0;
    s.black_mylar = 0;
    s.external_module = 0;
}

class SettingsReader {
public:
    SettingsReader(std::FILE* file, FrameSettings& settings) : file_(file), s_(settings) {}

    void run() {
        std::string line;
        while (ReadLine(file_, line)) readOneLine(line);
        closeBlockAtEnd();
    }

private:
    void readOneLine(const std::string& line) {
        std::vector<std::string_view> tokens = Tokenize(line);
        if (tokens.empty()) return;
        // Inside a block, every line with tokens counts toward the block, even one starting with
        // '#'.
        if (block_) {
            readBlockLine(tokens);
            return;
        }
        // The test is on the raw line, so a '#' after leading spaces does not mark a comment.
        if (line[0] == '#') return;
        std::string_view key = tokens[0];
        if (tokens.size() < 2) return;  // a key without a value changes nothing
        std::string_view value = tokens[1];
        // Template and block keys take precedence over plain keys of the same name.
        if (readTemplateKey(key, value) || startBlock(key, value)) return;
        if (key == "ExternalModule") {
            storeModuleName(value);
            return;
        }
        // The first matching entry wins, and unknown keys are ignored.
        for (const KeyField& field : PlainKeys()) {
            if (field.key == key) {
                StoreValue(s_, field, value);
                return;
            }
        }
    }

    bool readTemplateKey(std::string_view key, std::string_view value) {
        auto keys = TemplateKeys();
        for (std::size_t t = 0; t < keys.size(); ++t) {
            if (keys[t] != key) continue;
            // The value is the number of bytes expected on the next line.
            readTemplateLine(t, ParseInt(value));
            return true;
        }
        return false;
    }

    // Numbers beyond the template's capacity are dropped; a short line fills
    // only the bytes it gives.
    void readTemplateLine(std::size_t t, int32_t count) {
        // A zero or negative count leaves the next line to be read as an ordinary line.
        if (count <= 0) return;
        std::string line;
        if (!ReadLine(file_, line)) return;
        std::vector<std::string_view> tokens = Tokenize(line);
        // n is the least of the count, the tokens given and the template capacity: a count of 8
        // with 5 tokens writes bytes 0..4.
        std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(count), tokens.size(), ZRTS_TEMPLATE_BYTES});
        for (std::size_t i = 0; i < n; ++i) s_.templates[t][i] = static_cast<uint8_t>(ParseHex(tokens[i]));
    }

    bool startBlock(std::string_view key, std::string_view value) {
        for (const BlockKey& block : BlockKeys()) {
            if (block.count_key != key) continue;
            int32_t groups = ParseInt(value);
            // The stored count is clamped to the capacity, but groups_ keeps the full number, so
            // the lines of extra groups are still consumed.
            Store<int32_t>(s_, block.count_offset, std::clamp(groups, 0, block.capacity));
            // A zero or negative count starts no block.
            if (groups > 0) {
                block_ = &block;
                groups_ = groups;
                lines_done_ = 0;
            }
            return true;
        }
        return false;
    }

    // Groups beyond the record's capacity are consumed but not stored, so
    // that their lines are not mistaken for keys.
    void readBlockLine(const std::vector<std::string_view>& tokens) {
        int64_t group = lines_done_ / block_->lines_per_group;
        // Lines with fewer than two tokens store nothing but still count as block lines.
        if (group < block_->capacity && tokens.size() >= 2) {
            for (const BlockField& field : block_->fields) {
                if (field.key == tokens[0]) {
                    // Each field advances by its stride per group from its first offset.
                    Store<int32_t>(s_, field.offset + static_cast<std::size_t>(group) * field.stride,
                                   ParseInt(tokens[1]));
                    break;
                }
            }
        }
        ++lines_done_;
        // The block ends after exactly groups_ times lines_per_group lines.
        if (lines_done_ == groups_ * block_->lines_per_group) block_ = nullptr;
    }

    // A block cut short by the end of the file keeps only its whole groups.
    void closeBlockAtEnd() {
        if (!block_) return;
        int64_t whole = lines_done_ / block_->lines_per_group;
        // With 3 lines per group and 7 lines read, the count becomes 2.
        Store<int32_t>(s_, block_->count_offset, static_cast<int32_t>(std::min<int64_t>(whole, block_->capacity)));
        block_ = nullptr;
    }

    // A name that does not fit the record is refused rather than cut, so
    // that no other module is loaded by mistake.
    void storeModuleName(std::string_view value) {
        // The name must leave room for its terminator; when it does not, nothing is changed.
        if (value.size() >= ZRTS_MODULE_NAME_BYTES) return;
        // Zeroing first fills the rest of the array with terminators.
        std::memset(s_.external_module_name, 0, sizeof s_.external_module_name);
        std::memcpy(s_.external_module_name, value.data(), value.size());
        s_.external_module = 1;
    }

    std::FILE* file_;
    FrameSettings& s_;
    const BlockKey* block_ = nullptr;
    int64_t groups_ = 0;
    int64_t lines_done_ = 0;
};

struct FileCloser {
    // Lets unique_ptr close the file on every return, including the bad_alloc path.
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

FrameSettings& GlobalSettings() {
    // A function-local static, created on its first call and shared by every caller; nothing here
    // locks its contents.
    static FrameSettings settings{};
    return settings;
}

int32_t ReadSettingsFile(const char* path, FrameSettings& settings) {
    // debug_flags is cleared even when the file cannot be opened.
    settings.debug_flags = 0;
    if (!path) return ZRTS_FILE_NOT_OPENED;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
    if (!file) return ZRTS_FILE_NOT_OPENED;
    // The per-call fields are reset only after a successful open, so a file that fails to open
    // leaves them as they were.
    ResetPerCallFields(settings);
    try {
        SettingsReader(file.get(), settings).run();
    } catch (const std::bad_alloc&) {
        return ZRTS_OUT_OF_MEMORY;
    }
    return ZRTS_OK;
}

}  // namespace zrt::ff
