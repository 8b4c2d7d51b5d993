#pragma once

#include <QIcon>
#include <QImage>

namespace vostrel {

// The 64 x 64 window icon shared by both windows.
QIcon windowIcon();

// The greyscale 350 x 211 picture of the information window.
QImage satellitePicture();

} // namespace vostrel
