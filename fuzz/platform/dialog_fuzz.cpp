// Arbitrary user-action lines against a dialog: nothing may crash and the
// dialog's state stays consistent (a selection is always an entry).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/dialog.h"

namespace {

using namespace platform::ui;

constexpr ControlTemplate kControls[] = {
    {10, ControlKind::Radio, {0, 0, 10, 10}, "a", 0},
    {11, ControlKind::Radio, {0, 0, 10, 10}, "b", kStyleGroup},
    {12, ControlKind::CheckBox, {0, 0, 10, 10}, "c", 0},
    {13, ControlKind::Edit, {0, 0, 10, 10}, "", 0},
    {14, ControlKind::DropDownList, {0, 0, 10, 10}, "", 0},
    {15, ControlKind::PushButton, {0, 0, 10, 10}, "x", kStyleDisabled},
    {1, ControlKind::PushButton, {0, 0, 10, 10}, "OK", kStyleDefault},
};
constexpr DialogTemplate kTemplate{100, "Fuzz", 100, 100, kControls};

class FuzzDialog : public Dialog {
  public:
    FuzzDialog() : Dialog(kTemplate) {}

  protected:
    void onInit() override {
        addEntry(14, "1");
        addEntry(14, "2");
    }
    void onClick(int id) override {
        if (id == 12) setEnabled(13, !checked(12));
    }
    void onOk() override {}  // stays open so every line is applied
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzDialog dialog;
    dialog.create();
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        (void)applyAction(dialog, input.substr(start, end - start));
        start = end + 1;
        int sel = dialog.selection(14);
        if (sel < -1 || sel >= static_cast<int>(dialog.entries(14).size())) std::abort();
    }
    dialog.destroy();
    return 0;
}
