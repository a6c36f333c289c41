#pragma once
// A named shared-memory section, as a named file mapping is used: the first
// program creates it, later ones open the same bytes. Names are free text
// (for example a program's path); they are turned into a valid system name
// here, one name always to the same section.
//
// How a caller uses it:
//   platform::proc::Section section;
//   bool existed = false;
//   if (!section.create(name, 8, &existed)) ... section.error()
//   auto* cells = static_cast<uint32_t*>(section.map());
//   ...
//   section.unmap(); section.close();        // or let the destructor do it
// As with a Windows mapping, a section no program holds open starts from zero
// at the next create, even when its last user died without closing it.
// closeAndRemoveIfLast also takes the name away when no one else holds it.
// The system name starts with "/" (POSIX) or "Local\\" (Windows: the
// session's own namespace), followed by the name with every character but
// letters, digits, '.', '-' and '_' written as %XX.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::proc {

class Section {
  public:
    Section() = default;
    ~Section();
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

    // Creates the section, or opens it when it exists (*existed tells which).
    [[nodiscard]] bool create(const std::string& name, size_t size, bool* existed = nullptr);
    // Opens an existing section; false when there is none.
    [[nodiscard]] bool open(const std::string& name, size_t size);

    // The section's bytes, zero at creation; nullptr on failure.
    void* map();
    void unmap();
    void close();  // unmaps too
    // Closes; when no other Section holds the name, removes it too (true).
    bool closeAndRemoveIfLast(const std::string& name);

    bool isOpen() const { return handle_ != kClosed; }
    const std::string& error() const { return error_; }

    // Takes the name away, so the next create starts from zero (true).
    // Where a section lives exactly as long as its handles (Windows) a held
    // name cannot be taken away: false while any Section holds it, true once
    // it is gone.
    static bool remove(const std::string& name);
    // The system name used for a section name.
    static std::string systemName(const std::string& name);

  private:
    bool attach(const std::string& name, size_t size, bool create, bool* existed);
    // The system's part of attach, on a closed section and a size above 0.
    bool attachSystem(const std::string& name, size_t size, bool create, bool* existed);
    void* mapSystem();  // nullptr with error_ set

    static constexpr intptr_t kClosed = -1;
    intptr_t handle_ = kClosed;  // the system's descriptor or handle
    size_t size_ = 0;
    void* view_ = nullptr;
    std::string error_;
};

}  // namespace platform::proc
