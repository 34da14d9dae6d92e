#pragma once
// How the balloon's text is broken into lines: wrapped to the text field's width and cut
// with an ellipsis where a long message would make the balloon too tall.

#include <QFont>
#include <QString>
#include <Qt>

namespace platform::ui {

// The most lines a balloon shows, however tall the screen.
inline constexpr int balloonMaxLines = 12;

// Lines that fit a text of lineSpacing in a third of screenHeight, after the view's own
// vertical margins (`reserved`): at most balloonMaxLines, at least one.
int balloonLineLimit(double lineSpacing, double screenHeight, double reserved);

// text laid out `width` wide in `font`: broken at word boundaries, inside a word (a long
// path) only where it is wider than the line, the lines joined by '\n'. Beyond maxLines the
// last line shown ends with an ellipsis. Line breaks in the text are kept; the direction is
// the one the text will be drawn with, so that mixed texts break where they will be drawn.
QString fitBalloonText(const QString& text, const QFont& font, int width, int maxLines,
                       Qt::LayoutDirection direction = Qt::LeftToRight);

} // namespace platform::ui
