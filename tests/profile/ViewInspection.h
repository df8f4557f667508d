/*
 * Reads back what a built view shows by widget type and object name, so tests can check content
 * without knowing its layout. named and labelText look up a child by objectName. chipTitles
 * collects ProfileChip titles in findChildren order. richTextProblem returns an empty string when
 * the view passes, and otherwise a message quoting the first offending text.
 */
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

#include "profile/ElidedLabel.h"
#include "profile/ProfileChip.h"
#include "profile/ProfileWidgets.h"

// Reading back what a view shows.
namespace inspection {

template <typename T>
T *named(const QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

inline QString labelText(const QWidget *root, const QString &name)
{
    const auto *label = root->findChild<knackmap::profile::ElidedLabel *>(name);
    // A missing label gives an empty QString, the same result as a label with no text.
    return label ? label->text() : QString();
}

inline QStringList chipTitles(const QWidget *root)
{
    QStringList titles;
    for (const auto *chip : root->findChildren<knackmap::profile::ProfileChip *>())
        titles << chip->title();
    return titles;
}

// Every text widget draws plain text; tooltips that carry outside text are escaped.
inline QString richTextProblem(const QWidget *root, const QString &hostile)
{
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        // Only labels whose format is not PlainText and whose text Qt::mightBeRichText takes for
        // markup are reported.
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(label->text()))
            return QStringLiteral("rich label: ") + label->text();
    }
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *widget : widgets) {
        const QString tip = widget->toolTip();
        // An empty hostile string skips the tooltip check.
        if (!hostile.isEmpty() && tip.contains(hostile))
            return QStringLiteral("unescaped tooltip: ") + tip;
    }
    return {};
}

} // namespace inspection
