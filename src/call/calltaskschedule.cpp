// The call task's walk when calling hours or retries are set: which row a channel dials next.
#include "call/calltask.h"

#include "call/callchannel.h"
#include "call/calllifecycle.h"
#include "common/clock.h"
#include "lines/telephonyline.h"
#include "numbers/numberlistmodel.h"
#include "storage/database.h"
#include "storage/taskretrystate.h"

#include <QDateTime>

#include <algorithm>

void CallTask::setSchedule(const CallSchedule &schedule)
{
    if (m_state == TaskState::Running)
        return;
    m_schedule = schedule;
    m_deps.numbers.setRetryColumnsShown(schedule.retriesOn());
}

void CallTask::resetSchedule()
{
    m_deferredRows.clear();
    m_retryRows.clear();
    m_waitingText.clear();
    if (m_schedule.active())
        m_deps.numbers.clearAttempts();
}

bool CallTask::rowInCall(int row) const
{
    return std::any_of(m_channels.cbegin(), m_channels.cend(), [row](const auto &channel) {
        return channel->lifecycle->callActive() && channel->lifecycle->callRow() == row;
    });
}

bool CallTask::closeEndedCalls()
{
    for (auto &channel : m_channels)
        if (channel->logRowOpen && !channel->lifecycle->callActive()
            && channel->line->LineState() == TelephonyLine::LineIdle && !CloseCallLog(*channel)) {
            HoldTask({HoldReason::LogNotWritable, m_lastLogError});
            return false;
        }
    return true;
}

void CallTask::scheduleRetry(int row, const QString &result)
{
    if (!m_schedule.retriesOn() || m_campaign)
        return;
    NumberListModel &numbers = m_deps.numbers;
    const auto delayMs = m_schedule.retryDelayMs(result, numbers.attempts(row));
    if (!delayMs) {
        numbers.setNextAttempt(row, 0);
        m_retryRows.remove(row);
    } else {
        // Rounded up to the second the list keeps, so the retry is never taken early.
        const qint64 dueMs = m_deps.clock.currentDateTime().toMSecsSinceEpoch() + *delayMs;
        numbers.setNextAttempt(row, (dueMs + 999) / 1000);
        m_retryRows.insert(row);
    }
    // Kept with the task's progress, so a task continued after a restart keeps its schedule; a
    // failure here shows in the call log's write that follows.
    saveTaskRetry(
        m_deps.database.sharedConnection(), row, numbers.number(row), numbers.attempts(row), numbers.nextAttempt(row));
}

void CallTask::countAttempt(int row)
{
    NumberListModel &numbers = m_deps.numbers;
    numbers.addAttempt(row);
    if (!m_campaign)
        saveTaskRetry(m_deps.database.sharedConnection(), row, numbers.number(row), numbers.attempts(row),
            numbers.nextAttempt(row));
}

void CallTask::saveWaiting(int row, qint64 opensAtMs)
{
    // Kept with the task's progress, so rows set aside in this pass are called after a restart;
    // a failure here shows in the call log's write that follows.
    if (!m_campaign)
        saveWaitingRow(m_deps.database.sharedConnection(), row, m_deps.numbers.number(row), opensAtMs);
}

void CallTask::restoreRetries()
{
    NumberListModel &numbers = m_deps.numbers;
    m_deferredRows = loadWaitingRows(m_deps.database.sharedConnection(), numbers);
    m_retryRows.clear();
    if (loadTaskRetries(m_deps.database.sharedConnection(), numbers) == 0)
        return;
    for (int row = 1; row <= numbers.rowCount(); ++row)
        if (numbers.nextAttempt(row) != 0)
            m_retryRows.insert(row);
}

CallTask::RowStep CallTask::dialScheduledRow(CallChannel &channel, int row)
{
    m_currentIndex = row;
    return dialRow(channel, row, false);
}

bool CallTask::scheduledDialStep(CallChannel &channel)
{
    if (!closeEndedCalls())
        return false;
    NumberListModel &numbers = m_deps.numbers;
    const QDateTime now = m_deps.clock.currentDateTime();
    const qint64 nowMs = now.toMSecsSinceEpoch();

    // Rows of this pass whose calling hours have begun, the longest waiting first.
    for (int i = 0; i < m_deferredRows.size(); ++i) {
        WaitingRow &deferred = m_deferredRows[i];
        if (deferred.opensAtMs > nowMs)
            continue;
        // Asked again: the window may have closed while other rows were called.
        if (const qint64 opens = m_schedule.opensAtMs(numbers.number(deferred.row), now); opens > nowMs) {
            deferred.opensAtMs = opens;
            continue;
        }
        const int row = deferred.row;
        m_deferredRows.removeAt(i);
        // Saved as no longer waiting before the dial: a restart during its call does not dial it
        // again.
        saveWaiting(row, 0);
        const RowStep step = dialScheduledRow(channel, row);
        if (step == RowStep::Held) {
            m_deferredRows.insert(i, {row, nowMs});
            saveWaiting(row, nowMs);
        }
        if (step != RowStep::Skipped)
            return step == RowStep::Dialled;
        --i;
    }

    // Retries that are due, the earliest first.
    int dueRow = 0;
    for (const int row : std::as_const(m_retryRows)) {
        const qint64 due = numbers.nextAttempt(row) * 1000;
        if (due <= nowMs && !rowInCall(row) && (dueRow == 0 || due < numbers.nextAttempt(dueRow) * 1000))
            dueRow = row;
    }
    if (dueRow > 0) {
        if (const qint64 opens = m_schedule.opensAtMs(numbers.number(dueRow), now); opens > nowMs) {
            numbers.setNextAttempt(dueRow, (opens + 999) / 1000); // it waits for its calling hours
        } else {
            m_retryRows.remove(dueRow);
            numbers.setNextAttempt(dueRow, 0);
            const RowStep step = dialScheduledRow(channel, dueRow);
            if (step == RowStep::Held) {
                m_retryRows.insert(dueRow);
                numbers.setNextAttempt(dueRow, nowMs / 1000);
            }
            return step == RowStep::Dialled;
        }
    }

    // The pass walk: rows with a retry pending or a call on the line are left to it, rows outside
    // their calling hours wait for them within this pass.
    while (m_passCount < m_passLimit) {
        if (m_nextIndex > numbers.rowCount()) {
            if (!m_deferredRows.isEmpty())
                break; // the pass ends once its waiting rows are called
            ++m_passCount;
            m_nextIndex = 1;
            continue;
        }
        if (m_nextIndex == 1) {
            if (!passMayStart(channel))
                return false;
            // The loop filter may have dropped rows: the pending retries are found again.
            m_retryRows.clear();
            for (int row = 1; row <= numbers.rowCount(); ++row)
                if (numbers.nextAttempt(row) != 0)
                    m_retryRows.insert(row);
        }
        const int row = m_nextIndex;
        if (numbers.nextAttempt(row) != 0 || rowInCall(row)) {
            ++m_nextIndex;
            continue;
        }
        if (m_schedule.hoursOn()) {
            if (const qint64 opens = m_schedule.opensAtMs(numbers.number(row), now); opens > nowMs) {
                m_deferredRows.append({row, opens});
                saveWaiting(row, opens);
                ++m_nextIndex;
                continue;
            }
        }
        m_currentIndex = row;
        const RowStep step = dialRow(channel, row, true);
        if (step == RowStep::Held)
            return false; // the row is dialled again on Continue
        ++m_nextIndex;
        return step == RowStep::Dialled;
    }

    // Nothing to call now. The task is complete once its passes are through, no row waits and
    // no call is still on a line.
    if (m_passCount >= m_passLimit && m_deferredRows.isEmpty() && m_retryRows.isEmpty()) {
        if (!otherCallsActive(&channel))
            Completion();
        return false;
    }
    if (!otherCallsActive(nullptr))
        showWaiting(now);
    return false;
}

void CallTask::showWaiting(const QDateTime &now)
{
    qint64 hoursMs = 0;
    for (const WaitingRow &deferred : std::as_const(m_deferredRows))
        if (hoursMs == 0 || deferred.opensAtMs < hoursMs)
            hoursMs = deferred.opensAtMs;
    qint64 retryMs = 0;
    for (const int row : std::as_const(m_retryRows))
        if (const qint64 due = m_deps.numbers.nextAttempt(row) * 1000; retryMs == 0 || due < retryMs)
            retryMs = due;
    const bool forHours = hoursMs > 0 && (retryMs == 0 || hoursMs <= retryMs);
    const qint64 untilMs = forHours ? hoursMs : retryMs;
    if (untilMs <= 0)
        return;
    // On the workstation's clock; the date only when it is not today.
    const QDateTime until = QDateTime::fromMSecsSinceEpoch(untilMs, now.timeZone());
    const QString when
        = until.toString(until.date() == now.date() ? QStringLiteral("HH:mm") : QStringLiteral("ddd yyyy-MM-dd HH:mm"));
    const QString text = forHours ? QStringLiteral("Waiting for calling hours until %1").arg(when)
                                  : QStringLiteral("Waiting for the next retry until %1").arg(when);
    if (text == m_waitingText)
        return;
    m_waitingText = text;
    showMsg(text);
}
