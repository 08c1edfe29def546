// Package forms, the per-device package check and the block split, on packages built here. Every
// package is copied into a heap buffer of exactly its size, so AddressSanitizer sees any read past
// its end.
#include "upgrade/UpgradePackage.h"

#include "devsim/DataProtocol.h"
#include "devsim/FirmwareUpgrade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

using namespace zyn;

namespace {

// Builds upgrade packages byte by byte and checks what the package functions make of them. Small
// builders put together a head, filler and trailer, and tables of named rows pair the resulting
// strings with expected answers. Parameterised tests copy a row's string into an exact-size
// buffer, then call the form tests or `checkPackage` on it. A further group feeds the simulator's
// own package through the same check, and the last one walks the block plan from the first block
// to the hundredth.
constexpr uint32_t kProduct = 0x00510203;
constexpr uint32_t kOtherProduct = 0x00510299;

// Packs one part per byte, the major highest: 4, 0, 10, 0 gives 0x04000A00. Each part must stay
// within 0 to 255, because a larger one would be OR-ed into its neighbour.
constexpr uint32_t version(unsigned major, unsigned minor, unsigned build, unsigned revision)
{
    return major << 24 | minor << 16 | build << 8 | revision;
}

// Writes the word low byte first, so 0x00510203 at offset 0 becomes 03 02 51 00. A string too
// short for the word grows with zeros; a longer one keeps its length.
void putWord(std::string& bytes, size_t offset, uint32_t word)
{
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((word >> (8 * i)) & 0xFF);
}

std::string gzipHead(size_t size)
{
    std::string b(size, 'z');
    // Magic, deflate method, no flags, a non-zero time, then the system byte 0x03. The cases that
    // change only byte 3 or only byte 9 must no longer count as gzip.
    const unsigned char head[10] = {0x1F, 0x8B, 0x08, 0x00, 1, 2, 3, 4, 0x00, 0x03};
    // Both counts are capped at `size`, so the string keeps its length: size 9 gives the head
    // without its last byte, where an uncapped replace would grow it back to ten.
    b.replace(0, std::min<size_t>(size, 10), reinterpret_cast<const char*>(head), std::min<size_t>(size, 10));
    return b;
}

// The first `size` bytes of a new-format package (non-zero production field unless given).
std::string newHead(size_t size, uint16_t production = 0x0101)
{
    // The head is laid out at full size first and cut at the end. Bytes 22 and 23 are written by
    // index, which needs 24 bytes, while the `putWord` calls alone would grow a short string only
    // to 20.
    std::string b(std::max<size_t>(size, kPackageHeadSize), 'n');
    putWord(b, 0, kPackageHeadFlag);
    putWord(b, 12, 0x11);
    putWord(b, 16, kProduct);
    // The production field is stored low byte first: 0x0001 sets only byte 22 and 0x0100 only byte
    // 23. A row for each shows that either byte being non-zero rules out a factory head.
    b[22] = static_cast<char>(production & 0xFF);
    b[23] = static_cast<char>(production >> 8);
    b.resize(size);
    return b;
}

// The software trailer carries the product type at offset 8. An empty body leaves the bare 64-byte
// trailer, which the rows use whole and cut to 63 bytes.
std::string withTrailer(std::string body, uint32_t product)
{
    std::string trailer(kSoftwareTrailerSize, '\0');
    putWord(trailer, 0, kPackageTailTag);
    putWord(trailer, 4, 0x11);
    putWord(trailer, 8, product);
    return body + trailer;
}

// Here the kind sits at offset 4 and the product type at 12, not at 8 as in the software trailer.
// The 0xCAFE at offset 8 matches neither product, so reading the type from the software position
// would fail the rows that expect a match.
std::string component(size_t bodySize, uint32_t componentKind, uint32_t product)
{
    std::string trailer(kComponentTrailerSize, '\0');
    putWord(trailer, 0, kPackageTailTag);
    putWord(trailer, 4, componentKind);
    putWord(trailer, 8, 0xCAFE);
    putWord(trailer, 12, product);
    return std::string(bodySize, 'k') + trailer;
}

// A heap copy of exactly the package's size.
class Exact final
{
public:
    // A `std::string` keeps a readable terminator after its last byte, which would hide a read one
    // past the end. This copy has no terminator.
    explicit Exact(const std::string& bytes)
        : m_size(bytes.size())
        , m_data(new char[bytes.size() + (bytes.empty() ? 1 : 0)])
    {
        std::copy(bytes.begin(), bytes.end(), m_data.get());
    }
    const char* data() const { return m_data.get(); }
    size_t size() const { return m_size; }
    // The view borrows the buffer, so the `Exact` must outlive it; the tests keep it in a local
    // until they end.
    std::string_view view() const { return {m_data.get(), m_size}; }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_data;
};

// ---- the four form tests ------------------------------------------------------------------

struct FormCase
{
    // Also becomes the suffix of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::string bytes;
    // The four flags are independent expectations, since one package can have several forms: a
    // gzip head with a trailer is both gzip and tailed.
    bool gzip;
    bool tail;
    bool newFormat;
    bool factoryHead;
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of `FormCase`.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackageForms : public ::testing::TestWithParam<FormCase>
{};

TEST_P(PackageForms, RecognisedOnlyWithinTheGivenBytes)
{
    const FormCase& c = GetParam();
    const Exact p(c.bytes);
    EXPECT_EQ(isGzipData(p.data(), p.size()), c.gzip);
    EXPECT_EQ(hasPackageTail(p.data(), p.size()), c.tail);
    EXPECT_EQ(isNewFormatPackage(p.data(), p.size()), c.newFormat);
    EXPECT_EQ(isNewPackageHeader(p.data(), p.size()), c.factoryHead);
}

// The tag at the very start is in trailer position only when the buffer is exactly one trailer
// long. At 64 bytes it is found; at 63 it is still there, but no whole trailer fits.
std::string tagOnly(size_t size)
{
    std::string b(size, '\0');
    putWord(b, 0, kPackageTailTag);
    return b;
}

const FormCase kForms[] = {
    {"Empty", "", false, false, false, false},
    {"GzipHeadOfTenBytes", gzipHead(10), true, false, false, false},
    {"GzipHeadCutAtNineBytes", gzipHead(9), false, false, false, false},
    {"GzipOtherOs",
     [] {
         // Twenty bytes, so length cannot be the reason for the refusal; the changed byte is.
         std::string b = gzipHead(20);
         b[9] = 0x0B;
         return b;
     }(),
     false, false, false, false},
    {"GzipWithFlags",
     [] {
         std::string b = gzipHead(20);
         b[3] = 0x08;
         return b;
     }(),
     false, false, false, false},
    {"HeadFlagOnly", newHead(4), false, false, true, false},
    {"HeadFlagCutAtThreeBytes", newHead(4).substr(0, 3), false, false, false, false},
    {"HeadOf23BytesIsNewFormatButNoFactoryHead", newHead(23, 0), false, false, true, false},
    {"FactoryHeadOf24Bytes", newHead(24, 0), false, false, true, true},
    {"HeadWithProductionLowByte", newHead(24, 0x0001), false, false, true, false},
    {"HeadWithProductionHighByte", newHead(24, 0x0100), false, false, true, false},
    {"TagIn64Bytes", tagOnly(64), false, true, false, false},
    {"TagIn63Bytes", tagOnly(63), false, false, false, false},
    {"GzipWithTrailer", withTrailer(gzipHead(100), kProduct), true, true, false, false},
    {"FactoryHeadWithTrailer", withTrailer(newHead(100, 0), kProduct), false, true, true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, PackageForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The size claims 100 bytes, so each function has to test the pointer itself; relying on the size
// would read through null.
TEST(PackageForms, NoDataIsNoForm)
{
    EXPECT_FALSE(isGzipData(nullptr, 100));
    EXPECT_FALSE(hasPackageTail(nullptr, 100));
    EXPECT_FALSE(isNewFormatPackage(nullptr, 100));
    EXPECT_FALSE(isNewPackageHeader(nullptr, 100));
}

// ---- the package check --------------------------------------------------------------------

struct CheckCase
{
    const char* name;
    std::string package;
    int kind;
    // Packed as `version()` does. The component rows pass 0 and are still accepted, so their
    // outcome does not hang on it.
    uint32_t softwareVersion;
    bool superUser;
    // Zero differs from nothing: a package that is only its trailer is accepted with 0 bytes to
    // send.
    std::optional<size_t> toSend; // nothing: refused
    // Last and defaulted, so the rows can leave it out; a foreign product is made by changing the
    // package's trailer instead.
    uint32_t productType = kProduct;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackageCheck : public ::testing::TestWithParam<CheckCase>
{};

// Comparing optionals checks both whether the package was accepted and how many bytes go out, so a
// refusal never equals an accepted 0.
TEST_P(PackageCheck, RefusesOrGivesTheBytesToSend)
{
    const CheckCase& c = GetParam();
    const Exact p(c.package);
    EXPECT_EQ(
        checkPackage(p.view(), c.kind, c.productType, c.softwareVersion, c.superUser, "02:5A:00:00:00:01"),
        c.toSend);
}

// These strings are defined ahead of `kChecks` because the table copies them during static
// initialisation, which runs in order of definition within a file.
const std::string kGzip = withTrailer(gzipHead(200), kProduct); // 264 bytes
const std::string kNewFormat = withTrailer(newHead(200), kProduct); // 264 bytes
// Differs from `kGzip` only in the trailer's product type, so a different outcome under the same
// settings comes from that comparison.
const std::string kForeignGzip = withTrailer(gzipHead(200), kOtherProduct);
const std::string kNewFormatBare = newHead(200);
const std::string kGzipBare = gzipHead(200);

const CheckCase kChecks[] = {
    // Versions compare as text: 4.0.10 is below "4.0.2", so it takes gzip only.
    {"V4_0_10TakesGzip", kGzip, 0, version(4, 0, 10, 0), false, 200},
    {"V4_0_10RefusesNewFormat", kNewFormat, 0, version(4, 0, 10, 0), false, std::nullopt},
    {"V4_0_2RefusesGzip", kGzip, 0, version(4, 0, 2, 0), false, std::nullopt},
    {"V4_0_2TakesNewFormat", kNewFormat, 0, version(4, 0, 2, 0), false, 200},
    {"V4_1TakesNewFormat", kNewFormat, 0, version(4, 1, 0, 0), false, 200},
    {"V4_0_1TakesGzip", kGzip, 0, version(4, 0, 1, 9), false, 200},
    {"V3TakesGzip", kGzip, 0, version(3, 9, 9, 9), false, 200},
    {"V3RefusesNewFormat", kNewFormat, 0, version(3, 9, 9, 9), false, std::nullopt},
    {"V5_2TakesGzip", kGzip, 0, version(5, 2, 0, 0), false, 200},
    {"V5_2TakesNewFormat", kNewFormat, 0, version(5, 2, 0, 0), false, 200},
    // The product type of the trailer; the super-user skips only that comparison.
    {"ForeignProductRefused", kForeignGzip, 0, version(5, 2, 0, 0), false, std::nullopt},
    {"ForeignProductSuperUser", kForeignGzip, 0, version(5, 2, 0, 0), true, 200},
    {"SuperUserStillChecksTheVersion", kForeignGzip, 0, version(4, 0, 2, 0), true, std::nullopt},
    // Without a trailer only the new format is sent, whole, head included.
    {"NewFormatWithoutTrailerSentWhole", kNewFormatBare, 0, version(5, 2, 0, 0), false, 200},
    {"GzipWithoutTrailerRefused", kGzipBare, 0, version(4, 0, 1, 0), false, std::nullopt},
    {"Tag64BytesSendsNothing", withTrailer("", kProduct), 0, version(5, 2, 0, 0), false, 0},
    {"Tag63BytesHasNoTrailer", withTrailer("", kProduct).substr(0, 63), 0, version(5, 2, 0, 0), false,
     std::nullopt},
    {"NineBytesRefused", newHead(9), 0, version(5, 2, 0, 0), false, std::nullopt},
    {"TenBytesOfNewFormat", newHead(10), 0, version(5, 2, 0, 0), false, 10},
    {"EmptyRefused", "", 0, version(5, 2, 0, 0), false, std::nullopt},
    // Component packages: the 16-byte trailer's tag, product type and component kind.
    {"KernelSent", component(100, 2, kProduct), 1, 0, false, 100},
    {"KernelOfComponentKind1Refused", component(100, 1, kProduct), 1, 0, false, std::nullopt},
    {"BootLoaderSent", component(100, 1, kProduct), 2, 0, false, 100},
    {"IntelligentLibrarySent", component(100, 5, kProduct), 3, 0, false, 100},
    {"KernelForeignProductRefused", component(100, 2, kOtherProduct), 1, 0, false, std::nullopt},
    {"KernelForeignProductSuperUser", component(100, 2, kOtherProduct), 1, 0, true, 100},
    {"SuperUserStillChecksTheKind", component(100, 5, kOtherProduct), 1, 0, true, std::nullopt},
    {"KernelWithoutTag", std::string(116, 'k'), 1, 0, true, std::nullopt},
    {"KernelTrailerOnlySendsNothing", component(0, 2, kProduct), 1, 0, false, 0},
    {"KernelShorterThanItsTrailer", component(0, 2, kProduct).substr(1), 1, 0, true, std::nullopt},
    {"UnknownKindRefused", component(100, 0xFFFFFFFF, kProduct), 4, 0, true, std::nullopt},
    {"NegativeKindRefused", component(100, 0xFFFFFFFF, kProduct), -1, 0, true, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, PackageCheck, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// The package devsim writes for trying upgrades: an ordinary new-format package with the trailer of
// its devices' product type, so the batch asks nothing and the check sends all but the trailer; a
// device of the other kind refuses it.
struct DevsimPackageRow
{
    const char* name;
    const char* type; // the devices it is made for
    const char* otherType; // devices of another product type
};

void PrintTo(const DevsimPackageRow& row, std::ostream* os)
{
    *os << row.name;
}

class DevsimPackage : public ::testing::TestWithParam<DevsimPackageRow>
{
protected:
    // Takes the product type from the simulator's default hello for that device type, the same
    // source the package is built from, so no number is repeated here.
    static uint32_t productOf(const char* type)
    {
        devsim::DeviceState device;
        device.type = type;
        return devsim::defaultHelloProfile(device).productType;
    }
};

TEST_P(DevsimPackage, IsAnOrdinaryUpgradeForItsDevicesOnly)
{
    const DevsimPackageRow& row = GetParam();
    devsim::DeviceState device;
    device.type = row.type;
    const Exact p(devsim::firmwarePackage(devsim::defaultHelloProfile(device)));
    EXPECT_TRUE(isNewFormatPackage(p.view()));
    EXPECT_FALSE(isNewPackageHeader(p.view())) << "not a factory package";
    EXPECT_TRUE(hasPackageTail(p.view())) << "no restore-factory question";
    EXPECT_FALSE(isGzipData(p.view()));
    // Version 5.2 takes either format, which leaves the trailer's product type to decide between
    // this call and the refusal below.
    const std::optional<size_t> sent =
        checkPackage(p.view(), PackageSoftware, productOf(row.type), version(5, 2, 0, 0), false);
    EXPECT_EQ(sent, p.view().size() - kSoftwareTrailerSize);
    // `value_or(0)` turns a refusal into an ordinary failed comparison. The strict test means more
    // than the bare payload is sent.
    EXPECT_GT(sent.value_or(0), devsim::kFirmwarePayloadBytes);
    EXPECT_EQ(checkPackage(p.view(), PackageSoftware, productOf(row.otherType), version(5, 2, 0, 0), false),
              std::nullopt);
}

// The rows mirror each other, so each product type is tried once as the right one and once as the
// foreign one.
const DevsimPackageRow kDevsimPackages[] = {
    {"cameras", "Zyn_IPC", "Zyn_NVR"},
    {"recorders", "Zyn_NVR", "Zyn_IPC"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DevsimPackage, ::testing::ValuesIn(kDevsimPackages),
                         [](const auto& info) { return std::string(info.param.name); });

// The last part of 255 shows the low byte printed unsigned, and 0 shows that zero parts are still
// written out.
TEST(SoftwareVersionText, MostSignificantByteFirst)
{
    EXPECT_EQ(softwareVersionText(version(4, 0, 10, 255)), "4.0.10.255");
    EXPECT_EQ(softwareVersionText(0), "0.0.0.0");
}

// ---- the block split ----------------------------------------------------------------------

struct SplitCase
{
    const char* name;
    size_t total;
    // Block 1 also takes the remainder of the division by 100: 1050 bytes give blocks of 10 and a
    // first block of 10 + 50 = 60.
    size_t firstBlock;
    size_t block;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << c.name;
}

class BlockSplit : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(BlockSplit, HundredBlocksCoverThePackage)
{
    const SplitCase& c = GetParam();
    const BlockPlan plan = splitBlocks(c.total);
    EXPECT_EQ(plan.firstBlockSize, c.firstBlock);
    EXPECT_EQ(plan.blockSize, c.block);
    // Running end of the blocks so far. Requiring each offset to equal it rules out gaps and
    // overlaps: for 1050 bytes block 2 starts at 60 and block 100 at 60 + 98 * 10 = 1040, ending
    // at 1050.
    size_t next = 0;
    for (int n = 1; n <= BlockPlan::kBlockCount; ++n) {
        // An assertion rather than an expectation, since one wrong offset would repeat as a
        // failure for the blocks after it.
        ASSERT_EQ(plan.offset(n), next) << "block " << n;
        ASSERT_EQ(plan.length(n), n == 1 ? c.firstBlock : c.block) << "block " << n;
        next += plan.length(n);
    }
    EXPECT_EQ(next, c.total);
    // Blocks count from 1 to 100, so the numbers just outside must have no length.
    EXPECT_EQ(plan.length(0), 0u);
    EXPECT_EQ(plan.length(101), 0u);
}

// Below 100 bytes the block size is 0: 99 bytes all go in block 1, and blocks 2 to 100 are empty
// at offset 99. An empty package still has a hundred blocks, each of length 0.
const SplitCase kSplits[] = {
    {"Thousand", 1000, 10, 10},
    {"ThousandFifty", 1050, 60, 10},
    {"NinetyNine", 99, 99, 0},
    {"Empty", 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, BlockSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
