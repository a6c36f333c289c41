#pragma once
// The firmware update a "Load" click runs on its worker thread: find the one
// probe, read its probe flag (the start image when it is not 1), identify it,
// and write the release image when its version differs. Two passes; the
// outcome is one message box.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "updater/firmware_images.h"
#include "updater/usb_io.h"

namespace vendrik {

// Message boxes the worker asks the window for (WParam of message 0x040B).
enum BoxKind : uintptr_t {
    kBoxError = 0,
    kBoxWarning = 1,
    kBoxQuestion = 2,
    kBoxInformation = 3,
    kBoxRetry = 4,
    kBoxErrorYesNo = 5,
};

struct BoxStyle {
    platform::ui::Icon icon;
    platform::ui::Buttons buttons;
};

// Indexed by BoxKind.
inline constexpr BoxStyle kBoxStyles[] = {
    {platform::ui::Icon::Error, platform::ui::Buttons::Ok},
    {platform::ui::Icon::Warning, platform::ui::Buttons::Ok},
    {platform::ui::Icon::Information, platform::ui::Buttons::YesNo},
    {platform::ui::Icon::Information, platform::ui::Buttons::Ok},
    {platform::ui::Icon::Error, platform::ui::Buttons::RetryCancel},
    {platform::ui::Icon::Error, platform::ui::Buttons::YesNo},
};

inline constexpr char kTextNoUpdate[] = "No new firmware updates are available.";
inline constexpr char kTextFailed[] = "TARN programming failed. Communication error";
inline constexpr char kTextNoProbe[] = "TARN programming failed: no TARN probe found.";
inline constexpr char kTextSucceeded[] =
    "TARN programming succeeded. Please re-plug your TARN device.";

// What the worker reports to the window.
class UpdateUi {
  public:
    virtual ~UpdateUi() = default;
    virtual void setProgress(int percent) = 0;
    virtual void repaint() = 0;
    virtual int showBox(BoxKind kind, const std::string& text) = 0;
};

enum class UpdateResult { Updated, UpToDate, NoProbe, CommunicationError };

struct UpdateReport {
    UpdateResult result = UpdateResult::CommunicationError;
    std::string reason;                      // why it failed, one line
    std::string detail;                      // where the probe was looked for, when none was found
    std::vector<TARNDeviceInfoType> probes;  // filled when several were attached
};

UpdateReport runUpdate(platform::Clock& clock, UpdateUi& ui);

// Sends an image on pipe 02 with the progress steps; false when a piece
// could not be written whole (the probe then never sees a complete image).
bool transferImage(TUsbIo& io, const FirmwareImageRecord& image, platform::Clock& clock,
                   UpdateUi& ui);

}  // namespace vendrik
