/*
 * Creates the folder on demand; the path is fixed when the code is built.
 */
#include "ui/ReviewScreenshot.hpp"

#include <QDir>

namespace quarn {

bool saveForReview(const QImage& picture, const QString& fileName)
{
    QDir folder(QUARN_SCREENSHOT_DIR);
    return folder.mkpath(".") && picture.save(folder.filePath(fileName));
}

}  // namespace quarn
