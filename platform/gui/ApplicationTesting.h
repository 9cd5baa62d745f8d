#pragma once

#include <QString>

#include "platform/system/Hook.h"

// Test seams of the application object (Application.cpp); for tests only.
namespace applicationtesting {

// Stands in for the application's error box: gets the box's text and
// caption, and no box is shown.
using ErrorBox = platform::Hook<void(const QString& text, const QString& caption)>;
extern ErrorBox errorBox;

}  // namespace applicationtesting
