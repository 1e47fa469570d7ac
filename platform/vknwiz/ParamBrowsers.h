// The parameter browsers: modal trees over a circuit-parameter model. "Library Models" lists per
// subcircuit the models with their parameters, "Device Parameters" per subcircuit the devices
// with their device, model and state parameters, and the supported-models browser the model
// classes with the definitions of their parameters.
//
// What a browser shows is built by a plain function into a tree of rows, so that tests read it
// without a dialog; a hook takes the place of the modal dialog in tests. The model is only read:
// the browsers never resolve links or fill caches in it, so one model may be shown by several
// browsers in turn.
//
// Thread rule: GUI thread only.
#pragma once

#include "params/TCircuitParams.h"
#include "platform/mfc/AfxTypes.h"
#include "platform/win/CStringT.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CWnd;

namespace vknwiz {

// One row of a browser's tree; texts are UTF-8.
struct TBrowserNode {
    std::string msText;
    std::string msDetail;
    std::vector<TBrowserNode> mChildren;
};

enum class TeParamBrowser { LibraryModels, Devices, SupportedModels };

struct TParamBrowserContent {
    TeParamBrowser meKind = TeParamBrowser::LibraryModels;
    std::string msCaption;
    std::vector<TBrowserNode> mRoots;
};

// With `bGivenOnly` only the parameters that the file gives a value for are listed, otherwise
// every definition of the class, with its default where nothing is given.
TParamBrowserContent gBuildLibraryModelsContent(const TCircuitParams& model, bool bGivenOnly);
TParamBrowserContent gBuildDevicesContent(const TCircuitParams& model, bool bGivenOnly);
// The classes whose name or type holds `filter` without regard to case; empty: every class.
TParamBrowserContent gBuildSupportedModelsContent(const TCircuitParams& model,
                                                  const CStringU& filter);

// "true", "42", "1e-14", "not set" (the undefined number), or the text itself.
std::string gFormatParamValue(const TParamValue& value);

// The modal browsers over `parent` (may be null). IDOK when shown; IDCANCEL without a model, or
// when a modal loop may not run (gCheckModalLoop).
INT_PTR gInvokeParamBrowserLibraryModelsDialog(CWnd* parent,
                                               std::shared_ptr<const TCircuitParams> model,
                                               bool bGivenOnly);
INT_PTR gInvokeParamBrowserDevicesDialog(CWnd* parent, std::shared_ptr<const TCircuitParams> model,
                                         bool bGivenOnly);
INT_PTR gInvokeParamBrowserVarkonModelsDialog(CWnd* parent,
                                              std::shared_ptr<const TCircuitParams> model,
                                              const CString& filter);

// Sees what a browser would show in place of the modal dialog and gives its result.
using TParamBrowserHook = std::function<INT_PTR(const TParamBrowserContent& content)>;
// Returns the previous hook.
TParamBrowserHook gSetParamBrowserHook(TParamBrowserHook hook);

} // namespace vknwiz
