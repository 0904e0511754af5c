#pragma once

#include <QString>

#include <array>
#include <optional>

// Which ended calls are tried again, how soon and how often: per outcome, a retry after N
// minutes, at most M further attempts. Written "busy=30*2,noanswer=60*1".
struct RetryRules
{
    enum Outcome { Busy, NoAnswer, Rejected, Unknown, OutcomeCount };
    struct Rule
    {
        int minutes = 0;
        int times = 0;
    };
    static constexpr int maxMinutes = 7 * 24 * 60;
    static constexpr int maxTimes = 99;

    std::array<std::optional<Rule>, OutcomeCount> rules;

    bool any() const;
    const std::optional<Rule> &rule(Outcome outcome) const { return rules[size_t(outcome)]; }
    // Blank text gives no retries; none, with error set, when the text cannot be read.
    static std::optional<RetryRules> parse(const QString &text, QString *error = nullptr);
    QString text() const;
    static QString outcomeName(Outcome outcome); // "busy", "noanswer", "rejected", "unknown"
};
