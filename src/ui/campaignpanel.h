#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class CallTask;
class Prompter;
struct diaMainUi;

// The Step 1 controls of the opt-out key, its confirmation and the message made from text:
// they set the task, and the [Campaign] keys of config.ini when the operator changes one.
class CampaignPanel : public QObject
{
    Q_OBJECT
public:
    CampaignPanel(diaMainUi &ui, CallTask &task, Prompter &prompter, QString dataFolder, QString iniPath,
        std::function<void()> refreshTask, QObject *parent = nullptr);

    // Shows what config.ini holds and gives it to the task.
    void load();
    // Opens the text message dialog; injected so tests need no dialog. Returns the rendered
    // file and the voice, or nothing when cancelled.
    using TextMessageChooser = std::function<std::optional<std::pair<QString, QString>>(const QString &voice)>;
    void setTextMessageChooser(TextMessageChooser chooser) { m_chooseText = std::move(chooser); }

private:
    void optOutKeyChanged();
    void chooseConfirmation();
    void chooseTextMessage();
    void save();

    diaMainUi &m_ui;
    CallTask &m_task;
    Prompter &m_prompter;
    QString m_dataFolder;
    QString m_iniPath;
    std::function<void()> m_refreshTask;
    TextMessageChooser m_chooseText;
    bool m_loading = false;
};
