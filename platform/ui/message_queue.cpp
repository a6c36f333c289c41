#include "platform/ui/message_queue.h"

namespace platform::ui {

void MessageQueue::post(const WindowMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({message, nullptr});
    arrived_.notify_all();
}

intptr_t MessageQueue::send(const WindowMessage& message) {
    Reply reply;
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back({message, &reply});
    arrived_.notify_all();
    handled_.wait(lock, [&] { return reply.done; });
    return reply.result;
}

uint32_t MessageQueue::handle(std::unique_lock<std::mutex>& lock, const Handler& handler) {
    const Entry entry = queue_.front();
    queue_.pop_front();
    lock.unlock();
    const intptr_t result = handler(entry.message);
    lock.lock();
    if (entry.reply) {
        entry.reply->result = result;
        entry.reply->done = true;
        handled_.notify_all();
    }
    return entry.message.id;
}

uint32_t MessageQueue::handleNext(const Handler& handler) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return !queue_.empty(); });
    return handle(lock, handler);
}

bool MessageQueue::handlePending(const Handler& handler, uint32_t* id) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    const uint32_t handled = handle(lock, handler);
    if (id) *id = handled;
    return true;
}

}  // namespace platform::ui
