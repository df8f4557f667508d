#pragma once

#include <QColor>
#include <QString>

// Strength rules for a new password: one point each for length, upper case, lower case, digit and symbol.
struct PasswordFeedback
{
    QString password;
    QString confirmation;

    int strength() const;
    QString strengthLabel() const;
    QColor strengthColor() const;

    bool meetsLength() const;
    bool confirmationMatches() const;
    bool isStrong() const { return strength() == 5; }
};
