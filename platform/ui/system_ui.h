#pragma once
// What frontend() and responder() give when the program installed nothing:
// the system's own dialogs and boxes. On Windows these are real windows and
// MessageBoxA, as the DLLs show them inside the IDE; elsewhere the headless
// stand-ins. A program that must never open a window (a batch run)
// installs the headless ones itself.
//
//   platform::ui::setFrontend(&platform::ui::headlessFrontend());

namespace platform::ui {

class Frontend;
class Responder;

Frontend& headlessFrontend();    // cancels every modal dialog
Responder& headlessResponder();  // takes each box's first button

Frontend& systemFrontend();
Responder& systemResponder();

}  // namespace platform::ui
