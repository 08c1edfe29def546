#include "app/FilterValues.h"

#include "common/NetUtil.h"
#include "widgets/WidgetHelpers.h"

#include <QHostAddress>

namespace zyn {

uint32_t ipv4FilterValue(const QString& text)
{
    const QHostAddress address = ipv4FromDecimalText(text);
    return address.isNull() ? 0 : address.toIPv4Address();
}

uint64_t macFilterValue(const QString& text)
{
    return macTextToUint64(text.toStdString(), ':');
}

} // namespace zyn
