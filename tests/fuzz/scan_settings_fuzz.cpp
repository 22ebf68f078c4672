// A network client's request, as anyone on the network may send it: a whole
// HTTP request (its head found a piece at a time and parsed within the
// limits, judged by the request policy, its body decoded, and the body then
// read as ScanSettings), or a ScanSettings document alone. Every refusal
// says why; nothing read goes past a limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "escl/request_head.h"
#include "escl/request_policy.h"
#include "escl/scan_settings.h"

namespace {

void CheckSettings(std::string_view xml) {
    escl::ScanSettings settings;
    settings.intent = "untouched";
    std::string error;
    const bool parsed = escl::ParseScanSettings(xml, settings, error);
    // A refusal always says why; an acceptance says nothing.
    if (parsed != error.empty()) std::abort();
    if (!parsed && settings.intent != "untouched") std::abort();
    if (parsed && settings.region && (settings.region->width > 1000000 || settings.region->x > 1000000)) std::abort();
}

// Small limits, so that the fuzzer reaches them.
constexpr escl::HeadLimits kLimits{2048, 12, 4096};

void CheckRequest(std::string_view bytes) {
    // The head's end is found the same whether it arrives at once or in pieces.
    escl::HeadScan whole, pieces;
    int wholeStatus = 0, piecesStatus = 0;
    const size_t end = escl::FindHeadEnd(bytes, kLimits, whole, wholeStatus);
    size_t pieceEnd = 0;
    for (size_t seen = 1 + bytes.size() % 7; pieceEnd == 0 && piecesStatus == 0; seen += 1 + seen % 13) {
        pieceEnd = escl::FindHeadEnd(bytes.substr(0, std::min(seen, bytes.size())), kLimits, pieces, piecesStatus);
        if (seen >= bytes.size()) break;
    }
    if (end != pieceEnd || wholeStatus != piecesStatus) std::abort();
    if (wholeStatus != 0 && wholeStatus != 431) std::abort();
    if (end == 0) return;
    if (end > kLimits.maxHeadBytes) std::abort();

    escl::RequestHead head;
    std::string why;
    const int status = escl::ParseRequestHead(bytes.substr(0, end), kLimits, head, why);
    if (status != 0) {
        if (why.empty() || status < 400 || status > 505) std::abort();
        return;
    }
    if (head.method.empty() || head.target.empty() || head.fields.size() >= kLimits.maxLines) std::abort();
    if (head.body == escl::BodyKind::Length && head.contentLength > kLimits.maxBodyBytes) std::abort();

    const escl::Verdict verdict = escl::JudgeRequest(head, {"scanner", {"scanner.example.org"}});
    if (verdict.status != 0 && (verdict.why.empty() || verdict.status < 400 || verdict.status > 499)) std::abort();

    std::string_view rest = bytes.substr(end);
    std::string body;
    if (head.body == escl::BodyKind::Chunked) {
        escl::ChunkedDecoder decoder(kLimits.maxBodyBytes);
        size_t used = 0;
        const auto result = decoder.feed(rest, used);
        if (used > rest.size() || decoder.body().size() > kLimits.maxBodyBytes) std::abort();
        if (result != escl::ChunkedDecoder::Result::Done) return;
        body = decoder.body();
    } else if (head.body == escl::BodyKind::Length) {
        body = rest.substr(0, head.contentLength);
    }
    if (verdict.status == 0 && head.method == "POST") CheckSettings(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.find(" HTTP/1.") != std::string_view::npos)
        CheckRequest(input);
    else
        CheckSettings(input);
    return 0;
}
