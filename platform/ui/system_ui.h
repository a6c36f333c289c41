#pragma once
// What frontend() and responder() give when the program installed nothing:
// the system's own dialogs and boxes. On Windows these are real windows and
// MessageBoxA, as the DLLs show them inside the IDE; elsewhere the headless
// stand-ins. A program that must never open a window (a batch run)
// installs the headless ones itself.
//
//   platform::ui::setFrontend(&platform::ui::headlessFrontend());

#include <cstdint>

namespace platform::ui {

class Dialog;
class Frontend;
class Responder;

Frontend& headlessFrontend();    // cancels every modal dialog
Responder& headlessResponder();  // takes each box's first button

Frontend& systemFrontend();
Responder& systemResponder();

// The window that owns the system's dialogs and boxes from now on (a
// library's host window); 0: the active one. Nothing without windows.
void setOwnerWindow(intptr_t window);

// The window a program's main form is seen in: its own where the system
// front-end shows it, else the console's on Windows; elsewhere the form's
// handle. A second instance brings it to the front (restored when minimised;
// nothing without windows).
intptr_t mainWindowOf(const Dialog& form);
void bringToFront(intptr_t window);

}  // namespace platform::ui
