// Values that XML 1.0 cannot carry (control characters, bytes that are not UTF-8) in the bodies
// the pages send: every body still parses with a strict reader, and keeps the rest of the value.
// Mend: such values were written as references ("&#01;") or raw, and a strict parser (a
// device's, or QXmlStreamReader) refused the whole body.

#include "PageTestSupport.h"

#include "../support/NamedRows.h"

#include "pages/ConfigEnvelope.h"
#include "pages/DeviceDatetimeDlg.h"
#include "pages/DeviceOsdDlg.h"
#include "platform/CMarkupSTL.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace zyn::test {
namespace {

// Control characters, a lone continuation byte, a cut sequence, a surrogate, U+FFFE; then the
// text that is left of it (DEL is allowed and stays).
const std::string kHostile = "a\x01"
                             "b\x1b[c\xff\xc3(d\xed\xa0\x80"
                             "e\xef\xbf\xbe"
                             "f\x7fg";
const std::string kKept = "ab[c(def\x7fg";

// The body read with QXmlStreamReader: empty when it parses, else the reader's error.
std::string strictError(const std::string& body)
{
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    while (!reader.atEnd())
        reader.readNext();
    return reader.hasError() ? reader.errorString().toStdString() + " in " + body : std::string();
}

// The text of the first element of that name, or an attribute of it, as QXmlStreamReader reads it.
std::string strictValue(const std::string& body, const QString& element, const QString& attribute = {})
{
    QXmlStreamReader reader(QByteArray::fromStdString(body));
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == element)
            return (attribute.isEmpty() ? reader.readElementText()
                                        : reader.attributes().value(attribute).toString())
                .toStdString();
    }
    return "<missing>";
}

TEST(BodyCharacters, HostileTestValueReallyBreaksAStrictReader)
{
    EXPECT_FALSE(strictError("<a>" + kHostile + "</a>").empty());
    EXPECT_FALSE(strictError("<a>&#01;</a>").empty());
}

// ---- the envelope, each place a value goes ----

struct EnvelopeRow
{
    const char* name;
    std::function<std::string()> build; // the body
    const char* element;
    const char* attribute; // null: the element's text
};

class EnvelopeValues : public ::testing::TestWithParam<EnvelopeRow>
{};

TEST_P(EnvelopeValues, BodyParsesAndKeepsTheRest)
{
    const std::string text = GetParam().build();
    ASSERT_EQ(strictError(text), "");
    const QString attribute = GetParam().attribute ? QString::fromLatin1(GetParam().attribute) : QString();
    EXPECT_EQ(strictValue(text, QString::fromLatin1(GetParam().element), attribute), kKept);
}

// A body with one leaf added by `add`.
std::function<std::string()> leaf(std::function<void(ConfigEnvelope&)> add)
{
    return [add] {
        ConfigEnvelope body;
        add(body);
        return body.text();
    };
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnvelopeValues,
    ::testing::Values(
        EnvelopeRow{"Text", leaf([](ConfigEnvelope& b) { b.addText("v", kHostile, {}); }), "v", nullptr},
        EnvelopeRow{"Cdata", leaf([](ConfigEnvelope& b) { b.addCdata("v", kHostile, {}); }), "v", nullptr},
        EnvelopeRow{"Attribute", leaf([](ConfigEnvelope& b) {
                        b.addText("v", "1", {{"label", kHostile}});
                    }),
                    "v", "label"},
        EnvelopeRow{"Enumeration",
                    [] {
                        return ConfigEnvelope({{"kind", {kHostile}}}).text();
                    },
                    "enum", nullptr}),
    RowName());

// ---- an edited device reply (the image and video pages send one back) ----

TEST(BodyCharacters, AnEditedReplyWithReferencesAndRawBytesIsWrittenCarriable)
{
    CMarkupSTL reply;
    ASSERT_TRUE(reply.SetDoc("<config><name kind=\"&#27;k\">&#1;n" + std::string("\x02\xfe", 2)
                             + "x</name><osd><![CDATA[o\x03p]]></osd></config>"));
    ASSERT_TRUE(reply.FindElem("config"));
    ASSERT_TRUE(reply.FindChildElem("name"));
    EXPECT_EQ(reply.GetChildData(), std::string("\x01n\x02\xfex", 5)) << "the values held are left alone";
    ASSERT_TRUE(reply.AddChildElem("added", kHostile));
    const std::string text = reply.GetDoc();
    ASSERT_EQ(strictError(text), "");
    EXPECT_EQ(strictValue(text, QStringLiteral("name")), "nx");
    EXPECT_EQ(strictValue(text, QStringLiteral("name"), QStringLiteral("kind")), "k");
    EXPECT_EQ(strictValue(text, QStringLiteral("osd")), "op");
    EXPECT_EQ(strictValue(text, QStringLiteral("added")), kKept);
}

// ---- the pages' own builders, with what a user can type ----

// Control characters a QLineEdit takes from a paste; invalid UTF-8 cannot come through a QString.
const QString kTyped = QStringLiteral("srv\x01name\x1b.\x0b"
                                      "example");
const std::string kTypedKept = "srvname.example";

class PageBuilders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pagesApp();
        m_host = std::make_unique<FakePageHost>();
    }

    std::unique_ptr<FakePageHost> m_host;
};

TEST_F(PageBuilders, DateAndTimeNtpServer)
{
    DeviceDatetimeDlg page(m_host.get());
    page.setEnabled(true);
    pageChild<QRadioButton>(&page, "radioNtp")->click();
    pageChild<QLineEdit>(&page, "editServer")->setText(kTyped);
    for (const bool newProtocol : {false, true}) {
        std::string body;
        ASSERT_TRUE(newProtocol ? page.buildConfigV52(body) : page.buildConfig(body));
        ASSERT_EQ(strictError(body), "");
        EXPECT_EQ(strictValue(body, QStringLiteral("ntpServer")), kTypedKept);
    }
}

TEST_F(PageBuilders, OsdChannelName)
{
    DeviceOsdDlg page(m_host.get());
    pageChild<QCheckBox>(&page, "checkChannelName")->click();
    pageChild<QLineEdit>(&page, "editChannelName")->setText(kTyped);
    std::string body;
    ASSERT_TRUE(page.buildConfig(body));
    ASSERT_EQ(strictError(body), "");
    EXPECT_EQ(strictValue(body, QStringLiteral("name")), kTypedKept);
}

} // namespace
} // namespace zyn::test
