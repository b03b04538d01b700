// Where a top-level window is on the screen, as the display server has it,
// and the server's events that tell a window may have moved.
#pragma once

#include <QtGui/qwindowdefs.h>
#include <QPoint>
#include <optional>

class QByteArray;
class QWidget;

namespace jw {

// The place of the window's top left corner on the screen, asked of the X
// server. A window manager that takes the window into a frame of its own
// moves the frame, and Qt's own record of the window's place can stay where
// the window sat inside the frame; the server knows. Nothing when the window
// has not been made or the display is not X (offscreen in tests).
std::optional<QPoint> WindowPlaceOnScreen(const QWidget& window);

// A stand-in a test puts in for the server's answer to WindowPlaceOnScreen;
// null asks the server again.
using WindowPlaceSource = std::optional<QPoint> (*)(const QWidget& window);
void SetWindowPlaceSource(WindowPlaceSource source);

// The window whose place on the screen the server event (as a native event
// filter gets it) may have changed: it was moved, resized, taken into a
// window manager's frame or out of it, or the manager moved its frame.
// Nothing for any other event.
std::optional<WId> WindowMovedBy(const QByteArray& event_type, const void* message);

}  // namespace jw
