#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The building blocks of the editor's grouped form: titled, rounded groups of rows, caption texts,
// icon-and-title buttons and a small busy indicator.
namespace knackmap::editor {

// A titled group: the header above a rounded panel whose rows are divided by thin lines, and an
// optional footer below it.
class FormSection : public QWidget
{
    Q_OBJECT

public:
    explicit FormSection(const QString &title, const QString &footer = {}, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // A full-width row.
    QWidget *addRow(QWidget *row);
    // A row with the title on the left and the field on the right.
    QWidget *addRow(const QString &label, QWidget *field);
    // A row without content margins of its own (lists that draw their own rows).
    QVBoxLayout *panelLayout() const { return m_rows; }

private:
    class Panel;
    QString m_title;
    Panel *m_panel;
    QVBoxLayout *m_rows;
};

// A plain-text caption; `color` invalid means the secondary text colour.
QLabel *makeCaption(const QString &text, QWidget *parent, const QColor &color = {});
// A heading of a block inside a group ("Bio", "Spoken Languages").
QLabel *makeSubheading(const QString &text, QWidget *parent);

// A button showing a title (a translated text) beside a symbol.
QPushButton *makeLabel(const QString &title, const QString &symbol, QWidget *parent);
// A small flat button showing only a symbol, with a help text.
QAbstractButton *makeSymbolButton(const QString &symbol, const QString &help, QWidget *parent,
                                  const QColor &tint = {});

// A small spinning arc shown while an operation runs.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace knackmap::editor
