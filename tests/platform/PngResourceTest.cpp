// PNG resources decoded ahead on a thread of their own: what a load takes from there is what it
// would have read itself, once, and from where the resource is when it is loaded.
#include "platform/qctrl/ToolBarPng.h"
#include "tests/platform/FrameworkTestSupport.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PngResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::gEnsureQtApplication();
        std::string pattern = (fs::temp_directory_path() / "varkon-png-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        mFolder = pattern;
    }
    void TearDown() override { fs::remove_all(mFolder); }

    // A picture of one colour, saved as a PNG of the folder.
    std::string Save(const std::string& name, QColor colour, int width = 32) const {
        QImage image(width, 16, QImage::Format_ARGB32);
        image.fill(colour);
        const std::string path = (mFolder / name).string();
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }
    static QRgb Pixel(UINT id) {
        const QImage image = qctrl::gLoadPngResource(id);
        return image.isNull() ? 0 : image.pixel(0, 0);
    }

    fs::path mFolder;
};

TEST_F(PngResourceTest, APictureDecodedAheadIsThePictureReadOnDemand) {
    qctrl::gSetPngResource(7001, Save("a.png", Qt::red).c_str());
    qctrl::gSetPngResource(7002, Save("b.png", QColor(10, 20, 30, 128)).c_str());
    const QImage onDemand = qctrl::gLoadPngResource(7002);
    ASSERT_FALSE(onDemand.isNull());

    qctrl::gPrefetchPngResources({7001, 7002, 0});
    EXPECT_EQ(Pixel(7001), QColor(Qt::red).rgba());
    const QImage ahead = qctrl::gLoadPngResource(7002);
    EXPECT_EQ(ahead.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(ahead, onDemand);
}

TEST_F(PngResourceTest, JobsGivenAlongRunNextOnTheSameThreadEvenWithNothingToDecode) {
    qctrl::gSetPngResource(7011, Save("c.png", Qt::green).c_str());
    for (const std::vector<UINT>& ids : {std::vector<UINT>{7011}, std::vector<UINT>{}}) {
        SCOPED_TRACE(ids.size());
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        qctrl::gPrefetchPngResources(ids, {[&] {
                                                order.push_back(1);
                                                threads.push_back(std::this_thread::get_id());
                                            },
                                            [&] {
                                                order.push_back(2);
                                                threads.push_back(std::this_thread::get_id());
                                            }});
        qctrl::gEndPngPrefetch(); // waits for the thread
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_EQ(threads[0], threads[1]);
        EXPECT_NE(threads[0], std::this_thread::get_id());
    }
    EXPECT_EQ(Pixel(7011), QColor(Qt::green).rgba()) << "the picture not taken is read again";
}

TEST_F(PngResourceTest, ALoadReadsTheResourceAsItIsThen) {
    struct TCase {
        const char* name;
        bool bMovedAfterThePrefetch;
        bool bFileChangedAfterTheFirstLoad;
    };
    const TCase cases[] = {{"moved", true, false}, {"taken once", false, true}};
    UINT id = 7100;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const std::string first = Save(std::to_string(id) + "-first.png", Qt::green);
        qctrl::gSetPngResource(id, first.c_str());
        qctrl::gPrefetchPngResources({id});
        if (c.bMovedAfterThePrefetch) {
            qctrl::gSetPngResource(id, Save(std::to_string(id) + "-moved.png", Qt::blue).c_str());
            EXPECT_EQ(Pixel(id), QColor(Qt::blue).rgba());
        } else {
            EXPECT_EQ(Pixel(id), QColor(Qt::green).rgba());
        }
        if (c.bFileChangedAfterTheFirstLoad) {
            Save(std::to_string(id) + "-first.png", Qt::yellow);
            EXPECT_EQ(Pixel(id), QColor(Qt::yellow).rgba()) << "the early copy is taken once";
        }
    }
    // Ended before anyone took it (a start that ends early), a picture decoded ahead is
    // forgotten: a later load reads the file as it is then.
    const std::string ended = Save("ended.png", Qt::cyan);
    qctrl::gSetPngResource(7160, ended.c_str());
    qctrl::gPrefetchPngResources({7160});
    qctrl::gEndPngPrefetch();
    Save("ended.png", Qt::darkRed);
    EXPECT_EQ(Pixel(7160), QColor(Qt::darkRed).rgba());

    // Nothing to decode: a missing file is a null picture either way.
    qctrl::gSetPngResource(7200, (mFolder / "missing.png").c_str());
    qctrl::gPrefetchPngResources({7200});
    EXPECT_TRUE(qctrl::gLoadPngResource(7200).isNull());
}

} // namespace
