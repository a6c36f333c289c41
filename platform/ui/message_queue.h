#pragma once
// A window's message queue, as posted and sent window messages reach it:
// another thread posts (returns at once) or sends (waits until the window's
// own thread has handled the message and returns its result); the window's
// thread takes the messages in order and handles them.
//
// How it is used:
//   platform::ui::MessageQueue queue;                  // owned by the window
//   // worker thread:
//   queue.post({kProgress, 25, 0});
//   intptr_t answer = queue.send({kShowBox, 3, reinterpret_cast<intptr_t>(&text)});
//   // window thread:
//   queue.handleNext([&](const WindowMessage& m) -> intptr_t { ...; return result; });
// A send from the window's own thread would wait for itself: only other
// threads send.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::ui {

struct WindowMessage {
    uint32_t id;
    uintptr_t wParam;
    intptr_t lParam;
};

class MessageQueue {
  public:
    using Handler = std::function<intptr_t(const WindowMessage&)>;

    void post(const WindowMessage& message);
    intptr_t send(const WindowMessage& message);

    // Window thread: waits for the next message, handles it and returns its id.
    uint32_t handleNext(const Handler& handler);
    // The same without waiting; false when nothing was queued.
    bool handlePending(const Handler& handler, uint32_t* id = nullptr);

  private:
    struct Reply {
        intptr_t result = 0;
        bool done = false;
    };
    struct Entry {
        WindowMessage message;
        Reply* reply;  // the waiting sender's, or nullptr for a posted message
    };
    uint32_t handle(std::unique_lock<std::mutex>& lock, const Handler& handler);

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::condition_variable handled_;
    std::deque<Entry> queue_;
};

}  // namespace platform::ui
