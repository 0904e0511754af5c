/*
 * Binds three Step 1 controls to the task's campaign settings and to the [Campaign] section of the
 * ini file. load copies the saved opt-out key, confirmation file and message voice into the task
 * and shows them. After that, each operator change updates the task first, and then save rewrites
 * the file. save reads the whole section back and replaces only these three values, so other keys
 * stored there are kept. The text message chooser is a replaceable function that by default opens
 * TextMessageDialog over the main window.
 */
#include "ui/campaignpanel.h"

#include "call/calltask.h"
#include "common/prompter.h"
#include "config/campaignoptions.h"
#include "ui/diamainui.h"
#include "ui/textmessagedialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString offText = QStringLiteral("Off");
}

CampaignPanel::CampaignPanel(diaMainUi &ui, CallTask &task, Prompter &prompter, QString dataFolder, QString iniPath,
    std::function<void()> refreshTask, QObject *parent)
    : QObject(parent)
    , m_ui(ui)
    , m_task(task)
    , m_prompter(prompter)
    , m_dataFolder(std::move(dataFolder))
    , m_iniPath(std::move(iniPath))
    , m_refreshTask(std::move(refreshTask))
{
    QWidget *window = ui.cmdWaveText->window();
    // Default chooser: a modal dialog seeded with the current voice; Accepted yields the rendered
    // file's path and the chosen voice, and anything else yields nothing.
    m_chooseText = [this, window](const QString &voice) -> std::optional<std::pair<QString, QString>> {
        TextMessageDialog dialog(m_dataFolder, voice, window);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return std::make_pair(dialog.renderedPath(), dialog.voice());
    };
    connect(ui.cboOptOutKey, &QComboBox::currentTextChanged, this, &CampaignPanel::optOutKeyChanged);
    connect(ui.cmdOptOutConfirmation, &QPushButton::clicked, this, &CampaignPanel::chooseConfirmation);
    connect(ui.cmdWaveText, &QPushButton::clicked, this, &CampaignPanel::chooseTextMessage);
}

void CampaignPanel::load()
{
    const CampaignOptions saved = readCampaignOptions(m_iniPath);
    CampaignOptions &options = m_task.settings().campaign;
    // The caller ID goes with the line: the device choice sets it.
    options.optOutKey = saved.optOutKey;
    options.optOutConfirmation = saved.optOutConfirmation;
    options.messageVoice = saved.messageVoice;
    // Setting the combo box text can emit currentTextChanged; the flag makes optOutKeyChanged
    // return without writing the file back while loading.
    m_loading = true;
    // An empty key is shown as the Off item, the same mapping that optOutKeyChanged reverses.
    m_ui.cboOptOutKey->setCurrentText(saved.optOutKey.isEmpty() ? offText : saved.optOutKey);
    m_ui.txtOptOutConfirmation->setText(saved.optOutConfirmation);
    m_loading = false;
}

void CampaignPanel::optOutKeyChanged()
{
    if (m_loading)
        return;
    const QString key = m_ui.cboOptOutKey->currentText();
    m_task.settings().campaign.optOutKey = key == offText ? QString() : key;
    save();
}

void CampaignPanel::chooseConfirmation()
{
    if (m_task.monitorRunning())
        return;
    const QString chosen = m_prompter.openFileName(
        QStringLiteral("Confirmation After the Opt-out Key:"), QStringLiteral("Voice wave file(*.wav)"), m_dataFolder);
    // Cancelling the choice clears it: the opt-out key then just ends the call.
    m_task.settings().campaign.optOutConfirmation = chosen;
    m_ui.txtOptOutConfirmation->setText(chosen);
    save();
}

void CampaignPanel::chooseTextMessage()
{
    if (m_task.monitorRunning() || !m_chooseText)
        return;
    const auto chosen = m_chooseText(m_task.settings().campaign.messageVoice);
    if (!chosen)
        return;
    // messagePath lies outside the campaign options, so save does not write it; the refresh
    // callback then lets the task pick up the new message.
    m_task.settings().messagePath = chosen->first;
    m_task.settings().campaign.messageVoice = chosen->second;
    save();
    if (m_refreshTask)
        m_refreshTask();
}

void CampaignPanel::save()
{
    // Only the keys set here: the caller ID in config.ini is the device chooser's.
    CampaignOptions saved = readCampaignOptions(m_iniPath);
    const CampaignOptions &task = m_task.settings().campaign;
    saved.optOutKey = task.optOutKey;
    saved.optOutConfirmation = task.optOutConfirmation;
    saved.messageVoice = task.messageVoice;
    writeCampaignOptions(saved, m_iniPath);
}
