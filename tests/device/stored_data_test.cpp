// The sensor's stores through the device: the named areas read once, the masked stores
// masked on the wire and in the sensor, the algorithm table and data, and the refusals.
#include <functional>

#include "tests/device/StoresTestSupport.h"

using namespace devicetest;

namespace
{
// Adds nothing of its own to StoresTest; the device, sensor and store members used below are
// inherited, so a change to that fixture reaches each test here.
class StoredDataTest : public StoresTest
{
};

// Both areas run through one table of write and read callbacks, so the same checks hold for the
// generic and the dedicated calls. Two reads follow each write, and only the first may reach the
// sensor.
TEST_F(StoredDataTest, NamedAreasRoundTripAndAreReadFromTheSensorOnce)
{
    OpenWithStores("127.52.1.1");
    struct SArea
    {
        const char* name;
        std::function<int(CKtTavixDevice*, Bytes&)> write;
        std::function<int(CKtTavixDevice*, unsigned char*, unsigned int&)> read;
    };
    const SArea areas[] = {
        {"KtMatrixData", [](CKtTavixDevice* d, Bytes& b) { return d->WriteData(IKtDevice::eMatrixData, b.data(), 100); },
         [](CKtTavixDevice* d, unsigned char* buffer, unsigned int& length) {
             // The same variable is the capacity going in and the size coming out. The capacity is
             // passed by value, so it is fixed before the call stores the full size.
             return d->ReadData(IKtDevice::eMatrixData, buffer, length, &length);
         }},
        {"KtMultiEyeData", [](CKtTavixDevice* d, Bytes& b) { return d->WriteMultiEyeData(b.data(), 100); },
         [](CKtTavixDevice* d, unsigned char* buffer, unsigned int& length) {
             return d->ReadMultiEyeData(buffer, length);
         }},
    };
    unsigned char seed = 1;
    for (const SArea& area : areas)
    {
        SCOPED_TRACE(area.name);
        // Each area gets its own seed, so that one area answered with the other's bytes would not
        // match.
        Bytes data = Pattern(100, seed++);
        ASSERT_EQ(0, area.write(m_device, data));
        EXPECT_EQ(data, m_stores->Area(area.name));
        const Bytes sent = FramesOf(7, 31, 1).back().payload;
        // 164 bytes are the 64-byte name field plus the 100 data bytes.
        ASSERT_EQ(164u, sent.size());
        // Building the string from a bare pointer stops at the first zero, so this also needs the
        // name to be zero-terminated within its field; otherwise the data bytes would join it.
        EXPECT_EQ(std::string(area.name), std::string(reinterpret_cast<const char*>(sent.data())));

        // Counted after the write and before both reads, so the difference covers the reads alone.
        // It must come to one: the write just before does not spare the first read its request.
        const size_t requestsBefore = FramesOf(7, 31, 2).size();
        unsigned char buffer[8] = {};
        unsigned int length = sizeof(buffer);
        ASSERT_EQ(0, area.read(m_device, buffer, length));
        EXPECT_EQ(100u, length); // the full size, while only 8 bytes were copied
        EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), Bytes(buffer, buffer + 8));
        // With no capacity and no buffer the call is a pure size query, which succeeds and still
        // tells 100.
        length = 0;
        ASSERT_EQ(0, area.read(m_device, nullptr, length));
        EXPECT_EQ(100u, length);
        EXPECT_EQ(requestsBefore + 1, FramesOf(7, 31, 2).size()) << "the second read asks nothing";
    }
}

// Each masked store is checked twice, since a round trip alone proves little: if both directions
// left the bytes unmasked, the data would still come back equal. Comparing what the sensor holds
// with the masked pattern closes that gap.
TEST_F(StoredDataTest, MaskedStoresAreMaskedWithTheDeviceIdAndReadBack)
{
    // A four-character key: offset 6 starts at key position 2.
    const std::string key = "ABCD";
    OpenWithStores("127.52.1.2", key);
    const Bytes data = Pattern(20, 7);
    struct SStore
    {
        const char* name;
        std::function<int(CKtTavixDevice*, const Bytes&)> write;
        std::function<int(CKtTavixDevice*, unsigned char*, unsigned int)> read;
        // Reads the simulated sensor's copy directly, past the device and its unmasking.
        std::function<Bytes(const CSimStores&)> held;
    };
    const SStore stores[] = {
        {"key", [](CKtTavixDevice* d, const Bytes& b) { return d->WriteData(IKtDevice::eKeyData, b.data(), 20); },
         [](CKtTavixDevice* d, unsigned char* b, unsigned int n) {
             // The size pointer may be null for these stores; the result code alone then tells
             // whether all 20 bytes came.
             return d->ReadData(IKtDevice::eKeyData, b, n, nullptr);
         },
         [](const CSimStores& s) { return s.KeyData(); }},
        {"kernel",
         [](CKtTavixDevice* d, const Bytes& b) { return d->WriteData(IKtDevice::eKernelData, b.data(), 20); },
         [](CKtTavixDevice* d, unsigned char* b, unsigned int n) {
             return d->ReadData(IKtDevice::eKernelData, b, n, nullptr);
         },
         [](const CSimStores& s) { return s.KernelData(); }},
        {"custom", [](CKtTavixDevice* d, const Bytes& b) { return d->WriteCustomData(0, b.data(), 20); },
         [](CKtTavixDevice* d, unsigned char* b, unsigned int n) { return d->ReadCustomData(0, b, n); },
         [](const CSimStores& s) { return s.CustomData(); }},
    };
    for (const SStore& store : stores)
    {
        SCOPED_TRACE(store.name);
        ASSERT_EQ(0, store.write(m_device, data));
        EXPECT_EQ(Masked(data, key), store.held(*m_stores)) << "the sensor keeps what travelled";
        Bytes back(20, 0);
        ASSERT_EQ(0, store.read(m_device, back.data(), 20));
        EXPECT_EQ(data, back);
    }

    // Part of the custom area, written and read at its own offset, lines up with the mask
    // of the whole area.
    const unsigned char three[3] = {0x10, 0x20, 0x30};
    ASSERT_EQ(0, m_device->WriteCustomData(6, three, 3));
    // Offsets 6 to 8 lie inside the 20 bytes the loop left in the custom area. With the
    // four-character key they meet positions 2, 3 and 0, so the last byte also covers the wrap:
    // 0x30 ^ 'A' is 0x71.
    const Bytes custom = m_stores->CustomData();
    EXPECT_EQ((Bytes{0x10 ^ 'C', 0x20 ^ 'D', 0x30 ^ 'A'}), Bytes(custom.begin() + 6, custom.begin() + 9));
    unsigned char back[3] = {};
    ASSERT_EQ(0, m_device->ReadCustomData(6, back, 3));
    EXPECT_EQ(Bytes(three, three + 3), Bytes(back, back + 3));
}

// A masked read succeeds only with a buffer and a reply of exactly the length asked for. The size
// is reported even when the read fails, so a caller can learn it from the refusal.
TEST_F(StoredDataTest, MaskedReadsRefuseWhatTheyCannotDeliverExactly)
{
    OpenWithStores("127.52.1.3");
    const Bytes twenty = Pattern(20, 3);
    ASSERT_EQ(0, m_device->WriteData(IKtDevice::eKeyData, twenty.data(), 20));

    // No buffer: the request still goes out and the size is told.
    unsigned int size = 0;
    const size_t before = FramesOf(6, 50, 2).size();
    EXPECT_EQ(KT_E_STORED_DATA, m_device->ReadData(IKtDevice::eKeyData, nullptr, 16, &size));
    EXPECT_EQ(20u, size);
    EXPECT_EQ(before + 1, FramesOf(6, 50, 2).size());
    // The request carries offset 0 and the 16 bytes asked for, while the size told is the 20 bytes
    // held.
    EXPECT_EQ(Concat({Le32(0), Le32(16)}), FramesOf(6, 50, 2).back().payload);

    // A reply of another length than asked writes nothing.
    Bytes buffer(16, 0xEE);
    // Cleared so that the 20 expected below can only come from this call, not from the one before.
    size = 0;
    EXPECT_EQ(KT_E_STORED_DATA, m_device->ReadData(IKtDevice::eKeyData, buffer.data(), 16, &size));
    EXPECT_EQ(20u, size);
    EXPECT_EQ(Bytes(16, 0xEE), buffer);

    // A refused request passes its code through.
    SSimScript refused;
    refused.statusCode = -5;
    // Kernel reads travel as item 52 and key reads as item 50, so the script touches only the read
    // that follows.
    m_sensor->SetScript(6, 52, 2, refused);
    EXPECT_EQ(-5, m_device->ReadData(IKtDevice::eKernelData, buffer.data(), 16, &size));
}

TEST_F(StoredDataTest, WithoutADeviceIdNothingGoesOutUnmasked)
{
    OpenWithStores("127.52.1.4", "");
    // Drops the frames recorded while opening; the check for an empty list below then speaks only
    // of the four refused calls. That check has to stay ahead of the matrix write, which does
    // send.
    m_sensor->ClearFrames();
    Bytes data = Pattern(8, 1);
    unsigned int size = 0;
    EXPECT_EQ(KT_E_STORED_DATA, m_device->WriteData(IKtDevice::eKeyData, data.data(), 8));
    EXPECT_EQ(KT_E_STORED_DATA, m_device->WriteCustomData(4, data.data(), 8));
    EXPECT_EQ(KT_E_STORED_DATA, m_device->ReadData(IKtDevice::eKernelData, data.data(), 8, &size));
    EXPECT_EQ(KT_E_STORED_DATA, m_device->ReadCustomData(0, data.data(), 8));
    EXPECT_TRUE(m_sensor->Frames().empty());
    // The named areas are not masked and still work.
    EXPECT_EQ(0, m_device->WriteData(IKtDevice::eMatrixData, data.data(), 8));
}

// The count goes in as the number of records the caller has room for and comes out as the number
// in the table. Three calls share one request, so the later two are answered from the kept table.
TEST_F(StoredDataTest, AlgorithmTableIsReadOnceAndCopiedOnlyWhenItFits)
{
    OpenWithStores("127.52.1.5");
    unsigned int count = 0;
    ASSERT_EQ(0, m_device->ReadAlgoInfo(nullptr, &count));
    EXPECT_EQ(2u, count);

    SKtEyeInnerAlgoLibInfo infos[3];
    memset(infos, 0xAB, sizeof(infos));
    count = 3; // more than there are: nothing is copied, the count is told
    ASSERT_EQ(0, m_device->ReadAlgoInfo(infos, &count));
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0xAB, infos[0].data[0]);

    // The call before set the count to 2, which now matches the table, so this one copies.
    // Resetting it to 3 here would leave the array untouched again.
    ASSERT_EQ(0, m_device->ReadAlgoInfo(infos, &count));
    // These values repeat the first algorithm the simulated sensor holds, so the two have to
    // change together.
    SSimAlgorithm first;
    first.name = "laser-line";
    first.version = "1.4.2";
    first.data.resize(1000);
    EXPECT_EQ(CSimStores::AlgorithmRecord(first), Bytes(infos[0].data, infos[0].data + 108));
    // The third slot keeps its fill: the copy ends after the two records.
    EXPECT_EQ(0xAB, infos[2].data[0]);
    EXPECT_EQ(1u, FramesOf(6, 38, 2).size());
}

TEST_F(StoredDataTest, AlgorithmDataIsKeptPerNameAndNeverOverrunsTheBuffer)
{
    OpenWithStores("127.52.1.6");
    Bytes buffer(2000, 0);
    unsigned int length = static_cast<unsigned int>(buffer.size());
    ASSERT_EQ(0, m_device->ReadAlgoData("laser-line", buffer.data(), length));
    ASSERT_EQ(1000u, length);
    // A fresh variable, because length now holds the 1000 bytes returned rather than the buffer's
    // capacity.
    unsigned int again = static_cast<unsigned int>(buffer.size());
    ASSERT_EQ(0, m_device->ReadAlgoData("laser-line", buffer.data(), again));
    EXPECT_EQ(1000u, again);
    EXPECT_EQ(1u, FramesOf(6, 39, 2).size()) << "the same name is answered from the kept data";
    // The name is sent with its terminating zero, 11 bytes for ten characters.
    EXPECT_EQ(Bytes({'l', 'a', 's', 'e', 'r', '-', 'l', 'i', 'n', 'e', 0}), FramesOf(6, 39, 2).back().payload);

    Bytes small(10, 0xEE);
    length = 10;
    // Ten bytes cannot take 1000, so nothing is copied, not even a part, and the length comes back
    // as the size needed.
    EXPECT_EQ(KT_E_STORED_DATA, m_device->ReadAlgoData("laser-line", small.data(), length));
    EXPECT_EQ(1000u, length);
    EXPECT_EQ(Bytes(10, 0xEE), small);

    // Another name asks again; a name the sensor does not know gives no data, and never
    // the data kept for the name before.
    length = static_cast<unsigned int>(buffer.size());
    ASSERT_EQ(0, m_device->ReadAlgoData("model-match", buffer.data(), length));
    EXPECT_EQ(1100u, length);
    length = 0;
    EXPECT_EQ(0, m_device->ReadAlgoData("unknown", nullptr, length));
    EXPECT_EQ(0u, length);
    // One request each for laser-line, model-match and unknown; the read into the small buffer was
    // therefore answered from the kept data too.
    EXPECT_EQ(3u, FramesOf(6, 39, 2).size());
}

TEST_F(StoredDataTest, TableAndAlgorithmDataAreRefusedWhileStreaming)
{
    OpenWithStores("127.52.1.7");
    StartStream();
    // Starting the stream sends commands of its own; clearing here leaves only what the refused
    // calls might send.
    m_sensor->ClearFrames();
    unsigned int count = 0;
    unsigned int length = 0;
    EXPECT_EQ(KT_E_STREAMING, m_device->ReadAlgoInfo(nullptr, &count));
    EXPECT_EQ(KT_E_STREAMING, m_device->ReadAlgoData("laser-line", nullptr, length));
    EXPECT_TRUE(FramesOf(6, 38, 2).empty());
    EXPECT_TRUE(FramesOf(6, 39, 2).empty());
    // The other stores stay available.
    unsigned char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(0, m_device->WriteData(IKtDevice::eKeyData, data, 4));
    EXPECT_EQ(0, m_device->StopDetect());
}

// Replies are handed in directly, and after each one the held matrix area is read again to see
// whether it changed. A refused reply must leave the earlier copy as it was.
TEST_F(StoredDataTest, RepliesThatDoNotHoldWhatTheyAnnounceAreRefused)
{
    OpenWithStores("127.52.1.8");
    const Bytes data = Pattern(100, 5);
    unsigned int size = 0;
    ASSERT_EQ(0, m_device->WriteData(IKtDevice::eMatrixData, data.data(), 100));
    // This read brings the area into the device's copy. Later size queries are answered from
    // there, so they show what an injected reply did to it.
    ASSERT_EQ(0, m_device->ReadData(IKtDevice::eMatrixData, nullptr, 0, &size));
    ASSERT_EQ(100u, size);

    Bytes matrixName(64, 0);
    memcpy(matrixName.data(), "KtMatrixData", 12);
    Bytes otherName(64, 0);
    // Differs from the real name only by one more character, so a comparison of the first 12 bytes
    // alone would wrongly accept it.
    memcpy(otherName.data(), "KtMatrixDataX", 13);
    const Bytes record(108, 1);
    struct SCase
    {
        const char* what;
        unsigned int group, item;
        Bytes payload;
        int expected;
        unsigned int matrixSize; // the held matrix area's size afterwards
    };
    // The rows run in order on one device, so the matrix size carries over: it is 100 until the
    // third row makes it 5, and moving rows changes the expected sizes. A count of 2 announces 216
    // bytes where 108 follow. The huge count times 108 does not fit in 32 bits and would wrap to
    // 4294967188, so the length check must hold for it too.
    const SCase cases[] = {
        {"area name field cut short", 7, 31, Bytes(63, 'K'), KT_E_REPLY_LENGTH, 100},
        {"area of another name", 7, 31, Concat({otherName, Bytes(5, 9)}), 0, 100},
        {"matrix area of five bytes", 7, 31, Concat({matrixName, Bytes(5, 9)}), 0, 5},
        {"table without its count", 6, 38, Bytes(3, 0), KT_E_REPLY_LENGTH, 5},
        {"table shorter than its count", 6, 38, Concat({Le32(2), record}), KT_E_REPLY_LENGTH, 5},
        {"table with a huge count", 6, 38, Concat({Le32(0xFFFFFFFFu), record}), KT_E_REPLY_LENGTH, 5},
        {"table of one", 6, 38, Concat({Le32(1), record}), 0, 5},
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(c.expected, Inject(SKtCommand(c.group, c.item, 4, 0), c.payload)) << c.what;
        ASSERT_EQ(0, m_device->ReadData(IKtDevice::eMatrixData, nullptr, 0, &size));
        EXPECT_EQ(c.matrixSize, size) << c.what;
    }
}
}

// The type is checked before anything is sent or written, for reads and writes alike.
TEST_F(StoredDataTest, AnUnknownDataTypeIsRefusedAndSendsNothing)
{
    OpenWithStores("127.52.1.20");
    const size_t framesBefore = m_sensor->Frames().size();
    const Bytes data = Pattern(16, 3);
    unsigned char buffer[16] = {};
    unsigned int size = 99;
    for (unsigned int type : {0u, 4u, 7u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(type);
        const IKtDevice::EKtOpDataType unknown = static_cast<IKtDevice::EKtOpDataType>(type);
        EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->WriteData(unknown, data.data(), 16));
        EXPECT_EQ(KT_E_NOT_SUPPORTED, m_device->ReadData(unknown, buffer, sizeof(buffer), &size));
    }
    // Set once before the loop, so 99 here means that none of the four refused reads wrote a size.
    EXPECT_EQ(99u, size);
    EXPECT_EQ(framesBefore, m_sensor->Frames().size());
}
