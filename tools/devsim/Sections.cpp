/*
 * Holds a device's settings as XML texts and applies posted changes to them. sectionText() gives
 * the device's own copy of a section or else the built-in default. mergeSection() parses that
 * text, checks posted values against the type attributes stored in it, and saves the result in
 * DeviceState::sections only when all of it was accepted. storeSecurityAnswers() writes to the
 * same map without those type checks. Functions that return a string message use an empty one for
 * success, and checkEnvelope() is a separate test that the merge does not run itself.
 */
#include "devsim/Sections.h"

#include "devsim/Services.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace devsim {

namespace {

// The attributes on a leaf are the rules checkValue applies, and the enums under types are the
// allowed words. The resolution is a plain string here, so a merge checks its length and not
// whether the stream supports it. "NS" is a placeholder that withNamespace fills in.
const char* const kVideo =
    R"(<config version="1.0" xmlns="NS"><types><bitRateType><enum>CBR</enum><enum>VBR</enum></bitRateType><quality><enum>lowest</enum><enum>lower</enum><enum>medium</enum><enum>higher</enum><enum>highest</enum></quality><encodeType><enum>h264</enum><enum>h265</enum></encodeType></types><streams count="2"><item id="1"><resolution type="string" maxLen="15">1920x1080</resolution><frameRate type="uint32" min="1" max="30">25</frameRate><bitRateType type="bitRateType">CBR</bitRateType><maxBitRate type="uint32" min="64" max="16384">4096</maxBitRate><encodeType type="encodeType">h264</encodeType><encodeLevel type="string" maxLen="15">high</encodeLevel><quality type="quality">medium</quality><bitRateLists><item>1024</item><item>2048</item><item>4096</item><item>8192</item></bitRateLists><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps><GOP type="uint32" min="1" max="200">50</GOP></item><item id="2"><resolution type="string" maxLen="15">704x576</resolution><frameRate type="uint32" min="1" max="25">25</frameRate><bitRateType type="bitRateType">CBR</bitRateType><maxBitRate type="uint32" min="64" max="16384">1024</maxBitRate><encodeType type="encodeType">h264</encodeType><encodeLevel type="string" maxLen="15">main</encodeLevel><quality type="quality">medium</quality><bitRateLists><item>256</item><item>512</item><item>1024</item><item>2048</item></bitRateLists><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps><GOP type="uint32" min="1" max="200">50</GOP></item></streams></config>)";

// The item ids are the stream ids of kVideo. bitRatesFor reads this same text, so a change to the
// lists here also changes which combinations it accepts.
const char* const kStreamCaps =
    R"(<config version="1.0" xmlns="NS"><types><resolution><enum>1920x1080</enum><enum>1280x720</enum><enum>704x576</enum><enum>352x288</enum></resolution></types><streamList><item id="1"><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps><encodeLevelCaps><item>baseline</item><item>main</item><item>high</item></encodeLevelCaps><resolutionCaps><item maxFrameRate="30">1920x1080</item><item maxFrameRate="30">1280x720</item></resolutionCaps></item><item id="2"><encodeTypeCaps><item>h264</item><item>h265</item></encodeTypeCaps><encodeLevelCaps><item>baseline</item><item>main</item></encodeLevelCaps><resolutionCaps><item maxFrameRate="25">704x576</item><item maxFrameRate="25">352x288</item></resolutionCaps></item></streamList></config>)";

const char* const kSpecial =
    R"(<config version="1.0" xmlns="NS"><SpecialProtocolProduct><mainResolutionList><enum>1920x1080</enum><enum>1280x720</enum></mainResolutionList></SpecialProtocolProduct></config>)";

// Ranges differ between neighbours: bright stops at 100, while the sharpen value goes to 255.
// IRCutConvSen is a string, so it is checked for its length of 4 and not against a list of words.
const char* const kImage =
    R"(<config version="1.0" xmlns="NS"><types><BLCMode><enum>OFF</enum><enum>BLC</enum><enum>WDR</enum><enum>HLC</enum><enum>HWDR</enum></BLCMode><HWDRLevel><enum>low</enum><enum>medium</enum><enum>high</enum></HWDRLevel><IRCutMode><enum>auto</enum><enum>day</enum><enum>night</enum><enum>time</enum></IRCutMode><whitebalanceMode><enum>auto</enum><enum>manual</enum><enum>outdoor</enum><enum>indoor</enum></whitebalanceMode><illuminationMode><enum>auto</enum><enum>manual</enum><enum>off</enum></illuminationMode></types><image><bright type="uint32" min="0" max="100" default="50">50</bright><contrast type="uint32" min="0" max="100" default="50">50</contrast><hue type="uint32" min="0" max="100" default="50">50</hue><saturation type="uint32" min="0" max="100" default="50">50</saturation><sharpen><switch type="boolean">false</switch><value type="uint32" min="0" max="255">128</value></sharpen><denoise><switch type="boolean">false</switch><value type="uint32" min="0" max="255">128</value></denoise><WDR><switch type="boolean">false</switch><value type="uint32" min="0" max="255">128</value></WDR><fogReduction><switch type="boolean">false</switch><value type="uint32" min="0" max="100">50</value></fogReduction><backlightCompensation><mode type="BLCMode">OFF</mode><HWDRLevel type="HWDRLevel">medium</HWDRLevel><BLCvalue type="uint32" min="0" max="5">0</BLCvalue><HLCStartTime type="string" maxLen="5">00:00</HLCStartTime><HLCEndTime type="string" maxLen="5">23:59</HLCEndTime></backlightCompensation><mirrorSwitch type="boolean">false</mirrorSwitch><flipSwitch type="boolean">false</flipSwitch><IRCutMode type="IRCutMode">auto</IRCutMode><IRCutDayTime type="string" maxLen="5">07:00</IRCutDayTime><IRCutNightTime type="string" maxLen="5">19:00</IRCutNightTime><IRCutConvSen type="string" maxLen="4">mid</IRCutConvSen><whiteBalance><mode type="whitebalanceMode">auto</mode><red type="uint32" min="0" max="100">50</red><blue type="uint32" min="0" max="100">50</blue></whiteBalance><illumination><illuminationMode type="illuminationMode">auto</illuminationMode></illumination></image></config>)";

// The channel name is held as CDATA, and merge keeps it that way when a new name is posted.
const char* const kOsd =
    R"(<config version="1.0" xmlns="NS"><types><dateFormat><enum>year-month-day</enum><enum>month-day-year</enum><enum>day-month-year</enum></dateFormat><osdOverlayType><enum>TEXT</enum><enum>IMAGE</enum></osdOverlayType></types><imageOsd><time><switch type="boolean">true</switch><dateFormat type="dateFormat">year-month-day</dateFormat></time><channelName><switch type="boolean">true</switch><name type="string" maxLen="63"><![CDATA[Camera 1]]></name></channelName></imageOsd></config>)";

// daylightSwitch is a number from 0 to 2 despite its name, so "true" is refused as not a number.
const char* const kTime =
    R"(<config version="1.0" xmlns="NS"><types><synchronizeType><enum>manually</enum><enum>NTP</enum><enum>PC</enum></synchronizeType></types><time><synchronizeInfo><type type="synchronizeType">NTP</type><ntpServer type="string" maxLen="127"><![CDATA[pool.ntp.org]]></ntpServer><ntpSyncInterval type="uint32" min="30" max="10080">1440</ntpSyncInterval><currentTime type="string" maxLen="19"><![CDATA[]]></currentTime></synchronizeInfo><timezoneInfo><timeZone type="string" maxLen="127"><![CDATA[GMT+08:00]]></timeZone><startTime type="string" maxLen="64"><![CDATA[M3.2.0/2]]></startTime><endTime type="string" maxLen="64"><![CDATA[M11.1.0/2]]></endTime><offSet type="uint16" min="30" max="120">60</offSet><daylightSwitch type="uint32" min="0" max="2">0</daylightSwitch></timezoneInfo></time></config>)";

// The three items carry no id and are matched by position. The number of items is fixed by this
// text, since storing answers fills existing items and adds none.
const char* const kSecurity =
    R"(<config version="1.0" xmlns="NS"><types><questionType><enum value="Name of your first pet?">1</enum><enum value="City you were born in?">2</enum><enum value="Your favourite teacher?">3</enum></questionType></types><securityQuestion><question><item><questionID type="uint32" min="1" max="3">1</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item><item><questionID type="uint32" min="1" max="3">2</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item><item><questionID type="uint32" min="1" max="3">3</questionID><answer type="string" maxLen="63"><![CDATA[]]></answer></item></question></securityQuestion></config>)";

std::string withNamespace(const char* text)
{
    std::string s = text;
    // The quotes are part of the search, so the letters NS elsewhere in a text are not touched.
    // Only the first match is replaced.
    const size_t at = s.find("\"NS\"");
    if (at != std::string::npos)
        s.replace(at, 4, std::string("\"") + kConfigNamespace + "\"");
    return s;
}

const char* factoryText(const std::string& name)
{
    if (name == "video")
        return kVideo;
    // A prefix test: "image" and any longer name that starts with it share this default, but their
    // changes are stored under their separate names.
    if (name.rfind("image", 0) == 0)
        return kImage;
    if (name == "osd")
        return kOsd;
    if (name == "time")
        return kTime;
    if (name == "security")
        return kSecurity;
    // An unknown name gives null, which sectionText turns into an empty text.
    return nullptr;
}

struct Writer : pugi::xml_writer
{
    std::string text;
    // Appends, because pugixml may hand the document over in several blocks.
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

std::string saveRaw(const pugi::xml_document& doc)
{
    Writer w;
    // Raw format adds no indentation or line breaks, so saving and loading again puts no extra
    // whitespace between the elements.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration);
    return w.text;
}

// Tells a group from a value. Text, CDATA and comments do not count, so an empty element is a
// value.
bool hasElementChildren(const pugi::xml_node& n)
{
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return true;
    return false;
}

bool parseLong(const std::string& s, long long* out)
{
    // strtoll would read an empty text as 0 with nothing left over, and it would pass as a number.
    if (s.empty())
        return false;
    char* end = nullptr;
    *out = std::strtoll(s.c_str(), &end, 10);
    // Anything after the digits is refused, as in "25fps". A number too large for long long is
    // clamped to the limit, so a min or max attribute still catches it.
    return *end == '\0';
}

// A leaf's whole text: every text and CDATA piece in order (a text holding "]]>" comes as two
// CDATA sections, of which text() would give only the first).
std::string joinedText(const pugi::xml_node& leaf)
{
    std::string text;
    // Looks at direct children only and passes over comments.
    for (pugi::xml_node piece = leaf.first_child(); piece; piece = piece.next_sibling())
        if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata)
            text += piece.value();
    return text;
}

// Checks one value against the stored leaf's type.
std::string checkValue(const pugi::xml_node& stored, const pugi::xml_node& types, const std::string& value)
{
    const std::string type = stored.attribute("type").value();
    const std::string where = stored.name();
    // A leaf without a type takes any text, as the items of bitRateLists do.
    if (type.empty())
        return "";
    if (type == "uint32" || type == "uint16" || type == "int32") {
        long long v = 0;
        if (!parseLong(value, &v))
            return where + ": not a number";
        // The type name rules out negatives here; the rest of the range comes from the min and max
        // attributes, each tested only if present. A GOP of 201 against a max of 200 gives "GOP:
        // above its maximum".
        if (type != "int32" && v < 0)
            return where + ": negative";
        if (pugi::xml_attribute mn = stored.attribute("min"); mn && v < mn.as_llong())
            return where + ": below its minimum";
        if (pugi::xml_attribute mx = stored.attribute("max"); mx && v > mx.as_llong())
            return where + ": above its maximum";
        return "";
    }
    if (type == "boolean")
        return value == "true" || value == "false" ? "" : where + ": not a boolean";
    if (type == "string") {
        // maxLen counts bytes, so a character that takes two bytes in UTF-8 uses up two.
        if (pugi::xml_attribute ml = stored.attribute("maxLen"); ml && value.size() > ml.as_ullong())
            return where + ": too long";
        return "";
    }
    // Any other type names a list under the section's types. If there is no such list, the value
    // is accepted; if there is one, the word must match exactly, case included.
    pugi::xml_node list = types.child(type.c_str());
    if (!list)
        return "";
    for (pugi::xml_node e : list.children("enum"))
        if (value == e.text().get())
            return "";
    return where + ": not one of " + type;
}

// The stored counterpart of a posted element: same name and, when given, the same "id";
// otherwise the same position among same-named siblings.
pugi::xml_node counterpart(const pugi::xml_node& storedParent, const pugi::xml_node& posted)
{
    const char* id = posted.attribute("id").value();
    if (*id) {
        for (pugi::xml_node c : storedParent.children(posted.name()))
            if (std::strcmp(c.attribute("id").value(), id) == 0)
                return c;
        // A posted id that the device does not hold finds nothing; it does not fall back to the
        // position, which could change another item.
        return {};
    }
    int position = 0;
    // Counts the same-named elements before the posted one: the third item gets position 2, and
    // the walk below takes two steps from the first stored one. Running past the last one gives an
    // empty node, which merge reports as unknown.
    for (pugi::xml_node s = posted.previous_sibling(posted.name()); s; s = s.previous_sibling(posted.name()))
        ++position;
    pugi::xml_node c = storedParent.child(posted.name());
    while (c && position-- > 0)
        c = c.next_sibling(posted.name());
    return c;
}

// Copies values from posted into stored, level by level, and returns at the first error. `stored`
// is a handle, so changes land in the caller's document even though it is passed by value, and
// those made before an error remain there. The caller must then throw the document away.
std::string merge(pugi::xml_node stored, const pugi::xml_node& posted, const pugi::xml_node& types)
{
    for (pugi::xml_node p = posted.first_child(); p; p = p.next_sibling()) {
        if (p.type() != pugi::node_element)
            continue;
        pugi::xml_node s = counterpart(stored, p);
        if (!s)
            return std::string("unknown element ") + p.name();
        // If the stored element is a value while the posted one is a group, the posted children
        // find no counterpart and the call below reports them as unknown.
        if (hasElementChildren(p)) {
            const std::string why = merge(s, p, types);
            if (!why.empty())
                return why;
            continue;
        }
        // Without this test an empty posted <item/> would clear the whole stored group in the
        // removal loop below.
        if (hasElementChildren(s))
            return std::string(p.name()) + ": a group, not a value";
        const std::string value = joinedText(p);
        const std::string why = checkValue(s, types, value);
        if (!why.empty())
            return why;
        // Has to be settled before the old content is removed, because it looks at the stored
        // element's first child. CDATA on either side is enough to write CDATA.
        const bool cdata =
            s.first_child().type() == pugi::node_cdata || p.first_child().type() == pugi::node_cdata;
        // Removes the content but leaves the attributes, so the type and limits still apply to the
        // next change.
        while (s.first_child())
            s.remove_child(s.first_child());
        // An empty value still gets a CDATA node where CDATA was in use, so the element keeps its
        // form for later changes. Otherwise the element is left empty.
        if (!value.empty() || cdata)
            s.append_child(cdata ? pugi::node_cdata : pugi::node_pcdata).set_value(value.c_str());
    }
    return "";
}

} // namespace

std::string sectionText(const DeviceState& d, const std::string& name)
{
    // A stored copy replaces the default as a whole; the two are not mixed.
    auto it = d.sections.find(name);
    if (it != d.sections.end())
        return it->second;
    const char* factory = factoryText(name);
    return factory ? withNamespace(factory) : std::string();
}

// Applies a posted config to one section, all or nothing. For example, a body that sets a valid
// GOP on stream 2 and then a frameRate of 30 changes neither, because that stream's maximum is 25:
// merge has altered the parsed copy by then, but the copy is dropped.
std::string mergeSection(DeviceState& d, const std::string& name, const pugi::xml_node& bodyConfig)
{
    pugi::xml_document doc;
    // An unknown section has an empty text, which pugixml does not load as a document.
    if (!doc.load_string(sectionText(d, name).c_str()))
        return "no such settings";
    pugi::xml_node config = doc.child("config");
    // The rules come from the stored section, so a posted type list cannot widen them.
    const pugi::xml_node types = config.child("types");
    bool any = false;
    for (pugi::xml_node p = bodyConfig.first_child(); p; p = p.next_sibling()) {
        // Skipped rather than refused, so a client can send back the whole text it read, types
        // included.
        if (p.type() != pugi::node_element || std::strcmp(p.name(), "types") == 0
            || std::strcmp(p.name(), "cfgFile") == 0)
            continue;
        pugi::xml_node s = config.child(p.name());
        if (!s)
            return std::string("unknown element ") + p.name();
        const std::string why = merge(s, p, types);
        if (!why.empty())
            return why;
        any = true;
    }
    if (!any)
        return "nothing to set";
    // The only write to the device's state here. The saved text still holds types and limits,
    // which the next merge needs.
    d.sections[name] = saveRaw(doc);
    return "";
}

// Fills the stored items in order, the first posted one into the first stored one, without
// comparing their question ids. It expects the securityQuestion element itself. With fewer posted
// items, the remaining stored ones keep their content.
std::string storeSecurityAnswers(DeviceState& d, const pugi::xml_node& securityQuestion)
{
    pugi::xml_document doc;
    if (!doc.load_string(sectionText(d, "security").c_str()))
        return "no security questions";
    pugi::xml_node stored = doc.child("config").child("securityQuestion").child("question").child("item");
    for (pugi::xml_node posted : securityQuestion.child("question").children("item")) {
        // A fourth item against the default's three ends here. The items before it were changed
        // only in the parsed copy, so nothing is stored.
        if (!stored)
            return "securityQuestion: more items than the device holds";
        for (const char* name : {"questionID", "answer"}) {
            pugi::xml_node target = stored.child(name);
            if (!target)
                target = stored.append_child(name);
            // The old content goes first, since append_child would otherwise put the new text
            // behind it. A child missing from the posted item gives an empty text, so it clears
            // the stored one.
            while (target.first_child())
                target.remove_child(target.first_child());
            const bool cdata = std::strcmp(name, "answer") == 0;
            target.append_child(cdata ? pugi::node_cdata : pugi::node_pcdata)
                .set_value(joinedText(posted.child(name)).c_str());
        }
        stored = stored.next_sibling("item");
    }
    d.sections["security"] = saveRaw(doc);
    return "";
}

std::string checkEnvelope(const pugi::xml_node& root)
{
    if (std::strcmp(root.name(), "config") != 0)
        return "root is not config";
    // A bare config without any attributes is accepted. As soon as there is one, both version and
    // namespace must be right, so a config with just an xmlns fails on its empty version.
    if (!root.first_attribute())
        return "";
    const std::string version = root.attribute("version").value();
    if (version != "1.0" && version != "1.7")
        return "envelope version " + version;
    if (std::strcmp(root.attribute("xmlns").value(), kConfigNamespace) != 0)
        return "wrong namespace";
    return "";
}

std::string streamCapsText()
{
    // Built from the constant on each call; changes to a device's video section do not show up
    // here.
    return withNamespace(kStreamCaps);
}

std::string specialProtocolProductText()
{
    return withNamespace(kSpecial);
}

// Gives the bit rates for one stream, resolution and encoding. On false, `rates` keeps what it
// held, so the caller must test the result before using it.
bool bitRatesFor(int streamId, const std::string& resolution, const std::string& encodeType,
                 std::vector<int>* rates)
{
    pugi::xml_document caps;
    // The placeholder namespace can stay, because pugixml treats xmlns as an ordinary attribute.
    caps.load_string(kStreamCaps);
    for (pugi::xml_node item : caps.child("config").child("streamList").children("item")) {
        if (item.attribute("id").as_int() != streamId)
            continue;
        bool typeOk = false, resolutionOk = false;
        for (pugi::xml_node t : item.child("encodeTypeCaps").children("item"))
            typeOk |= encodeType == t.text().get();
        for (pugi::xml_node r : item.child("resolutionCaps").children("item"))
            resolutionOk |= resolution == r.text().get();
        // Both must be listed for this very stream: 1920x1080 is found for stream 1, but for
        // stream 2 it gives false.
        if (!typeOk || !resolutionOk)
            return false;
        // Any accepted resolution other than these two gets the top rate of 2048.
        const int top = resolution == "1920x1080" ? 8192 : resolution == "1280x720" ? 4096 : 2048;
        const int factor = encodeType == "h265" ? 2 : 1;
        rates->clear();
        // Four rates, doubling from an eighth of the top up to the top. 1920x1080 in h264 gives
        // 1024, 2048, 4096 and 8192, the same as the list of stream 1 in kVideo; in h265 it is
        // half of that, 512 to 4096.
        for (int r = top / 8 / factor; r <= top / factor; r *= 2)
            rates->push_back(r);
        return true;
    }
    return false;
}

} // namespace devsim
