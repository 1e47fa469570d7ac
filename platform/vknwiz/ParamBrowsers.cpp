/*
 * Builds the three parameter browsers as TBrowserNode trees from a TCircuitParams, and shows a
 * tree through Show. Show either hands the tree to the test hook or turns it into a Qt tree
 * dialog. Each builder walks the model's maps for each subcircuit or class and finds a class
 * definition through ClassOf. It then adds parameter groups with AddGroup, which merges the class
 * definitions with the given values. Texts become UTF-8 through Utf8, and the model is only read
 * through const references. The hook is one function object in this file, swapped by
 * gSetParamBrowserHook.
 */
#include "platform/vknwiz/ParamBrowsers.h"

#include "foundation/UndefinedNumber.h"
#include "platform/mfc/AfxRes.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/Wnd.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <set>
#include <utility>

namespace vknwiz {

namespace {

// While empty, Show builds the real dialog.
TParamBrowserHook gHook;

std::string Utf8(const CStringU& text) {
    const CString bytes = text.ToUtf8();
    return std::string(bytes.GetString(), static_cast<std::size_t>(bytes.GetLength()));
}

TBrowserNode Node(std::string text, std::string detail = std::string()) {
    TBrowserNode node;
    node.msText = std::move(text);
    node.msDetail = std::move(detail);
    return node;
}

std::string SubcircuitLabel(const TCircuitParams& model, int index) {
    const std::string name = Utf8(model.GetSubcktName(index));
    // An unnamed subcircuit 0 is the top level. Other unnamed ones are numbered, so index 3 reads
    // "subcircuit 3".
    if (index == 0 && name.empty()) return "(top level)";
    return name.empty() ? "subcircuit " + std::to_string(index) : name;
}

TBrowserNode Row(const std::string& name, const TParamValue& value, const CStringU& units,
                 const CStringU& description) {
    std::string text = name + " = " + gFormatParamValue(value);
    // Alternative 2 is the double, as in gFormatParamValue. An unset double gets no units, so the
    // row reads "x = not set" and not "x = not set V".
    const bool unset = value.which() == 2 && gIsUndefinedDouble(boost::get<double>(value));
    if (!units.IsEmpty() && !unset) text += " " + Utf8(units);
    return Node(std::move(text), Utf8(description));
}

// The definitions with the values applied, then the values that no definition names, so that
// nothing the file holds stays hidden. Nothing is added when no row is left.
void AddGroup(TBrowserNode& parent, const char* title, const TParamDefs* classDefs,
              const TParamValueMap& values, bool bGivenOnly) {
    TBrowserNode group = Node(title);
    std::set<CStringU> named;
    if (classDefs) {
        // A copy, so that applying the values never changes the class definitions held in the
        // model.
        TParamDefs defs = *classDefs;
        ApplyParamValues(defs, values);
        for (const TParamDef& def : defs) {
            named.insert(def.msName);
            // The name is recorded before the given-only filter, so a defined parameter left out
            // here is not listed again among the values below.
            if (bGivenOnly && !def.mIsSet) continue;
            group.mChildren.push_back(Row(Utf8(def.msName), def.mValue, def.msUnits, def.msDescription));
        }
    }
    // Values that no definition names are listed with no units or description, so they still
    // appear.
    for (const auto& [name, value] : values)
        if (!named.count(name)) group.mChildren.push_back(Row(Utf8(name), value, CStringU(), CStringU()));
    if (!group.mChildren.empty()) parent.mChildren.push_back(std::move(group));
}

// The linked definition comes first, then the model classes, then the optical classes. When all
// give null, the groups list only the values themselves.
const TModelClassDef* ClassOf(const TCircuitParams& model, const TModelClassDef* linked,
                              const CStringU& className) {
    if (linked) return linked;
    if (const TModelClassDef* found = model.FindModelClass(className)) return found;
    return model.FindOpticalClass(className);
}

const TModelData* ModelOf(const TCircuitParams& model, const TDeviceData& device) {
    // The device's own pointer comes first. Otherwise the model is looked up by subcircuit index
    // and then by model name, and null comes back when either is missing.
    if (device.mpModelData) return device.mpModelData;
    const auto outer = model.mCircuitModelDatasets.find(device.mModelHeader.mnSubckt);
    if (outer == model.mCircuitModelDatasets.end()) return nullptr;
    const auto found = outer->second.find(device.mModelHeader.msName);
    return found == outer->second.end() ? nullptr : &found->second;
}

std::string ClassDetail(const TModelClassDef& def) {
    const TModelClassHeader& h = def.mHeader;
    char version[32];
    // %g drops trailing zeros: 1.0 prints "1", and 2.5 prints "2.5".
    std::snprintf(version, sizeof version, "%g", h.mdVersion);
    std::string detail = Utf8(h.msType) + ", level " + std::to_string(h.mnLevel) + ", version " + version;
    if (!h.msDescription.IsEmpty()) detail += ": " + Utf8(h.msDescription);
    return detail;
}

QTreeWidgetItem* Item(const TBrowserNode& node) {
    // The new item and its subtree belong to the caller until addChild or addTopLevelItem hands
    // them to the tree.
    auto* item = new QTreeWidgetItem(
        QStringList{QString::fromStdString(node.msText), QString::fromStdString(node.msDetail)});
    for (const TBrowserNode& child : node.mChildren)
        item->addChild(Item(child));
    return item;
}

INT_PTR Show(CWnd* parent, const TParamBrowserContent& content) {
    // Refused as not shown, the hook's stand-in dialog too.
    if (!mfc::gCheckModalLoop("parameter browser")) return IDCANCEL;
    if (gHook) return gHook(content);
    QDialog dialog(parent ? parent->GetWidget() : nullptr);
    dialog.setWindowTitle(QString::fromStdString(content.msCaption));
    dialog.resize(640, 480);
    // The layout, tree and buttons all end up as children of the dialog, so they are deleted with
    // it when Show returns.
    auto* layout = new QVBoxLayout(&dialog);
    auto* tree = new QTreeWidget;
    tree->setColumnCount(2);
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    for (const TBrowserNode& root : content.mRoots)
        tree->addTopLevelItem(Item(root));
    // The first levels open: the subcircuits (or classes) and what they hold.
    tree->expandToDepth(0);
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(tree);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    layout->addWidget(buttons);
    // Close rejects the dialog. The result of exec is not used, so IDOK comes back whenever the
    // dialog was shown.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
    return IDOK;
}

bool HoldsNoCase(const CStringU& text, const CStringU& part) {
    // Only ASCII letters are folded, so filtering ignores case only for ASCII names.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    return lower(Utf8(text)).find(lower(Utf8(part))) != std::string::npos;
}

} // namespace

std::string gFormatParamValue(const TParamValue& value) {
    switch (value.which()) {
    // The cases follow the order of TParamValue's alternatives: bool, int and double. Every other
    // index is read as CStringU.
    case 0:
        return boost::get<bool>(value) ? "true" : "false";
    case 1:
        return std::to_string(boost::get<int>(value));
    case 2: {
        const double d = boost::get<double>(value);
        if (gIsUndefinedDouble(d)) return "not set";
        char text[40];
        // %.6g keeps six significant digits: 1e-14 prints "1e-14", and 1234567 prints
        // "1.23457e+06".
        std::snprintf(text, sizeof text, "%.6g", d);
        return text;
    }
    default:
        return Utf8(boost::get<CStringU>(value));
    }
}

TParamBrowserContent gBuildLibraryModelsContent(const TCircuitParams& model, bool bGivenOnly) {
    TParamBrowserContent content;
    content.meKind = TeParamBrowser::LibraryModels;
    content.msCaption = "Library Models";
    for (const auto& [index, models] : model.mCircuitModelDatasets) {
        // A subcircuit without models gets no root.
        if (models.empty()) continue;
        TBrowserNode subcircuit = Node(SubcircuitLabel(model, index));
        for (const auto& [name, data] : models) {
            const TModelClassDef* def = ClassOf(model, data.mpModelClassDef, data.mModelHeader.msClass);
            std::string detail = Utf8(data.mModelHeader.msType);
            // Without a class definition the detail is only the model's type.
            if (def) detail += ", " + Utf8(def->mHeader.msName) + " level " + std::to_string(def->mHeader.mnLevel);
            TBrowserNode node = Node(Utf8(name), std::move(detail));
            AddGroup(node, "Model parameters", def ? &def->mModelParamDefs : nullptr,
                     data.mModelParamValues, bGivenOnly);
            subcircuit.mChildren.push_back(std::move(node));
        }
        content.mRoots.push_back(std::move(subcircuit));
    }
    return content;
}

TParamBrowserContent gBuildDevicesContent(const TCircuitParams& model, bool bGivenOnly) {
    TParamBrowserContent content;
    content.meKind = TeParamBrowser::Devices;
    content.msCaption = "Device Parameters";
    for (const auto& [index, devices] : model.mCircuitDeviceDatasets) {
        if (devices.empty()) continue;
        TBrowserNode subcircuit = Node(SubcircuitLabel(model, index));
        for (const auto& [name, device] : devices) {
            const TModelHeader& header = device.mModelHeader;
            const TModelClassDef* def = ClassOf(model, device.mpModelClassDef, header.msClass);
            std::string detail = Utf8(header.msType);
            if (!header.msName.IsEmpty()) detail += ", model " + Utf8(header.msName);
            TBrowserNode node = Node(Utf8(name), std::move(detail));
            AddGroup(node, "Device parameters", def ? &def->mDeviceParamDefs : nullptr,
                     device.mDeviceParamValues, bGivenOnly);
            // The model group is added only when ModelOf finds data, and it always sits between
            // the device and state groups.
            if (const TModelData* data = ModelOf(model, device))
                AddGroup(node, "Model parameters", def ? &def->mModelParamDefs : nullptr,
                         data->mModelParamValues, bGivenOnly);
            AddGroup(node, "State parameters", def ? &def->mStateParamDefs : nullptr,
                     device.mStateParamValues, bGivenOnly);
            subcircuit.mChildren.push_back(std::move(node));
        }
        content.mRoots.push_back(std::move(subcircuit));
    }
    return content;
}

TParamBrowserContent gBuildSupportedModelsContent(const TCircuitParams& model,
                                                  const CStringU& filter) {
    TParamBrowserContent content;
    content.meKind = TeParamBrowser::SupportedModels;
    content.msCaption = "Supported Models";
    const TParamValueMap none;
    // Model classes come first, then optical classes. The map of values is empty, so every
    // definition is listed with its default, and AddGroup leaves out groups with no definitions.
    for (const auto* classes : {&model.mModelClasses, &model.mOpticalClasses})
        for (const auto& [name, def] : *classes) {
            // A class is shown when its name or its type holds the filter.
            if (!filter.IsEmpty() && !HoldsNoCase(name, filter) &&
                !HoldsNoCase(def.mHeader.msType, filter))
                continue;
            TBrowserNode node = Node(Utf8(name), ClassDetail(def));
            AddGroup(node, "Model parameters", &def.mModelParamDefs, none, false);
            AddGroup(node, "Device parameters", &def.mDeviceParamDefs, none, false);
            AddGroup(node, "State parameters", &def.mStateParamDefs, none, false);
            content.mRoots.push_back(std::move(node));
        }
    return content;
}

INT_PTR gInvokeParamBrowserLibraryModelsDialog(CWnd* parent,
                                               std::shared_ptr<const TCircuitParams> model,
                                               bool bGivenOnly) {
    // A null model returns IDCANCEL before the modal check or the hook is reached.
    if (!model) return IDCANCEL;
    return Show(parent, gBuildLibraryModelsContent(*model, bGivenOnly));
}

INT_PTR gInvokeParamBrowserDevicesDialog(CWnd* parent, std::shared_ptr<const TCircuitParams> model,
                                         bool bGivenOnly) {
    if (!model) return IDCANCEL;
    return Show(parent, gBuildDevicesContent(*model, bGivenOnly));
}

INT_PTR gInvokeParamBrowserVarkonModelsDialog(CWnd* parent,
                                              std::shared_ptr<const TCircuitParams> model,
                                              const CString& filter) {
    if (!model) return IDCANCEL;
    return Show(parent, gBuildSupportedModelsContent(*model, CStringU().FromAnsi(filter)));
}

TParamBrowserHook gSetParamBrowserHook(TParamBrowserHook hook) {
    // The old hook is moved out before the new one is stored, so the caller can put it back later.
    TParamBrowserHook previous = std::move(gHook);
    gHook = std::move(hook);
    return previous;
}

} // namespace vknwiz
