/*
 * Builds TradeloomProfile values for view tests to render. complete fills nearly every field.
 * empty sets only an id, a name and initials. hostile puts markup, script text and links with
 * javascript:, file: and custom schemes into text and link fields. longTexts starts from complete
 * and stretches names and texts beyond the room views have. Each is returned by value, so a test
 * may change its copy, and each carries its own id from 7 to 10.
 */
#pragma once

#include <QUrl>

#include "model/TradeloomProfile.h"

// Profiles the view tests draw: a complete one, an empty one, one full of hostile text and one with
// texts far longer than the views have room for.
namespace samples {

// Level defaults to Working, so most skills below give only an id and a name.
inline TradeloomSkill skill(qint64 id, const QString &name, SkillLevel level = SkillLevel::Working)
{
    return TradeloomSkill{id, name, level};
}

inline TradeloomProfile complete()
{
    TradeloomProfile p;
    p.id = 7;
    p.displayName = QStringLiteral("Mara Lindqvist");
    p.headline = QStringLiteral("Swift and AppKit developer, Mac admin for small studios");
    p.bio = QStringLiteral("I help creative teams keep their Macs fast and safe. Ask me about MDM, "
                           "automation with Shortcuts, or getting an old Mac Pro back to life.");
    p.city = QStringLiteral("Gothenburg");
    p.country = QStringLiteral("Sweden");
    p.latitude = 57.7089;
    p.longitude = 11.9746;
    p.isVisibleOnMap = true;
    p.accountType = AccountType::Business;
    p.mapVisibility = MapVisibility::Public;
    p.locationPrecision = LocationPrecision::Approximate;
    // The pin colour is a hex text that views must parse, unlike the invalid colour text in
    // hostile.
    p.pinColorHex = QStringLiteral("#AE1BC7");
    p.website = QUrl(QStringLiteral("https://lindqvist.example.org/about"));
    // The address has leading and trailing spaces, so views show how they treat surrounding
    // whitespace.
    p.publicEmail = QStringLiteral("  mara@lindqvist.example.org ");
    p.socialLinks = {
        SocialLink{1, QStringLiteral("GitHub"), QUrl(QStringLiteral("https://github.com/mara"))},
        SocialLink{2, QStringLiteral("Mastodon"), QUrl(QStringLiteral("https://social.example/@mara"))},
        SocialLink{3, QStringLiteral("YouTube channel"), QUrl(QStringLiteral("https://youtu.be/xyz"))}};
    p.skills = {skill(1, QStringLiteral("Swift"), SkillLevel::Expert), skill(2, QStringLiteral("AppKit")),
                skill(3, QStringLiteral("MDM"), SkillLevel::Advanced), skill(4, QStringLiteral("Shortcuts")),
                skill(5, QStringLiteral("Networking"), SkillLevel::Learning)};
    p.spokenLanguages = {QStringLiteral("Swedish"), QStringLiteral("English"), QStringLiteral("German")};
    p.macComputers = {QStringLiteral("MacBook Pro (14-inch, M3 Pro)"), QStringLiteral("Mac mini (M2)")};
    // The main computer is one of the entries in macComputers.
    p.mainComputer = QStringLiteral("MacBook Pro (14-inch, M3 Pro)");
    p.mainOSVersion = QStringLiteral("macOS 15");
    p.appleDevices = {QStringLiteral("iPhone 15 Pro"), QStringLiteral("iPad Air")};
    p.friendshipStatus = FriendshipStatus::Friends;
    p.role = UserRole::Moderator;
    p.avatarInitials = QStringLiteral("ML");
    return p;
}

// Every field not set here keeps its default, which tests the views' empty states.
inline TradeloomProfile empty()
{
    TradeloomProfile p;
    p.id = 8;
    p.displayName = QStringLiteral("Quiet Member");
    p.avatarInitials = QStringLiteral("QM");
    return p;
}

// A named constant so a test can pass the exact text to richTextProblem and search tooltips for it
// unescaped.
inline const QString kHostileName = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:1/t.png\"> & Co");

inline TradeloomProfile hostile()
{
    TradeloomProfile p;
    p.id = 9;
    p.displayName = kHostileName;
    p.headline = QStringLiteral("<a href=\"javascript:alert(1)\">click</a>");
    p.bio = QStringLiteral("<script>alert(1)</script>\n<h1>big</h1> &amp; done");
    p.city = QStringLiteral("<i>City</i>");
    p.isVisibleOnMap = true;
    // Map visibility is Friends while friendshipStatus is None.
    p.mapVisibility = MapVisibility::Friends;
    p.pinColorHex = QStringLiteral("not a colour");
    p.website = QUrl(QStringLiteral("javascript:alert(1)"));
    // The address carries query parameters and a tag, so a view building a mail link from it gets
    // more than an address.
    p.publicEmail = QStringLiteral("x@example.org?cc=victim@example.org&body=<b>");
    p.socialLinks = {
        SocialLink{1, QStringLiteral("<b>Files</b> & more"), QUrl(QStringLiteral("file:///etc/passwd"))},
        SocialLink{2, QStringLiteral("Chat"), QUrl(QStringLiteral("slack://open"))}};
    p.skills = {skill(1, QStringLiteral("<u>Swift</u>"))};
    p.friendshipStatus = FriendshipStatus::None;
    // Even the initials are markup.
    p.avatarInitials = QStringLiteral("<b>");
    return p;
}

inline TradeloomProfile longTexts()
{
    // Starts from complete so every field that is not stretched stays filled.
    TradeloomProfile p = complete();
    p.id = 10;
    p.displayName =
        QStringLiteral("Maximilian Alexander von Hohenberg-Castellanos de la Fuente y Oberhausen");
    p.headline = QString(QStringLiteral("Consultant for everything Apple, ")).repeated(8);
    p.bio = QString(QStringLiteral("A bio that goes on and on about many things. ")).repeated(30);
    p.city = QStringLiteral("Llanfairpwllgwyngyllgogerychwyrndrobwllllantysiliogogogoch");
    p.country = QStringLiteral("United Kingdom of Great Britain and Northern Ireland");
    // Appended as a sixth skill after the five from complete.
    p.skills.append(
        skill(6, QStringLiteral("Extraordinarily long skill name that does not fit anywhere at all")));
    p.accountType = AccountType::Organization;
    // Sets flags complete leaves off, so the long-text views also show the hidden, admin and
    // pending-request states.
    p.moderationHidden = true;
    p.role = UserRole::Admin;
    p.friendshipStatus = FriendshipStatus::PendingReceived;
    return p;
}

} // namespace samples
