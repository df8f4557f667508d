#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "model/TradeloomSkill.h"
#include "profile/editor/ProfileEditorRules.h"

class QAbstractButton;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QVBoxLayout;

namespace knackmap::editor {

// A list of removable rows, one per token, or an empty text when there are none. The editors below hold
// nothing of their own: they read the bound value on each refresh and write the whole list back.
class TokenListView : public QWidget
{
    Q_OBJECT

public:
    TokenListView(const QString &emptyText, QWidget *parent = nullptr);

    // A row for each of the first kShownTokens texts, and below them how many more there are: a list longer
    // than a member could read through is not laid out whole. Rebuilds the rows only when the texts
    // changed. Each row's remove button reports its index.
    static constexpr qsizetype kShownTokens = 100;
    void setTokens(const QStringList &texts);
    QStringList tokens() const { return m_texts; }
    QAbstractButton *removeButton(int index) const;

Q_SIGNALS:
    void removeRequested(int index);

private:
    QStringList m_texts;
    QLabel *m_empty;
    QLabel *m_more;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QList<QAbstractButton *> m_removeButtons;
};

// The editors of the text-backed lists: spoken languages, Macs and other Apple devices.
class TextTokenEditor : public QWidget
{
    Q_OBJECT

public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString &)>;

    TextTokenEditor(TokenKind kind, const QString &title, Getter get, Setter set, QWidget *parent = nullptr);

    TokenKind kind() const { return m_kind; }
    QStringList tokens() const;
    // Re-reads the bound text.
    void refresh();

    void addToken(const QString &value);
    void removeToken(const QString &token);

    QPushButton *addButton() const { return m_addButton; }
    QMenu *addMenu() const { return m_menu; }
    TokenListView *listView() const { return m_list; }

protected:
    // Fills the add menu; called each time before it opens.
    virtual void fillMenu(QMenu *menu) = 0;
    void addMenuEntry(QMenu *menu, const QString &title, const QString &value);

private:
    TokenKind m_kind;
    Getter m_get;
    Setter m_set;
    // The text the rows were last read from: reading a long list takes a pass over all of it, and the
    // sheet refreshes every editor at each change of the draft.
    std::optional<QString> m_readText;
    TokenListView *m_list;
    QPushButton *m_addButton;
    QMenu *m_menu;
};

class LanguageTokenEditor : public TextTokenEditor
{
    Q_OBJECT

public:
    LanguageTokenEditor(const QString &title, QStringList options, Getter get, Setter set,
                        QWidget *parent = nullptr);

protected:
    void fillMenu(QMenu *menu) override;

private:
    QStringList m_options;
};

class MacModelTokenEditor : public TextTokenEditor
{
    Q_OBJECT

public:
    MacModelTokenEditor(const QString &title, Getter get, Setter set, QWidget *parent = nullptr);

protected:
    void fillMenu(QMenu *menu) override;
};

class AppleDeviceTokenEditor : public TextTokenEditor
{
    Q_OBJECT

public:
    AppleDeviceTokenEditor(const QString &title, Getter get, Setter set, QWidget *parent = nullptr);

protected:
    void fillMenu(QMenu *menu) override;
};

// The skills as rows, with a field and a button to add one by name. The field's text is the pending
// skill and lives as long as the editor.
class SkillTokenEditor : public QWidget
{
    Q_OBJECT

public:
    using Getter = std::function<QList<TradeloomSkill>()>;
    using Setter = std::function<void(const QList<TradeloomSkill> &)>;

    SkillTokenEditor(const QString &title, const QString &placeholder, Getter get, Setter set,
                     QWidget *parent = nullptr);

    void refresh();
    void addPendingSkill();
    void removeSkill(qint64 id);

    QLineEdit *pendingField() const { return m_field; }
    QAbstractButton *addButton() const { return m_addButton; }
    TokenListView *listView() const { return m_list; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateAddButton();

    Getter m_get;
    Setter m_set;
    // The skills the rows were last read from.
    std::optional<QList<TradeloomSkill>> m_readSkills;
    QList<qint64> m_rowIDs;
    TokenListView *m_list;
    QLineEdit *m_field;
    QAbstractButton *m_addButton;
};

} // namespace knackmap::editor
