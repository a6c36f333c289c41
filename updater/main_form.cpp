/*
 * Runs a firmware update on a worker thread behind a small dialog. Load starts a TExecThread,
 * which calls runUpdate and reaches the form only through its message queue: progress, repaint and
 * a final update-ended are posted. Message boxes are sent, so the worker waits for the user's
 * answer. windowProc, driven by handleNextMessage, applies these messages on the form's side. On
 * update-ended it keeps the report, destroys the worker, re-enables Load, and closes the form if
 * Close was pressed meanwhile.
 */
#include "updater/main_form.h"

namespace vendrik {

namespace ui = platform::ui;

namespace {

constexpr ui::ControlTemplate kMainFormControls[] = {
    {kLabel1, ui::ControlKind::Static, {8, 8, 410, 16}, "", 0},
    {kProgressBar, ui::ControlKind::ProgressBar, {8, 28, 410, 16}, "", 0},
    {kLoadButton, ui::ControlKind::PushButton, {256, 50, 75, 22}, "Load", ui::kStyleDefault},
    {kButton2, ui::ControlKind::PushButton, {343, 50, 75, 22}, "Close", 0},
};
// Client area 426 x 77.
constexpr ui::DialogTemplate kMainForm{1, "TARN firmware update..", 426, 77, kMainFormControls};

}  // namespace

// Members initialize in declaration order, so thread_ must come after window_ and clock_, which
// Execute reads as soon as the thread starts.
TExecThread::TExecThread(ui::MessageQueue& window, platform::Clock& clock)
    : window_(window), clock_(clock), thread_([this] { Execute(); }) {}

TExecThread::~TExecThread() {
    if (thread_.joinable()) thread_.join();
}

void TExecThread::Execute() {
    report_ = runUpdate(clock_, *this);
    window_.post({kMsgUpdateEnded, 0, 0});
}

void TExecThread::setProgress(int percent) {
    window_.post({kMsgSetProgress, static_cast<uintptr_t>(percent), 0});
}

void TExecThread::repaint() {
    window_.post({kMsgRepaint, 0, 0});
}

int TExecThread::showBox(BoxKind kind, const std::string& text) {
    // The string is passed by address, so send must not return until the box has been handled; the
    // text lives in the caller's frame.
    return static_cast<int>(window_.send({kMsgShowBox, kind, reinterpret_cast<intptr_t>(&text)}));
}

TMainForm::TMainForm(platform::Clock& clock) : Dialog(kMainForm), clock_(clock) {}

// A worker still running is waited for: ending in the middle of an image
// would leave the probe half written.
TMainForm::~TMainForm() {
    while (worker_) handleNextMessage();
}

void TMainForm::onInit() {
    setCaption(std::string(kFormCaption) + kProgramVersion);
}

void TMainForm::onClick(int id) {
    if (id == kLoadButton) loadbuttonClick();
    if (id == kButton2) Button2Click();
}

void TMainForm::loadbuttonClick() {
    // A second Load while a worker runs is ignored.
    if (worker_) return;
    setEnabled(kLabel1, true);
    setText(kLabel1, kTextPleaseWait);
    setPosition(kProgressBar, 0);
    setEnabled(kLoadButton, false);
    worker_ = std::make_unique<TExecThread>(messages_, clock_);
}

void TMainForm::Button2Click() {
    if (worker_) {
        // Close during an update is held over and carried out on kMsgUpdateEnded.
        closePending_ = true;
        return;
    }
    endDialog(kModalResultClose);
}

uint32_t TMainForm::handleNextMessage() {
    return messages_.handleNext([this](const ui::WindowMessage& m) { return windowProc(m); });
}

intptr_t TMainForm::windowProc(const ui::WindowMessage& message) {
    switch (message.id) {
        case kMsgShowBox: {
            const auto& text = *reinterpret_cast<const std::string*>(message.lParam);
            // A wParam past the table's end falls back to the error style.
            const BoxStyle& style = message.wParam < std::size(kBoxStyles)
                                        ? kBoxStyles[message.wParam]
                                        : kBoxStyles[kBoxError];
            return ui::messageBox(text, kAppTitle, style.buttons, style.icon);
        }
        case kMsgSetProgress:
            setPosition(kProgressBar, static_cast<int>(message.wParam));
            return 0;
        case kMsgRepaint:
            return 0;
        case kMsgUpdateEnded:
            if (worker_) {
                lastReport_ = worker_->report();
                // Resetting destroys the worker, whose destructor joins the thread; the thread has
                // already posted its last message.
                worker_.reset();
            }
            setEnabled(kLoadButton, true);
            setText(kLabel1, "");
            if (closePending_) endDialog(kModalResultClose);
            return 0;
        default:
            return 0;
    }
}

}  // namespace vendrik
