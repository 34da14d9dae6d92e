#include "platform/ui/balloon/BalloonText.h"

#include <QFontMetricsF>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

QString withoutTrailingSpace(QString line) {
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1).isSpace() || line.at(end - 1) == QChar::LineSeparator))
        --end;
    line.truncate(end);
    return line;
}

} // namespace

QString balloonTextTaken(std::string_view text, bool* cut) {
    std::size_t end = text.size();
    if (end > balloonMaxTextBytes) {
        end = balloonMaxTextBytes;
        // Back to the first byte of the sequence that would be split.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    if (cut)
        *cut = end < text.size();
    return QString::fromUtf8(text.data(), qsizetype(end));
}

int balloonLineLimit(double lineSpacing, double screenHeight, double reserved) {
    if (lineSpacing <= 0)
        return balloonMaxLines;
    const int fit = int(std::floor((screenHeight / 3 - reserved) / lineSpacing));
    return std::clamp(fit, 1, balloonMaxLines);
}

namespace {

// A cluster drawn without width: format characters alone (a zero-width space, direction
// marks, a byte order mark) or marks with nothing under them. Taking a wide one for such
// only keeps more of the text.
bool drawsNoWidth(QStringView cluster) {
    for (const uint c : cluster.toUcs4()) {
        const auto category = QChar::category(c);
        if (category != QChar::Other_Format && category != QChar::Mark_NonSpacing &&
            category != QChar::Mark_Enclosing)
            return false;
    }
    return true;
}

struct CanShow {
    QString text;
    bool cut = false; // something that could have shown was left out
};

CanShow textThatCanShow(const QString& text, int width, int maxLines) {
    const qsizetype maxClusters = qsizetype(std::max(width, 1)) * (std::max(maxLines, 1) + 1);
    if (text.size() <= maxClusters)
        return {text}; // fewer code units than the bound, so fewer clusters too
    CanShow shown;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // Clusters without width do not count against the visible ones; they have a bound of
    // their own, past which they are left out.
    qsizetype visible = 0, invisible = 0;
    while (start < text.size()) {
        if (visible == maxClusters) {
            shown.cut = true;
            break;
        }
        const qsizetype end = clusters.toNextBoundary();
        qsizetype keep = std::min(end - start, balloonMaxClusterLength);
        // Never half a surrogate pair.
        if (keep < end - start && text.at(start + keep - 1).isHighSurrogate())
            --keep;
        const QStringView cluster = QStringView(text).mid(start, keep);
        const bool whole = keep == end - start;
        start = end;
        if (!drawsNoWidth(cluster)) {
            ++visible;
        } else if (invisible == maxClusters) {
            continue;
        } else {
            ++invisible;
        }
        shown.text += cluster;
        shown.cut = shown.cut || !whole;
    }
    return shown;
}

} // namespace

QString balloonTextThatCanShow(const QString& text, int width, int maxLines) {
    return textThatCanShow(text, width, maxLines).text;
}

QString fitBalloonText(const QString& text, const QFont& font, int width, int maxLines,
                       Qt::LayoutDirection direction) {
    // QTextLayout breaks lines at LineSeparator only; a service may send either form.
    auto [source, shortened] = textThatCanShow(text, width, maxLines);
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    source.replace(QLatin1Char('\n'), QChar::LineSeparator);

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    QTextLayout layout(source, font);
    layout.setTextOption(option);
    QStringList lines;
    qsizetype cutAt = -1; // where the text goes on past the last line shown
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (lines.size() == std::max(maxLines, 1)) {
            cutAt = line.textStart();
            break;
        }
        line.setLineWidth(width);
        lines << withoutTrailingSpace(source.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();

    if (cutAt >= 0 || (shortened && !lines.isEmpty())) {
        // The last line takes what follows too, as far as it fits, and says that there is more.
        const qsizetype lastStart = layout.lineAt(int(lines.size()) - 1).textStart();
        QString rest = source.mid(lastStart);
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QFontMetricsF metrics(font);
        const QString ellipsis(QChar(0x2026));
        QString last = metrics.elidedText(rest.simplified(), Qt::ElideRight, width);
        // Everything after the line fitted once the breaks became spaces: still say so.
        if (!last.endsWith(ellipsis))
            last = metrics.elidedText(withoutTrailingSpace(lines.last()) + ellipsis, Qt::ElideRight,
                                      width);
        lines.last() = last;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace platform::ui
