#pragma once

#include <QString>

#include "platform/system/Exception.h"
#include "platform/system/Hook.h"

// The printer's test seam; Printer.cpp and tests include this, the program
// does not.
namespace platform {

// Called before each text a job draws (TPrinterCanvas::TextOut and
// TabbedTextOut), on the thread that draws, with the text: what it raises,
// the drawing call raises, instead of drawing. A job takes a copy of the
// function in place when it begins (BeginDoc) and keeps it to its end.
extern Hook<void(const QString& text)> beforeDrawing;

// A job begun while an instance lives draws `succeeding` texts and then
// raises Exception(message) at every further one.
class PrintDrawingFailure {
public:
    PrintDrawingFailure(int succeeding, const QString& message)
        : scope_(beforeDrawing, [succeeding, message](const QString&) mutable {
              if (succeeding-- <= 0) {
                  throw Exception(message);
              }
          }) {}

private:
    Hook<void(const QString&)>::Scope scope_;
};

}  // namespace platform
