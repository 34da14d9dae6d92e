#pragma once
// The product's icon, the picture of the agent's status item and of its application entry:
// a blue rounded square with a white arrow pointing up, drawn at any size with its edges
// on whole pixels, so that small sizes stay sharp.

#include <QImage>

namespace menulet::statusicon {

QImage drawStatusIcon(int size);

} // namespace menulet::statusicon
