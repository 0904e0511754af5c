#pragma once

#include <QDialog>

class CallTask;
class QLabel;
class QLineEdit;

// Calling hours and retries, kept in [Campaign] of config.ini: a window in the callee's time
// zone, its days, the region of numbers without a country code, and the retries per outcome.
// Blank boxes leave each off. OK saves only what is readable (and only keys that changed).
class CallingScheduleDialog : public QDialog
{
    Q_OBJECT
public:
    CallingScheduleDialog(const QString &iniPath, QWidget *parent = nullptr);

    void accept() override;

private:
    QString m_iniPath;
    QLineEdit *m_hours = nullptr;
    QLineEdit *m_days = nullptr;
    QLineEdit *m_region = nullptr;
    QLineEdit *m_retry = nullptr;
    QLabel *m_error = nullptr;
};

// The task takes the saved calling hours and retries (before Start or Continue).
void applySavedSchedule(CallTask &task, const QString &iniPath);
