#pragma once
// The Debug Adapter Protocol's base layer: each message is a header block
// ("Content-Length: N", each line ended by CR LF, then an empty line) and a
// JSON body of N bytes. The decoder takes bytes as they come and hands out
// whole messages, and for input that breaks the rules an error naming the
// problem, after which it finds the next header and goes on.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

namespace tlvdap {

struct Frame {
    bool ok = false;
    nlohmann::json message;  // ok: the body as JSON
    std::string error;       // !ok: what was wrong
    // !ok but the body still named a request: it is answered by its number.
    nlohmann::json request;
};

class FrameDecoder {
  public:
    void feed(const char* bytes, size_t n) { buffer_.append(bytes, n); }
    // The next message or problem; false when more bytes are needed.
    bool next(Frame& frame);
    // The input ended: whatever is left is an unfinished message.
    bool finish(Frame& frame);
    size_t buffered() const { return buffer_.size(); }

  private:
    bool header(Frame& frame, size_t& length, size_t& bodyStart);
    std::string buffer_;
    bool skipToHeader_ = false;  // after a bad header: its body is skipped
};

// Content-Length header and body for one message.
std::string encodeFrame(const nlohmann::json& message);

// A header block larger than this is no header of ours.
constexpr size_t kMaxHeaderBytes = 4096;
// Bodies beyond this are refused rather than buffered.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;

}  // namespace tlvdap
