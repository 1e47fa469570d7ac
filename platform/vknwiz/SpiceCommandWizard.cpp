/*
 * Builds one SPICE control line from the fields of a TSpiceCommand, and lets the user fill those
 * fields in a Qt dialog or lets a test hook fill them instead. gBuildSpiceCommand is the only
 * check and formatter. The dialog calls it on every edit to show a preview and to enable OK, and
 * gInvokeSpiceCommandWizard calls it again on the final fields before passing the line, with a
 * line break, to the target. The hook sits in a file-level variable that
 * gSetSpiceCommandWizardHook swaps; while it is set, it replaces the dialog completely.
 */
#include "platform/vknwiz/SpiceCommandWizard.h"

#include "platform/mfc/AfxRes.h"
#include "platform/mfc/GuiThread.h"
#include "platform/mfc/QtBridge.h"
#include "platform/mfc/Wnd.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <initializer_list>
#include <utility>

namespace vknwiz {

namespace {

// Empty unless a caller has set it; while set, gInvokeSpiceCommandWizard calls it in place of
// RunDialog.
TSpiceCommandWizardHook gHook;

// Only space, tab, carriage return and line feed count, since any of them inside a value would
// split it into two tokens of the command line.
bool HasBlank(const CString& value) {
    for (int i = 0; i < value.GetLength(); ++i)
        if (value[i] == ' ' || value[i] == '\t' || value[i] == '\r' || value[i] == '\n') return true;
    return false;
}

// Appends the values, each after a blank; every one must be present and free of blanks.
bool AppendRequired(CString& line, std::initializer_list<std::pair<const char*, const CString*>> values,
                    CString* error) {
    // Checks the values in list order and stops at the first bad one, so the error names the
    // earliest faulty field: an empty step with an empty stop reports step. When false is
    // returned, line may already hold earlier values; callers then return an empty line instead.
    for (const auto& [name, value] : values) {
        if (value->IsEmpty() || HasBlank(*value)) {
            if (error) *error = CString(value->IsEmpty() ? "Missing value: " : "Value with a blank: ") + name;
            return false;
        }
        line += " ";
        line += *value;
    }
    return true;
}

} // namespace

// Each kind starts with its keyword and appends its values in SPICE order; any failure makes the
// result empty, which every caller treats as no line. A kind outside the enum matches no case and
// also gives an empty line, without setting error.
CString gBuildSpiceCommand(const TSpiceCommand& c, CString* error) {
    CString line;
    bool ok = true;
    switch (c.kind) {
    case CommandTran:
        line = ".TRAN";
        ok = AppendRequired(line, {{"step", &c.tranStep}, {"stop", &c.tranStop}}, error);
        // Start and maximum step are positional, so a maximum step alone would be read as the
        // start. For example, step 1n, stop 1u and maximum step 10p with no start is refused.
        if (ok && !c.tranMaxStep.IsEmpty() && c.tranStart.IsEmpty()) {
            if (error) *error = "Missing value: start (needed before the maximum step)";
            ok = false;
        }
        if (ok && !c.tranStart.IsEmpty()) ok = AppendRequired(line, {{"start", &c.tranStart}}, error);
        if (ok && !c.tranMaxStep.IsEmpty())
            ok = AppendRequired(line, {{"maximum step", &c.tranMaxStep}}, error);
        // UIC comes last, after the optional values.
        if (ok && c.tranUic) line += " UIC";
        break;
    case CommandAc: {
        // The sweep is compared upper-cased and written upper-cased, so dec in the field gives
        // ".AC DEC". The copy is needed because MakeUpper changes the string it is called on.
        const CString sweep = CString(c.acSweep).MakeUpper();
        if (sweep != "DEC" && sweep != "OCT" && sweep != "LIN") {
            if (error) *error = "The sweep is DEC, OCT or LIN";
            return CString();
        }
        line = ".AC ";
        line += sweep;
        ok = AppendRequired(line, {{"points", &c.acPoints}, {"start", &c.acStart}, {"stop", &c.acStop}},
                            error);
        break;
    }
    case CommandDc:
        line = ".DC";
        ok = AppendRequired(
            line, {{"source", &c.dcSource}, {"start", &c.dcStart}, {"stop", &c.dcStop}, {"step", &c.dcStep}},
            error);
        break;
    case CommandOp:
        line = ".OP";
        break;
    case CommandParam:
        line = ".PARAM";
        ok = AppendRequired(line, {{"name", &c.paramName}, {"value", &c.paramValue}}, error);
        // AppendRequired ran only to check both values. Its blank-separated text is replaced by
        // the name=value form: name R1 and value 10k give ".PARAM R1=10k".
        if (ok) {
            // "name=value" without blanks around the sign.
            line = ".PARAM " + c.paramName + "=" + c.paramValue;
        }
        break;
    }
    return ok ? line : CString();
}

// The old hook is moved out before the new one is stored, so a caller can put it back afterwards;
// an empty function brings the dialog back.
TSpiceCommandWizardHook gSetSpiceCommandWizardHook(TSpiceCommandWizardHook hook) {
    TSpiceCommandWizardHook previous = std::move(gHook);
    gHook = std::move(hook);
    return previous;
}

namespace {

// The dialog: a kind chooser over one page of fields per kind; OK stays disabled while the
// fields do not make a line, and the line shows as it would be inserted.
INT_PTR RunDialog(CWnd* parent, TSpiceCommand& command) {
    // The dialog is on the stack and owns every widget below through the layouts, so nothing here
    // is freed by hand.
    QDialog dialog(parent ? parent->GetWidget() : nullptr);
    dialog.setWindowTitle(QStringLiteral("Insert SPICE Command"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* kind = new QComboBox;
    // The items follow the order of TeSpiceCommand, so the combo index, the page index and the
    // kind value are all the same number.
    kind->addItems({".TRAN", ".AC", ".DC", ".OP", ".PARAM"});
    layout->addWidget(kind);
    auto* pages = new QStackedWidget;
    layout->addWidget(pages);
    struct TField {
        QLineEdit* edit;
        CString* value;
    };
    // Pairs each edit with the command field it writes back to; refresh walks this list on every
    // change.
    std::vector<TField> fields;
    // Adds one page with one form row per field, each prefilled from the command. Pages must be
    // added in combo order for the index match to hold.
    auto page = [&](std::initializer_list<std::pair<const char*, CString*>> rows) {
        auto* widget = new QWidget;
        auto* form = new QFormLayout(widget);
        for (const auto& [label, value] : rows) {
            auto* edit = new QLineEdit(mfc::gToQString(*value));
            form->addRow(QString::fromUtf8(label), edit);
            fields.push_back({edit, value});
        }
        pages->addWidget(widget);
        return form;
    };
    QFormLayout* tran = page({{"Step", &command.tranStep}, {"Stop", &command.tranStop},
                              {"Start (optional)", &command.tranStart},
                              {"Maximum step (optional)", &command.tranMaxStep}});
    auto* uic = new QCheckBox(QStringLiteral("Use initial conditions (UIC)"));
    uic->setChecked(command.tranUic);
    tran->addRow(uic);
    page({{"Sweep (DEC, OCT, LIN)", &command.acSweep}, {"Points", &command.acPoints},
          {"Start frequency", &command.acStart}, {"Stop frequency", &command.acStop}});
    page({{"Source", &command.dcSource}, {"Start", &command.dcStart}, {"Stop", &command.dcStop},
          {"Step", &command.dcStep}});
    // The .OP page has no fields but still takes index 3, so .PARAM stays at index 4 as in the
    // combo.
    page({});
    page({{"Name", &command.paramName}, {"Value", &command.paramValue}});
    auto* preview = new QLabel;
    layout->addWidget(preview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    // Copies the whole dialog state into command, with values trimmed, so command always matches
    // what the preview shows. The preview shows the built line, or the error when the line is
    // empty.
    auto refresh = [&] {
        command.kind = static_cast<TeSpiceCommand>(kind->currentIndex());
        pages->setCurrentIndex(kind->currentIndex());
        for (const TField& f : fields)
            *f.value = mfc::gFromQString(f.edit->text().trimmed());
        command.tranUic = uic->isChecked();
        CString error;
        const CString line = gBuildSpiceCommand(command, &error);
        preview->setText(mfc::gToQString(line.IsEmpty() ? error : line));
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!line.IsEmpty());
    };
    // Set before any connection exists, so this change does not run refresh while widgets are
    // still being wired; refresh is called once by hand below.
    kind->setCurrentIndex(command.kind);
    QObject::connect(kind, &QComboBox::currentIndexChanged, &dialog, refresh);
    for (const TField& f : fields)
        QObject::connect(f.edit, &QLineEdit::textChanged, &dialog, refresh);
    QObject::connect(uic, &QCheckBox::toggled, &dialog, refresh);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    refresh();
    // Maps the Qt result onto the same IDOK or IDCANCEL answer that a hook returns.
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

} // namespace

// Runs the hook or the dialog, then rebuilds the line from the fields it returned, since a hook
// may fill fields that make no line. Only a built line reaches the target, with a line break
// added.
INT_PTR gInvokeSpiceCommandWizard(CWnd* parent, TSpiceCommandWizardTarget* target) {
    // Refused as a cancelled wizard, the hook's stand-in dialog too.
    if (!mfc::gCheckModalLoop("SPICE-command wizard")) return IDCANCEL;
    TSpiceCommand command;
    const INT_PTR answer = gHook ? gHook(command) : RunDialog(parent, command);
    // A null target still shows the dialog, but the answer becomes IDCANCEL.
    if (answer != IDOK || target == nullptr) return IDCANCEL;
    const CString line = gBuildSpiceCommand(command);
    if (line.IsEmpty()) return IDCANCEL;
    target->InsertCommandText(line + "\n");
    return IDOK;
}

} // namespace vknwiz
