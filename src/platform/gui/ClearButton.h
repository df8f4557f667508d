#pragma once

class QLineEdit;
class QString;

namespace knackmap::platform {

// Gives the field its clear button, named for assistive technology: Qt's own button has only an icon.
void enableClearButton(QLineEdit *field, const QString &accessibleName);

} // namespace knackmap::platform
