#pragma once

#include <QRect>

namespace vostrel {

// Places and sizes of the windows are kept in twips, as the layouts were drawn;
// one logical pixel is 15 twips (96 dots per inch).
constexpr int fromTwips(int twips)
{
    return twips / 15;
}

constexpr QRect twipsRect(int left, int top, int width, int height)
{
    return {fromTwips(left), fromTwips(top), fromTwips(width), fromTwips(height)};
}

} // namespace vostrel
