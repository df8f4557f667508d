#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QFrame>
#include <QImage>
#include <QUrl>

class QLabel;
class QPushButton;

namespace knackmap::profile {
class ElidedLabel;
}

// One card of the banner stack at the bottom of the map: a symbol, the server's message and, when the
// item has a link, a button that opens it in the browser.
class MapBannerCard : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kMaximumWidth = 720;
    // The narrowest message column that still reads as text (two lines of a few words each).
    static constexpr int kMinimumMessageWidth = 200;

    struct Content
    {
        QString symbolName;
        QString message;
        std::optional<QString> buttonTitle;
        std::optional<QUrl> url;
        bool operator==(const Content &) const = default;
    };

    explicit MapBannerCard(QWidget *parent = nullptr);

    void setContent(const Content &content);
    const Content &content() const { return m_content; }

    // The button's title: the item's own unless it is blank, shown untrimmed.
    static QString buttonTitleFor(const std::optional<QString> &title);

    // The narrowest card that shows the symbol, a readable message and the whole button.
    int minimumReadableWidth() const;

    QPushButton *linkButton() const { return m_button; }
    knackmap::profile::ElidedLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Content m_content;
    QLabel *m_icon = nullptr;
    knackmap::profile::ElidedLabel *m_message = nullptr;
    QPushButton *m_button = nullptr;
    QImage m_background; // the card drawn at its size, kept while the map repaints under it
    std::pair<QRgb, QRgb> m_backgroundColors{};
};
