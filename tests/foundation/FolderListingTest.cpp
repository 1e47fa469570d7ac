#include "foundation/FolderListing.h"
#include "tests/foundation/ShortcutBytes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WineSwitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// A tree of files, folders, links and shortcuts under a temporary folder; paths are given
// relative to it and come back as the full paths the walks answer.
class FolderListingTest : public ::testing::Test {
protected:
    std::string Full(const std::string& relative) const {
        return relative.empty() ? mRoot.Path() : mRoot / relative;
    }
    void File(const std::string& relative) {
        fs::create_directories(fs::path(Full(relative)).parent_path());
        std::ofstream(Full(relative)) << relative;
    }
    void Folder(const std::string& relative) { fs::create_directories(Full(relative)); }
    void Link(const std::string& relative, const std::string& target) {
        fs::create_directory_symlink(Full(target), Full(relative));
    }
    void Shortcut(const std::string& relative, const std::string& targetPath) {
        testsupport::TShortcutBytes parts;
        parts.localBase = targetPath;
        std::ofstream(Full(relative), std::ios::binary) << parts.Build();
    }
    CStringU U(const std::string& relative) const { return CStringU(Full(relative).c_str()); }

    std::vector<std::string> Relative(const std::vector<CStringU>& paths) const {
        std::vector<std::string> out;
        for (const CStringU& p : paths) {
            std::string s = p.ToStdString();
            if (s.rfind(mRoot.Path() + "/", 0) == 0) s = s.substr(mRoot.Path().size() + 1);
            out.push_back(s);
        }
        return out;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    testsupport::TTempFolder mRoot;
};

TEST_F(FolderListingTest, ListFolderGivesNamesWithoutDotEntries) {
    File("a.txt");
    Folder("sub");
    File("sub/inner.txt");
    File("\xC3\xA9t\xC3\xA9.sp"); // a name beyond ASCII comes back whole
    std::vector<std::string> names;
    for (const CStringU& n : gListFolder(U("")))
        names.push_back(n.ToStdString());
    EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a.txt", "sub", "\xC3\xA9t\xC3\xA9.sp"}));
    EXPECT_TRUE(gListFolder(U("missing")).empty());
    EXPECT_TRUE(gListFolder(U("a.txt")).empty());

    std::vector<std::string> matched;
    for (const CStringU& n : gFindFileNames(U("*.TXT")))
        matched.push_back(n.ToStdString());
    EXPECT_EQ(matched, (std::vector<std::string>{"a.txt"}));
}

TEST_F(FolderListingTest, SubfoldersFirstInPathOrderThenTheFolderFiles) {
    File("s/s1.txt");
    File("long/l1.txt");
    File("long/l2.txt");
    File("z.txt");
    File("y.txt");
    // The string order puts the shorter path first: s before long, y.txt before z.txt.
    EXPECT_EQ(
        Relative(gListFiles(U(""), CStringU(), false)),
        (std::vector<std::string>{"s/s1.txt", "long/l1.txt", "long/l2.txt", "y.txt", "z.txt"}));
    EXPECT_EQ(Relative(gListFiles(U(""), CStringU("*"), false)),
              Relative(gListFiles(U(""), CStringU(), false)));
    EXPECT_EQ(Relative(gListFiles(U(""), CStringU(), true)),
              (std::vector<std::string>{"s/s1.txt", "long/l1.txt", "long/l2.txt", "s", "long",
                                        "y.txt", "z.txt"}));
}

TEST_F(FolderListingTest, ExtensionFilterIsExact) {
    File("a.sp");
    File("b.SP");
    File("sub/c.sp");
    File("sub/d.txt");
    EXPECT_EQ(Relative(gListFiles(U(""), CStringU("sp"), false)),
              (std::vector<std::string>{"sub/c.sp", "a.sp"}));
    EXPECT_EQ(Relative(gCollectFiles(U(""), {CStringU("sp"), CStringU("txt")}, false)),
              (std::vector<std::string>{"sub/c.sp", "sub/d.txt", "a.sp"}));
    EXPECT_TRUE(gListFiles(U("missing"), CStringU(), true).empty());
}

TEST_F(FolderListingTest, ShortcutsToFoldersContributeTheirContents) {
    File("elsewhere/e.sp");
    File("walk/a.sp");
    Shortcut("walk/to elsewhere.lnk", Full("elsewhere"));
    Shortcut("walk/to file.lnk", Full("elsewhere/e.sp"));
    Shortcut("walk/to nothing.lnk", Full("missing"));
    File("walk/broken.lnk"); // not a shortcut inside

    EXPECT_EQ(Relative(gListFiles(U("walk"), CStringU("sp"), false)),
              (std::vector<std::string>{"elsewhere/e.sp", "walk/a.sp"}));
    // With "lnk" in the filter the shortcut files themselves are taken.
    EXPECT_EQ(Relative(gListFiles(U("walk"), CStringU("lnk"), false)),
              (std::vector<std::string>{"walk/broken.lnk", "walk/to file.lnk",
                                        "walk/to nothing.lnk", "walk/to elsewhere.lnk"}));
    // A shortcut walked by itself leads to its folder.
    EXPECT_EQ(Relative(gListFiles(U("walk/to elsewhere.lnk"), CStringU(), false)),
              (std::vector<std::string>{"elsewhere/e.sp"}));
    EXPECT_TRUE(gListFiles(U("walk/broken.lnk"), CStringU(), false).empty());
}

TEST_F(FolderListingTest, LinksAndShortcutsBackIntoTheWalkEndIt) {
    File("top/a.sp");
    File("top/sub/b.sp");
    Link("top/sub/up", "top"); // a symbolic link to an enclosing folder
    Shortcut("top/self.lnk", Full("top"));
    Shortcut("top/sub/x.lnk", Full("top/sub/y.lnk")); // two shortcuts naming each other
    Shortcut("top/sub/y.lnk", Full("top/sub/x.lnk"));

    EXPECT_EQ(Relative(gListFiles(U("top"), CStringU("sp"), false)),
              (std::vector<std::string>{"top/sub/b.sp", "top/a.sp"}));
    const std::vector<std::string> byName = Relative(gFindFilesByName(U("top"), CStringU("B.SP")));
    EXPECT_EQ(byName, (std::vector<std::string>{"top/sub/b.sp"}));

    // The same folder reached twice side by side is not a cycle and is walked both times; the
    // shorter path "sub" sorts first.
    File("side/c.sp");
    Link("top/side1", "side");
    Link("top/side2", "side");
    EXPECT_EQ(
        Relative(gListFiles(U("top"), CStringU("sp"), false)),
        (std::vector<std::string>{"top/sub/b.sp", "top/side1/c.sp", "top/side2/c.sp", "top/a.sp"}));
}

TEST_F(FolderListingTest, FindByNameIgnoresCaseAndGoesEverywhere) {
    File("netlist.sp");
    File("a/NetList.SP");
    File("a/b/netlist.sp");
    File("a/b/other.sp");
    Folder("c/netlist.sp");
    File("c/netlist.sp/inner.txt");
    File("c/netlist.sp/netlist.sp");
    File("far/netlist.sp");
    Shortcut("a/to far.lnk", Full("far"));

    EXPECT_EQ(Sorted(Relative(gFindFilesByName(U(""), CStringU("NETLIST.SP")))),
              (std::vector<std::string>{"a/NetList.SP", "a/b/netlist.sp", "c/netlist.sp",
                                        "c/netlist.sp/netlist.sp", "far/netlist.sp",
                                        "far/netlist.sp", "netlist.sp"}));
    EXPECT_TRUE(gFindFilesByName(U("missing"), CStringU("netlist.sp")).empty());
}

TEST_F(FolderListingTest, WindowsDrivePathsWalkTheSameTree) {
    // The Windows form of the tree: drive Z: is the Unix root, separators are backslashes, and a
    // shortcut names its target that way too.
    testsupport::TWineSwitch windows(false);
    File("walk/a.sp");
    File("walk/sub/b.sp");
    File("elsewhere/e.sp");
    std::string drive = "Z:" + Full("");
    std::replace(drive.begin(), drive.end(), '/', '\\');
    Shortcut("walk/to elsewhere.lnk", drive + "\\elsewhere");

    // "sub" is the shorter path and comes before the shortcut.
    std::vector<std::string> found;
    for (const CStringU& p :
         gListFiles(CStringU((drive + "\\walk").c_str()), CStringU("sp"), false))
        found.push_back(p.ToStdString());
    EXPECT_EQ(found,
              (std::vector<std::string>{drive + "\\walk\\sub\\b.sp", drive + "\\elsewhere\\e.sp",
                                        drive + "\\walk\\a.sp"}));
}

} // namespace
