#pragma once

#include <QString>

// The product's own name: captions the single-instance message and the storage layer's
// message boxes, whatever the configured title says.
inline const QString messageTitle = QStringLiteral("Voralin");
