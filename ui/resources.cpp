#include "ui/resources.h"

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
    for (int size : {16, 24, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/vycisti-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace vycisti
