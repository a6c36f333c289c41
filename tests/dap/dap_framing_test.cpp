// tlvdap's base layer and its answers to bad input: the decoder on a table
// of damaged byte streams, and the program itself, which answers each bad
// message with an error naming the problem and keeps the chip as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/dap/framing.h"
#include "hosts/dap/memory_text.h"

namespace {

using nlohmann::json;

std::string frame(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kGood = R"({"seq":7,"type":"request","command":"threads"})";

struct DecoderCase {
    const char* name;
    std::string input;
    // What comes out, in order: "ok" for a message, else a part of the error
    // (or parts, split by |, when the way the bytes come decides which).
    std::vector<std::string> expected;
    int namedSeq = 0;  // the damaged message's seq, when it can be told
};

std::vector<DecoderCase> decoderCases() {
    const std::string body = R"({"seq":3,"type":"request","command":"next"})";
    return {
        {"two messages in one read", frame(kGood) + frame(kGood), {"ok", "ok"}},
        {"other header fields", "Content-Type: application/json\r\n" + frame(kGood), {"ok"}},
        {"length not a number",
         "Content-Length: x12\r\n\r\n{}" + frame(kGood),
         {"not a byte count", "ok"}},
        {"no Content-Length",
         "Content-Type: json\r\n\r\n{}" + frame(kGood),
         {"without Content-Length", "ok"}},
        {"header line without colon",
         "Content-Length 5\r\n\r\n{}" + frame(kGood),
         {"malformed header line", "ok"}},
        {"body shorter than its length",
         "Content-Length: " + std::to_string(body.size() + 30) + "\r\n\r\n" + body + frame(kGood),
         {"shorter", "ok"},
         3},
        {"body longer than its length",
         "Content-Length: " + std::to_string(body.size() - 5) + "\r\n\r\n" + body + frame(kGood),
         {"longer", "ok"},
         3},
        {"body not JSON", frame("{\"seq\":1,") + frame(kGood), {"not valid JSON", "ok"}},
        {"body not an object", frame("[1,2]") + frame(kGood), {"not a JSON object", "ok"}},
        {"length over the limit",
         "Content-Length: 999999999\r\n\r\n" + frame(kGood),
         {"over the limit", "ok"}},
        {"no header end",
         std::string(tlvdap::kMaxHeaderBytes + 10, 'z') + frame(kGood),
         {"no header end|unexpected bytes before a header", "ok"}},
        {"bytes before a header", "junk\r\n" + frame(kGood), {"unexpected bytes", "ok"}},
        {"stray line ends between messages",
         frame(kGood) + "\r\n\r\n" + frame(kGood),
         {"ok", "ok"}},
    };
}

std::vector<tlvdap::Frame> decodeAll(const std::string& input, size_t chunk) {
    tlvdap::FrameDecoder decoder;
    std::vector<tlvdap::Frame> out;
    tlvdap::Frame f;
    for (size_t at = 0; at < input.size(); at += chunk) {
        decoder.feed(input.data() + at, std::min(chunk, input.size() - at));
        while (decoder.next(f)) out.push_back(f);
    }
    if (decoder.finish(f)) out.push_back(f);
    return out;
}

TEST(DapFraming, eachDamageIsNamedAndTheNextMessageStillComes) {
    for (const DecoderCase& c : decoderCases()) {
        // All at once, and a byte at a time as a slow pipe gives it.
        for (size_t chunk : {c.input.size(), size_t{1}}) {
            const std::vector<tlvdap::Frame> frames = decodeAll(c.input, chunk);
            ASSERT_EQ(frames.size(), c.expected.size()) << c.name << ", chunk " << chunk;
            for (size_t i = 0; i < frames.size(); ++i) {
                if (c.expected[i] == "ok") {
                    EXPECT_TRUE(frames[i].ok) << c.name << ": " << frames[i].error;
                    EXPECT_EQ(frames[i].message, json::parse(kGood)) << c.name;
                } else {
                    EXPECT_FALSE(frames[i].ok) << c.name;
                    bool named = false;
                    std::string parts = c.expected[i] + "|";
                    for (size_t at = 0, bar; (bar = parts.find('|', at)) != std::string::npos;
                         at = bar + 1)
                        named = named || frames[i].error.find(parts.substr(at, bar - at)) !=
                                             std::string::npos;
                    EXPECT_TRUE(named) << c.name << ": " << frames[i].error;
                    if (c.namedSeq != 0) {
                        EXPECT_EQ(frames[i].request.value("seq", 0), c.namedSeq) << c.name;
                    }
                }
            }
        }
    }
}

TEST(DapFraming, inputEndingInsideAMessageIsReported) {
    const std::vector<tlvdap::Frame> frames = decodeAll("Content-Length: 40\r\n\r\n{\"seq\"", 64);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].error.find("ended inside a message"), std::string::npos);
}

TEST(DapFraming, encodedFramesDecodeAndBadUtf8IsReplacedNotThrown) {
    const json message = {{"type", "event"}, {"body", {{"output", std::string("a\xff\xfe b")}}}};
    const std::vector<tlvdap::Frame> frames = decodeAll(tlvdap::encodeFrame(message), 3);
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_TRUE(frames[0].ok) << frames[0].error;
    EXPECT_EQ(frames[0].message["type"], "event");
}

TEST(DapMemoryText, base64RoundTripsAndRefusesBadText) {
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> table = {
        {{}, ""},
        {{0x4D}, "TQ=="},
        {{0x4D, 0x61}, "TWE="},
        {{0x4D, 0x61, 0x6E}, "TWFu"},
        {{0x00, 0xFF, 0x10, 0x80}, "AP8QgA=="}};
    for (const auto& row : table) {
        EXPECT_EQ(tlvdap::toBase64(row.first), row.second);
        std::vector<uint8_t> back;
        EXPECT_TRUE(tlvdap::fromBase64(row.second, back)) << row.second;
        EXPECT_EQ(back, row.first) << row.second;
    }
    std::vector<uint8_t> out;
    for (const char* bad : {"T*==", "TQ==TQ==", "TQ==="})
        EXPECT_FALSE(tlvdap::fromBase64(bad, out)) << bad;
}

// ---- The program, through its standard input and output.

class Adapter {
  public:
    Adapter() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            execl(TLVDAP_PATH, TLVDAP_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toAdapter_ = in[1];
        fromAdapter_ = out[0];
    }
    ~Adapter() {
        if (toAdapter_ >= 0) close(toAdapter_);
        if (fromAdapter_ >= 0) close(fromAdapter_);
        if (pid_ > 0) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == 0) kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    void raw(const std::string& bytes) {
        ASSERT_EQ(write(toAdapter_, bytes.data(), bytes.size()),
                  static_cast<ssize_t>(bytes.size()));
    }
    // A request's frame, numbered.
    std::string encode(const std::string& command, const json& arguments = json::object()) {
        json r = {{"seq", ++seq_}, {"type", "request"}, {"command", command}};
        if (!arguments.is_null()) r["arguments"] = arguments;
        return frame(r.dump());
    }
    int request(const std::string& command, const json& arguments = json::object()) {
        raw(encode(command, arguments));
        return seq_;
    }
    // The next message that is a response or the named event; output events pass.
    json next(const std::string& event = "") {
        tlvdap::Frame f;
        for (;;) {
            while (decoder_.next(f)) {
                EXPECT_TRUE(f.ok) << f.error;
                if (f.message["type"] == "response") return f.message;
                if (!event.empty() && f.message.value("event", "") == event) return f.message;
            }
            pollfd p{fromAdapter_, POLLIN, 0};
            // A guard against a hang only: the adapter runs on its virtual clock.
            if (poll(&p, 1, 60000) <= 0) return json();
            char buffer[4096];
            const ssize_t n = read(fromAdapter_, buffer, sizeof buffer);
            if (n <= 0) return json();
            decoder_.feed(buffer, static_cast<size_t>(n));
        }
    }
    json call(const std::string& command, const json& arguments = json::object()) {
        request(command, arguments);
        return next();
    }
    int lastSeq() const { return seq_; }

  private:
    pid_t pid_ = -1;
    int toAdapter_ = -1, fromAdapter_ = -1;
    int seq_ = 0;
    tlvdap::FrameDecoder decoder_;
};

struct BadInput {
    const char* name;
    std::string bytes;
    const char* problem;  // a part of the error message
};

std::vector<BadInput> badInputs() {
    const auto req = [](const std::string& command, const std::string& args) {
        return frame(R"({"seq":900,"type":"request","command":")" + command + R"(","arguments":)" +
                     args + "}");
    };
    return {
        {"malformed header", "Content-Length: twelve\r\n\r\n{}", "not a byte count"},
        {"short body",
         "Content-Length: 80\r\n\r\n" +
             std::string(R"({"seq":901,"type":"request","command":"threads"})"),
         "shorter"},
        {"long body",
         "Content-Length: 10\r\n\r\n" +
             std::string(R"({"seq":902,"type":"request","command":"threads"})"),
         "longer"},
        {"JSON that does not parse", frame(R"({"seq":903,"type":)"), "not valid JSON"},
        {"not a request", frame(R"({"seq":904,"type":"event","event":"x"})"), "not a request"},
        {"no seq", frame(R"({"type":"request","command":"threads"})"), "seq"},
        {"arguments not an object",
         frame(R"({"seq":905,"type":"request","command":"threads","arguments":3})"),
         "must be an object"},
        {"unknown command", req("fly", "{}"), "unknown command 'fly'"},
        {"unknown launch argument", req("launch", R"({"programm":"x.ihx"})"),
         "unknown argument 'programm'"},
        {"wrong argument type", req("readMemory", R"({"memoryReference":"D:0","count":"8"})"),
         "'count' of readMemory must be a whole number"},
        {"missing argument", req("evaluate", "{}"), "needs the argument 'expression'"},
        {"bad memory reference", req("readMemory", R"({"memoryReference":"Q:9","count":1})"),
         "not a memory reference"},
        {"breakpoints without a source", req("setBreakpoints", R"({"breakpoints":[]})"),
         "needs the argument 'source'"},
        {"bad hit condition",
         req("setBreakpoints",
             R"({"source":{"path":"hello.c"},"breakpoints":[{"line":13,"hitCondition":"> x"}]})"),
         "hitCondition"},
    };
}

TEST(DapProgram, badInputGetsAnErrorAndTheSessionGoesOnWithTheChipAsItWas) {
    const std::string hex = std::string(EXAMPLES_DIR) + "/hello.ihx";
    if (!std::filesystem::exists(hex)) GTEST_SKIP() << "examples not built (SDCC missing)";
    Adapter dap;
    ASSERT_EQ(dap.call("initialize", {{"adapterID", "tlv51"}})["success"], true);
    json launched = dap.call(
        "launch",
        {{"program", hex}, {"target", "simulator"}, {"virtualClock", true}, {"stopOnEntry", true}});
    ASSERT_EQ(launched["success"], true) << launched.dump();
    ASSERT_EQ(dap.call("setBreakpoints",
                       {{"source", {{"path", std::string(EXAMPLES_SOURCE_DIR) + "/hello.c"}}},
                        {"breakpoints", {{{"line", 13}}}}})["success"],
              true);
    dap.request("configurationDone");
    ASSERT_EQ(dap.next()["success"], true);
    ASSERT_EQ(dap.next("stopped")["body"]["reason"], "entry");
    dap.request("continue", {{"threadId", 1}});
    ASSERT_EQ(dap.next()["success"], true);
    ASSERT_EQ(dap.next("stopped")["body"]["reason"], "breakpoint");
    const json registers = dap.call("variables", {{"variablesReference", 1}});
    const json memory = dap.call("readMemory", {{"memoryReference", "D:0"}, {"count", 128}});
    ASSERT_EQ(registers["success"], true);

    // Each bad message with a good one right behind it in the same write,
    // as a client that goes on sends it: a short or long body shows there.
    for (const BadInput& bad : badInputs()) {
        const std::string behind = dap.encode("threads");
        const int seq = dap.lastSeq();
        dap.raw(bad.bytes + behind);
        dap.request("threads");
        const json answer = dap.next();
        ASSERT_TRUE(answer.is_object()) << bad.name << ": no answer";
        EXPECT_EQ(answer["success"], false) << bad.name;
        EXPECT_NE(answer.value("message", "").find(bad.problem), std::string::npos)
            << bad.name << ": " << answer.dump();
        // Still listening, and the chip is as it was.
        for (int good : {seq, seq + 1}) {
            const json threads = dap.next();
            EXPECT_EQ(threads["success"], true) << bad.name;
            EXPECT_EQ(threads["request_seq"], good) << bad.name;
        }
    }
    EXPECT_EQ(dap.call("variables", {{"variablesReference", 1}})["body"], registers["body"]);
    EXPECT_EQ(dap.call("readMemory", {{"memoryReference", "D:0"}, {"count", 128}})["body"],
              memory["body"]);
    dap.request("next", {{"threadId", 1}});
    EXPECT_EQ(dap.next()["success"], true);
    EXPECT_EQ(dap.next("stopped")["body"]["reason"], "step");
    EXPECT_EQ(dap.call("disconnect")["success"], true);
}

TEST(DapProgram, helpVersionAndUsageErrors) {
    struct Case {
        const char* args;
        int exitCode;
    };
    for (const Case& c : {Case{"--help", 0}, Case{"--version", 0}, Case{"--port", 2},
                          Case{"--port 70000", 2}, Case{"--bogus", 2}}) {
        const std::string command = std::string(TLVDAP_PATH) + " " + c.args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.args;
    }
}

}  // namespace
