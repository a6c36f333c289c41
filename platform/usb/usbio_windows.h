#pragma once
// Pure helpers of the Windows USB backend, apart so that tests can check
// them; free of system types like every header here.

#include <cstdint>
#include <string>

namespace platform::usb::detail {

// A Windows error (GetLastError) as a status code of usb.h: the known ones
// mapped, the USB driver's own 0xE000xxxx codes kept as they are, anything
// else `fallback`, which says what failed.
uint32_t mapSystemError(uint32_t systemError, uint32_t fallback);

// True for "\\?\..." and "\\.\..." paths: the system backend opens only
// devices, never a file that a wrong path happens to name.
bool isDevicePath(const std::string& path);

}  // namespace platform::usb::detail
