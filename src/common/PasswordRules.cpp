#include "common/PasswordRules.h"

#include <regex>

namespace zyn {

namespace {

const char kStrongTemplate[] =
    R"re(^(?=.*?[A-Z])(?=.*?[a-z])(?=.*?[0-9])(?=.*?[`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?']).{%min%,%max%}$)re";
const char kMediumTemplate[] =
    R"re(^(?=.*?[A-Za-z`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?'])(?=.*?[0-9]).{%min%,%max%}$)re";
const char kWeakTemplate[] = R"re(^(?=.*?[A-Za-z0-9`~!@#$%^&*()\-_=+\[{\]}\\|;:'",<.>/?']).{%min%,%max%}$)re";

static_assert(sizeof kStrongTemplate - 1 == 98);
static_assert(sizeof kMediumTemplate - 1 == 80);
static_assert(sizeof kWeakTemplate - 1 == 71);

void replaceFirst(std::string& text, const std::string& what, const std::string& with)
{
    const std::size_t pos = text.find(what);
    if (pos != std::string::npos)
        text.replace(pos, what.size(), with);
}

bool matches(const char* pattern, const std::string& text, int64_t minLength, int64_t maxLength)
{
    // The regular-expression engine recurses per character; long texts never get that far (the
    // length bound would refuse them anyway).
    const int64_t length = static_cast<int64_t>(text.size());
    if (length < minLength || length > maxLength)
        return false;
    std::string expression = pattern;
    replaceFirst(expression, "%min%", std::to_string(minLength));
    replaceFirst(expression, "%max%", std::to_string(maxLength));
    try {
        const std::regex re(expression, std::regex::ECMAScript | std::regex::nosubs);
        return std::regex_search(text, re);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

bool isStrongPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return matches(kStrongTemplate, text, minLength, maxLength);
}

bool isMediumPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return matches(kMediumTemplate, text, minLength, maxLength);
}

bool isWeakPassword(const std::string& text, int64_t minLength, int64_t maxLength)
{
    return matches(kWeakTemplate, text, minLength, maxLength);
}

} // namespace zyn
