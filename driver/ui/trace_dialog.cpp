#include "driver/ui/trace_dialog.h"

#include <algorithm>
#include <cstdio>

#include "driver/session/state.h"
#include "driver/ui/trace.h"

namespace telvora {

namespace {
constexpr char kMaxEntry[] = "Max";
constexpr uint32_t kFirstListedSize = 128;
}  // namespace

void CTraceDlg::enableLimit(bool on) {
    setEnabled(IDC_TRACE_LIMIT, on);
    setEnabled(IDC_TRACE_LIMIT_LABEL, on);
}

void CTraceDlg::onInit() {
    const Settings& s = settings();
    setChecked(IDC_TRACE_ENABLE, s.traceEnable != 0);
    enableLimit(s.traceEnable != 0);
    clearEntries(IDC_TRACE_LIMIT);
    sizeEntries_ = 0;
    for (uint32_t size = kFirstListedSize; size < ipCaps().traceBufferSize; size *= 2) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%u Bytes", static_cast<unsigned>(size));
        addEntry(IDC_TRACE_LIMIT, entry);
        ++sizeEntries_;
    }
    addEntry(IDC_TRACE_LIMIT, kMaxEntry);
    int index = sizeEntries_;
    for (size_t i = 0; i < kTraceSizeCount; ++i)
        if (kTraceSizes[i].code == s.traceSize) index = std::min(static_cast<int>(i), sizeEntries_);
    setSelection(IDC_TRACE_LIMIT, index);
}

void CTraceDlg::onClick(int id) {
    if (id == IDC_TRACE_ENABLE) enableLimit(checked(IDC_TRACE_ENABLE));
}

void CTraceDlg::onOk() {
    Settings& s = settings();
    s.traceEnable = checked(IDC_TRACE_ENABLE) ? 1 : 0;
    const int index = selection(IDC_TRACE_LIMIT);
    const bool listed =
        index >= 0 && index < sizeEntries_ && static_cast<size_t>(index) < kTraceSizeCount;
    s.traceSize = listed ? kTraceSizes[index].code : kTraceSizeMax;
    endDialog(platform::ui::kIdOk);
}

bool runTraceSettingsDialog() {
    CTraceDlg dialog;
    return dialog.doModal() == platform::ui::kIdOk;
}

}  // namespace telvora
