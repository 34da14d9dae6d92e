#include "platform/ui/balloon/LabelTextField.h"

#include "platform/ui/balloon/BalloonText.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QScreen>

namespace platform::ui {

namespace {

const QChar ellipsis(0x2026);

// The width the label's lines may take: what the view's layout gives it at the view's width.
// A hidden view has not laid itself out since its last resize, so the layout is asked here.
int lineWidth(QLabel& label) {
    QWidget* view = label.parentWidget();
    if (view && view->layout())
        view->layout()->setGeometry(view->rect());
    return label.contentsRect().width() - 2 * label.margin();
}

// Room the view keeps above and below the label: its layout's margins.
int verticalMargins(const QLabel& label) {
    const QWidget* view = label.parentWidget();
    if (!view || !view->layout())
        return 0;
    const QMargins m = view->layout()->contentsMargins();
    return m.top() + m.bottom();
}

} // namespace

void LabelTextField::setTextColor(Color color) {
    if (!label_)
        return;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(float(color.red), float(color.green),
                                                            float(color.blue), float(color.alpha)));
    label_->setPalette(palette);
}

void LabelTextField::setText(const std::string& text) {
    if (!label_)
        return;
    // Plain text: no markup from the service. Of a long line only what can show: the label
    // keeps its text and its name until the next one.
    bool cut = false;
    QString taken = balloonTextTaken(text, &cut);
    const int width = lineWidth(*label_);
    if (!label_->wordWrap() || width <= 0) {
        if (cut)
            taken += ellipsis;
        label_->setAccessibleName(taken);
        label_->setText(taken);
        return;
    }
    const QScreen* screen = label_->screen();
    const double screenHeight = screen ? screen->availableGeometry().height() : 1e6;
    const int maxLines = balloonLineLimit(QFontMetricsF(label_->font()).lineSpacing(), screenHeight,
                                          verticalMargins(*label_));
    // What a screen reader says: the text, not the lines it is broken into here; of a text
    // too long to show whole, the part that can show, and that there is more.
    QString spoken = balloonTextThatCanShow(taken, width, maxLines);
    if (cut || spoken.size() < taken.size()) {
        spoken += ellipsis;
        // The lines end with an ellipsis even where the cut part would all have shown.
        if (cut)
            taken += ellipsis;
    }
    label_->setAccessibleName(spoken);
    label_->setText(
        fitBalloonText(taken, label_->font(), width, maxLines, label_->layoutDirection()));
}

} // namespace platform::ui
