#include "console/model/ConsoleSnapshot.h"

#include <utility>

ConsoleSnapshot::ConsoleSnapshot() : lines_(std::make_shared<const LineIndex>()) {}

ConsoleSnapshot::ConsoleSnapshot(TextSnapshot text, std::shared_ptr<const LineIndex> lines)
    : text_(std::move(text)), lines_(std::move(lines)) {}

QByteArray ConsoleSnapshot::Line(qint64 index) const {
    return displayline::Read(text_, *lines_, index, kLineReadMax);
}
