#pragma once

class QWidget;

namespace platform {

// Moves the top-level window so that its frame is centred over the window
// over when that is shown, otherwise over the available area of the screen
// (over's screen, else its own, else the primary one). Window systems that
// place windows themselves (Wayland) may ignore the move.
void CentreWindow(QWidget& window, const QWidget* over);

// Moves the top-level window beside the shown window `over` without
// covering it: below it, centred across it, where the screen's available
// area has room, else above it; where neither has room, or over is not
// shown, as CentreWindow does.
void PlaceBeside(QWidget& window, const QWidget* over);

}  // namespace platform
