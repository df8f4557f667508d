#pragma once

#include <optional>

#include <QDialog>
#include <QUrl>

#include "windows/UpdateInfo.h"

class QPushButton;

namespace knackmap::windows {

// Announces a newer release: version, notes when the feed has them, and buttons that open the download
// page or the product's web site in the browser. Nothing is downloaded here. Shown window-modal over the
// About window; closing it in any way reports through finished().
class TradeloomUpdateSheet : public QDialog
{
    Q_OBJECT

public:
    TradeloomUpdateSheet(const UpdateInfo &info, std::optional<QUrl> downloadURL, QWidget *parent = nullptr);

    const UpdateInfo &info() const { return m_info; }
    std::optional<QUrl> downloadURL() const { return m_downloadURL; }

    // "Get Update" and "Open Knackmap Website"; the sheet stays open.
    void openDownload();
    void openWebsite();
    // "Close"
    void close();

private:
    UpdateInfo m_info;
    std::optional<QUrl> m_downloadURL;
};

} // namespace knackmap::windows
