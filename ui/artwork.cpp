#include "artwork.h"

namespace vostrel {

QIcon windowIcon()
{
    return {}; // TODO
}

QImage satellitePicture()
{
    return QImage(350, 211, QImage::Format_Grayscale8); // TODO
}

} // namespace vostrel
