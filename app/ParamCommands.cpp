/*
 * The main window's circuit-parameter commands: each handler asks the context for what it needs,
 * finds a params file, reads it into a model and hands the model to a browser, or shows the read
 * error in a message box instead. gFindParamsFile is the shared lookup, used both by the update
 * handlers and by gReadContextModel, so menu state and reading agree on which file counts. Models
 * Supported takes another road: it reads the per-user models cache and may first run the
 * simulator's initialisation to create it.
 */
#include "app/ParamCommands.h"

#include "params/ParamsFile.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/MessageBox.h"
#include "platform/mfc/Wnd.h"
#include "platform/qctrl/Translator.h"
#include "platform/vknwiz/ParamBrowsers.h"
#include "platform/win/FileSystem.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace app {

namespace {

// The main window's wait cursor for the length of a scope.
class TWaitCursor {
public:
    // A null window means no cursor change; the destructor checks the same pointer, so begin and
    // end always pair.
    explicit TWaitCursor(CWnd* window) : mpWindow(window) {
        if (mpWindow) mpWindow->BeginWaitCursor();
    }
    ~TWaitCursor() {
        if (mpWindow) mpWindow->EndWaitCursor();
    }
    // Copying is refused because each copy's destructor would end the wait cursor again.
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;

private:
    CWnd* mpWindow;
};

// A file that is neither a folder nor a device (nor a fifo or socket).
bool IsRegularFile(const CStringU& path) {
    // An empty path is rejected before any conversion; a host path that cannot be formed, is
    // empty, or fails stat counts as not a regular file.
    if (path.IsEmpty()) return false;
    const std::optional<std::string> host = win::gHostPath(path.ToStdWString());
    struct stat info {};
    return host && !host->empty() && ::stat(host->c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void ShowBox(TParamCommandContext& context, const CStringU& text, UINT icon) {
    mfc::gMessageBox(context.GetMainWindow(), text.ToAnsi(), nullptr, MB_OK | icon);
}

using TBrowser = INT_PTR (*)(CWnd*, std::shared_ptr<const TCircuitParams>, bool);

void OpenContextBrowser(TParamCommandContext& context, TBrowser browser) {
    const vknwiz::TModelReadResult result = gReadContextModel(context);
    // A non-empty error means there is no model to show, so the browser is not opened.
    if (!result.msError.IsEmpty()) {
        ShowBox(context, result.msError, MB_ICONERROR);
        return;
    }
    browser(context.GetMainWindow(), result.mpModel, false);
}

void EnableWithParamsFile(TParamCommandContext& context, CCmdUI* pCmdUI) {
    pCmdUI->Enable(gFindParamsFile(context).IsEmpty() ? FALSE : TRUE);
}

} // namespace

CStringU gFindParamsFile(TParamCommandContext& context) {
    CStringU base;
    // The status view is asked only when no editor document is active; an active but never-saved
    // editor document gives an empty base and so no params file, with no fallback.
    if (!context.GetActiveEditorDocumentPath(base)) base = context.GetStatusViewJobOutputFile();
    if (base.IsEmpty()) return CStringU();
    const CStringU candidate = gGetParamsFilePath(base);
    return IsRegularFile(candidate) ? candidate : CStringU();
}

vknwiz::TModelReadResult gReadContextModel(TParamCommandContext& context) {
    vknwiz::TModelReadResult result;
    // The error is preset so the early return carries the translated "No data present"; a
    // successful lookup returns the reader's own result in its place.
    result.msError = CStringU().FromAnsi(qlang::gTranslate("__$$Translatable$$_No data present"));
    const CStringU path = gFindParamsFile(context);
    if (path.IsEmpty()) return result;
    // The wait cursor covers only the read, not the lookup or the early return.
    TWaitCursor wait(context.GetMainWindow());
    return vknwiz::gReadCircuitParameters(path);
}

void gOnEvaluateModels(TParamCommandContext& context) {
    // Kind 1 is RunKindSimulation; the extra argument starts with a blank, as the run's argument
    // assembly expects.
    context.RunActiveDocument(CStringU(" -param_mode"), 1);
}

void gOnUpdateEvaluateModels(TParamCommandContext& context, CCmdUI* pCmdUI) {
    // Enabled with Run rather than by a params file, since this command is what produces that
    // file.
    context.OnUpdateRunSimulation(pCmdUI);
}

void gOnLibraryModels(TParamCommandContext& context) {
    OpenContextBrowser(context, &vknwiz::gInvokeParamBrowserLibraryModelsDialog);
}

void gOnUpdateLibraryModels(TParamCommandContext& context, CCmdUI* pCmdUI) {
    EnableWithParamsFile(context, pCmdUI);
}

void gOnDeviceParameters(TParamCommandContext& context) {
    OpenContextBrowser(context, &vknwiz::gInvokeParamBrowserDevicesDialog);
}

void gOnUpdateDeviceParameters(TParamCommandContext& context, CCmdUI* pCmdUI) {
    EnableWithParamsFile(context, pCmdUI);
}

void gOnModelsSupported(TParamCommandContext& context) {
    // Declared outside the block so the wait cursor ends before any error box or browser appears.
    vknwiz::TModelReadResult result;
    {
        TWaitCursor wait(context.GetMainWindow());
        CStringU error;
        const CStringU path = gGetModelsCacheFilePath(CStringU("Varkon"), CStringU("params"), &error);
        // An empty cache path means the lookup failed and left its reason in error.
        if (path.IsEmpty()) {
            ShowBox(context, error, MB_ICONERROR);
            return;
        }
        // Initialisation is tried only when the cache file is missing; after it succeeds the file
        // is read without being checked again.
        if (!IsRegularFile(path) && !context.InitializeSimulator()) {
            ShowBox(context,
                    CStringU().FromAnsi(qlang::gTranslate(
                        "__$$Translatable$$_You should run Varkon at least once before using this feature")),
                    MB_ICONINFORMATION);
            return;
        }
        result = vknwiz::gReadCircuitParameters(path);
    }
    if (!result.msError.IsEmpty()) {
        ShowBox(context, result.msError, MB_ICONERROR);
        return;
    }
    vknwiz::gInvokeParamBrowserVarkonModelsDialog(context.GetMainWindow(), result.mpModel, CString());
}

} // namespace app
