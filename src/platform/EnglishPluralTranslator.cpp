/*
 * Answers Qt's plural lookups only for source texts marked with "(s)". It installs at most one
 * such translator, as a child of the application object.
 */
#include "platform/EnglishPluralTranslator.h"

#include <QCoreApplication>

QString EnglishPluralTranslator::translate(const char *, const char *sourceText, const char *, int n) const
{
    if (n < 0 || !sourceText)
        return {};
    const QString source = QString::fromUtf8(sourceText);
    if (!source.contains(u"(s)"))
        return {};
    // English: one is singular, every other count (zero included) takes the plural.
    QString text = source;
    // For n == 1 "%n profile(s)" becomes "%n profile", for 0 or 2 "%n profiles"; an empty answer
    // leaves the text to Qt.
    return text.replace(QStringLiteral("(s)"), n == 1 ? QString() : QStringLiteral("s"));
}

void EnglishPluralTranslator::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application ||
        application->findChild<EnglishPluralTranslator *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    QCoreApplication::installTranslator(new EnglishPluralTranslator(application));
}
