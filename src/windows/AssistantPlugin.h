#pragma once

#include <QObject>

#include "windows/AssistantInterface.h"

namespace knackmap::windows {

// The assistant module's entry: hands the application the shared assistant window.
class AssistantPlugin : public QObject, public AssistantInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KnackmapAssistantInterface_iid)
    Q_INTERFACES(knackmap::windows::AssistantInterface)

public:
    void show(const QUrl &url) override;
    QWidget *window() const override;
};

} // namespace knackmap::windows
