#pragma once
// Loads the peripheral library and finds its AgsiEntry.

#include <string>

#include "interfaces/agsi.h"

namespace tlvsim {

// The library stays loaded until the process ends or unload(): the host
// keeps its records, callbacks and dialogs while it is attached.
class Plugin {
  public:
    Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    // False with the loader's message in error.
    bool load(const std::string& path, std::string& error);
    AgsiEntryFn* entry() const { return entry_; }
    // Only once the host has forgotten everything the library defined.
    void unload();

  private:
    void* handle_ = nullptr;
    AgsiEntryFn* entry_ = nullptr;
};

}  // namespace tlvsim
