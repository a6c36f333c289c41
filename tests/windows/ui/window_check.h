#pragma once
// Where the controls of an open dialog window really are, against their
// template rectangles mapped to pixels by the dialog's own font.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace tlvtest {

struct Placement {
    int id;
    std::string windowClass;
    int expected[4];  // left, top, right, bottom in the dialog's client pixels
    int actual[4];
    bool inPlace;
};

// One row per template control, in template order (the controls' z-order).
// A drop-down list's height is its closed field, not the template's height
// (which includes the dropped list), so only its other edges are compared.
std::vector<Placement> placements(intptr_t dialogWindow, const platform::ui::DialogTemplate& tmpl);

// "id class expected-rect actual-rect ok|MISPLACED" per row.
std::string placementReport(const std::vector<Placement>& rows);

bool allInPlace(const std::vector<Placement>& rows);

}  // namespace tlvtest
