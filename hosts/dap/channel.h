#pragma once
// The adapter's side of one connection: messages out, numbered, whole, from
// any thread (the chip's serial output comes from the run's thread).

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tlvdap {

class Channel {
  public:
    explicit Channel(int fd) : fd_(fd) {}
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void event(const std::string& name, nlohmann::json body = nlohmann::json::object());
    void respond(const nlohmann::json& request, nlohmann::json body = nlohmann::json::object());
    // An error response; request may be null when the input named none.
    void refuse(const nlohmann::json& request, const std::string& message);
    // The peer went away: nothing more can be said.
    bool broken() const;

  private:
    void send(nlohmann::json message);
    int fd_;
    mutable std::mutex mutex_;
    int64_t seq_ = 0;
    bool broken_ = false;
};

}  // namespace tlvdap
