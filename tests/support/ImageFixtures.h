#pragma once

// Answers of the image-configuration query as devices give them, for the image page's tests, for
// devsim (stored as a device's "image1" settings document) and for the gallery. Each is the body
// without the XML declaration. Only texts: no library is needed to use them.

#include <string>

namespace zyn::test {

// The namespace devsim's documents carry (devsim::kConfigNamespace).
inline const std::string kImageNamespace = "http://www.zyn-device.local/ver10";

// A camera that reports every parameter the page shows: backlight off, day/night "auto", white
// balance "manual", white light "manual", smart IR on at level 1, illumination "smart".
inline const std::string kFullImageTypes =
    "<types>"
    "<BLCMode><enum>OFF</enum><enum>HWDR</enum><enum>BLC</enum><enum>HLC</enum></BLCMode>"
    "<HWDRLevel><enum>low</enum><enum>medium</enum><enum>high</enum></HWDRLevel>"
    "<IRCutMode><enum>auto</enum><enum>day</enum><enum>night</enum><enum>time</enum></IRCutMode>"
    "<whitebalanceMode><enum>auto</enum><enum>manual</enum><enum>outdoor</enum><enum>indoor</enum></"
    "whitebalanceMode>"
    "<InfraredMode><enum>auto</enum><enum>on</enum><enum>off</enum></InfraredMode>"
    "<antiflickerMode><enum>OFF</enum><enum>50Hz</enum><enum>60Hz</enum></antiflickerMode>"
    "<illuminationMode><enum>whiteLight</enum><enum>irLight</enum><enum>smart</enum></illuminationMode>"
    "<WhitelightMode><enum>auto</enum><enum>manual</enum><enum>off</enum></WhitelightMode>"
    "<imageRotaoMode><enum>0</enum><enum>90</enum><enum>180</enum><enum>270</enum></imageRotaoMode>"
    "</types>";

inline const std::string kFullImage =
    "<image>"
    "<bright type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">61</bright>"
    "<contrast type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">42</contrast>"
    "<hue type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">33</hue>"
    "<saturation type=\"uint32\" min=\"0\" max=\"100\" default=\"50\">74</saturation>"
    "<sharpen><switch type=\"boolean\">true</switch><value type=\"uint32\" min=\"0\" "
    "max=\"255\">140</value></sharpen>"
    "<denoise><switch type=\"boolean\">false</switch><value type=\"uint32\" min=\"0\" "
    "max=\"255\">128</value></denoise>"
    "<WDR><switch type=\"boolean\">true</switch><value type=\"uint32\" min=\"0\" "
    "max=\"255\">200</value></WDR>"
    "<fogReduction><switch type=\"boolean\">false</switch><value type=\"uint32\" min=\"0\" "
    "max=\"100\">50</value>"
    "</fogReduction>"
    "<backlightCompensation><mode type=\"BLCMode\">OFF</mode><HWDRLevel type=\"HWDRLevel\">medium</HWDRLevel>"
    "<BLCvalue type=\"uint32\" min=\"0\" max=\"5\">2</BLCvalue>"
    "<HLCStartTime type=\"string\" maxLen=\"5\">08:00</HLCStartTime>"
    "<HLCEndTime type=\"string\" maxLen=\"5\">18:30</HLCEndTime></backlightCompensation>"
    "<mirrorSwitch type=\"boolean\">true</mirrorSwitch>"
    "<flipSwitch type=\"boolean\">false</flipSwitch>"
    "<IRCutMode type=\"IRCutMode\">auto</IRCutMode>"
    "<IRCutDayTime type=\"string\" maxLen=\"5\">06:30</IRCutDayTime>"
    "<IRCutNightTime type=\"string\" maxLen=\"5\">18:45</IRCutNightTime>"
    "<IRCutConvSen type=\"string\" maxLen=\"4\">high</IRCutConvSen>"
    "<whiteBalance><mode type=\"whitebalanceMode\">manual</mode>"
    "<red type=\"uint32\" min=\"0\" max=\"100\">21</red><blue type=\"uint32\" min=\"0\" max=\"100\">87</blue>"
    "</whiteBalance>"
    "<imageRotao type=\"uint32\" min=\"0\" max=\"270\">90</imageRotao>"
    "<InfraredMode type=\"InfraredMode\">auto</InfraredMode>"
    "<antiflicker type=\"antiflickerMode\">50Hz</antiflicker>"
    "<smartIR><switch type=\"boolean\">true</switch><level type=\"uint32\" min=\"0\" "
    "max=\"2\">1</level></smartIR>"
    "<illumination><illuminationMode type=\"illuminationMode\">smart</illuminationMode></illumination>"
    "<Whitelight><WhitelightMode type=\"WhitelightMode\">manual</WhitelightMode>"
    "<WhitelightStrength type=\"uint32\" min=\"0\" max=\"100\">66</WhitelightStrength>"
    "<WhitelightOnTime type=\"string\" maxLen=\"5\">19:00</WhitelightOnTime>"
    "<WhitelightOffTime type=\"string\" maxLen=\"5\">05:15</WhitelightOffTime></Whitelight>"
    "</image>";

inline std::string imageAnswer(const std::string& inner)
{
    return "<config version=\"1.0\" xmlns=\"" + kImageNamespace + "\">" + inner + "</config>";
}

// The text with its first `from` replaced by `to` (unchanged when `from` is not in it).
inline std::string replacedOnce(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

inline std::string fullImageAnswer()
{
    return imageAnswer(kFullImageTypes + kFullImage);
}

// Only the four picture values, no option list.
inline std::string minimalImageAnswer()
{
    return imageAnswer(
        "<image><bright>10</bright><contrast>20</contrast><hue>30</hue><saturation>40</saturation>"
        "</image>");
}

// The full camera with one part of its image replaced.
inline std::string fullImageAnswerWith(const std::string& from, const std::string& to)
{
    return replacedOnce(fullImageAnswer(), from, to);
}

} // namespace zyn::test
