// app-icon: writes the application's icon, as the program draws it, into a folder laid out like
// the hicolor icon theme (<folder>/<N>x<N>/apps/jp.kalveno.quarn.png for every size the program
// draws), for installation.
//
//   app-icon FOLDER

#include "app/AppIcon.hpp"
#include "platform/linux/LinuxPlatform.hpp"

#include <QDir>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: app-icon FOLDER\n");
        return 2;
    }
    const QDir theme(QString::fromLocal8Bit(argv[1]));
    const QString name = QString::fromUtf8(quarn::linux_desktop::kApplicationId) + ".png";
    for (int side : quarn::AppIcon::kSides) {
        const QString folder = QStringLiteral("%1x%1/apps").arg(side);
        if (!theme.mkpath(folder) || !quarn::AppIcon::image(side).save(theme.filePath(folder + "/" + name))) {
            std::fprintf(stderr, "app-icon: cannot write %s\n", qPrintable(theme.filePath(folder + "/" + name)));
            return 1;
        }
    }
    return 0;
}
