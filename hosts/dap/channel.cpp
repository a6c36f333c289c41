#include "hosts/dap/channel.h"

#include <unistd.h>

#include <cerrno>

#include "hosts/dap/framing.h"

namespace tlvdap {

using nlohmann::json;

void Channel::send(json message) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (broken_) return;
    message["seq"] = ++seq_;
    const std::string bytes = encodeFrame(message);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            broken_ = true;
            return;
        }
        done += static_cast<size_t>(n);
    }
}

bool Channel::broken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
}

void Channel::event(const std::string& name, json body) {
    send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

void Channel::respond(const json& request, json body) {
    send({{"type", "response"},
          {"request_seq", request.value("seq", 0)},
          {"success", true},
          {"command", request.value("command", "")},
          {"body", std::move(body)}});
}

void Channel::refuse(const json& request, const std::string& message) {
    const bool named = request.is_object();
    json seq = named && request.contains("seq") && request["seq"].is_number_integer()
                   ? request["seq"]
                   : json(0);
    json command = named && request.contains("command") && request["command"].is_string()
                       ? request["command"]
                       : json("");
    send({{"type", "response"},
          {"request_seq", seq},
          {"success", false},
          {"command", command},
          {"message", message},
          {"body", {{"error", {{"id", 1}, {"format", message}, {"showUser", true}}}}}});
}

}  // namespace tlvdap
