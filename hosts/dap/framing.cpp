#include "hosts/dap/framing.h"

#include <cctype>

namespace tlvdap {
namespace {

using nlohmann::json;

constexpr char kLengthName[] = "Content-Length";
constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr size_t kShownBytes = 40;

// A bit of the input for a message, unprintable bytes as dots.
std::string excerpt(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < kShownBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += std::isprint(c) ? static_cast<char>(c) : '.';
    }
    if (text.size() > kShownBytes) out += "...";
    return out;
}

bool blank(const std::string& text) {
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

bool parseObject(const std::string& text, json& out) {
    out = json::parse(text, nullptr, false);
    return !out.is_discarded() && out.is_object();
}

// Where a header starts in text, from a position. JSON carries no raw line
// ends, so the name followed by a raw CR LF on its line is a header even
// inside what was taken for a body.
size_t findHeader(const std::string& text, size_t from = 0) {
    for (size_t at = text.find(kLengthName, from); at != std::string::npos;
         at = text.find(kLengthName, at + 1)) {
        const size_t eol = text.find("\r\n", at);
        const size_t quote = text.find('"', at);
        if (eol != std::string::npos && (quote == std::string::npos || eol < quote)) return at;
    }
    return std::string::npos;
}

// True when text is JSON that stops before its end, not JSON gone wrong.
bool endsEarly(const std::string& text) {
    try {
        const json parsed = json::parse(text);
        (void)parsed;
    } catch (const json::parse_error& e) {
        return e.byte > text.size();
    }
    return false;
}

// The request a damaged body still names, so its error can answer it.
json namedRequest(const std::string& text) {
    json j;
    if (parseObject(text, j) && j.contains("seq")) return j;
    return json();
}

}  // namespace

bool FrameDecoder::next(Frame& frame) {
    frame = Frame();
    size_t length = 0, bodyStart = 0;
    if (!header(frame, length, bodyStart)) return !frame.error.empty();
    // The declared length runs into the next message: the body was shorter.
    const size_t nextHeader = findHeader(buffer_.substr(bodyStart, length));
    if (nextHeader == std::string::npos && buffer_.size() < bodyStart + length) return false;
    const std::string body = buffer_.substr(bodyStart, length);
    if (nextHeader != std::string::npos) {
        const std::string real = body.substr(0, nextHeader);
        frame.error = "body shorter than its Content-Length " + std::to_string(length) +
                      ": the next header starts after " + std::to_string(nextHeader) + " bytes";
        frame.request = namedRequest(real);
        buffer_.erase(0, bodyStart + nextHeader);
        return true;
    }
    json message;
    const bool parsed = parseObject(body, message);
    if (parsed) {
        buffer_.erase(0, bodyStart + length);
        frame.ok = true;
        frame.message = std::move(message);
        return true;
    }
    // The body went on past its Content-Length: what follows up to the next
    // header completes it.
    const size_t after = bodyStart + length;
    const size_t following = findHeader(buffer_, after);
    const size_t end = following == std::string::npos ? buffer_.size() : following;
    const std::string longer = body + buffer_.substr(after, end - after);
    if (!blank(buffer_.substr(after, end - after)) && parseObject(longer, message)) {
        frame.error = "body longer than its Content-Length " + std::to_string(length);
        frame.request = message.contains("seq") ? message : json();
        buffer_.erase(0, end);
        return true;
    }
    // JSON cut short may be a body longer than its length whose rest is
    // still on its way: it is judged when the next header or the end comes.
    if (following == std::string::npos && endsEarly(body)) return false;
    frame.error = json::accept(body) ? "body is not a JSON object: " + excerpt(body)
                                     : "body is not valid JSON: " + excerpt(body);
    buffer_.erase(0, after);
    return true;
}

bool FrameDecoder::header(Frame& frame, size_t& length, size_t& bodyStart) {
    if (skipToHeader_) {
        const size_t start = buffer_.find(kLengthName);
        if (start == std::string::npos) {
            // Keep what may be the start of a header cut in two.
            const size_t keep = sizeof kLengthName - 1;
            if (buffer_.size() > keep) buffer_.erase(0, buffer_.size() - keep);
            return false;
        }
        buffer_.erase(0, start);
        skipToHeader_ = false;
    }
    // Line ends between messages are harmless.
    const size_t first = buffer_.find_first_not_of("\r\n");
    buffer_.erase(0, first == std::string::npos ? buffer_.size() : first);
    const size_t blockEnd = buffer_.find(kHeaderEnd);
    if (blockEnd == std::string::npos) {
        if (buffer_.size() <= kMaxHeaderBytes) return false;
        frame.error = "no header end (CR LF CR LF) in " + std::to_string(buffer_.size()) +
                      " bytes: " + excerpt(buffer_);
        buffer_.erase(0, 1);
        skipToHeader_ = true;
        return false;
    }
    // Bytes before the header's first line: what a stray write left.
    const size_t named = buffer_.find(kLengthName);
    if (named != std::string::npos && named > 0 && named < blockEnd) {
        const std::string before = buffer_.substr(0, named);
        bool fields = before.size() >= 2 && before.compare(before.size() - 2, 2, "\r\n") == 0;
        for (size_t at = 0; fields && at < before.size();) {
            const size_t eol = before.find("\r\n", at);
            const size_t colon = before.find(':', at);
            fields = colon != std::string::npos && colon > at && colon < eol;
            at = eol + 2;
        }
        if (!fields) {
            frame.error = "unexpected bytes before a header: " + excerpt(before);
            buffer_.erase(0, named);
            return false;
        }
    }
    const std::string block = buffer_.substr(0, blockEnd);
    bodyStart = blockEnd + 4;
    bool haveLength = false;
    std::string problem;
    for (size_t at = 0; at <= block.size() && problem.empty();) {
        size_t eol = block.find("\r\n", at);
        if (eol == std::string::npos) eol = block.size();
        const std::string line = block.substr(at, eol - at);
        at = eol + 2;
        const size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0) {
            problem = "malformed header line: " + excerpt(line);
        } else if (line.compare(0, colon, kLengthName) == 0) {
            size_t i = colon + 1;
            while (i < line.size() && line[i] == ' ') ++i;
            const std::string value = line.substr(i);
            if (value.empty() || value.size() > 9 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                problem = "Content-Length is not a byte count: " + excerpt(value);
            else
                length = std::stoul(value);
            haveLength = problem.empty();
        }
    }
    if (problem.empty() && !haveLength)
        problem = "header without Content-Length: " + excerpt(block);
    if (problem.empty() && length > kMaxBodyBytes)
        problem = "Content-Length " + std::to_string(length) + " is over the limit of " +
                  std::to_string(kMaxBodyBytes) + " bytes";
    if (problem.empty()) return true;
    frame.error = problem;
    // Whatever body followed is no message: on to the next header.
    buffer_.erase(0, bodyStart);
    skipToHeader_ = true;
    return false;
}

bool FrameDecoder::finish(Frame& frame) {
    frame = Frame();
    if (blank(buffer_)) return false;
    frame.error = "the input ended inside a message: " + excerpt(buffer_);
    buffer_.clear();
    return true;
}

std::string encodeFrame(const nlohmann::json& message) {
    // Text from the chip or the driver need not be UTF-8: never a throw here.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    return std::string(kLengthName) + ": " + std::to_string(body.size()) + kHeaderEnd + body;
}

}  // namespace tlvdap
