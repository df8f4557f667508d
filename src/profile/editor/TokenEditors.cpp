/*
 * Widgets for editing list-like profile fields as rows of removable tokens. TokenListView shows up
 * to kShownTokens rows, an empty caption and an "n more" caption, and it reports clicks only as
 * removeRequested(index). TextTokenEditor keeps one text value reached through Getter/Setter,
 * splits it with editor::tokens, and rebuilds its add menu on every open through a subclass's
 * fillMenu. SkillTokenEditor edits a list of TradeloomSkill keyed by id, adding from a line edit.
 * After writing through the setter, both editors re-read through the getter in refresh, which
 * skips the rebuild when the value read back has not changed.
 */
#include "profile/editor/TokenEditors.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/AppleDeviceCatalog.h"
#include "model/MacModelCatalog.h"
#include "platform/TextTools.h"
#include "platform/gui/SymbolIcon.h"
#include "profile/ProfileStyle.h"
#include "profile/ProfileWidgets.h"
#include "profile/editor/EditorForm.h"

namespace knackmap::editor {

namespace style = knackmap::profile::style;

// Starts with only the empty caption visible; the rows and the "more" caption are hidden until
// setTokens.
TokenListView::TokenListView(const QString &emptyText, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_empty = makeCaption(emptyText, this);
    m_empty->setObjectName(QStringLiteral("emptyText"));
    layout->addWidget(m_empty);
    m_rows = new QWidget(this);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    layout->addWidget(m_rows);
    m_rows->hide();
    m_more = makeCaption(QString(), this);
    m_more->setObjectName(QStringLiteral("moreTokens"));
    layout->addWidget(m_more);
    m_more->hide();
}

void TokenListView::setTokens(const QStringList &texts)
{
    // The rebuild is skipped only when the texts are equal and the buttons still match the shown
    // count.
    const qsizetype shown = std::min(texts.size(), kShownTokens);
    if (texts == m_texts && m_removeButtons.size() == shown)
        return;
    m_texts = texts;
    // Deleting each row widget also deletes its remove button and label.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_removeButtons.clear();
    for (int i = 0; i < shown; ++i) {
        auto *row = new QWidget(m_rows);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        QAbstractButton *remove = makeSymbolButton(QStringLiteral("xmark.circle.fill"),
                                                   tr("Remove ") + TextTools::shownText(texts.at(i)), row,
                                                   style::secondaryText(palette()));
        remove->setObjectName(QStringLiteral("removeToken"));
        // Captures the row index, not the text; the receiver resolves it against the tokens
        // current at click time.
        connect(remove, &QAbstractButton::clicked, this, [this, i] { Q_EMIT removeRequested(i); });
        m_removeButtons.append(remove);
        layout->addWidget(remove);
        auto *text = new QLabel(TextTools::shownText(texts.at(i)), row);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("tokenText"));
        layout->addWidget(text, 1);
        m_rowsLayout->addWidget(row);
    }
    m_empty->setVisible(texts.isEmpty());
    m_rows->setVisible(!texts.isEmpty());
    // The caption text is set even when hidden: with three tokens beyond kShownTokens it reads "3
    // more not shown".
    m_more->setText(tr("%n more not shown", nullptr, int(texts.size() - shown)));
    m_more->setVisible(texts.size() > shown);
}

// QList::value gives nullptr for an index outside the built rows.
QAbstractButton *TokenListView::removeButton(int index) const
{
    return m_removeButtons.value(index);
}

TextTokenEditor::TextTokenEditor(TokenKind kind, const QString &title, Getter get, Setter set,
                                 QWidget *parent)
    : QWidget(parent), m_kind(kind), m_get(std::move(get)), m_set(std::move(set))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeSubheading(title, this));

    QString empty;
    QString addTitle;
    switch (kind) {
    case TokenKind::Language:
        empty = tr("No languages yet.");
        addTitle = tr("Add Common Language");
        break;
    case TokenKind::MacModel:
        empty = tr("No Macs yet.");
        addTitle = tr("Add Known Mac");
        break;
    case TokenKind::AppleDevice:
        empty = tr("No devices yet.");
        addTitle = tr("Add Known Device");
        break;
    }
    m_list = new TokenListView(empty, this);
    layout->addWidget(m_list);
    // Checks the range against the list's current tokens, so a stale index does nothing; the token
    // is then removed by its text.
    connect(m_list, &TokenListView::removeRequested, this, [this](int index) {
        const QStringList current = m_list->tokens();
        if (index >= 0 && index < current.size())
            removeToken(current.at(index));
    });
    layout->addWidget(new profile::Divider(this));

    m_addButton = makeLabel(addTitle, QStringLiteral("plus.circle"), this);
    m_addButton->setObjectName(QStringLiteral("addTokenMenu"));
    m_menu = new QMenu(m_addButton);
    // The menu is cleared and refilled on every open, so entries never pile up and follow the
    // current options or catalogs.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menu->clear();
        fillMenu(m_menu);
    });
    m_addButton->setMenu(m_menu);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_addButton);
    addRow->addStretch(1);
    layout->addLayout(addRow);
}

// Parsed fresh from the getter each call, not from the displayed list.
QStringList TextTokenEditor::tokens() const
{
    return editor::tokens(m_kind, m_get());
}

void TextTokenEditor::refresh()
{
    QString text = m_get();
    // m_readText is the last text shown; an unchanged text leaves the rows as they are.
    if (m_readText == text)
        return;
    m_list->setTokens(editor::tokens(m_kind, text));
    m_readText = std::move(text);
}

void TextTokenEditor::addToken(const QString &value)
{
    // The setter is called only when addingToken yields a new text; refresh runs either way.
    if (const auto text = addingToken(m_kind, m_get(), value))
        m_set(*text);
    refresh();
}

void TextTokenEditor::removeToken(const QString &token)
{
    // Unlike addToken, the setter is always called.
    m_set(removingToken(m_kind, m_get(), token));
    refresh();
}

void TextTokenEditor::addMenuEntry(QMenu *menu, const QString &title, const QString &value)
{
    // The visible title goes through escapeMnemonic, while the captured value is added unescaped.
    QAction *action = menu->addAction(style::escapeMnemonic(title));
    connect(action, &QAction::triggered, this, [this, value] { addToken(value); });
}

LanguageTokenEditor::LanguageTokenEditor(const QString &title, QStringList options, Getter get, Setter set,
                                         QWidget *parent)
    : TextTokenEditor(TokenKind::Language, title, std::move(get), std::move(set), parent),
      m_options(std::move(options))
{}

void LanguageTokenEditor::fillMenu(QMenu *menu)
{
    for (const QString &option : m_options)
        addMenuEntry(menu, option, option);
}

MacModelTokenEditor::MacModelTokenEditor(const QString &title, Getter get, Setter set, QWidget *parent)
    : TextTokenEditor(TokenKind::MacModel, title, std::move(get), std::move(set), parent)
{}

void MacModelTokenEditor::fillMenu(QMenu *menu)
{
    // An empty catalog gets one disabled entry instead of an empty menu.
    if (MacModelCatalog::all().isEmpty()) {
        menu->addAction(tr("No Mac models available"))->setEnabled(false);
        return;
    }
    // One submenu per family, each listing that family's friendly names.
    for (const MacFamily &family : MacModelCatalog::familiesInMenuOrder()) {
        QMenu *submenu = menu->addMenu(style::escapeMnemonic(family.family));
        for (const MacModel &model : family.models)
            addMenuEntry(submenu, model.friendlyName, model.friendlyName);
    }
}

AppleDeviceTokenEditor::AppleDeviceTokenEditor(const QString &title, Getter get, Setter set, QWidget *parent)
    : TextTokenEditor(TokenKind::AppleDevice, title, std::move(get), std::move(set), parent)
{}

void AppleDeviceTokenEditor::fillMenu(QMenu *menu)
{
    const QList<AppleDevice> &devices = AppleDeviceCatalog::all();
    if (devices.isEmpty()) {
        menu->addAction(tr("No devices available"))->setEnabled(false);
        return;
    }
    for (const AppleDevice &device : devices)
        addMenuEntry(menu, device.friendlyName, device.friendlyName);
}

SkillTokenEditor::SkillTokenEditor(const QString &title, const QString &placeholder, Getter get, Setter set,
                                   QWidget *parent)
    : QWidget(parent), m_get(std::move(get)), m_set(std::move(set))
{
    // No heading is shown; the title serves only as the accessible name.
    setAccessibleName(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(makeCaption(tr("Skills are searchable tags."), this));

    m_list = new TokenListView(tr("No skills yet."), this);
    layout->addWidget(m_list);
    // Rows map to skill ids, so removing one of two same-named skills removes the clicked one.
    connect(m_list, &TokenListView::removeRequested, this, [this](int index) {
        if (index >= 0 && index < m_rowIDs.size())
            removeSkill(m_rowIDs.at(index));
    });
    layout->addWidget(new profile::Divider(this));

    auto *addRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("pendingSkill"));
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(tr("Add skill"));
    // Lets eventFilter catch Return and Enter in the field.
    m_field->installEventFilter(this);
    addRow->addWidget(m_field, 1);
    m_addButton =
        makeSymbolButton(QStringLiteral("plus.circle.fill"), tr("Add skill"), this, style::accent(palette()));
    m_addButton->setObjectName(QStringLiteral("addSkill"));
    connect(m_addButton, &QAbstractButton::clicked, this, &SkillTokenEditor::addPendingSkill);
    addRow->addWidget(m_addButton);
    layout->addLayout(addRow);

    connect(m_field, &QLineEdit::textChanged, this, &SkillTokenEditor::updateAddButton);
    updateAddButton();
}

void SkillTokenEditor::refresh()
{
    QList<TradeloomSkill> skills = m_get();
    if (m_readSkills == skills)
        return;
    QStringList names;
    names.reserve(skills.size());
    // Ids are rebuilt in the same order as the names, so row i belongs to m_rowIDs[i].
    m_rowIDs.clear();
    m_rowIDs.reserve(skills.size());
    for (const TradeloomSkill &skill : skills) {
        names.append(skill.name);
        m_rowIDs.append(skill.id);
    }
    m_list->setTokens(names);
    m_readSkills = std::move(skills);
}

void SkillTokenEditor::addPendingSkill()
{
    // Blank text is ignored, and the field is left as it is.
    if (TextTools::isBlank(m_field->text()))
        return;
    // The field is cleared even when addingSkill yields nothing to set.
    if (const auto skills = addingSkill(m_get(), m_field->text()))
        m_set(*skills);
    m_field->clear();
    refresh();
}

void SkillTokenEditor::removeSkill(qint64 id)
{
    m_set(removingSkill(m_get(), id));
    refresh();
}

void SkillTokenEditor::updateAddButton()
{
    // Runs on every textChanged and once in the constructor, so the button starts disabled for an
    // empty field.
    m_addButton->setEnabled(!TextTools::isBlank(m_field->text()));
}

bool SkillTokenEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the field adds the skill instead of pressing the sheet's default button.
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            addPendingSkill();
            return true;
        }
    }
    // Other keys, and events for other objects, go on to the default handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace knackmap::editor
