#pragma once
// How the balloon's text is broken into lines: wrapped to the text field's width and cut
// with an ellipsis where a long message would make the balloon too tall.

#include <QFont>
#include <QString>
#include <Qt>
#include <cstddef>
#include <string_view>

namespace platform::ui {

// The most lines a balloon shows, however tall the screen.
inline constexpr int balloonMaxLines = 12;

// Lines that fit a text of lineSpacing in a third of screenHeight, after the view's own
// vertical margins (`reserved`): at most balloonMaxLines, at least one.
int balloonLineLimit(double lineSpacing, double screenHeight, double reserved);

// The longest grapheme cluster a balloon draws whole, in UTF-16 code units: room for any
// emoji sequence; a longer pile of combining marks is drawn as a blob however tall it is.
inline constexpr qsizetype balloonMaxClusterLength = 32;

// The most of a message a balloon takes, in UTF-8 bytes: more than its lines can show even
// of clusters balloonMaxClusterLength long, so that a message of any length (the service's
// lines have none) costs the balloon a bounded amount of memory.
inline constexpr std::size_t balloonMaxTextBytes = 64 * 1024;

// text cut to at most balloonMaxTextBytes, at the start of a UTF-8 sequence; `cut` tells
// whether anything was left out.
QString balloonTextTaken(std::string_view text, bool* cut = nullptr);

// The part of text that can possibly show in maxLines lines `width` pixels wide: whole
// grapheme clusters (each cut to balloonMaxClusterLength), no more of them than there are
// pixels in those lines plus one line, since a visible cluster is at least a pixel wide.
// Clusters drawn without width (format characters, marks with nothing under them) are not
// counted; as many of them as of the others are kept, the rest left out. So a message of any
// length is laid out in bounded time.
QString balloonTextThatCanShow(const QString& text, int width, int maxLines);

// text laid out `width` wide in `font`: broken at word boundaries, inside a word (a long
// path) only where it is wider than the line, the lines joined by '\n'. Beyond maxLines the
// last line shown ends with an ellipsis, as it does when balloonTextThatCanShow cut the text. Line
// breaks in the text are kept; the direction is the one the text will be drawn with, so that mixed
// texts break where they will be drawn.
QString fitBalloonText(const QString& text, const QFont& font, int width, int maxLines,
                       Qt::LayoutDirection direction = Qt::LeftToRight);

} // namespace platform::ui
