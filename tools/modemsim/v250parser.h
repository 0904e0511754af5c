#pragma once

#include <QList>
#include <QString>

// One command of an AT command line, as a V.250 modem reads it: "ATE0 V1 S0=0+VSM=?;+VLS=1"
// holds E0, V1, S0=0, +VSM=? and +VLS=1.
struct V250Command
{
    enum Form { Action, Set, Read, Test };
    QString name; // "E", "S0", "&F", "+VSM", "D"
    Form form = Action;
    QString value; // digits of a basic command, text after '=', or the dial string
};

namespace V250Parser {
// body is the line after "AT". Returns false for text no modem would accept.
bool parse(const QString &body, QList<V250Command> &out);
} // namespace V250Parser
