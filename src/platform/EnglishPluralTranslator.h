#pragma once

#include <QTranslator>

// The English plural forms of the application's own texts. Counted texts are written once with "(s)"
// where English adds the plural ending ("%n profile(s)") and asked for with their count, as Qt's plural
// handling expects; without a translation for them Qt would show the "(s)" as it stands. This answers
// for those texts only; a translation installed later is asked first.
class EnglishPluralTranslator : public QTranslator
{
    Q_OBJECT

public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // Installs one translator into the running application; later calls change nothing.
    static void install();
};
