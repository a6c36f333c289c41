#pragma once
// One vendrik per program file: an 8-byte shared section named after the
// program's path holds the running instance's window handle and the count of
// instances.

#include <cstdint>
#include <string>

#include "platform/proc/section.h"

namespace vendrik {

class SingleInstance {
  public:
    enum class Start { First, AlreadyRunning, Failed };

    ~SingleInstance();

    // programPath: the program's full path; its backslashes are dropped for the name.
    Start start(const std::string& programPath, uint32_t windowHandle);
    // At exit of an instance that started: the count goes down by one.
    bool finish();

    const std::string& name() const { return name_; }
    // The running instance's window, after AlreadyRunning.
    uint32_t runningWindow() const { return runningWindow_; }
    const std::string& error() const { return error_; }

    static std::string sectionName(const std::string& programPath);

  private:
    struct Record {
        uint32_t window;
        uint32_t count;
    };
    static_assert(sizeof(Record) == 8, "the section holds 8 bytes");

    platform::proc::Section section_;
    std::string name_;
    std::string error_;
    uint32_t runningWindow_ = 0;
    bool counted_ = false;
};

}  // namespace vendrik
