#include "imaging/data_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/text.h"
#include "app/trace.h"
#include "imaging/encoder.h"
#include "support/temp_dir.h"

namespace {

// A bitmap that only reports a memory size, for checking the sink's capacity.
class CSizedBmp : public CXGL_AnyBmp {
public:
    explicit CSizedBmp(uint64_t size) : m_uiSize(size) {}
    uint64_t GetMemSize() const override { return m_uiSize; }

private:
    uint64_t m_uiSize;
};

std::vector<uint8_t> Pattern(size_t count, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed);
    }
    return bytes;
}

// Writes `count` bytes in one call, then `extra` single bytes.
class CByteEncoder : public CXGL_PicEncoder {
public:
    CByteEncoder(size_t count, size_t extra) : m_uiCount(count), m_uiExtra(extra) {}
    void DoEncode(CXGL_Bmp*, CXGL_DataSink* sink) override {
        const std::vector<uint8_t> bytes = Pattern(m_uiCount + m_uiExtra);
        sink->Write(m_uiCount, bytes.data());
        for (size_t i = 0; i < m_uiExtra; ++i) {
            sink->PutByte(bytes[m_uiCount + i]);
        }
    }

private:
    size_t m_uiCount;
    size_t m_uiExtra;
};

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(DataSink, CapacityRuleAndOverflow) {
    struct Case {
        uint64_t memSize;
        size_t capacity;
    } cases[] = {{19999, 24095}, {20000, 24000}, {0, 4096}, {1000000, 1200000}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memSize);
        CSizedBmp bmp(c.memSize);
        // Exactly the capacity fits.
        CByteEncoder fits(c.capacity, 0);
        fits.EncodeToFile(dir.u16("out.bin"), &bmp);
        EXPECT_EQ(dir.read("out.bin"), AsString(Pattern(c.capacity)));

        // One byte more throws, and the file written before stays as it was.
        CByteEncoder over(c.capacity, 1);
        try {
            over.EncodeToFile(dir.u16("out.bin"), &bmp);
            ADD_FAILURE() << "no overflow";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), 11);
            EXPECT_EQ(e.GetText(), u"Buffer overflow while encoding.\n");
        }
        EXPECT_EQ(dir.read("out.bin"), AsString(Pattern(c.capacity)));

        // A write that does not fit stores none of its bytes.
        CByteEncoder tooBig(c.capacity + 1, 0);
        EXPECT_THROW(tooBig.EncodeToFile(dir.u16("out.bin"), &bmp), CXGL_TextException);
        EXPECT_EQ(dir.read("out.bin"), AsString(Pattern(c.capacity)));
    }
}

TEST(DataSink, EncoderThatWritesNothingLeavesAnEmptyFile) {
    TempDir dir;
    dir.write("old.bmp", "earlier contents");
    CSizedBmp bmp(100);
    CByteEncoder nothing(0, 0);
    nothing.EncodeToFile(dir.u16("old.bmp"), &bmp);
    nothing.EncodeToFile(dir.u16("new.bmp"), &bmp);
    EXPECT_TRUE(std::filesystem::exists(dir.file("new.bmp")));
    EXPECT_EQ(std::filesystem::file_size(dir.file("new.bmp")), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir.file("old.bmp")), 0u);
}

TEST(DataSink, MissingFolderFailsWithCodeMinusOne) {
    TempDir dir;
    const std::u16string name = dir.u16("no-such-folder/page.bmp");
    CSizedBmp bmp(100);
    CByteEncoder encoder(10, 0);
    std::string trace;
    XH_SetTraceCapture(&trace);
    try {
        encoder.EncodeToFile(name, &bmp);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const CXGL_TextException& e) {
        EXPECT_EQ(e.GetCode(), -1);
        EXPECT_EQ(e.GetText(), u"Decording Image Error: \n\nOpening file " + name + u" failed.\n");
    }
    XH_SetTraceCapture(nullptr);
    EXPECT_NE(trace.find("CXGL_FileSink::Open - CreateFile(" + XH_U8(name) + ") failed"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Decording Image Error: \n\nOpening file "), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no-such-folder")));

    // A long name is cut so that the whole text stays within 255 characters.
    const std::u16string longName = dir.u16("no-such-folder/" + std::string(400, 'x'));
    try {
        encoder.EncodeToFile(longName, &bmp);
        ADD_FAILURE() << "opened a file in a missing folder";
    } catch (const CXGL_TextException& e) {
        EXPECT_EQ(e.GetText().size(), 255u);
        EXPECT_EQ(e.GetText().rfind(u"Decording Image Error: \n\nOpening file /", 0), 0u);
    }
}

TEST(DataSink, WriteFailureIsReportedNotSwallowed) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    // A small write fails when the buffer goes to the file at the end; a run
    // larger than the buffer goes to the file at once and fails there.
    for (size_t count : {size_t{100}, CXGL_FileSink::kBufferBytes * 2}) {
        SCOPED_TRACE(count);
        CSizedBmp bmp(count);
        CByteEncoder encoder(count, 0);
        try {
            encoder.EncodeToFile(u"/dev/full", &bmp);
            ADD_FAILURE() << "a full disk was reported as success";
        } catch (const CXGL_TextException& e) {
            EXPECT_EQ(e.GetCode(), -1);
            EXPECT_EQ(e.GetText(),
                      u"Decording Image Error: \n\nWriting file /dev/full failed. No "
                      u"space left on device\n");
        }
    }
}

TEST(DataSink, MemoryEncodingReturnsTheBytes) {
    CSizedBmp bmp(19999);
    CByteEncoder fits(24095, 0);
    EXPECT_EQ(fits.EncodeToMemory(u"memory", &bmp), Pattern(24095));
    CByteEncoder over(24095, 1);
    EXPECT_THROW(over.EncodeToMemory(u"memory", &bmp), CXGL_TextException);
}

TEST(DataSink, WriteAtPatchesEarlierBytesAndFillsGaps) {
    // Enough bytes that the file sink has already moved the start to the file.
    const size_t first = CXGL_FileSink::kBufferBytes + 1000;
    const size_t capacity = first + 5000;
    TempDir dir;
    for (bool toFile : {true, false}) {
        SCOPED_TRACE(toFile ? "file" : "memory");
        CXGL_FileSink fileSink;
        CXGL_DataSink memorySink;
        CXGL_DataSink& sink = toFile ? static_cast<CXGL_DataSink&>(fileSink) : memorySink;
        if (toFile) {
            ASSERT_EQ(fileSink.Open(dir.u16("patched.tif"), capacity), 0);
        } else {
            ASSERT_EQ(memorySink.OpenMemory(u"memory", capacity), 0);
        }
        // A few bytes, then a run larger than the file sink's buffer (which
        // goes to the file past the buffer), then bytes after it.
        std::vector<uint8_t> expected = Pattern(first);
        sink.Write(10, expected.data());
        sink.Write(first - 20, expected.data() + 10);
        sink.Write(10, expected.data() + first - 10);

        auto writeAt = [&](uint64_t offset, const std::string& bytes) {
            sink.WriteAt(offset, bytes.size(), bytes.data());
            if (expected.size() < offset + bytes.size()) {
                expected.resize(offset + bytes.size(), 0);
            }
            std::copy(bytes.begin(), bytes.end(), expected.begin() + offset);
        };
        writeAt(4, "II*\0");                 // the header, long gone from the buffer
        writeAt(first - 3, "straddle");      // over the end, growing the output
        writeAt(first + 20, "after a gap");  // past the end: zeros in between
        writeAt(CXGL_FileSink::kBufferBytes - 2, "window");
        EXPECT_EQ(sink.GetLength(), first + 31);
        sink.PutByte('!');
        expected.push_back('!');

        EXPECT_THROW(sink.WriteAt(capacity - 2, 3, "abc"), CXGL_TextException);
        EXPECT_THROW(sink.WriteAt(capacity + 10, 0, ""), CXGL_TextException);
        sink.WriteAt(capacity - 3, 3, "end");
        expected.resize(capacity, 0);
        std::copy_n("end", 3, expected.end() - 3);

        if (toFile) {
            fileSink.Close();
            EXPECT_EQ(dir.read("patched.tif"), AsString(expected));
        } else {
            EXPECT_EQ(memorySink.TakeCopy(), expected);
        }
    }
}

// The bytes go to a temporary file until Close names it; a sink that is
// destroyed without Close (its encoder failed) leaves nothing, and a file
// that had the name keeps its bytes.
TEST(DataSink, OnlyAWholeFileGetsItsName) {
    TempDir dir;
    const std::vector<uint8_t> bytes = Pattern(CXGL_FileSink::kBufferBytes * 2 + 17);
    dir.write("kept.bin", "older");
    for (const char* name : {"partial.bin", "kept.bin"}) {
        CXGL_FileSink sink;
        ASSERT_EQ(sink.Open(dir.u16(name), bytes.size()), 0);
        sink.Write(bytes.size(), bytes.data());
        EXPECT_EQ(sink.GetName(), dir.u16(name));
        EXPECT_EQ(sink.GetWorkPath().rfind(dir.file(".pageloom-"), 0), 0u) << sink.GetWorkPath();
        EXPECT_TRUE(std::filesystem::exists(sink.GetWorkPath()));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("partial.bin")));
    EXPECT_EQ(dir.read("kept.bin"), "older");

    CXGL_FileSink sink;
    ASSERT_EQ(sink.Open(dir.u16("kept.bin"), bytes.size()), 0);
    sink.Write(bytes.size(), bytes.data());
    EXPECT_EQ(dir.read("kept.bin"), "older") << "replaced only when whole";
    sink.Close();
    EXPECT_EQ(dir.read("kept.bin"), AsString(bytes));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        entries += entry.path().filename() == "kept.bin" ? 1 : 100;
    }
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}
