/*
 * Edits the campaign's calling hours, days, region and retry rules stored in the ini file. The
 * fields start from readCampaignSettings. accept() checks each in turn, shows the first error in
 * the label and keeps the dialog open, writing the file and closing only when everything parses.
 * applySavedSchedule reads the file again and hands the schedule to a task.
 */
#include "ui/callingscheduledialog.h"

#include "call/callschedule.h"
#include "call/calltask.h"
#include "config/campaignsection.h"
#include "numbers/numberzone.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CallingScheduleDialog::CallingScheduleDialog(const QString &iniPath, QWidget *parent)
    : QDialog(parent)
    , m_iniPath(iniPath)
{
    setWindowTitle(QStringLiteral("Calling hours and retries"));
    setObjectName(QStringLiteral("CallingScheduleDialog"));
    const CampaignSettings saved = readCampaignSettings(iniPath);
    // With no saved calling window, both fields stay empty, which accept() treats as no
    // calling-hours limit.
    m_hours = new QLineEdit(saved.hours ? saved.hours->hoursText() : QString(), this);
    m_hours->setObjectName(QStringLiteral("txtHours"));
    m_hours->setPlaceholderText(QStringLiteral("any time, or e.g. 08:00-21:00"));
    m_days = new QLineEdit(saved.hours ? saved.hours->daysText() : QString(), this);
    m_days->setObjectName(QStringLiteral("txtDays"));
    m_days->setPlaceholderText(QStringLiteral("every day, or e.g. mon-fri, mon,wed,fri"));
    m_region = new QLineEdit(saved.region, this);
    m_region->setObjectName(QStringLiteral("txtRegion"));
    m_region->setPlaceholderText(QStringLiteral("e.g. US"));
    m_retry = new QLineEdit(saved.retries.text(), this);
    m_retry->setObjectName(QStringLiteral("txtRetry"));
    m_retry->setPlaceholderText(QStringLiteral("none, or e.g. busy=30*2,noanswer=60*1"));
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("lbScheduleError"));
    m_error->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Calling hours (callee's time):"), m_hours);
    form->addRow(QStringLiteral("Days:"), m_days);
    form->addRow(QStringLiteral("Region of numbers without country code:"), m_region);
    form->addRow(QStringLiteral("Retries (busy, noanswer, rejected, unknown = minutes * times):"), m_retry);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CallingScheduleDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CallingScheduleDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_error);
    layout->addWidget(buttons);
}

void CallingScheduleDialog::accept()
{
    CampaignSettings settings;
    QString error;
    // Hours decide whether a window is parsed at all: days are parsed only with hours, and days
    // alone are refused.
    if (!m_hours->text().trimmed().isEmpty()) {
        settings.hours = CallingWindow::parse(m_hours->text(), m_days->text(), &error);
        if (!settings.hours) {
            m_error->setText(error);
            return;
        }
    } else if (!m_days->text().trimmed().isEmpty()) {
        m_error->setText(QStringLiteral("days need calling hours"));
        return;
    }
    // Trimmed and upper-cased before checking, so " gb " is stored as "GB". An empty region is
    // allowed.
    const QString region = m_region->text().trimmed().toUpper();
    if (!region.isEmpty() && (region.size() != 2 || !NumberZones::isKnownRegion(region))) {
        m_error->setText(QStringLiteral("the region is a two-letter country code such as US or GB"));
        return;
    }
    settings.region = region;
    // On bad text, parse returns nothing and fills error, which is shown as is.
    const auto retries = RetryRules::parse(m_retry->text(), &error);
    if (!retries) {
        m_error->setText(error);
        return;
    }
    settings.retries = *retries;
    // The file is written only after every field is valid; a failed write keeps the dialog open
    // with the reason.
    if (!writeCampaignSettings(settings, m_iniPath, &error)) {
        m_error->setText(error);
        return;
    }
    QDialog::accept();
}

void applySavedSchedule(CallTask &task, const QString &iniPath)
{
    // Reads the file afresh, so the task gets whatever was last saved, not any unsaved dialog
    // text.
    task.setSchedule(CallSchedule(readCampaignSettings(iniPath)));
}
