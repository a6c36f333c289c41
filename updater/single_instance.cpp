/*
 * Keeps one running vendrik per program file through a named shared section holding one Record.
 * start creates or opens the section and either records this instance's window and count, or
 * reports the instance already there. finish lowers the count and removes the section when this is
 * its last user, and the destructor calls finish for an instance that counted itself.
 */
#include "updater/single_instance.h"

#include <algorithm>

namespace vendrik {

std::string SingleInstance::sectionName(const std::string& programPath) {
    std::string name = programPath;
    // Only backslashes go, so C:\Tools\vendrik.exe gives the name C:Toolsvendrik.exe and every
    // other character stays.
    name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
    return name;
}

SingleInstance::~SingleInstance() {
    if (counted_) (void)finish();
}

SingleInstance::Start SingleInstance::start(const std::string& programPath, uint32_t windowHandle) {
    name_ = sectionName(programPath);
    bool existed = false;
    if (!section_.create(name_, sizeof(Record), &existed)) {
        error_ = section_.error();
        return Start::Failed;
    }
    auto* record = static_cast<Record*>(section_.map());
    if (!record) return Start::AlreadyRunning;  // as if another instance ran
    if (existed && record->count >= 1) {
        runningWindow_ = record->window;
        section_.close();
        return Start::AlreadyRunning;
    }
    record->window = windowHandle;
    record->count = existed ? record->count + 1 : 1;
    counted_ = true;
    return Start::First;
}

bool SingleInstance::finish() {
    if (!counted_) return true;
    counted_ = false;
    platform::proc::Section again;
    if (!again.open(name_, sizeof(Record))) {
        error_ = again.error();
        section_.close();
        return false;
    }
    if (auto* record = static_cast<Record*>(again.map())) {
        if (record->count > 0) --record->count;
    }
    again.close();
    (void)section_.closeAndRemoveIfLast(name_);
    return true;
}

}  // namespace vendrik
