// A protected block is a closed scope: every way a deck's own text could bind inside it by name (a
// file the block includes, the deck's globals, functions and parameters, its lines past its
// ".end"), run through both forms of the simulator. A try at the block is refused with its reason
// or runs with the block closed, its pins keeping the values `ngspice -b` gives them without the
// try; what belongs to the deck's circuit runs as `ngspice -b` runs its plain text; and nothing of
// the block reaches the log or any file.
#include "ProtectedRunFixture.h"

namespace {

using namespace protectedtest;
using testsupport::TScopeCase;

class ProtectedScopeTest : public TProtectedRunFixture {};

TEST_F(ProtectedScopeTest, EveryWayADecksTextCouldBindInsideABlockIsClosed) {
    for (const TScopeCase& c : testsupport::ScopeCases())
        for (const bool linesFirst : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(linesFirst ? "the deck's lines first" : "the library first");
            std::filesystem::remove_all(mFolder.Path());
            std::filesystem::create_directories(mFolder.Path());
            // The reference: the plain text, with the deck's lines only where they are its circuit.
            std::map<std::string, std::string> plain;
            {
                testsupport::TTempFolder reference;
                for (const auto& [path, text] : testsupport::ScopeFiles(c, false, linesFirst))
                    WriteFile(reference / path, text);
                WriteFile(reference / "scope.sp", testsupport::ScopeDeck(c, c.circuit, linesFirst));
                EXPECT_GE(RunNgspiceBatch(reference / "scope.sp", reference / "plain.out"), 0);
                plain = PrintedValues(ReadFile(reference / "plain.out"));
            }
            ASSERT_TRUE(plain.count("out") && plain.count("x1.zqmid")) << "ngspice -b runs it";
            const std::vector<std::string> secrets = testsupport::ScopeSecretsOf(plain);

            const auto files = testsupport::ScopeFiles(c, true, linesFirst);
            Write(files);
            std::vector<int> codes;
            const std::vector<std::string> logs =
                RunBothForms(mFolder / "scope.sp", c.refusal.empty() ? 0 : -1, nullptr, &codes);
            ASSERT_EQ(logs.size(), 2u);
            for (std::size_t i = 0; i < logs.size(); ++i) {
                const std::string& log = logs[i];
                SCOPED_TRACE(i == 0 ? "command line" : "library");
                ExpectNone(Lower(log), secrets, "the log");
                if (!c.refusal.empty()) {
                    EXPECT_NE(codes[i], 0);
                    EXPECT_TRUE(Contains(log, c.refusal)) << log;
                    continue;
                }
                const std::map<std::string, std::string> values = PrintedValues(log);
                for (const char* pin : {"in", "out", "v1#branch"})
                    EXPECT_EQ(values.count(pin) ? values.at(pin) : "<none>", plain.at(pin)) << pin;
                for (const auto& [name, value] : values)
                    EXPECT_FALSE(Contains(name, "x1.") || Contains(name, "zq") || name == "spy" ||
                                 name == "5")
                        << name << " = " << value;
                EXPECT_EQ(Contains(log, "Note: a deck's .global reaches a protected block only at "
                                        "names the block declares global"),
                          Contains(c.deckLines, ".global"))
                    << log;
            }
            const std::vector<std::string> paths = Inputs(files);
            ExpectNone(Written(std::set<std::string>(paths.begin(), paths.end())), secrets,
                       "the files");
        }
}

} // namespace
