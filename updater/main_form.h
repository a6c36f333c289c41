#pragma once
// vendrik's window, TMainForm, and the worker thread a "Load" click starts,
// TExecThread. The worker never touches the window: it posts progress and
// sends message 0x040B for each box, waiting for the user's answer.
//
// How a front-end drives it (on the window's own thread):
//   TMainForm form(clock);
//   form.create();                        // FormCreate: caption, idle state
//   form.userClick(kLoadButton);          // starts the worker
//   while (form.updateRunning()) form.handleNextMessage();
//   form.lastReport()->result ...

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/time/clock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_queue.h"
#include "updater/update.h"

namespace vendrik {

inline constexpr char kAppTitle[] = "Firmware update";
inline constexpr char kFormCaption[] = "TARN firmware update v";
inline constexpr char kProgramVersion[] = "1.16";
inline constexpr char kTextPleaseWait[] = "Firmware update. Please wait...";

// Window messages (the user message range starts at 0x0400).
inline constexpr uint32_t kMsgShowBox = 0x040B;      // sent: WParam BoxKind, LParam the text
inline constexpr uint32_t kMsgSetProgress = 0x040C;  // posted: WParam percent
inline constexpr uint32_t kMsgRepaint = 0x040D;      // posted
inline constexpr uint32_t kMsgUpdateEnded = 0x040E;  // posted by the worker as it ends

// Controls of the form.
inline constexpr int kLabel1 = 101;
inline constexpr int kProgressBar = 102;
inline constexpr int kLoadButton = 103;
inline constexpr int kButton2 = 104;
inline constexpr int kModalResultClose = 8;

class TExecThread final : public UpdateUi {
  public:
    // Starts the update at once.
    TExecThread(platform::ui::MessageQueue& window, platform::Clock& clock);
    ~TExecThread() override;  // waits for the update to end
    TExecThread(const TExecThread&) = delete;
    TExecThread& operator=(const TExecThread&) = delete;

    // Valid once kMsgUpdateEnded has arrived.
    const UpdateReport& report() const { return report_; }

    void setProgress(int percent) override;
    void repaint() override;
    int showBox(BoxKind kind, const std::string& text) override;

  private:
    void Execute();

    platform::ui::MessageQueue& window_;
    platform::Clock& clock_;
    UpdateReport report_;
    std::thread thread_;
};

class TMainForm final : public platform::ui::Dialog {
  public:
    explicit TMainForm(platform::Clock& clock);
    ~TMainForm() override;

    // Window thread: waits for the next message and handles it; its id.
    uint32_t handleNextMessage();
    bool updateRunning() const { return worker_ != nullptr; }
    // Close was pressed while an update ran: the window ends when it is over.
    bool closePending() const { return closePending_; }
    const std::optional<UpdateReport>& lastReport() const { return lastReport_; }
    platform::ui::MessageQueue& messages() { return messages_; }

  protected:
    void onInit() override;  // FormCreate
    void onClick(int id) override;
    void onCancel() override { Button2Click(); }
    void onClose() override { Button2Click(); }

  private:
    void loadbuttonClick();
    void Button2Click();
    intptr_t windowProc(const platform::ui::WindowMessage& message);

    platform::Clock& clock_;
    platform::ui::MessageQueue messages_;
    std::unique_ptr<TExecThread> worker_;
    std::optional<UpdateReport> lastReport_;
    bool closePending_ = false;
};

}  // namespace vendrik
