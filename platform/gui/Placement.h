#pragma once

class QWidget;

namespace platform {

// Moves the top-level window so that its frame is centred over the window
// over when that is shown, otherwise over the available area of the screen
// (over's screen, else its own, else the primary one). Window systems that
// place windows themselves (Wayland) may ignore the move.
void CentreWindow(QWidget& window, const QWidget* over);

}  // namespace platform
