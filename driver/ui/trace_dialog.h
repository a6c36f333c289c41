#pragma once
// The trace settings dialog of the "Hardware Trace" menu entry: trace on or
// off and how much of the IP's trace buffer a run may fill.

#include "platform/ui/dialog.h"

namespace telvora {

enum : int {
    IDC_TRACE_ENABLE = 5082,
    IDC_TRACE_LIMIT_LABEL = 5133,
    IDC_TRACE_LIMIT = 5132,
};

inline constexpr platform::ui::ControlTemplate TRACE_CONTROLS[] = {
    {IDC_TRACE_ENABLE, platform::ui::ControlKind::CheckBox, {20, 14, 60, 10}, "Enable", 0},
    {IDC_TRACE_LIMIT_LABEL, platform::ui::ControlKind::Static, {20, 33, 40, 8}, "Buffer limit", 0},
    {IDC_TRACE_LIMIT, platform::ui::ControlKind::DropDownList, {61, 31, 70, 60}, "", 0},
    {platform::ui::kIdOk,
     platform::ui::ControlKind::PushButton,
     {37, 58, 50, 14},
     "OK",
     platform::ui::kStyleDefault},
    {platform::ui::kIdCancel, platform::ui::ControlKind::PushButton, {95, 58, 50, 14}, "Cancel", 0},
};

inline constexpr platform::ui::DialogTemplate TRACE_DIALOG{5016, "Hardware Trace settings..", 186,
                                                           79, TRACE_CONTROLS};

class CTraceDlg : public platform::ui::Dialog {
  public:
    CTraceDlg() : Dialog(TRACE_DIALOG) {}

  protected:
    void onInit() override;
    void onClick(int id) override;
    void onOk() override;

  private:
    void enableLimit(bool on);
    int sizeEntries_ = 0;  // "%d Bytes" entries before "Max"
};

// Modal; OK changes the trace settings (true), Cancel nothing (false).
bool runTraceSettingsDialog();

}  // namespace telvora
