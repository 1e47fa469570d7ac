// What the parameter browsers show of a model: given values over the class's defaults, values
// the class does not define still listed, the given-only view, and the supported-models filter.
#include "platform/vknwiz/ParamBrowsers.h"

#include "tests/platform/FrameworkTestSupport.h"

#include "foundation/UndefinedNumber.h"
#include "platform/mfc/AfxRes.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vknwiz;

// Builds one class definition. Its value is the class default that the browsers show when a model
// or device gives none. Units default to empty, and an empty unit adds no suffix to the row
// (compare "bf = 200" with "vbe = 0.65 V").
TParamDef Def(const char* name, TParamValue value, const char* units = "") {
    TParamDef def;
    def.msName = name;
    def.mValue = value;
    def.msUnits = units;
    return def;
}

// A top level and one subcircuit; a bipolar class; a model in each, one of them with a value
// its class does not define; a device with a model and one whose class is unknown.
TCircuitParams Sample() {
    TCircuitParams p;
    // Subcircuit 0 has an empty name, and the browsers label it "(top level)". Subcircuit 1 is the
    // one named "amp".
    p.AddSubcircuit("", 0);
    p.AddSubcircuit("amp", 1);
    TModelClassDef bjt;
    bjt.mHeader = TModelClassHeader("bjt", "bipolar", 1, 1.0, "Gummel-Poon");
    // vaf's default is the undefined double, so its row reads "not set" unless a model gives a
    // value.
    bjt.mModelParamDefs = {Def("bf", 100.0), Def("vaf", gUndefinedDouble, "V")};
    // "off" has a bool default, so its row uses the bool form, "false" or "true".
    bjt.mDeviceParamDefs = {Def("area", 1.0), Def("off", false)};
    bjt.mStateParamDefs = {Def("vbe", gUndefinedDouble, "V")};
    p.AddModelClass(bjt);
    // A second class with no definitions, so that the supported-models filter has something to
    // leave out.
    TModelClassDef res;
    res.mHeader = TModelClassHeader("resistor", "resistor", 1, 1.0, "");
    p.AddModelClass(res);
    // The same model name "qn" goes into both subcircuits, with bf 200 at the top level and 201 in
    // amp. A row's value then shows which subcircuit's model it came from.
    for (int s : {0, 1}) {
        TModelData q;
        q.mModelHeader.mnSubckt = s;
        q.mModelHeader.msName = "qn";
        q.mModelHeader.msClass = "bjt";
        q.mModelHeader.msType = "npn";
        q.mModelParamValues[CStringU("bf")] = 200.0 + s;
        // Only the amp copy carries "flavour", a name the bjt class does not define.
        if (s == 1) q.mModelParamValues[CStringU("flavour")] = CStringU("sweet");
        p.AddModelData(q);
    }
    TDeviceData q1;
    q1.mDeviceHeader.msName = "q1";
    // q1 copies the top-level qn's header, so the devices browser can resolve its class and model
    // and show "npn, model qn".
    q1.mModelHeader = p.FindModelData(0, "qn")->mModelHeader;
    q1.mDeviceParamValues[CStringU("off")] = true;
    q1.mStateParamValues[CStringU("vbe")] = 0.65;
    p.AddDeviceData(q1);
    TDeviceData x;
    x.mDeviceHeader.msName = "x9";
    // The "nowhere" class is never added, so x9 has no definitions and only its own given values
    // can appear.
    x.mModelHeader.msClass = "nowhere";
    x.mDeviceParamValues[CStringU("k")] = 7;
    p.AddDeviceData(x);
    return p;
}

// Returns the first node with this text. On a miss it records a non-fatal failure and returns a
// shared empty node, so the test goes on and reports any further mismatches.
const TBrowserNode& At(const std::vector<TBrowserNode>& nodes, const std::string& text) {
    for (const TBrowserNode& n : nodes)
        if (n.msText == text) return n;
    static const TBrowserNode none{"(absent)", "", {}};
    ADD_FAILURE() << "no row " << text;
    return none;
}

// Only the direct children, in their order, so each comparison also checks row order.
std::vector<std::string> Texts(const TBrowserNode& node) {
    std::vector<std::string> texts;
    for (const TBrowserNode& n : node.mChildren)
        texts.push_back(n.msText);
    return texts;
}

using TRows = std::vector<std::string>;

// One case for each kind a TParamValue holds. Bools show as words, ints as plain numbers, and
// doubles in exponent form when small (2.5e-9 becomes "2.5e-09"). The undefined double shows as
// "not set" and strings appear as they are.
TEST(ParamBrowsersTest, ValuesAreShownByTheirKind) {
    struct TCase {
        TParamValue value;
        const char* shown;
    };
    const TCase cases[] = {{true, "true"}, {false, "false"}, {-3, "-3"},
                           {2.5e-9, "2.5e-09"}, {gUndefinedDouble, "not set"},
                           {CStringU("4.8.1"), "4.8.1"}};
    for (const TCase& c : cases)
        EXPECT_EQ(gFormatParamValue(c.value), c.shown);
}

TEST(ParamBrowsersTest, LibraryModelsListEachSubcircuitsModelsAllOrGivenOnly) {
    const TCircuitParams model = Sample();
    // false lists every class definition, with given values over defaults. The given-only view at
    // 113 passes true.
    const TParamBrowserContent all = gBuildLibraryModelsContent(model, false);
    ASSERT_EQ(all.mRoots.size(), 2u);
    EXPECT_EQ(all.mRoots[0].msText, "(top level)");
    EXPECT_EQ(all.mRoots[1].msText, "amp");
    // The path runs from the subcircuit root to model "qn" to its first group, whose rows are
    // model parameters. bf shows the given 200 over the default 100, and vaf has neither a value
    // nor a default.
    EXPECT_EQ(Texts(At(At(all.mRoots, "(top level)").mChildren, "qn").mChildren[0]),
              (TRows{"bf = 200", "vaf = not set"}));
    // A value the class does not define is listed after the definitions.
    EXPECT_EQ(Texts(At(At(all.mRoots, "amp").mChildren, "qn").mChildren[0]),
              (TRows{"bf = 201", "vaf = not set", "flavour = sweet"}));

    // The given-only view keeps just the values the model itself sets, so vaf drops out at the top
    // level.
    const TParamBrowserContent given = gBuildLibraryModelsContent(model, true);
    EXPECT_EQ(Texts(At(At(given.mRoots, "(top level)").mChildren, "qn").mChildren[0]), TRows{"bf = 200"});
}

TEST(ParamBrowsersTest, DevicesShowTheirDeviceModelAndStateValues) {
    const TParamBrowserContent devices = gBuildDevicesContent(Sample(), false);
    // Both devices fall under the one top-level root.
    ASSERT_EQ(devices.mRoots.size(), 1u);
    const TBrowserNode& q1 = At(devices.mRoots[0].mChildren, "q1");
    // The detail joins the model's type and its name.
    EXPECT_EQ(q1.msDetail, "npn, model qn");
    // Exactly three groups: device, model and state parameters.
    ASSERT_EQ(q1.mChildren.size(), 3u);
    // area comes from the class default 1. off shows the given true over the default false.
    EXPECT_EQ(Texts(At(q1.mChildren, "Device parameters")), (TRows{"area = 1", "off = true"}));
    EXPECT_EQ(Texts(At(q1.mChildren, "Model parameters")), (TRows{"bf = 200", "vaf = not set"}));
    // The unit from the state definition is appended after the given value.
    EXPECT_EQ(Texts(At(q1.mChildren, "State parameters")), TRows{"vbe = 0.65 V"});
    // Without a class its values are still there.
    EXPECT_EQ(Texts(At(At(devices.mRoots[0].mChildren, "x9").mChildren, "Device parameters")), TRows{"k = 7"});
}

// Each filter is matched, case ignored, against a class's name or type. "Bipol" finds bjt only
// through its type "bipolar", "sis" finds resistor, "mos" finds nothing and "" finds every class.
TEST(ParamBrowsersTest, SupportedModelsFilterByNameOrTypeWithoutCase) {
    const TCircuitParams model = Sample();
    struct TCase {
        const char* filter;
        TRows classes;
    };
    const TCase cases[] = {{"", {"bjt", "resistor"}}, {"BJT", {"bjt"}}, {"Bipol", {"bjt"}},
                           {"sis", {"resistor"}}, {"mos", {}}};
    for (const TCase& c : cases) {
        TBrowserNode roots;
        // The roots are wrapped in a scratch node so that Texts can list them.
        roots.mChildren = gBuildSupportedModelsContent(model, c.filter).mRoots;
        EXPECT_EQ(Texts(roots), c.classes) << c.filter;
    }
    const TBrowserNode bjt = gBuildSupportedModelsContent(model, "bjt").mRoots.at(0);
    // The detail lists type, level and version (1.0 shown as "1"), then the description after a
    // colon.
    EXPECT_EQ(bjt.msDetail, "bipolar, level 1, version 1: Gummel-Poon");
    // This view has no model or device behind it, so the rows are definitions only, and vbe's
    // undefined default reads "not set".
    EXPECT_EQ(Texts(At(bjt.mChildren, "State parameters")), TRows{"vbe = not set"});
}

TEST(ParamBrowsersTest, TheHookSeesWhatTheDialogWouldShowAndNoModelShowsNothing) {
    std::vector<TParamBrowserContent> shown;
    // The hook stands in for the dialog. It records each content and answers IDOK. The previous
    // hook is put back at 159 so the next test gets the real dialog.
    const TParamBrowserHook previous = gSetParamBrowserHook([&](const TParamBrowserContent& content) {
        shown.push_back(content);
        return static_cast<INT_PTR>(IDOK);
    });
    auto model = std::make_shared<const TCircuitParams>(Sample());
    EXPECT_EQ(gInvokeParamBrowserLibraryModelsDialog(nullptr, model, false), IDOK);
    EXPECT_EQ(gInvokeParamBrowserDevicesDialog(nullptr, model, false), IDOK);
    // The filter "res" matches only the resistor class, which is why the third content has one
    // root at 164.
    EXPECT_EQ(gInvokeParamBrowserVarkonModelsDialog(nullptr, model, "res"), IDOK);
    // A null model returns IDCANCEL without reaching the hook, which leaves three recorded
    // contents.
    EXPECT_EQ(gInvokeParamBrowserDevicesDialog(nullptr, nullptr, false), IDCANCEL);
    gSetParamBrowserHook(previous);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].meKind, TeParamBrowser::LibraryModels);
    EXPECT_EQ(shown[1].meKind, TeParamBrowser::Devices);
    EXPECT_EQ(shown[2].meKind, TeParamBrowser::SupportedModels);
    EXPECT_EQ(shown[2].mRoots.size(), 1u);
}

TEST(ParamBrowsersTest, TheDialogShowsTheSameTreeAndCloses) {
    test::gEnsureQtApplication();
    // The real dialog path needs no hook installed. Setting null returns the previous hook, which
    // must be empty here.
    ASSERT_FALSE(gSetParamBrowserHook(nullptr));
    std::vector<std::string> subcircuits, devices;
    std::string title;
    // A zero-delay timer fires once the modal dialog's event loop is running. It reads the tree
    // and then clicks every button, without which the call at 185 would never return.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle().toStdString();
        auto* tree = dialog->findChild<QTreeWidget*>();
        ASSERT_NE(tree, nullptr);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            subcircuits.push_back(tree->topLevelItem(i)->text(0).toStdString());
        // The count check keeps an empty tree from reaching topLevelItem(0).
        for (int i = 0; tree->topLevelItemCount() > 0 && i < tree->topLevelItem(0)->childCount(); ++i)
            devices.push_back(tree->topLevelItem(0)->child(i)->text(0).toStdString());
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            b->click();
    });
    EXPECT_EQ(gInvokeParamBrowserDevicesDialog(nullptr, std::make_shared<const TCircuitParams>(Sample()), false), IDOK);
    EXPECT_EQ(title, "Device Parameters");
    EXPECT_EQ(subcircuits, TRows{"(top level)"});
    // Devices appear in the order they were added.
    EXPECT_EQ(devices, (TRows{"q1", "x9"}));
}

} // namespace
