#pragma once
// One debug session as an editor sees it through the Debug Adapter
// Protocol. Every answer comes from the debugger's engine (frontend/): the
// session turns requests into engine calls and the engine's data and events
// into responses and events. It holds no debugger logic of its own.
//
// Requests run one after the other on the thread that calls handle(); a run
// (continue, a step) blocks that thread while the reading thread goes on,
// so pause() can stop it.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts/dap/channel.h"

namespace tlvdap {

class Adapter;

class Session {
  public:
    // queued: takes the next request that came during a run (false: none).
    Session(Channel& channel, std::function<bool(nlohmann::json&)> queued);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A request, checked: it is answered whatever it holds.
    void handle(const nlohmann::json& request);
    // From the reading thread, before the request is queued: true when it
    // was answered there (pause), else it waits for handle().
    bool early(const nlohmann::json& request);
    // The client said goodbye (disconnect), or the input ended.
    bool finished() const { return finished_; }
    // The input ended: a run in progress stops, the target is closed.
    void inputEnded();

  private:
    std::unique_ptr<Adapter> adapter_;
    std::atomic<bool> finished_{false};
};

// A conversation on a pair of file descriptors until disconnect or the end
// of the input; bad input is answered and reading goes on.
void serve(int in, int out);

}  // namespace tlvdap
