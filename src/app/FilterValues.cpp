#include "app/FilterValues.h"

#include "common/NetUtil.h"
#include "widgets/WidgetHelpers.h"

namespace zyn {

uint32_t ipv4FilterValue(const QString& text)
{
    return ipv4FromDecimal(QStringView(text)).value_or(0);
}

uint32_t ipv4FilterValue(std::string_view utf8)
{
    return ipv4FromDecimal(utf8).value_or(0);
}

uint64_t macFilterValue(const QString& text)
{
    return macTextToUint64(text.toStdString(), ':');
}

} // namespace zyn
