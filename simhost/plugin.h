#pragma once
// Loads the peripheral library and finds its AgsiEntry.

#include <string>

#include "interfaces/agsi.h"

namespace tlvsim {

// The library stays loaded until the process ends: the host keeps its
// records, callbacks and dialogs.
class Plugin {
  public:
    // False with the loader's message in error.
    bool load(const std::string& path, std::string& error);
    AgsiEntryFn* entry() const { return entry_; }

  private:
    void* handle_ = nullptr;
    AgsiEntryFn* entry_ = nullptr;
};

}  // namespace tlvsim
