#pragma once
// A fresh folder under the system's temporary folder for one test, removed
// with everything in it; and the folder the running test program is in.

#include <windows.h>

#include <filesystem>
#include <string>

namespace wintest {

inline std::string programFolder() {
    char path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameA(nullptr, path, sizeof path);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

class TempFolder {
  public:
    TempFolder() {
        char base[MAX_PATH];
        ::GetTempPathA(sizeof base, base);
        for (unsigned i = 0; path_.empty() && i < 1000; ++i) {
            std::string candidate = std::string(base) + "tlv-win-" +
                                    std::to_string(::GetCurrentProcessId()) + "-" +
                                    std::to_string(i);
            if (::CreateDirectoryA(candidate.c_str(), nullptr)) path_ = candidate;
        }
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

}  // namespace wintest
