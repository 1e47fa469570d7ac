// The main window's four commands around the circuit-parameter model: Evaluate Models runs the
// active netlist in the simulator's parameter mode, which leaves a params file beside the
// results; Library Models and Device Parameters open the browsers on the params file that
// belongs to the netlist being edited or to the job the status view shows; Models Supported
// opens the browser of every model class the simulator knows, from the models file in the
// per-user data folder, initialising the simulator first when that file is missing.
//
// The main window implements TParamCommandContext and maps the command ids to the functions
// below. Thread rule: GUI thread only.
#pragma once

#include "foundation/CStringU.h"
#include "params/ReadCircuitParameters.h"
#include "platform/win/WinTypes.h"

class CCmdUI;
class CWnd;

namespace app {

inline constexpr UINT ID_EVALUATE_MODELS = 32783;
inline constexpr UINT ID_MODELS_SUPPORTED = 32849;
inline constexpr UINT ID_LIBRARY_MODELS = 32850;
inline constexpr UINT ID_DEVICE_PARAMETERS = 32851;

// What the commands need of the main window.
class TParamCommandContext {
public:
    virtual ~TParamCommandContext() = default;
    // True when the active MDI child is an editor child frame whose active document is an editor
    // document; `path` is then that document's path (empty for one never saved).
    virtual bool GetActiveEditorDocumentPath(CStringU& path) = 0;
    // The output file of the job whose record the status view shows, read under the status lock;
    // empty without a status view or a current record.
    virtual CStringU GetStatusViewJobOutputFile() = 0;
    // TMainFrame::RunActiveDocument.
    virtual void RunActiveDocument(const CStringU& extraArguments, UINT kind) = 0;
    // The Run command's update handler; Evaluate Models is enabled with Run.
    virtual void OnUpdateRunSimulation(CCmdUI* pCmdUI) = 0;
    // The command-line simulator's "--initialize" run on the local-process engine; false when it
    // failed (the engine has shown why).
    virtual bool InitializeSimulator() = 0;
    // The owner of the message boxes and browsers, and the target of the wait cursor; may be null.
    virtual CWnd* GetMainWindow() = 0;
};

// The params file of the context: the editor document's path, else the status view's job output
// file, with the extension "qparams"; empty unless that names a regular file.
CStringU gFindParamsFile(TParamCommandContext& context);

// The model of the context's params file; "No data present" (translated) without one.
vknwiz::TModelReadResult gReadContextModel(TParamCommandContext& context);

void gOnEvaluateModels(TParamCommandContext& context);
void gOnUpdateEvaluateModels(TParamCommandContext& context, CCmdUI* pCmdUI);
void gOnLibraryModels(TParamCommandContext& context);
void gOnUpdateLibraryModels(TParamCommandContext& context, CCmdUI* pCmdUI);
void gOnDeviceParameters(TParamCommandContext& context);
void gOnUpdateDeviceParameters(TParamCommandContext& context, CCmdUI* pCmdUI);
void gOnModelsSupported(TParamCommandContext& context);

} // namespace app
