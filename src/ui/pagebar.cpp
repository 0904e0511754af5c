#include "ui/pagebar.h"

#include <algorithm>

int pageForKey(const QString &key, int current, int pageCount)
{
    const QString name = key.toLower();
    const int last = std::max(0, pageCount - 1);
    if (name == QLatin1String("previous"))
        return std::max(current - 1, 0);
    if (name == QLatin1String("next"))
        return std::min(current + 1, last);
    if (name == QLatin1String("bottom"))
        return last;
    return 0;
}
