#include "ui/resources.h"

#include <QImageReader>
#include <QPixmap>
#include <QString>

// Q_INIT_RESOURCE must be used outside a namespace.
static void initVycistiResources() {
    Q_INIT_RESOURCE(vycisti);
}

namespace vycisti {

void initResources() {
    initVycistiResources();
}

QIcon applicationIcon() {
    QIcon icon;
    // Read as PNG outright: otherwise every image format plugin is asked whether it knows the
    // file, and loaded for it, which costs the window's start more than the pictures do.
    for (int size : {16, 24, 32, 48, 256}) {
        QImageReader reader(QStringLiteral(":/icons/vycisti-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace vycisti
