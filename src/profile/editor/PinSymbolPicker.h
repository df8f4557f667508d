#pragma once

#include <functional>

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "profile/editor/PinSymbolLibrary.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace knackmap::editor {

// One symbol of the picker's grid; highlighted when it is the current choice.
class SymbolCell : public QAbstractButton
{
    Q_OBJECT

public:
    SymbolCell(const QString &name, bool selected, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override { return QSize(52, 40); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    bool m_selected;
};

// The searchable sheet of every pin symbol, by category, or the matches of the search as one grid.
class PinSymbolPickerSheet : public QDialog
{
    Q_OBJECT

public:
    PinSymbolPickerSheet(const QString &selection, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    QLineEdit *searchField() const { return m_search; }
    // The cells shown now, in order.
    QList<SymbolCell *> cells() const;
    // The category titles shown now (none while searching).
    QStringList shownCategoryTitles() const;

    // Writes the choice and closes the sheet.
    void select(const QString &name);

Q_SIGNALS:
    void symbolChosen(const QString &name);

private:
    void rebuild();
    QWidget *makeGrid(const QList<PinSymbolLibrary::Entry> &entries, QWidget *parent);

    QString m_selection;
    QLineEdit *m_search;
    QWidget *m_content;
    QVBoxLayout *m_contentLayout;
};

// The map section's row: the current symbol, its readable name and "Browse…".
class PinSymbolPicker : public QWidget
{
    Q_OBJECT

public:
    using Getter = std::function<QString()>;
    using Setter = std::function<void(const QString &)>;

    PinSymbolPicker(Getter get, Setter set, QWidget *parent = nullptr);

    void refresh();
    // Opens the sheet (window-modal); the choice is written when a cell is clicked.
    PinSymbolPickerSheet *browse();
    PinSymbolPickerSheet *openSheet() const { return m_sheet; }
    QString captionText() const;

private:
    class Preview;
    Getter m_get;
    Setter m_set;
    Preview *m_preview;
    QLabel *m_caption;
    QPushButton *m_browse;
    QPointer<PinSymbolPickerSheet> m_sheet;
};

} // namespace knackmap::editor
