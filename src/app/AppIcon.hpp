#pragma once

#include <QIcon>
#include <QImage>

namespace quarn {

// The application's icon: a display and a phone beside it, in white on a rounded blue square,
// drawn at the sizes the desktop asks for (window lists, dialogs, the settings window's header).
class AppIcon {
public:
    // Square pictures of these sides, in pixels.
    static constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};

    static QImage image(int side);
    static QIcon icon();
};

}  // namespace quarn
