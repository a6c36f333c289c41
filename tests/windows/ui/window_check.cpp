/*
 * Compares an open dialog window with its template. Each template control's rectangle is mapped to
 * pixels by the dialog's own font, and each child window's rectangle is read back in the dialog's
 * client coordinates. The nth child in z-order is paired with the nth template control, so this
 * relies on the controls having been created in template order. The rows can be printed as a
 * report or reduced to a single verdict.
 */
#include "tests/windows/ui/window_check.h"

#include <windows.h>

#include <cstdio>

namespace tlvtest {

std::vector<Placement> placements(intptr_t dialogWindow, const platform::ui::DialogTemplate& tmpl) {
    HWND dialog = reinterpret_cast<HWND>(dialogWindow);
    std::vector<Placement> rows;
    // Walks the children from the first in z-order, one step for each template control.
    HWND child = GetWindow(dialog, GW_CHILD);
    for (size_t i = 0; i < tmpl.controlCount; ++i) {
        const platform::ui::ControlTemplate& c = tmpl.controls[i];
        Placement row{c.id, "", {0, 0, 0, 0}, {-1, -1, -1, -1}, false};
        // The dialog manager maps the origin and the size, not the far corner.
        RECT want{c.rect.x, c.rect.y, c.rect.width, c.rect.height};
        MapDialogRect(dialog, &want);
        row.expected[0] = want.left;
        row.expected[1] = want.top;
        row.expected[2] = want.left + want.right;
        row.expected[3] = want.top + want.bottom;
        // With fewer children than controls, the remaining rows keep an actual of -1 and stay not
        // in place.
        if (child != nullptr) {
            char name[64] = {};
            GetClassNameA(child, name, sizeof name);
            row.windowClass = name;
            RECT got;
            GetWindowRect(child, &got);
            POINT corners[2] = {{got.left, got.top}, {got.right, got.bottom}};
            ScreenToClient(dialog, &corners[0]);
            ScreenToClient(dialog, &corners[1]);
            row.actual[0] = corners[0].x;
            row.actual[1] = corners[0].y;
            row.actual[2] = corners[1].x;
            row.actual[3] = corners[1].y;
            const bool list = c.kind == platform::ui::ControlKind::DropDownList;
            row.inPlace = row.actual[0] == row.expected[0] && row.actual[1] == row.expected[1] &&
                          row.actual[2] == row.expected[2] &&
                          (list || row.actual[3] == row.expected[3]) &&
                          static_cast<uint16_t>(GetDlgCtrlID(child)) == static_cast<uint16_t>(c.id);
            child = GetWindow(child, GW_HWNDNEXT);
        }
        rows.push_back(row);
    }
    return rows;
}

std::string placementReport(const std::vector<Placement>& rows) {
    std::string out;
    for (const Placement& r : rows) {
        char line[160];
        std::snprintf(
            line, sizeof line, "%6d %-18s want %4d,%4d-%4d,%4d  got %4d,%4d-%4d,%4d  %s\n", r.id,
            r.windowClass.c_str(), r.expected[0], r.expected[1], r.expected[2], r.expected[3],
            r.actual[0], r.actual[1], r.actual[2], r.actual[3], r.inPlace ? "ok" : "MISPLACED");
        out += line;
    }
    return out;
}

bool allInPlace(const std::vector<Placement>& rows) {
    for (const Placement& r : rows)
        if (!r.inPlace) return false;
    // No rows counts as a failure, so an empty template or a window that was never read does not
    // pass.
    return !rows.empty();
}

}  // namespace tlvtest
