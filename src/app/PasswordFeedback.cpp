/*
 * Scores a new password from 0 to 5 and maps that score to a label and a colour. One point is
 * given for length and one each for an upper-case letter, a lower-case letter, a decimal digit and
 * any character outside the letter, mark and number categories. The label and colour both read
 * strength, so they always agree.
 */
#include "app/PasswordFeedback.h"

#include "platform/TextTools.h"
#include <QCoreApplication>
#include <QStringView>

namespace {
// Marks count as alphanumeric, so a letter written with a combining accent does not score as a
// symbol.
bool isAlphanumeric(QChar::Category category)
{
    switch (category) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}
} // namespace

bool PasswordFeedback::meetsLength() const
{
    // The count from TextTools::graphemeCount must exceed 11, so at least 12 is needed.
    return TextTools::graphemeCount(password) > 11;
}

bool PasswordFeedback::confirmationMatches() const
{
    // An empty confirmation never matches, even when the password is empty too.
    return !confirmation.isEmpty() && confirmation == password;
}

int PasswordFeedback::strength() const
{
    bool upper = false, lower = false, digit = false, symbol = false;
    // toUcs4 yields whole code points, so a character written as a surrogate pair is classified
    // once, by its real category.
    for (const char32_t codePoint : password.toUcs4()) {
        const QChar::Category category = QChar::category(codePoint);
        upper = upper || category == QChar::Letter_Uppercase;
        lower = lower || category == QChar::Letter_Lowercase;
        digit = digit || category == QChar::Number_DecimalDigit;
        // Spaces and punctuation fall outside the listed categories, so they earn the symbol
        // point.
        symbol = symbol || !isAlphanumeric(category);
    }
    // For example, "Hello world!" has 12 characters: length 1, upper 1, lower 1, digit 0, and
    // symbol 1 (for the space or "!"), which scores 4, "Good".
    return int(meetsLength()) + int(upper) + int(lower) + int(digit) + int(symbol);
}

QString PasswordFeedback::strengthLabel() const
{
    switch (strength()) {
    case 0:
    case 1:
        return QCoreApplication::translate("PasswordFeedback", "Weak");
    case 2:
    case 3:
        return QCoreApplication::translate("PasswordFeedback", "Fair");
    case 4:
        return QCoreApplication::translate("PasswordFeedback", "Good");
    default:
        return QCoreApplication::translate("PasswordFeedback", "Strong");
    }
}

QColor PasswordFeedback::strengthColor() const
{
    switch (strength()) {
    case 0:
    case 1:
        return QColor(0xFF, 0x3B, 0x30); // red
    case 2:
    case 3:
        return QColor(0xFF, 0x95, 0x00); // orange
    case 4:
        return QColor(0x00, 0x7A, 0xFF); // blue
    default:
        return QColor(0x34, 0xC7, 0x59); // green
    }
}
