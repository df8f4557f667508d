#pragma once

#include <QString>

// The sign-in and registration form.
struct LoginDraft
{
    QString email;
    QString password;
    QString confirmPassword;
    QString displayName;
};
