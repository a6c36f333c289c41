#pragma once
// The Main Clock dialog: instruction and clock-period counts, the off-chip
// code range and the processor select.

#include "simulator/core/dialog.h"

namespace tlv51 {

namespace clockid {
inline constexpr int kInstructionsLabel = 3336;
inline constexpr int kInstructions = 3338;
inline constexpr int kPeriodsLabel = 3337;
inline constexpr int kPeriods = 3339;
inline constexpr int kBegin = 3332;
inline constexpr int kEnd = 3333;
inline constexpr int kProcessorGroup = 3355;
inline constexpr int kQz8051 = 3334;
inline constexpr int kQz80390 = 3335;
}  // namespace clockid

class CDClock : public UnitDialog {
  public:
    explicit CDClock(DialogSlot& slot);
    void refresh() override;

  protected:
    void setUp() override;
    void onFocusLost(int id) override;
    void onClick(int id) override;
};

extern DialogSlot clockDialog;

}  // namespace tlv51
