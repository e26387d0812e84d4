#pragma once

#include <QImage>
#include <QString>

namespace quarn {

// Writes a picture the tests take for a person to look at into the build's screenshot folder
// (never the working folder); false when it could not be written.
bool saveForReview(const QImage& picture, const QString& fileName);

}  // namespace quarn
