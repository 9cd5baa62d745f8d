/*
 * Resolves a font into tables indexed by byte value, all in the constructor, so later lookups are
 * plain array reads. Each byte but TAB is tried in the requested font first and then through a
 * one-character text layout. TAB's advance and the tab stop come last, because they derive from
 * advances the loop has stored.
 */
#include "console/view/ConsoleGlyphs.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

ConsoleGlyphs::ConsoleGlyphs(const QFont& font) {
    QFont f = font;
    f.setKerning(false);
    const QFontMetrics metrics(f);
    ascent_ = metrics.ascent();
    lineHeight_ = std::max(1, metrics.height());

    // Characters the console font has come from it directly; for the others
    // a text layout picks the font the system falls back to. Laying out each
    // of the 256 characters would hold a font change up for tens of
    // milliseconds.
    const QRawFont own = QRawFont::fromFont(f);
    // When valid, this font takes slot 0, which the direct path below relies on.
    if (own.isValid()) {
        fonts_.push_back(own);
    }
    for (int b = 0; b < 256; ++b) {
        if (b == '\t') {
            continue;
        }
        const QChar shown(ShownChar(static_cast<unsigned char>(b)));
        if (own.isValid() && own.supportsCharacter(shown)) {
            const QList<quint32> indexes = own.glyphIndexesForString(QString(shown));
            // Glyph index 0 is the font's missing-character glyph, so it goes to the fallback too.
            if (!indexes.isEmpty() && indexes.front() != 0) {
                glyphs_[std::size_t(b)].font = 0;
                glyphs_[std::size_t(b)].index = indexes.front();
                const QList<QPointF> advances = own.advancesForGlyphIndexes({indexes.front()});
                // An advance of 7.6 becomes 8; 0.3, or an empty list read as 0, becomes 1.
                table_.advance[std::size_t(b)] =
                    std::max(1, int(std::lround(advances.value(0).x())));
                continue;
            }
        }
        QTextLayout layout(QString(shown), f);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Stays 1 if the layout yields no glyphs; the byte then keeps font -1.
        int advance = 1;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QList<quint32> indexes = run.glyphIndexes();
            if (indexes.isEmpty()) {
                continue;
            }
            const QRawFont raw = run.rawFont();
            // Characters that fall back to the same font share one entry.
            auto it = std::find(fonts_.begin(), fonts_.end(), raw);
            if (it == fonts_.end()) {
                fonts_.push_back(raw);
                it = fonts_.end() - 1;
            }
            glyphs_[std::size_t(b)].font = int(it - fonts_.begin());
            glyphs_[std::size_t(b)].index = indexes.front();
            const QList<QPointF> advances = raw.advancesForGlyphIndexes({indexes.front()});
            advance = std::max(1, int(std::lround(advances.value(0).x())));
            break;
        }
        table_.advance[std::size_t(b)] = advance;
    }
    table_.advance['\t'] = table_.advance[' '];
    // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
    table_.tabStop =
        TabStopFor([this](char c) { return table_.advance[static_cast<unsigned char>(c)]; });
}
